/*
 * Tests the editor's zoom, row-height, loop-length, loop-doubling, scale, key and note-range
 * controls by driving them with the fixture's gestures (click, doubleClick, dragLabelTo, pick) and
 * then checking the processor's and the sequencer's state. Each test sets processor fields, and a
 * pattern through givenNotes, before openEditor, so the editor starts from that state. The free
 * helpers build notes, match them by pitch, start and duration, and work out the grid width and
 * fitted zoom that the checks compare against. One test also runs processBlock under a
 * RunningTransport to check the MIDI output after doubling.
 */
#include "EditorFixture.h"
#include "tests/PreparedAsAHostDoes.h"
#include "tests/RunningTransport.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Keeps only the pitches, in pattern order, so a comparison ignores start and duration.
std::vector<int> pitchesOf (const std::vector<SequencerNote>& notes)
{
    std::vector<int> pitches;

    for (const auto& note : notes)
        pitches.push_back (note.midiNote);

    return pitches;
}

// Fills the fields in declaration order, always with velocity 100.
SequencerNote note (int midiNote, int startStep, int durationSteps)
{
    return { midiNote, startStep, durationSteps, 100.0f };
}

// Ignores velocity, so it matches any note with these three values.
MATCHER_P3 (IsNote, midiNote, startStep, durationSteps, "")
{
    return arg.midiNote == midiNote && arg.startStep == startStep && arg.durationSteps == durationSteps;
}

// The grid's width for a zoom and a loop length, by the grid's own rule.
int gridWidthFor (float zoom, int steps)
{
    // 20 * zoom is formed in float and then widened. For fittedZoom (64) ≈ 0.39308: 7.8615 * 64 =
    // 503.14, ceil gives 504, plus 50 gives 554.
    return static_cast<int> (std::ceil (static_cast<double> (20.0f * zoom) * steps)) + 50;
}

// A compact window's view is 561 pixels wide; the zoom fits the loop plus one step into 511 of them.
float fittedZoom (int steps)
{
    // For 16 steps: 511 / 340 ≈ 1.503. For 64 steps: 511 / 1300 ≈ 0.393. For 128 steps: 511 / 2580
    // ≈ 0.198, which the floor raises to 0.25.
    return juce::jmax (0.25f, 511.0f / static_cast<float> (steps * 20 + 20));
}
} // namespace

using ::testing::ElementsAre;

class ViewLoopAndScaleControls : public EditorFixture
{
protected:
    // Both stacks are cleared so that the undo counts the tests check start at zero and show only
    // what the control under test records.
    void givenNotes (std::vector<SequencerNote> notes)
    {
        processor.notes = std::move (notes);
        processor.undoStack.clear();
        processor.redoStack.clear();
    }
};

// The editor opens at 0.8 across and 0.35 down. Zoom in multiplies both by 1.3333334 and zoom out
// by 0.75. Twenty clicks are more than enough to reach the bounds 4 and 0.25 from either start,
// and zooming never records an undo level.
TEST_F (ViewLoopAndScaleControls, ZoomButtonsScaleBothFactorsUntilTheBounds)
{
    auto& e = openEditor();

    click (e.zoomInButton);
    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, 0.8f * 1.3333334f);
    EXPECT_FLOAT_EQ (e.sequencer.verticalZoomFactor, 0.35f * 1.3333334f);

    click (e.zoomOutButton);
    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, 0.8f * 1.3333334f * 0.75f);
    EXPECT_FLOAT_EQ (e.sequencer.verticalZoomFactor, 0.35f * 1.3333334f * 0.75f);

    for (int i = 0; i < 20; ++i)
        click (e.zoomInButton);

    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, 4.0f);
    EXPECT_FLOAT_EQ (e.sequencer.verticalZoomFactor, 4.0f);

    for (int i = 0; i < 20; ++i)
        click (e.zoomOutButton);

    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, 0.25f);
    EXPECT_FLOAT_EQ (e.sequencer.verticalZoomFactor, 0.25f);
    EXPECT_TRUE (processor.undoStack.empty());
}

// A row is 20 * verticalZoomFactor pixels high: 8 / 20 gives 0.4, and the clamp at 4 gives 80. The
// grid is that row height times 73 rows. viewportHeight 0 shows the view is no longer fitted to
// the rows.
TEST_F (ViewLoopAndScaleControls, RowHeightLabelSetsTheRowHeightAndStopsFittingTheView)
{
    auto& e = openEditor();

    dragLabelTo (e.rowHeightLabel, 8);
    EXPECT_FLOAT_EQ (e.sequencer.verticalZoomFactor, 0.4f);
    EXPECT_EQ (e.sequencer.viewportHeight, 0);
    EXPECT_TRUE (e.isVerticalZoomUserSet);
    EXPECT_EQ (e.rowHeightLabel.getText(), "8");
    EXPECT_EQ (e.sequencer.getHeight(), 8 * 73);

    // The vertical zoom stops at 4, so the label settles at 80.
    dragLabelTo (e.rowHeightLabel, 100);
    EXPECT_FLOAT_EQ (e.sequencer.verticalZoomFactor, 4.0f);
    EXPECT_EQ (e.rowHeightLabel.getText(), "80");
    EXPECT_EQ (e.sequencer.getHeight(), 80 * 73);
}

TEST_F (ViewLoopAndScaleControls, APlainClickOnTheRowHeightAlreadyStopsFittingTheView)
{
    auto& e = openEditor();
    click (e.rowHeightLabel);

    EXPECT_TRUE (e.isVerticalZoomUserSet);
    EXPECT_EQ (e.sequencer.viewportHeight, 0);
    // 0.35 * 20 gives the 7 the label already showed, so the click changes only the fitting mode.
    EXPECT_EQ (e.rowHeightLabel.getText(), "7");

    // Later loop changes leave the rows alone.
    doubleClick (e.loopLengthLabel);
    EXPECT_EQ (e.sequencer.viewportHeight, 0);
}

// Notes starting at step 16 or later (16, 40 and 63) are removed. The one at step 15 keeps its 4
// steps.
TEST_F (ViewLoopAndScaleControls, ShorteningTheLoopDropsLaterNotesForGood)
{
    processor.totalSteps = 64;
    givenNotes ({ note (60, 0, 4), note (62, 15, 4), note (64, 16, 1), note (65, 40, 2), note (36, 63, 1) });
    auto& e = openEditor();

    dragLabelTo (e.loopLengthLabel, 16);
    EXPECT_EQ (processor.totalSteps, 16);
    EXPECT_EQ (e.loopLengthLabel.getText(), "16");
    // The note reaching past the new end keeps its length.
    EXPECT_THAT (processor.notes, ElementsAre (IsNote (60, 0, 4), IsNote (62, 15, 4)));
    // No undo level is recorded, so the undo below cannot bring the dropped notes back, and
    // lengthening the loop again leaves two notes.
    EXPECT_TRUE (processor.undoStack.empty());
    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, fittedZoom (16));

    processor.undo();
    dragLabelTo (e.loopLengthLabel, 64);
    EXPECT_EQ (processor.totalSteps, 64);
    EXPECT_THAT (processor.notes, ElementsAre (IsNote (60, 0, 4), IsNote (62, 15, 4)));
    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, fittedZoom (64));
    // This is 554 pixels, as worked out at gridWidthFor.
    EXPECT_EQ (e.sequencer.getWidth(), gridWidthFor (fittedZoom (64), 64));
}

TEST_F (ViewLoopAndScaleControls, LoopLengthRefitsTheViewOnAPlainClickAndResetsOnADoubleClick)
{
    processor.totalSteps = 64;
    auto& e = openEditor();
    // The editor opens at 0.8 across even for a 64-step loop; only a loop-length gesture refits
    // it.
    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, 0.8f);

    click (e.loopLengthLabel);
    EXPECT_EQ (processor.totalSteps, 64);
    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, fittedZoom (64));
    // The plain click also fits the rows to the view again.
    EXPECT_EQ (e.sequencer.viewportHeight, 392);

    doubleClick (e.loopLengthLabel);
    // The double click resets the loop to 32 steps.
    EXPECT_EQ (processor.totalSteps, 32);
    EXPECT_EQ (e.loopLengthLabel.getText(), "32");
    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, fittedZoom (32));
}

TEST_F (ViewLoopAndScaleControls, LoopLengthInANarrowViewKeepsTheZoomButResizesTheGrid)
{
    auto& e = openEditor();
    // At 50 pixels wide the view is too narrow for the loop to be fitted.
    e.viewport.setBounds (5, 5, 50, 392);
    const auto zoom = e.sequencer.zoomFactor;

    dragLabelTo (e.loopLengthLabel, 48);

    EXPECT_EQ (processor.totalSteps, 48);
    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, zoom);
    EXPECT_EQ (e.sequencer.getWidth(), gridWidthFor (zoom, 48));
}

// The default loop here becomes 64 when doubled, and copies are shifted by 32. The note at step 40
// lies outside the old loop and gets no copy.
TEST_F (ViewLoopAndScaleControls, DoublingCopiesTheNotesIntoTheNewHalfAsOneUndoStep)
{
    givenNotes ({ note (60, 30, 4), note (36, 0, 2), note (70, 40, 1) });
    auto& e = openEditor();

    click (e.doubleLoopButton);

    EXPECT_EQ (processor.totalSteps, 64);
    EXPECT_EQ (e.loopLengthLabel.getText(), "64");
    // The copy of the note at step 30 is cut at the new end; the original is not.
    EXPECT_THAT (processor.notes, ElementsAre (IsNote (60, 30, 4), IsNote (36, 0, 2), IsNote (70, 40, 1),
                                               IsNote (60, 62, 2), IsNote (36, 32, 2)));
    EXPECT_EQ (processor.undoStack.size(), 1u);
    // Counts 60, 36 and 70 are the originals, in their first order; the copies follow them.
    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, fittedZoom (64));

    // Undo brings the notes back, not the loop length.
    processor.undo();
    EXPECT_THAT (processor.notes, ElementsAre (IsNote (60, 30, 4), IsNote (36, 0, 2), IsNote (70, 40, 1)));
    EXPECT_EQ (processor.totalSteps, 64);
}

// Capped at 128, the copies are shifted by 100. Note 61 at step 127 is cut to 1 step. Notes at 28
// and 99 would start at 128 or later and are not copied.
TEST_F (ViewLoopAndScaleControls, DoublingStopsAt128Steps)
{
    processor.totalSteps = 100;
    givenNotes ({ note (60, 0, 1), note (61, 27, 4), note (62, 28, 1), note (63, 99, 1) });
    auto& e = openEditor();

    click (e.doubleLoopButton);

    EXPECT_EQ (processor.totalSteps, 128);
    EXPECT_THAT (processor.notes, ElementsAre (IsNote (60, 0, 1), IsNote (61, 27, 4), IsNote (62, 28, 1),
                                               IsNote (63, 99, 1), IsNote (60, 100, 1), IsNote (61, 127, 1)));
    EXPECT_EQ (processor.undoStack.size(), 1u);

    // At the longest loop nothing is copied and no undo level is recorded,
    // but the view is still refitted.
    click (e.zoomInButton);
    click (e.doubleLoopButton);
    EXPECT_EQ (processor.totalSteps, 128);
    EXPECT_EQ (processor.notes.size(), 6u);
    EXPECT_EQ (processor.undoStack.size(), 1u);
    EXPECT_EQ (e.loopLengthLabel.getText(), "128");
    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, 0.25f);
}

TEST_F (ViewLoopAndScaleControls, DoublingALoadedOverlongLoopChangesNothing)
{
    processor.totalSteps = 200;
    givenNotes ({ note (60, 150, 1) });
    auto& e = openEditor();

    click (e.doubleLoopButton);

    EXPECT_EQ (processor.totalSteps, 200);
    EXPECT_EQ (processor.notes.size(), 1u);
    EXPECT_TRUE (processor.undoStack.empty());
    // The label shows 128 while the processor keeps its loaded 200 steps.
    EXPECT_EQ (e.loopLengthLabel.getText(), "128");
}

// Under a host that plays on, doubling moves the pattern from its position in
// the old loop to the host's position in the doubled one: at host position
// 6, from 2 to 6 quarter notes into the pattern. The note sounding there
// would have ended at 2.5, which the move skipped, so it stops at the first
// sample of the next block.
TEST_F (ViewLoopAndScaleControls, DoublingWhilePlayingStopsTheNoteWhoseEndTheMoveSkipped)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    // 512 / 24000 ≈ 0.02133 quarter notes per block.
    constexpr double quarterNotesPerBlock = blockSize / (sampleRate / 2.0); // at 120 bpm

    processor.totalSteps = 16;
    givenNotes ({ note (60, 6, 4) }); // from 1.5 to 2.5 quarter notes into each pass
    auto& e = openEditor();

    RunningTransport transport;
    // A 16-step loop is 4 quarter notes long, so 5.5 is 1.5 into a pass, where the note starts.
    transport.ppq = 5.5;
    processor.setPlayHead (&transport);
    prepareAsAHostDoes (processor, sampleRate, blockSize);

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    const auto playBlock = [&]
    {
        midi.clear();
        processor.processBlock (audio, midi);
        transport.moveOn (quarterNotesPerBlock);
    };

    for (int block = 0; block < 24; ++block) // to host position 6.012
        playBlock();

    // After 24 blocks the pass is at 2.012, inside the note's span from 1.5 to 2.5.
    ASSERT_EQ (processor.soundingNotes.count (60), 1u);

    click (e.doubleLoopButton);
    playBlock();

    ASSERT_FALSE (midi.isEmpty());
    const auto first = *midi.begin();
    // The note-off comes at the first sample of the block after the click.
    EXPECT_EQ (first.samplePosition, 0);
    EXPECT_TRUE (first.getMessage().isNoteOff());
    EXPECT_EQ (first.getMessage().getNoteNumber(), 60);
    EXPECT_TRUE (processor.soundingNotes.empty());
}

TEST_F (ViewLoopAndScaleControls, ANewScaleMovesOffScaleNotesToTheNearestPitchTheLowerOnATie)
{
    givenNotes ({ note (65, 0, 1), note (66, 1, 1), note (61, 2, 1), note (60, 3, 1), note (301, 4, 1) });
    auto& e = openEditor();

    // Box item ids start at 1, so item 4 stores scale index 3.
    pick (e.scaleComboBox, 4); // "Pentatonic Major"

    EXPECT_EQ (processor.currentScale, 3);
    // A note far above 0..127 (from a loaded state) has no in-scale pitch within reach and stays.
    EXPECT_EQ (pitchesOf (processor.notes), (std::vector<int> { 64, 67, 60, 60, 301 }));
    EXPECT_EQ (processor.undoStack.size(), 1u);
    // The undo level holds the pattern as it was before the move.
    EXPECT_EQ (processor.undoStack.back()[0].midiNote, 65);
}

TEST_F (ViewLoopAndScaleControls, ABaseAreaNoteMayLeaveTheBaseAreaOnAScaleChange)
{
    processor.rootNote = 61;
    givenNotes ({ note (31, 0, 1) });
    auto& e = openEditor();

    pick (e.scaleComboBox, 4); // "Pentatonic Major" on C#: 30 is off the scale, 32 on it

    EXPECT_EQ (processor.notes[0].midiNote, 32);
}

TEST_F (ViewLoopAndScaleControls, ChromaticOrTheSameScaleOnlyStoresTheIndex)
{
    givenNotes ({ note (61, 0, 1) });
    auto& e = openEditor();

    // Item 1 is index 0, which moves no note.
    pick (e.scaleComboBox, 1);
    EXPECT_EQ (processor.currentScale, 0);
    EXPECT_EQ (processor.notes[0].midiNote, 61);
    EXPECT_TRUE (processor.undoStack.empty());

    // A state loaded while the window is open can leave the box behind the processor.
    processor.currentScale = 3;
    // Item 4 means index 3, which the processor already holds, so nothing moves.
    pick (e.scaleComboBox, 4);
    EXPECT_EQ (processor.currentScale, 3);
    EXPECT_EQ (processor.notes[0].midiNote, 61);
    EXPECT_TRUE (processor.undoStack.empty());
}

TEST_F (ViewLoopAndScaleControls, AnEmptyPatternTakesANewScaleWithoutAnUndoLevel)
{
    givenNotes ({});
    auto& e = openEditor();

    // Item 9 means index 8.
    pick (e.scaleComboBox, 9);

    EXPECT_EQ (processor.currentScale, 8);
    EXPECT_TRUE (processor.undoStack.empty());
}

TEST_F (ViewLoopAndScaleControls, ANewKeyMovesEveryNoteToTheSameDegreeKeepingBassInTheBaseArea)
{
    givenNotes ({ note (60, 0, 1), note (61, 1, 1), note (24, 2, 1), note (28, 3, 1), note (125, 4, 1) });
    auto& e = openEditor();

    // G is 7 above the default root 60. 125 would reach 132 and is held at 127.
    pick (e.rootNoteComboBox, 8); // "G"

    EXPECT_EQ (processor.rootNote, 67);
    EXPECT_EQ (pitchesOf (processor.notes), (std::vector<int> { 67, 67, 31, 31, 127 }));
    EXPECT_EQ (processor.undoStack.size(), 1u);
}

TEST_F (ViewLoopAndScaleControls, AKeyChangeDownwardsHoldsBassAtTheBaseAreaFloor)
{
    processor.rootNote = 67;
    givenNotes ({ note (12, 0, 1), note (74, 1, 1) });
    auto& e = openEditor();

    pick (e.rootNoteComboBox, 1); // "C"

    EXPECT_EQ (processor.rootNote, 60);
    // 74 moves down 7 to 67, but 12 would reach 5 and stays at 12.
    EXPECT_EQ (pitchesOf (processor.notes), (std::vector<int> { 12, 67 }));
}

TEST_F (ViewLoopAndScaleControls, AChromaticKeyChangeTransposesEverythingWithinMidiRange)
{
    processor.currentScale = 0;
    givenNotes ({ note (28, 0, 1), note (60, 1, 1), note (125, 2, 1) });
    auto& e = openEditor();

    pick (e.rootNoteComboBox, 8);

    // Every note rises by 7, except that 125 is held at 127.
    EXPECT_EQ (pitchesOf (processor.notes), (std::vector<int> { 35, 67, 127 }));
}

TEST_F (ViewLoopAndScaleControls, AKeyChangeClampsNotesFarOutsideMidiRange)
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    givenNotes ({ note (-30, 0, 1), note (200, 1, 1), note (lowest, 2, 1), note (highest, 3, 1) });
    auto& e = openEditor();

    pick (e.rootNoteComboBox, 8);

    // Even the int extremes end inside 0..127.
    EXPECT_EQ (pitchesOf (processor.notes), (std::vector<int> { 0, 127, 0, 127 }));
}

TEST_F (ViewLoopAndScaleControls, TheSameKeyOrAnEmptyPatternRecordsNoUndoLevel)
{
    givenNotes ({});
    auto& e = openEditor();

    pick (e.rootNoteComboBox, 3);
    EXPECT_EQ (processor.rootNote, 62);
    EXPECT_TRUE (processor.undoStack.empty());

    givenNotes ({ note (62, 0, 1) });
    processor.rootNote = 64;
    // Item 3 gave D, 62; item 5 is E, 64.
    pick (e.rootNoteComboBox, 5); // "E", already the processor's key
    EXPECT_EQ (processor.rootNote, 64);
    EXPECT_EQ (processor.notes[0].midiNote, 62);
    EXPECT_TRUE (processor.undoStack.empty());
}

TEST_F (ViewLoopAndScaleControls, LoweringTheHighestNoteBelowTheLowestPullsBothDown)
{
    auto& e = openEditor();

    dragLabelTo (e.maxNoteLabel, 20);

    EXPECT_EQ (processor.maxMidiNote, 20);
    EXPECT_EQ (processor.minMidiNote, 20);
    EXPECT_EQ (e.maxNoteLabel.getText(), "G#-1");
    // The labels name notes with C3 as 60, so G#-1 is 20. The lowest-note label shows F0, the name
    // of 29, even though the processor holds 20.
    EXPECT_EQ (e.minNoteLabel.getText(), "F0");
}

TEST_F (ViewLoopAndScaleControls, RaisingTheLowestNoteAboveTheHighestPushesBothUp)
{
    auto& e = openEditor();

    dragLabelTo (e.minNoteLabel, 60);

    EXPECT_EQ (processor.minMidiNote, 60);
    EXPECT_EQ (processor.maxMidiNote, 60);
    EXPECT_EQ (e.maxNoteLabel.getText(), "C3");

    // The lowest note never goes below 29.
    dragLabelTo (e.minNoteLabel, 10);
    EXPECT_EQ (processor.minMidiNote, 29);
    EXPECT_EQ (processor.maxMidiNote, 60);
}

TEST_F (ViewLoopAndScaleControls, OctaveButtonsMoveTheRangeWithinItsLimits)
{
    auto& e = openEditor();

    click (e.rangeUpButton);
    // One octave up is +12, so the range was 36..54 before.
    EXPECT_EQ (processor.minMidiNote, 48);
    EXPECT_EQ (processor.maxMidiNote, 66);
    EXPECT_EQ (e.minNoteLabel.getText(), "C2");
    EXPECT_EQ (e.maxNoteLabel.getText(), "F#3");

    processor.minMidiNote = 29;
    processor.maxMidiNote = 30;
    click (e.rangeDownButton);
    // The highest note drops to 18, and the lowest follows it there instead of going to 17.
    EXPECT_EQ (processor.maxMidiNote, 18);
    EXPECT_EQ (processor.minMidiNote, 18);
    EXPECT_EQ (e.minNoteLabel.getText(), "F0");
    // The lowest-note label again shows F0 for any value under 29.
    EXPECT_EQ (e.maxNoteLabel.getText(), "F#-1");

    processor.minMidiNote = 120;
    processor.maxMidiNote = 125;
    click (e.rangeUpButton);
    // 125 + 12 would be 137 and is held at 127, and the lowest note is raised to match.
    EXPECT_EQ (processor.maxMidiNote, 127);
    EXPECT_EQ (processor.minMidiNote, 127);
    EXPECT_EQ (e.minNoteLabel.getText(), "G8");
    EXPECT_EQ (e.maxNoteLabel.getText(), "G8");
}

TEST_F (ViewLoopAndScaleControls, RaisingTheHighestNoteScrollsItsRowIntoView)
{
    auto& e = openEditor();
    // The view opens scrolled to the bottom of the grid.
    const auto bottom = e.sequencer.getHeight() - e.viewport.getViewHeight();
    ASSERT_EQ (e.viewport.getViewPositionY(), bottom);

    // Row 24 (note 60) starts at 168, inside the view's top fifth (bottom + 78.4).
    dragLabelTo (e.maxNoteLabel, 60);
    // Rows are 7 pixels here and the view is 392 high. The row is placed 39.2 pixels, a tenth of
    // the view, below its top, but the view never scrolls past the bottom.
    EXPECT_EQ (e.viewport.getViewPositionY(), juce::jmin (bottom, static_cast<int> (168.0f - 39.2f)));

    dragLabelTo (e.maxNoteLabel, 84);
    // Note 84 is row 0, so the view scrolls to the top.
    EXPECT_EQ (e.viewport.getViewPositionY(), 0);

    // The view never scrolls down here.
    dragLabelTo (e.maxNoteLabel, 40);
    dragLabelTo (e.maxNoteLabel, 45);
    EXPECT_EQ (e.viewport.getViewPositionY(), 0);
}
