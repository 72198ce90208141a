/*
 * Drives a SequencerComponent with synthetic mouse events and checks three things: the processor's
 * note list, its undo and redo stacks, and the grid's selection and gesture flags. The GridEditing
 * fixture sets both zoom factors to 1, so every step and row is 20 pixels. Its press, drag,
 * release and doubleClick helpers send events straight to the component's mouse handlers, in the
 * order a real mouse would. Each test builds processor.notes, runs a gesture and compares notes by
 * pitch, start and length through keyOf. Many tests loop over case tables, and SCOPED_TRACE names
 * the case that failed.
 */
#include "GuiTestHelpers.h"

#include "editor/SequencerComponent.h"

#include <gtest/gtest.h>

namespace
{
using guitest::leftButton;
using guitest::mouseEventAt;
using guitest::rightButton;
using guitest::shiftLeftButton;

using NoteKey = std::tuple<int, int, int>;

// Velocity is left out, so two notes match when their pitch, start step and length agree.
NoteKey keyOf (const SequencerNote& note)
{
    return { note.midiNote, note.startStep, note.durationSteps };
}

// Keeps the input order, so two lists match only when the same notes sit at the same indices.
std::vector<NoteKey> keysOf (const std::vector<SequencerNote>& notes)
{
    std::vector<NoteKey> keys;

    for (const auto& note : notes)
        keys.push_back (keyOf (note));

    return keys;
}

// Steps and rows are 20 pixels each; the melody range is the default 36..54.
class GridEditing : public ::testing::Test
{
protected:
    // Notes are cleared so each test starts from an empty pattern, whatever the processor holds
    // after construction.
    GridEditing()
    {
        processor.notes.clear();
        // Zoom factors of 1 give the 20-pixel steps and rows that cell and the fixed x values in
        // the tests rely on.
        grid.setZoomFactor (1.0f);
        grid.setVerticalZoomFactor (1.0f);
    }

    // Returns the centre of a cell: x is the 50-pixel key column plus step × 20, and y counts rows
    // down from note 84 at the top, so cell (4, 44) is (140, 810).
    static juce::Point<int> cell (int step, int note) { return { 50 + step * 20 + 10, (84 - note) * 20 + 10 }; }

    // doubleClick passes a click count of 2 for its second press; every other press uses 1.
    void press (juce::Point<int> p, juce::ModifierKeys mods = leftButton, int clicks = 1)
    {
        grid.mouseDown (mouseEventAt (grid, p, mods, clicks));
    }

    void drag (juce::Point<int> p, juce::ModifierKeys mods = leftButton) { grid.mouseDrag (mouseEventAt (grid, p, mods, 1, true)); }
    // A release carries no modifiers.
    void release (juce::Point<int> p) { grid.mouseUp (mouseEventAt (grid, p, {})); }

    // Replays a real double click: a press and release, a second press and release with a click
    // count of 2, then mouseDoubleClick. Both presses go through mouseDown, so their effect on the
    // selection and the undo stack shows in the double-click tests.
    void doubleClick (juce::Point<int> p)
    {
        press (p);
        release (p);
        press (p, leftButton, 2);
        release (p);
        grid.mouseDoubleClick (mouseEventAt (grid, p, {}, 2));
    }

    // Returns the ends as stored, without ordering them; -1 marks no selection.
    std::pair<int, int> selection() const { return { grid.selectionStartStep, grid.selectionEndStep }; }

    SorveluneAudioProcessor processor;
    // Declared after processor, so the grid is built from a fully constructed processor.
    SequencerComponent grid { processor };
};
} // namespace

TEST_F (GridEditing, HitTestFindsTheFirstNoteWhoseSpanHoldsThePoint)
{
    // Note 0 spans x 130..210 and note 1 spans x 170..190, so x 175 lies in both; note 2 sits one
    // row higher.
    processor.notes = { { 44, 4, 4, 100.0f }, { 44, 6, 1, 100.0f }, { 45, 4, 4, 100.0f } };
    const auto y = cell (0, 44).y;

    EXPECT_EQ (grid.findNoteAtPosition (130, y), 0); // left edge
    EXPECT_EQ (grid.findNoteAtPosition (210, y), 0); // right edge, both included
    EXPECT_EQ (grid.findNoteAtPosition (211, y), -1);
    EXPECT_EQ (grid.findNoteAtPosition (175, y), 0); // the earlier note wins
    EXPECT_EQ (grid.findNoteAtPosition (175, cell (0, 45).y), 2);
    // x 49 is in the key column, just left of step 0.
    EXPECT_EQ (grid.findNoteAtPosition (49, y), -1);
    // A point above the top row or at the component's height is outside the grid.
    EXPECT_EQ (grid.findNoteAtPosition (175, -1), -1);
    EXPECT_EQ (grid.findNoteAtPosition (175, grid.getHeight()), -1);
}

TEST_F (GridEditing, ShiftOrRightPressSelectsOneStepEvenOnANote)
{
    processor.notes = { { 44, 4, 4, 100.0f } };

    // Both a shift-left press and a right press must start a selection instead of grabbing the
    // note under the pointer.
    for (const auto mods : { shiftLeftButton, rightButton })
    {
        // Reset so the second pass does not see the selection left by the first.
        grid.selectionStartStep = grid.selectionEndStep = -1;
        press (cell (5, 44), mods);
        EXPECT_TRUE (grid.isSelecting);
        EXPECT_EQ (selection(), std::make_pair (5, 5));
        EXPECT_FALSE (grid.isDraggingNote);
        EXPECT_FALSE (grid.isResizingNote);
        release (cell (5, 44));
    }

    // Neither press records an undo level or changes the note.
    EXPECT_TRUE (processor.undoStack.empty());
    EXPECT_EQ (keyOf (processor.notes[0]), NoteKey (44, 4, 4));
}

TEST_F (GridEditing, DragSelectsAndReleaseOrdersTheEnds)
{
    press (cell (10, 70));
    // The selection end follows the pointer's step; the row plays no part.
    drag (cell (5, 40));
    drag ({ 30, 200 }); // onto the key column: the end stays
    EXPECT_EQ (selection(), std::make_pair (10, 5));
    release ({ 30, 200 });
    EXPECT_FALSE (grid.isSelecting);
    // Release swaps the ends so that start is no greater than end.
    EXPECT_EQ (selection(), std::make_pair (5, 10));

    grid.selectionStartStep = grid.selectionEndStep = -1;
    press (cell (20, 70), shiftLeftButton);
    // x 5000 lies far past the grid, so the end stops at step 31, the last of the 32 steps.
    drag ({ 5000, 10 });
    release ({ 5000, 10 });
    EXPECT_EQ (selection(), std::make_pair (20, 31));
}

TEST_F (GridEditing, PressOnAnEmptyCellClearsASelectionThenBeginsANewOne)
{
    grid.selectionStartStep = 3;
    grid.selectionEndStep = 7;

    // With a selection present, the first press only clears it and starts nothing.
    press (cell (12, 70));
    EXPECT_EQ (selection(), std::make_pair (-1, -1));
    EXPECT_FALSE (grid.isSelecting);
    release (cell (12, 70));

    // With no selection left, the same press starts a one-step selection.
    press (cell (12, 70));
    EXPECT_TRUE (grid.isSelecting);
    EXPECT_EQ (selection(), std::make_pair (12, 12));
    release (cell (12, 70));
}

TEST_F (GridEditing, PressOnANoteOrOutsideTheGridLeavesTheSelectionAlone)
{
    processor.notes = { { 44, 4, 4, 100.0f } };
    grid.selectionStartStep = 3;
    grid.selectionEndStep = 7;

    // A press on a note starts a move instead of touching the selection.
    press (cell (5, 44));
    release (cell (5, 44));
    press ({ 20, 100 }); // key column
    release ({ 20, 100 });
    EXPECT_EQ (selection(), std::make_pair (3, 7));
}

TEST_F (GridEditing, ResizeZoneIsTestedBeforeTheMoveZone)
{
    struct Case
    {
        float zoom;
        int x;
        bool resizes, moves;
    };

    // A one-step note at step 4: x1 = 50 + 4 × step width, xe = x1 + step width.
    const Case cases[] = {
        { 1.0f, 144, false, true }, // xe − 6
        { 1.0f, 145, true, false }, // xe − 5
        { 1.0f, 150, true, false }, // xe
        { 1.0f, 130, false, true }, // x1
        { 0.25f, 70, true, false }, // a 5-pixel note is all resize zone
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        // Notes and undo stack are reset on each pass, because each press records an undo level
        // and may change the note.
        processor.notes = { { 44, 4, 1, 100.0f } };
        processor.undoStack.clear();
        // At zoom 0.25 a step is 5 pixels wide, so the note spans x 70..75 and even its first
        // pixel is within 5 of its end.
        grid.setZoomFactor (c.zoom);

        press ({ c.x, cell (0, 44).y });
        EXPECT_EQ (grid.isResizingNote, c.resizes);
        EXPECT_EQ (grid.isDraggingNote, c.moves);
        // A press on a note records exactly one undo level, whether it resizes or moves.
        EXPECT_EQ (processor.undoStack.size(), 1u);
        release ({ c.x, cell (0, 44).y });
        EXPECT_FALSE (grid.isResizingNote || grid.isDraggingNote);
    }
}

TEST_F (GridEditing, MoveStaysInsideTheLoop)
{
    struct Case
    {
        int totalSteps, start, length, dragSteps, expectedStart;
    };

    const Case cases[] = {
        { 32, 4, 4, 40, 28 },  // a 4-step note ends no later than the loop
        { 32, 4, 4, -10, 0 },
        { 32, 4, 4, 3, 7 },
        { 16, 0, 40, 5, 0 },   // longer than the loop: stays at 0
        { 32, 30, 1, 5, 31 },
    };

    for (const auto& c : cases)
    {
        // The start is kept between 0 and totalSteps − length: 4 + 40 = 44 stops at 32 − 4 = 28,
        // and 30 + 5 = 35 stops at 31.
        SCOPED_TRACE (c.dragSteps);
        processor.totalSteps = c.totalSteps;
        processor.notes = { { 44, c.start, c.length, 100.0f } };
        const auto from = cell (c.start, 44);

        press (from);
        ASSERT_TRUE (grid.isDraggingNote);
        drag (from + juce::Point<int> (c.dragSteps * 20, 0));
        // Release at the press point shows that the last drag, not the release, sets the position.
        release (from);
        EXPECT_EQ (keyOf (processor.notes[0]), NoteKey (44, c.expectedStart, c.length));
    }
}

TEST_F (GridEditing, MovedPitchStaysInItsArea)
{
    struct Case
    {
        int minNote, startNote;
        std::vector<int> dragRows; // rows upwards, in drag order
        int expectedNote;
    };

    const Case cases[] = {
        { 36, 44, { 20 }, 54 },         // melody stops at maxMidiNote
        { 36, 44, { -20 }, 36 },        // and at minMidiNote
        { 36, 20, { 30 }, 31 },         // a bass note stays in the base area
        { 36, 20, { -30 }, 12 },        // and above the grid's bottom
        { 36, 44, { 3 }, 47 },
        // With the note range reaching into the base area, a melody note that
        // lands there counts as bass for the rest of the drag.
        { 29, 40, { -20, -28 }, 12 },
        { 29, 40, { -11, 20 }, 31 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.startNote);
        // Only the lower bound changes per case; the melody top stays at its default of 54.
        processor.minMidiNote = c.minNote;
        processor.notes = { { c.startNote, 4, 2, 100.0f } };
        const auto from = cell (4, c.startNote);

        press (from);
        ASSERT_TRUE (grid.isDraggingNote);

        // Each drag is measured from the press point, not from the previous drag. In the last
        // case, −11 rows puts note 40 at 29, inside the bass area, and the later +20 rows (note
        // 60) is cut to 31, the top of that area.
        for (const auto rows : c.dragRows)
            drag (from - juce::Point<int> (0, rows * 20));

        release (from);
        EXPECT_EQ (processor.notes[0].midiNote, c.expectedNote);
        EXPECT_EQ (processor.notes[0].startStep, 4);
    }
}

TEST_F (GridEditing, ResizeKeepsTheNoteBetweenOneStepAndTheLoopsEnd)
{
    struct Case
    {
        int x, expectedLength;
    };

    // Note at step 4 (x1 = 130), 4 steps long (xe = 210).
    const Case cases[] = { { 100, 1 }, { 131, 1 }, { 190, 3 }, { 200, 4 }, { 5000, 28 }, { 260, 7 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        processor.notes = { { 44, 4, 4, 100.0f } };
        // x 208 is within 5 pixels of the note's end at 210, so the press grabs the resize zone.
        press ({ 208, cell (0, 44).y });
        ASSERT_TRUE (grid.isResizingNote);
        // y 0 is far above the note's row, yet the resize still follows x. At x 5000 the length is
        // cut to 32 − 4 = 28, and any x left of the start keeps one step.
        drag ({ c.x, 0 });
        release ({ c.x, 0 });
        EXPECT_EQ (keyOf (processor.notes[0]), NoteKey (44, 4, c.expectedLength));
    }
}

TEST_F (GridEditing, NoteStartingPastTheLoopKeepsItsLengthWhenResized)
{
    processor.notes = { { 44, 33, 2, 100.0f } }; // xe = 50 + 35 × 20 = 750
    press ({ 748, cell (0, 44).y });
    ASSERT_TRUE (grid.isResizingNote);
    // Dragging both inside and beyond the loop leaves the length alone, because the note already
    // starts past the loop.
    drag ({ 700, 0 });
    drag ({ 900, 0 });
    release ({ 900, 0 });
    EXPECT_EQ (processor.notes[0].durationSteps, 2);
}

TEST_F (GridEditing, AWholeGestureIsOneUndoLevel)
{
    processor.notes = { { 44, 4, 4, 100.0f }, { 50, 0, 2, 100.0f } };
    // A pending redo entry is pushed so the test can see the gesture clear it.
    processor.redoStack.push_back ({});
    const auto original = processor.notes;

    press (cell (5, 44));
    // Ten drags, each one step right and one row up every third step, must still add up to a
    // single undo level.
    for (int i = 1; i <= 10; ++i)
        drag (cell (5 + i, 44 + i / 3));
    release (cell (15, 47));

    EXPECT_EQ (processor.undoStack.size(), 1u);
    EXPECT_TRUE (processor.redoStack.empty());
    // The last drag, cell (15, 47), is 10 steps and 3 rows from the press, so the note moves from
    // step 4 on 44 to step 14 on 47.
    EXPECT_EQ (keyOf (processor.notes[0]), NoteKey (47, 14, 4));
    EXPECT_EQ (keyOf (processor.notes[1]), keyOf (original[1])); // the order of the pattern is kept

    // One undo brings back the note as it was before the press.
    processor.undo();
    EXPECT_EQ (keyOf (processor.notes[0]), keyOf (original[0]));
}

TEST_F (GridEditing, PressWithoutMovingStillRecordsAnUndoLevel)
{
    processor.notes = { { 44, 4, 4, 100.0f } };
    processor.redoStack.push_back ({});

    // The press pushes its undo level at once, so even a gesture that changes nothing clears the
    // redo stack.
    press (cell (5, 44));
    release (cell (5, 44));

    EXPECT_EQ (processor.undoStack.size(), 1u);
    EXPECT_TRUE (processor.redoStack.empty());
    EXPECT_EQ (keyOf (processor.notes[0]), NoteKey (44, 4, 4));
}

TEST_F (GridEditing, StaleIndexMakesTheRestOfTheGestureDoNothing)
{
    processor.notes = { { 44, 0, 2, 100.0f }, { 46, 4, 4, 100.0f } };

    press (cell (5, 46));
    ASSERT_EQ (grid.draggingNoteIndex, 1);
    // Shrinking the list leaves draggingNoteIndex 1 pointing past the end; the drag and release
    // must skip it rather than touch another note.
    processor.notes.resize (1);
    drag (cell (9, 50));
    release (cell (9, 50));
    EXPECT_EQ (keyOf (processor.notes[0]), NoteKey (44, 0, 2));

    processor.notes.push_back ({ 46, 4, 4, 100.0f });
    // x 208 is in the resize zone of the note added back at index 1.
    press ({ 208, cell (0, 46).y });
    ASSERT_EQ (grid.resizingNoteIndex, 1);
    processor.notes.clear();
    drag ({ 400, 0 });
    release ({ 400, 0 });
    EXPECT_TRUE (processor.notes.empty());
}

// The loop clamp puts a note longer than the loop at step 0 even when the loop
// has no steps left; only a note it would put before step 0 stays as it was.
TEST_F (GridEditing, MoveAfterTheLoopLostItsStepsLeavesOnlyANoteThatWouldLandBeforeStepZero)
{
    struct Case
    {
        int totalSteps, length, dragSteps;
        NoteKey expected;
    };

    // The note starts at step 4 on note 44 and is dragged two rows up.
    const Case cases[] = {
        { 0, 4, 0, { 46, 0, 4 } },
        { 0, 4, -2, { 46, 0, 4 } },
        { -4, 4, 3, { 46, 0, 4 } },
        { 0, 1, -6, { 46, 0, 1 } }, // dragged past step 0, which takes it
        { 0, 1, -2, { 44, 4, 1 } }, // the clamp would put it at step -1
        { -4, 1, 0, { 44, 4, 1 } },
        { -4, 4, -6, { 46, 0, 4 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.totalSteps) + " " + juce::String (c.length) + " " + juce::String (c.dragSteps));
        // Each case starts from a 32-step loop so the press finds the note; the loop is cut only
        // after the gesture has started.
        processor.totalSteps = 32;
        processor.notes = { { 44, 4, c.length, 100.0f } };
        const auto from = cell (4, 44);

        press (from);
        ASSERT_TRUE (grid.isDraggingNote);
        processor.totalSteps = c.totalSteps; // a state loaded during the gesture
        // Two rows up lands on note 46, so an expected pitch of 44 shows the move was dropped.
        drag (from + juce::Point<int> (c.dragSteps * 20, -2 * 20));
        release (from);

        EXPECT_EQ (keyOf (processor.notes[0]), c.expected);
    }
}

TEST_F (GridEditing, DoubleClickOnAnEmptyCellAddsANoteAndLeavesNoSelection)
{
    // Traced through the helper: the first press starts a one-step selection at step 6, the second
    // press clears it, and the double click adds the note.
    doubleClick (cell (6, 50));

    ASSERT_EQ (processor.notes.size(), 1u);
    EXPECT_EQ (keyOf (processor.notes[0]), NoteKey (50, 6, 1));
    EXPECT_EQ (processor.notes[0].velocity, 100.0f);
    EXPECT_EQ (selection(), std::make_pair (-1, -1));
    EXPECT_EQ (processor.undoStack.size(), 1u);
}

TEST_F (GridEditing, DoubleClickWithASelectionLeavesAOneStepSelectionAtTheCell)
{
    grid.selectionStartStep = 1;
    grid.selectionEndStep = 3;

    // Here the first press clears the old selection and the second starts a new one at step 6,
    // which stays after the note is added.
    doubleClick (cell (6, 50));

    EXPECT_EQ (processor.notes.size(), 1u);
    EXPECT_EQ (selection(), std::make_pair (6, 6));
}

TEST_F (GridEditing, DoubleClickOnANotesFirstStepRemovesItWithThreeUndoLevels)
{
    processor.notes = { { 44, 4, 4, 100.0f } };
    const auto original = processor.notes;

    // x 135 is in the note's first step (130..150) and outside its resize zone, so both presses
    // start moves.
    doubleClick ({ 135, cell (0, 44).y });
    EXPECT_TRUE (processor.notes.empty());
    // Each press records an undo level, and the removal adds the third.
    ASSERT_EQ (processor.undoStack.size(), 3u);

    processor.undo();
    EXPECT_EQ (keysOf (processor.notes), keysOf (original));
    // The two earlier levels were taken before anything changed, so they hold the same note.
    processor.undo();
    processor.undo();
    EXPECT_EQ (keysOf (processor.notes), keysOf (original));
}

TEST_F (GridEditing, DoubleClickOnALaterStepOfANoteAddsAOneStepNote)
{
    processor.notes = { { 44, 4, 4, 100.0f } };

    // Step 6 is the third step of the note at steps 4..7; the new note is appended after it.
    doubleClick (cell (6, 44));

    ASSERT_EQ (processor.notes.size(), 2u);
    EXPECT_EQ (keyOf (processor.notes[1]), NoteKey (44, 6, 1));
}

TEST_F (GridEditing, DoubleClickPastTheLoopOrOffTheGridDoesNothing)
{
    processor.totalSteps = 16; // the grid keeps its 32-step width, as after a state load

    // Step 20 lies past the 16-step loop but still inside the drawn grid.
    doubleClick (cell (20, 50));
    doubleClick ({ 20, 100 });
    // Sent straight to the handler at a point 3 pixels below the grid.
    grid.mouseDoubleClick (mouseEventAt (grid, { 100, grid.getHeight() + 3 }, {}, 2));

    EXPECT_TRUE (processor.notes.empty());
}

TEST_F (GridEditing, FractionalRowsHitTheRowDrawnUnderThePointer)
{
    // A 1000-pixel viewport makes resizeToContent choose a row height that can be fractional.
    grid.viewportHeight = 1000;
    grid.resizeToContent();
    const auto rowHeight = grid.getRowHeight();
    const auto rowPixels = static_cast<int> (rowHeight);

    // Row 0 is note 84 and row 72 is note 12; together they are the grid's 73 rows.
    for (int row = 0; row < 73; ++row)
    {
        processor.notes = { { 84 - row, 0, 2, 100.0f } };
        const auto top = static_cast<int> (static_cast<float> (row) * rowHeight);

        // The note is drawn from its top line down to top + rowPixels − 2.
        for (auto y = top + 1; y <= top + rowPixels - 2; ++y)
            ASSERT_EQ (grid.findNoteAtPosition (60, y), 0) << "row " << row << ", y " << y;

        // The note's lowest drawn pixel must still hit it; x 60 is in step 0, the note's first
        // step, so the double click removes it.
        doubleClick ({ 60, top + rowPixels - 2 });
        ASSERT_TRUE (processor.notes.empty()) << "row " << row;
    }
}
