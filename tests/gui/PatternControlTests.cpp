/*
 * Drives the sequencer editor's buttons and keyboard shortcuts through the ControlsTest fixture
 * and checks the results: the note list, the undo and redo stacks, and whether the grid repainted.
 * Each test seeds a pattern with setNotes and then sets a selection with select or clears it with
 * selectNothing. It then clicks a button or presses a key and compares notes() with expected
 * lists. The local helpers sort notes into bass (pitches 12 to 31) and melody, test C major
 * membership, and filter or order-check note lists. Random generators are checked only for what
 * holds on every draw: ranges, scale membership, step positions and order.
 */
#include "ControlsFixture.h"

#include <functional>
#include <set>

using namespace controlstest;

namespace
{
using Editor = SorveluneAudioProcessorEditor;

// Reduces the pitch to its pitch class with modulo 12 and looks it up. For example, 61 % 12 = 1 is
// rejected and 62 % 12 = 2 is accepted.
bool isCMajorTone (int midiNote)
{
    // Static, so the set is built once and shared by every call.
    static const std::set<int> tones { 0, 2, 4, 5, 7, 9, 11 };
    return tones.count (midiNote % 12) != 0;
}

// The strict less-than comparison accepts equal starts, so stacked notes on one step pass. Empty
// and one-element lists count as sorted.
bool isSortedByStart (const Notes& notes)
{
    return std::is_sorted (notes.begin(), notes.end(), [] (const SequencerNote& a, const SequencerNote& b)
    {
        return a.startStep < b.startStep;
    });
}

// Copies the kept notes in their original order, so the result can be compared position by
// position with an expected Notes list.
Notes notesWhere (const Notes& notes, const std::function<bool (const SequencerNote&)>& keep)
{
    Notes kept;
    std::copy_if (notes.begin(), notes.end(), std::back_inserter (kept), keep);
    return kept;
}

// The bass band used by these tests is 12 to 31 inclusive, the same range the bass pitch button is
// checked against below.
bool isBase (const SequencerNote& n) { return n.midiNote >= 12 && n.midiNote <= 31; }
// Everything outside 12..31 counts as melody, including pitches below 12 such as 5 and above 31
// such as 32.
bool isMelody (const SequencerNote& n) { return ! isBase (n); }
} // namespace

//==============================================================================
// Shifting, undo and redo buttons

TEST_F (ControlsTest, ShiftButtonsMoveTheMelodyOneStepWithWrapAround)
{
    // Only the melody moves. On shift left, 60 at step 0 wraps to 31 and 70 at 31 goes to 30,
    // while the bass note 20 at step 5 keeps its place.
    setNotes ({ note (60, 0), note (20, 5, 2), note (70, 31) });

    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->shiftLeftButton); }));
    // sortedNotes ignores list order. The next line separately requires the stored list to be
    // ordered by start.
    EXPECT_EQ (sortedNotes (notes()), sortedNotes ({ note (60, 31), note (20, 5, 2), note (70, 30) }));
    EXPECT_TRUE (isSortedByStart (notes()));
    // Each shift records exactly one undo level, so two clicks leave two.
    EXPECT_EQ (undoLevels(), 1u);

    click (editor->shiftRightButton);
    EXPECT_EQ (sortedNotes (notes()), sortedNotes ({ note (60, 0), note (20, 5, 2), note (70, 31) }));
    EXPECT_EQ (undoLevels(), 2u);
}

TEST_F (ControlsTest, ShiftButtonsRepaintEvenWhenTheLoopIsTooShortToShift)
{
    setNotes ({ note (60, 3) });
    // With totalSteps at zero there is no loop to shift within. Both buttons must still repaint
    // and leave the note where it was.
    processor.totalSteps = 0;

    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->shiftRightButton); }));
    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->shiftLeftButton); }));
    EXPECT_EQ (notes(), (Notes { note (60, 3) }));
}

TEST_F (ControlsTest, UndoAndRedoButtonsStepThroughTheHistory)
{
    setNotes ({ note (60, 5) });
    // Steps 4..7 contain the note at step 5, so duplicating yields two notes, which the ASSERT
    // guards before the undo checks rely on it.
    select (4, 7);
    click (editor->duplicateButton);
    const auto duplicated = notes();
    ASSERT_EQ (duplicated.size(), 2u);

    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->undoButton); }));
    EXPECT_EQ (notes(), (Notes { note (60, 5) }));
    // Undo moves the taken-back state onto the redo stack, and redo then restores the duplicated
    // list exactly.
    EXPECT_EQ (processor.redoStack.size(), 1u);

    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->redoButton); }));
    EXPECT_EQ (notes(), duplicated);
}

TEST_F (ControlsTest, UndoAndRedoButtonsRepaintAndChangeNothingWithAnEmptyHistory)
{
    setNotes ({ note (60, 5) });

    // With empty stacks the buttons still repaint, but no undo level is recorded.
    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->undoButton); }));
    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->redoButton); }));
    EXPECT_EQ (notes(), (Notes { note (60, 5) }));
    EXPECT_EQ (undoLevels(), 0u);
}

//==============================================================================
// "New" and "Add"

TEST_F (ControlsTest, NewReplacesTheMelodyOfTheSelectionGivenInEitherOrder)
{
    // Only 62 at step 3 and 64 at step 6 are replaced. 60 at 2 with length 2 stays though it
    // reaches step 3, and 20 and 5 stay though both start inside the selection.
    setNotes ({ note (60, 2, 2), note (62, 3, 2), note (64, 6), note (66, 8), note (20, 5), note (5, 5) });
    // Item 9 is mono with length 4 according to the case table below. The four-step selection 4..7
    // therefore gets exactly one new note at step 4 lasting 4 steps.
    pick (editor->noteLengthComboBox, 9); // "1/4mono"
    // The bounds are given end first. The expected result matches the selection 4..7.
    select (7, 4);

    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->newButton); }));

    const auto after = notes();
    ASSERT_EQ (after.size(), 5u);
    // Kept notes stay first in their original order, and the generated note is appended after
    // them.
    EXPECT_EQ (Notes (after.begin(), after.begin() + 4), (Notes { note (60, 2, 2), note (66, 8), note (20, 5), note (5, 5) }));
    EXPECT_EQ (after[4].startStep, 4);
    EXPECT_EQ (after[4].durationSteps, 4);
    // New melody pitches are expected in 36..54, the same band the melody pitch button is checked
    // against.
    EXPECT_GE (after[4].midiNote, 36);
    EXPECT_LE (after[4].midiNote, 54);
    EXPECT_EQ (undoLevels(), 1u);
}

TEST_F (ControlsTest, NewWithoutSelectionReplacesTheWholeMelody)
{
    // 90 at step 40 lies beyond the loop yet is still removed. Item 11 is mono with length 16, so
    // 32 / 16 gives two notes, at steps 0 and 16.
    setNotes ({ note (60, 2, 2), note (90, 40), note (20, 5), note (5, 5) });
    pick (editor->noteLengthComboBox, 11); // "1mono"

    click (editor->newButton);

    const auto after = notes();
    ASSERT_EQ (after.size(), 4u);
    EXPECT_EQ (Notes (after.begin(), after.begin() + 2), (Notes { note (20, 5), note (5, 5) }));
    EXPECT_EQ (after[2].startStep, 0);
    EXPECT_EQ (after[3].startStep, 16);
    EXPECT_EQ (after[3].durationSteps, 16);
}

TEST_F (ControlsTest, AddKeepsThePatternAndPlacesTheCountedNotesInTheSelection)
{
    const Notes before { note (60, 9), note (20, 10), note (70, 0) };
    setNotes (before);
    // Sets the note count to 5, and item 3 gives length 2 without mono. Steps 8..11 then receive
    // five new notes.
    dragLabelTo (editor->noteCountLabel, 5.0);
    ASSERT_EQ (editor->noteCountLabel.getValue(), 5.0);
    pick (editor->noteLengthComboBox, 3); // "1/8"
    select (8, 11);

    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->addButton); }));

    const auto after = notes();
    ASSERT_EQ (after.size(), before.size() + 5);
    EXPECT_EQ (Notes (after.begin(), after.begin() + 3), before);

    for (auto added = after.begin() + 3; added != after.end(); ++added)
    {
        EXPECT_GE (added->startStep, 8);
        EXPECT_LE (added->startStep + added->durationSteps, 12); // cut at the selection's end
        EXPECT_LE (added->durationSteps, 2);
    }

    EXPECT_EQ (undoLevels(), 1u);
}

// Each choice of the note-length box reaches the generator as a length and a
// mono flag; on the whole 32-step loop the added notes show both.
TEST_F (ControlsTest, TheNoteLengthChoiceSetsTheLengthAndTheMonoModeOfNewNotes)
{
    struct Case
    {
        int itemId;
        int length; // -1: random, 1 to 4 steps
        bool mono;
    };

    // Items 0 and 1 both give random lengths, items 2 to 6 fixed lengths 1 to 16, and items 7 to
    // 11 the same fixed lengths in mono mode.
    const Case cases[] { { 0, -1, false }, { 1, -1, false }, { 2, 1, false }, { 3, 2, false }, { 4, 4, false },
                         { 5, 8, false }, { 6, 16, false }, { 7, 1, true }, { 8, 2, true }, { 9, 4, true },
                         { 10, 8, true }, { 11, 16, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.itemId);
        // No selection is set in this test, so each Add fills the whole 32-step loop from an empty
        // pattern.
        setNotes ({});
        // The synchronous notification makes the combo box listener run before the following
        // click.
        editor->noteLengthComboBox.setSelectedId (c.itemId, juce::sendNotificationSync);
        ASSERT_EQ (editor->noteLengthComboBox.getSelectedId(), c.itemId);

        click (editor->addButton);
        const auto added = notes();

        if (c.mono)
        {
            // Mono notes sit back to back. For example, length 8 gives four notes at steps 0, 8,
            // 16 and 24.
            ASSERT_EQ (added.size(), static_cast<size_t> (32 / c.length));

            for (size_t k = 0; k < added.size(); ++k)
            {
                EXPECT_EQ (added[k].startStep, static_cast<int> (k) * c.length);
                EXPECT_EQ (added[k].durationSteps, c.length);
            }

            continue;
        }

        ASSERT_EQ (added.size(), 12u); // the note count's starting value

        for (const auto& n : added)
        {
            // Notes are cut at the loop end. For example, a 4-step note starting at step 30 must
            // last min(4, 2) = 2 steps.
            const auto roomLeft = 32 - n.startStep;

            if (c.length < 0)
            {
                EXPECT_GE (n.durationSteps, 1);
                EXPECT_LE (n.durationSteps, juce::jmin (4, roomLeft));
            }
            else
            {
                EXPECT_EQ (n.durationSteps, juce::jmin (c.length, roomLeft));
            }
        }
    }
}

//==============================================================================
// Range buttons

TEST_F (ControlsTest, PitchButtonsRedrawOnlyTheirKindOfNoteInTheSelection)
{
    // C# lies outside C major, so every note a button reaches gets a new pitch.
    const Notes offScale { note (61, 2), note (61, 10), note (61, 20), note (13, 2), note (13, 10), note (13, 20) };

    // Pairs a button, reached through a pointer to member of the editor, with the pitch its notes
    // have beforehand and the band it must draw from.
    struct Case
    {
        juce::TextButton Editor::*button;
        int pitchBefore;
        int lowest, highest;
    };

    // Melody pitches must land in 36..54 and bass pitches in 12..31.
    const Case cases[] { { &Editor::randomizePitchesButton, 61, 36, 54 },
                         { &Editor::randomizeBassPitchesButton, 13, 12, 31 } };

    for (const auto& c : cases)
    {
        for (const auto withSelection : { true, false })
        {
            SCOPED_TRACE (juce::String (c.pitchBefore) + (withSelection ? " selected" : " whole"));
            setNotes (offScale);
            // Steps 8..12 contain only the notes at step 10, so with a selection exactly one note
            // of each kind is eligible.
            withSelection ? select (8, 12) : selectNothing();

            // Dereferences the member pointer on the editor to click the button under test.
            EXPECT_TRUE (gridRepaintedBy ([&] { click ((*editor).*c.button); }));

            const auto after = notes();
            ASSERT_EQ (after.size(), offScale.size());

            for (size_t i = 0; i < after.size(); ++i)
            {
                EXPECT_EQ (after[i].startStep, offScale[i].startStep);
                // A note is reached when it is of the button's kind, and either there is no
                // selection or it starts at step 10.
                const auto reached = offScale[i].midiNote == c.pitchBefore && (! withSelection || offScale[i].startStep == 10);

                if (reached)
                {
                    // Because every starting pitch is C#, any reached note must now be a C major
                    // tone inside the band. Unreached notes keep their pitch exactly.
                    EXPECT_TRUE (isCMajorTone (after[i].midiNote)) << after[i].midiNote;
                    EXPECT_GE (after[i].midiNote, c.lowest);
                    EXPECT_LE (after[i].midiNote, c.highest);
                }
                else
                {
                    EXPECT_EQ (after[i].midiNote, offScale[i].midiNote);
                }
            }

            EXPECT_EQ (undoLevels(), 1u);
        }
    }
}

TEST_F (ControlsTest, FillButtonsLayTheirRhythmOverTheSelectionOrTheWholeLoop)
{
    using Placement = std::vector<std::pair<int, int>>; // start, length

    // Holds each fill button's expected (start, length) placements for the whole loop and for the
    // selection 5..20.
    struct Case
    {
        juce::TextButton Editor::*button;
        Placement wholeLoop;
        Placement steps5To20;
    };

    // In the selection cases, a placement reaching past step 20 is cut to end at step 21; for
    // example, variation1's {20, 2} becomes {20, 1}. The bass note keeps its {0, 16} although it
    // starts before step 5.
    const Case cases[] {
        { &Editor::bassNoteButton, { { 0, 16 }, { 16, 16 } }, { { 0, 16 }, { 16, 5 } } },
        { &Editor::variation1Button,
          { { 0, 2 }, { 4, 2 }, { 6, 4 }, { 10, 2 }, { 14, 2 }, { 16, 2 }, { 20, 2 }, { 22, 4 }, { 26, 2 }, { 30, 2 } },
          { { 6, 4 }, { 10, 2 }, { 14, 2 }, { 16, 2 }, { 20, 1 } } },
        { &Editor::variation2Button, { { 0, 4 }, { 6, 4 }, { 12, 4 }, { 16, 4 }, { 22, 4 }, { 28, 4 } },
          { { 6, 4 }, { 12, 4 }, { 16, 4 } } },
        { &Editor::variation3Button,
          { { 0, 2 }, { 4, 2 }, { 8, 2 }, { 12, 2 }, { 16, 2 }, { 20, 2 }, { 24, 2 }, { 28, 2 } },
          { { 8, 2 }, { 12, 2 }, { 16, 2 }, { 20, 1 } } },
        { &Editor::variation4Button, { { 0, 2 }, { 6, 2 }, { 16, 2 }, { 22, 2 } }, { { 6, 2 }, { 16, 2 } } },
    };

    // A bass note in steps 0-1 (outside 5..20), one inside, one beyond the
    // loop end, and a melody note the fills never touch.
    const Notes pattern { note (20, 0, 2), note (20, 10, 2), note (20, 40), note (60, 10) };

    for (const auto& c : cases)
    {
        for (const auto withSelection : { true, false })
        {
            SCOPED_TRACE (juce::String (((*editor).*c.button).getButtonText()) + (withSelection ? " 20..5" : " whole"));
            setNotes (pattern);
            withSelection ? select (20, 5) : selectNothing();

            EXPECT_TRUE (gridRepaintedBy ([&] { click ((*editor).*c.button); }));

            const auto after = notes();
            // With a selection, the bass note at steps 0-1 survives. Without one, every in-loop
            // bass note goes. The bass note at 40 and the melody note survive in both cases, and
            // the kept notes come first in their original order.
            const Notes kept = withSelection ? Notes { note (20, 0, 2), note (20, 40), note (60, 10) }
                                             : Notes { note (20, 40), note (60, 10) };
            ASSERT_GE (after.size(), kept.size());
            // The size is cast to long for iterator arithmetic.
            EXPECT_EQ (Notes (after.begin(), after.begin() + (long) kept.size()), kept);

            Placement placed;
            for (auto added = after.begin() + (long) kept.size(); added != after.end(); ++added)
            {
                placed.emplace_back (added->startStep, added->durationSteps);
                // Every placed note must be a C major tone in the bass band.
                EXPECT_TRUE (isBase (*added) && isCMajorTone (added->midiNote)) << added->midiNote;
            }

            EXPECT_EQ (placed, withSelection ? c.steps5To20 : c.wholeLoop);
            EXPECT_EQ (undoLevels(), 1u);
        }
    }
}

TEST_F (ControlsTest, ThinReducesStackedMelodyNotesOnlyInTheSelection)
{
    // Steps 4 and 20 each hold a stack of three: 60, a second 60 lasting 2 steps, and 62.
    const Notes stacks { note (60, 4), note (60, 4, 2), note (62, 4), note (60, 20), note (60, 20, 2), note (62, 20) };

    setNotes (stacks);
    // The one-step selection covers only the step-4 stack. That stack drops to one note, while the
    // step-20 stack stays intact and in order.
    select (4, 5);
    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->thinButton); }));
    EXPECT_EQ (notesWhere (notes(), [] (const SequencerNote& n) { return n.startStep == 4; }).size(), 1u);
    EXPECT_EQ (notesWhere (notes(), [] (const SequencerNote& n) { return n.startStep == 20; }),
               (Notes { note (60, 20), note (60, 20, 2), note (62, 20) }));
    EXPECT_EQ (undoLevels(), 1u);

    // Without a selection both stacks lose their doubled 60, and one step of
    // the two now equally crowded ones loses one more note.
    setNotes (stacks);
    selectNothing();
    click (editor->thinButton);
    const auto after = notes();
    // Six notes become three: each stack loses its doubled 60, and one stack loses one more note.
    EXPECT_EQ (after.size(), 3u);

    // Whichever note went, no step keeps more than one 60.
    for (const auto step : { 4, 20 })
        EXPECT_LE (notesWhere (after, [step] (const SequencerNote& n) { return n.startStep == step && n.midiNote == 60; }).size(), 1u);
}

// Groove timing draws its table at random, so these check what holds for
// every draw: moved notes stay in their beat and the selection, the other kind
// of note and everything outside the selection stay put, and the list ends up
// sorted by start.
TEST_F (ControlsTest, TimingButtonsMoveTheirKindOfNoteWithinItsBeatAndTheSelection)
{
    // Melody sits at steps 1, 9, 14, 22 and 30, and bass at 2, 10, 13, 21 and 29. Every pitch is
    // unique, so each moved note can be found again by pitch.
    const Notes pattern { note (62, 1), note (64, 9), note (65, 14), note (67, 22), note (69, 30),
                          note (14, 2), note (16, 10), note (17, 13), note (19, 21), note (21, 29) };

    struct Case
    {
        juce::TextButton Editor::*button;
        // Points at isMelody or isBase to decide which notes the button may move.
        bool (*moves) (const SequencerNote&);
    };

    const Case cases[] { { &Editor::timingButton, isMelody }, { &Editor::bassTimingButton, isBase } };

    for (const auto& c : cases)
    {
        for (const auto withSelection : { true, false })
        {
            SCOPED_TRACE (juce::String (((*editor).*c.button).getButtonText()) + (withSelection ? " 8..15" : " whole"));
            setNotes (pattern);
            withSelection ? select (8, 15) : selectNothing();
            // The window is half-open: the selection 8..15 becomes [8, 16), and no selection
            // becomes [0, 32).
            const auto from = withSelection ? 8 : 0;
            const auto to = withSelection ? 16 : 32;

            EXPECT_TRUE (gridRepaintedBy ([&] { click ((*editor).*c.button); }));

            const auto after = notes();
            EXPECT_TRUE (isSortedByStart (after));
            ASSERT_EQ (after.size(), pattern.size());

            for (const auto& before : pattern)
            {
                const auto samePitch = notesWhere (after, [&] (const SequencerNote& n) { return n.midiNote == before.midiNote; });
                ASSERT_EQ (samePitch.size(), 1u);
                const auto start = samePitch[0].startStep;

                if (c.moves (before) && before.startStep >= from && before.startStep < to)
                {
                    // Rounds the start down to its four-step beat, then clamps it to the window.
                    // For example, 9 lies in beat 8 and may land on 8..11, and 14 lies in beat 12
                    // and may land on 12..15.
                    const auto beat = before.startStep / 4 * 4;
                    EXPECT_GE (start, juce::jmax (beat, from)) << before.midiNote;
                    EXPECT_LE (start, juce::jmin (beat + 3, to - 1)) << before.midiNote;
                }
                else
                {
                    // Notes of the other kind, and those starting outside the window, must not
                    // move.
                    EXPECT_EQ (start, before.startStep) << before.midiNote;
                }
            }

            EXPECT_EQ (undoLevels(), 1u);
        }
    }
}

//==============================================================================
// Clearing and duplicating

TEST_F (ControlsTest, ClearButtonsRemoveTheirKindOfNoteFromTheSelection)
{
    // (60, 0, 2) reaches into steps 1..3, (62, 0, 1) does not.
    const Notes pattern { note (60, 0, 2), note (62, 0, 1), note (64, 3), note (20, 0, 2), note (22, 0, 1), note (24, 3) };

    setNotes (pattern);
    // With steps 1..3 selected, the melody Clear removes 60 (it reaches step 1) and 64 at step 3.
    // It keeps 62, which ends before step 1, and every bass note.
    select (3, 1);
    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->clearButton); }));
    EXPECT_EQ (notes(), (Notes { note (62, 0, 1), note (20, 0, 2), note (22, 0, 1), note (24, 3) }));
    EXPECT_EQ (undoLevels(), 1u);

    setNotes (pattern);
    // The selection 1..3 still applies here, as the surviving 22 at step 0 with length 1 shows. 20
    // and 24 are removed.
    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->clearBassButton); }));
    EXPECT_EQ (notes(), (Notes { note (60, 0, 2), note (62, 0, 1), note (64, 3), note (22, 0, 1) }));
    EXPECT_EQ (undoLevels(), 1u);
}

TEST_F (ControlsTest, ClearButtonsWithoutSelectionRemoveTheirKindEverywhereAsOneUndoStep)
{
    // 5 and 32 count as melody, and 20, 31 and 12 as bass. Notes at steps 40 and 50 lie beyond the
    // loop but are still cleared by kind.
    const Notes pattern { note (60, 0), note (20, 4), note (5, 8), note (31, 9), note (12, 40), note (32, 50) };

    setNotes (pattern);
    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->clearButton); }));
    EXPECT_EQ (notes(), (Notes { note (20, 4), note (31, 9), note (12, 40) }));
    EXPECT_EQ (undoLevels(), 1u);
    // A single undo brings back every removed note.
    click (editor->undoButton);
    EXPECT_EQ (notes(), pattern);

    setNotes (pattern);
    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->clearBassButton); }));
    EXPECT_EQ (notes(), (Notes { note (60, 0), note (5, 8), note (32, 50) }));
    EXPECT_EQ (undoLevels(), 1u);
}

TEST_F (ControlsTest, ClearButtonsRecordAnUndoLevelEvenWithNothingToRemove)
{
    for (auto* button : { &editor->clearButton, &editor->clearBassButton })
    {
        setNotes ({});
        // Seeds a redo entry so the test can show that even a click that removes nothing records
        // an undo level and empties the redo stack.
        processor.redoStack.push_back ({ note (60, 0) });

        click (*button);

        EXPECT_TRUE (notes().empty());
        EXPECT_EQ (undoLevels(), 1u);
        EXPECT_TRUE (processor.redoStack.empty());
    }
}

TEST_F (ControlsTest, DuplicateCopiesTheSelectedMelodyRightAfterTheSelection)
{
    setNotes ({ note (60, 5), note (20, 5), note (62, 9) });
    // The selection 4..7 is four steps long, so the melody 60 at step 5 is copied to step 9. The
    // bass 20 and the 62 outside the selection are not copied.
    select (7, 4);

    EXPECT_TRUE (gridRepaintedBy ([&] { click (editor->duplicateButton); }));
    EXPECT_EQ (notes(), (Notes { note (60, 5), note (20, 5), note (62, 9), note (60, 9) }));
    EXPECT_EQ (undoLevels(), 1u);

    setNotes ({ note (60, 5) });
    // A one-step selection at 5 places the copy one step later, at step 6.
    select (5, 5);
    click (editor->duplicateButton);
    EXPECT_EQ (notes(), (Notes { note (60, 5), note (60, 6) }));
}

TEST_F (ControlsTest, DuplicateWithoutSelectionDoesNothingAtAll)
{
    setNotes ({ note (60, 5) });
    // An empty redo entry lets the test show that the stack is left untouched.
    processor.redoStack.push_back ({});

    EXPECT_FALSE (gridRepaintedBy ([&] { click (editor->duplicateButton); }));
    EXPECT_EQ (notes(), (Notes { note (60, 5) }));
    EXPECT_EQ (undoLevels(), 0u);
    EXPECT_EQ (processor.redoStack.size(), 1u);
}

//==============================================================================
// Keyboard shortcuts

TEST_F (ControlsTest, CommandZUndoesAndCommandShiftZRedoes)
{
    const auto command = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;

    // Both the lower and the upper case letter must work.
    for (const auto letter : { 'z', 'Z' })
    {
        SCOPED_TRACE (letter);
        setNotes ({ note (60, 5) });
        select (4, 7);
        click (editor->duplicateButton);
        const auto duplicated = notes();

        bool used = false;
        // pressKey reports whether the editor handled the key.
        EXPECT_TRUE (gridRepaintedBy ([&] { used = pressKey (letter, command); }));
        EXPECT_TRUE (used);
        EXPECT_EQ (notes(), (Notes { note (60, 5) }));

        EXPECT_TRUE (gridRepaintedBy ([&] { used = pressKey (letter, command | shift); }));
        EXPECT_TRUE (used);
        EXPECT_EQ (notes(), duplicated);
    }
}

TEST_F (ControlsTest, CommandZWithNothingToTakeBackIsUsedWithoutRepainting)
{
    setNotes ({ note (60, 5) });
    bool used = false;

    // The key is handled but nothing repaints when there is nothing to undo or redo, unlike the
    // undo and redo buttons.
    EXPECT_FALSE (gridRepaintedBy ([&] { used = pressKey ('z', juce::ModifierKeys::commandModifier); }));
    EXPECT_TRUE (used);

    EXPECT_FALSE (gridRepaintedBy ([&] {
        used = pressKey ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
    }));
    EXPECT_TRUE (used);
    EXPECT_EQ (notes(), (Notes { note (60, 5) }));
}

TEST_F (ControlsTest, ZWithoutExactlyCommandOrCommandShiftIsPassedOn)
{
    const auto command = juce::ModifierKeys::commandModifier;

    // None of these is exactly command or command with shift, so every one must be passed on.
    for (const auto modifiers : { 0, static_cast<int> (juce::ModifierKeys::shiftModifier),
                                  static_cast<int> (juce::ModifierKeys::altModifier),
                                  command | juce::ModifierKeys::altModifier,
                                  command | juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier })
    {
        SCOPED_TRACE (modifiers);
        setNotes ({ note (60, 5) });
        // Non-empty stacks would reveal any undo or redo run by mistake.
        processor.undoStack.push_back ({});
        processor.redoStack.push_back ({ note (70, 1) });

        EXPECT_FALSE (pressKey ('z', modifiers));
        EXPECT_EQ (notes(), (Notes { note (60, 5) }));
        EXPECT_EQ (undoLevels(), 1u);
        EXPECT_EQ (processor.redoStack.size(), 1u);
    }
}

TEST_F (ControlsTest, DDuplicatesTheSelectionWhateverModifiersAreHeld)
{
    for (const auto letter : { 'd', 'D' })
    {
        // 'd' duplicates with no modifier, shift, command or alt alike.
        for (const auto modifiers : { 0, static_cast<int> (juce::ModifierKeys::shiftModifier),
                                      static_cast<int> (juce::ModifierKeys::commandModifier),
                                      static_cast<int> (juce::ModifierKeys::altModifier) })
        {
            SCOPED_TRACE (juce::String::charToString (letter) + " " + juce::String (modifiers));
            setNotes ({ note (60, 5), note (20, 5) });
            select (7, 4);

            bool used = false;
            EXPECT_TRUE (gridRepaintedBy ([&] { used = pressKey (letter, modifiers); }));
            EXPECT_TRUE (used);
            EXPECT_EQ (notes(), (Notes { note (60, 5), note (20, 5), note (60, 9) }));
            EXPECT_EQ (undoLevels(), 1u);
        }
    }
}

TEST_F (ControlsTest, DWithoutSelectionIsUsedButChangesNothing)
{
    setNotes ({ note (60, 5) });
    bool used = false;

    // 'd' without a selection is handled, but there is no repaint and no undo level.
    EXPECT_FALSE (gridRepaintedBy ([&] { used = pressKey ('d'); }));
    EXPECT_TRUE (used);
    EXPECT_EQ (notes(), (Notes { note (60, 5) }));
    EXPECT_EQ (undoLevels(), 0u);
}

TEST_F (ControlsTest, DeleteKeysClearTheSelectedMelodyOrWithoutSelectionEveryNote)
{
    const Notes pattern { note (60, 0, 2), note (62, 0, 1), note (20, 2), note (5, 40) };

    for (const auto key : { juce::KeyPress::backspaceKey, juce::KeyPress::deleteKey })
    {
        SCOPED_TRACE (key);
        setNotes (pattern);
        // The selection 1..3 removes only the melody 60 reaching step 1. Without a selection the
        // key removes every note, bass and beyond-loop notes included.
        select (3, 1);
        bool used = false;
        EXPECT_TRUE (gridRepaintedBy ([&] { used = pressKey (key); }));
        EXPECT_TRUE (used);
        EXPECT_EQ (notes(), (Notes { note (62, 0, 1), note (20, 2), note (5, 40) }));

        setNotes (pattern);
        selectNothing();
        EXPECT_TRUE (gridRepaintedBy ([&] { used = pressKey (key); }));
        EXPECT_TRUE (used);
        EXPECT_TRUE (notes().empty());
        EXPECT_EQ (undoLevels(), 1u);

        // One undo restores the whole pattern, so the deletion was a single step.
        pressKey ('z', juce::ModifierKeys::commandModifier);
        EXPECT_EQ (notes(), pattern);
    }
}

TEST_F (ControlsTest, DeleteOnAnEmptyPatternStillRecordsAnUndoLevel)
{
    setNotes ({});
    processor.redoStack.push_back ({ note (60, 0) });

    // Even on an empty pattern, deleting records an undo level and clears the redo stack.
    EXPECT_TRUE (pressKey (juce::KeyPress::backspaceKey));
    EXPECT_EQ (undoLevels(), 1u);
    EXPECT_TRUE (processor.redoStack.empty());
}

TEST_F (ControlsTest, DeleteKeysWithAModifierArePassedOnUntouched)
{
    const auto command = juce::ModifierKeys::commandModifier;

    for (const auto key : { juce::KeyPress::backspaceKey, juce::KeyPress::deleteKey })
    {
        // Any modifier on backspace or delete makes the editor pass the key on.
        for (const auto modifiers : { static_cast<int> (juce::ModifierKeys::shiftModifier),
                                      static_cast<int> (juce::ModifierKeys::ctrlModifier),
                                      static_cast<int> (juce::ModifierKeys::altModifier), static_cast<int> (command) })
        {
            SCOPED_TRACE (juce::String (key) + " " + juce::String (modifiers));
            setNotes ({ note (60, 0), note (20, 2) });

            EXPECT_FALSE (pressKey (key, modifiers));
            EXPECT_EQ (notes(), (Notes { note (60, 0), note (20, 2) }));
            EXPECT_EQ (undoLevels(), 0u);
        }
    }
}

TEST_F (ControlsTest, OtherKeysArePassedOn)
{
    setNotes ({ note (60, 0) });

    // The casts give the list a single int element type.
    for (const auto key : { static_cast<int> ('x'), static_cast<int> ('1'), juce::KeyPress::F1Key,
                            juce::KeyPress::spaceKey, juce::KeyPress::escapeKey })
        EXPECT_FALSE (pressKey (key)) << key;

    EXPECT_EQ (notes(), (Notes { note (60, 0) }));
}

TEST_F (ControlsTest, ShortcutsWorkWhileAControlHasTheKeyboardFocus)
{
    setNotes ({ note (60, 5) });
    select (4, 7);
    // The shortcuts must still be handled while a button has the keyboard focus. 'd' copies the
    // note at step 5 to step 9, and command-z takes that back.
    editor->newButton.grabKeyboardFocus();
    ASSERT_TRUE (editor->newButton.hasKeyboardFocus (false));

    EXPECT_TRUE (pressKey ('d'));
    EXPECT_EQ (notes(), (Notes { note (60, 5), note (60, 9) }));
    EXPECT_TRUE (pressKey ('z', juce::ModifierKeys::commandModifier));
    EXPECT_EQ (notes(), (Notes { note (60, 5) }));
}
