/*
 * Tests the pattern range edits: duplicating a step range by an offset, clearing melody or
 * base-area notes in a range, shifting all notes around the loop, and thinning stacked and crowded
 * notes. Pitches 12 to 31 form the base area, which duplicate, clear, shift and thin leave alone;
 * pitches below 12 and above 31 are all treated as melody. Each edit records exactly one undo
 * level when it runs, even if nothing changes, and none when its input is refused. The thinning
 * table seeds the generator so that its draws, in the order the processor makes them, pick a known
 * result.
 */
#include "EngineTestSupport.h"

#include <climits>

using DuplicateNotes = EngineTest;

TEST_F (DuplicateNotes, DoesNothingWithoutASelectionOrALoop)
{
    setNotes ({ note (60, 0, 4) });

    // A negative start or end means there is no selection, and a loop length of zero leaves
    // nowhere to copy to; none of the three calls may record an undo level.
    processor.duplicateNotesInRange (-1, 5, 4);
    processor.duplicateNotesInRange (3, -1, 4);
    processor.totalSteps = 0;
    processor.duplicateNotesInRange (0, 3, 4);

    EXPECT_EQ (processor.notes, (Notes { note (60, 0, 4) }));
    EXPECT_TRUE (processor.undoStack.empty());
}

struct DuplicateCase
{
    const char* what;
    int totalSteps;
    Notes before;
    int rangeStart, rangeEnd, offset;
    Notes appended;
};

void PrintTo (const DuplicateCase& c, std::ostream* out) { *out << c.what; }

class DuplicateTable : public EngineTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P (DuplicateTable, AppendsTheCopiesAfterTheUnchangedNotes)
{
    const auto& c = GetParam();
    processor.totalSteps = c.totalSteps;
    setNotes (c.before);

    processor.duplicateNotesInRange (c.rangeStart, c.rangeEnd, c.offset);

    // Copies are appended after the original notes, in their order, so the expected list is the
    // starting list followed by the row's copies.
    auto expected = c.before;
    expected.insert (expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ (processor.notes, expected) << c.what;
    EXPECT_EQ (processor.undoStack.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P (Table, DuplicateTable, ::testing::Values (
    DuplicateCase { "cut at the loop end", 16, { note (60, 10, 8) }, 8, 11, 4, { note (60, 14, 2) } },
    DuplicateCase { "start wraps, length stays", 16, { note (60, 14, 4) }, 12, 15, 4, { note (60, 2, 4) } },
    DuplicateCase { "offset 0 lays copies on top", 32, { note (60, 2, 2), note (64, 3) }, 0, 3, 0, { note (60, 2, 2), note (64, 3) } },
    DuplicateCase { "negative offset follows the range", 32, { note (60, 5) }, 7, 4, -1, { note (60, 9) } },
    DuplicateCase { "selection past the loop end is clamped", 16, { note (60, 15), note (62, 13) }, 14, 40, 27, { note (60, 10) } },
    DuplicateCase { "range beyond the loop copies the last step", 16, { note (60, 12, 4), note (62, 11) }, 20, 25, 6, { note (60, 2, 4) } },
    DuplicateCase { "base area is not copied, notes below 12 are", 32, { note (20, 1), note (5, 1), note (32, 2) }, 0, 3, 4, { note (5, 5), note (32, 6) } },
    DuplicateCase { "copies are not copied again", 32, { note (60, 0), note (61, 4) }, 0, 15, 4, { note (60, 4), note (61, 8) } },
    DuplicateCase { "a note stored before step 0 has no place", 32, { note (60, -3, 5), note (61, 1) }, 0, 1, 1, { note (61, 2) } },
    DuplicateCase { "velocity travels with the copy", 32, { { 60, 0, 1, 64.0f } }, 0, 0, 1, { { 60, 1, 1, 64.0f } } },
    DuplicateCase { "nothing in the range still records a level", 32, { note (60, 10) }, 0, 3, 4, {} }));

using ClearNotes = EngineTest;

TEST_F (ClearNotes, RemovesTheMelodyNotesOverlappingTheRangeInEitherOrder)
{
    // The range 3..1 is read as 1..3. (60,0,2) and (63,2,9) overlap it through their length, and
    // the pitch-5 note counts as melody and goes. The pitch-20 base note and the one-step note at
    // 0 stay.
    setNotes ({ note (60, 0, 2), note (61, 0, 1), note (20, 2), note (5, 3), note (62, 4), note (63, 2, 9) });
    processor.clearNotesInRange (3, 1);

    EXPECT_EQ (processor.notes, (Notes { note (61, 0, 1), note (20, 2), note (62, 4) }));
    EXPECT_EQ (processor.undoStack.size(), 1u);
}

TEST_F (ClearNotes, TakesBoundsBeyondTheLoopAsGiven)
{
    setNotes ({ note (60, 45), note (61, 3) });
    // Bounds are not clamped to the 32-step loop, so the range 40..50 matches the note at 45.
    processor.clearNotesInRange (40, 50);
    EXPECT_EQ (processor.notes, (Notes { note (61, 3) }));
}

TEST_F (ClearNotes, DoesNothingWithANegativeBound)
{
    setNotes ({ note (60, 0) });
    processor.clearNotesInRange (-1, -1);
    processor.clearNotesInRange (0, -1);
    EXPECT_EQ (processor.notes, (Notes { note (60, 0) }));
    EXPECT_TRUE (processor.undoStack.empty());
}

TEST_F (ClearNotes, BaseAreaClearWithoutSelectionRemovesEveryBaseNoteWhereverItLies)
{
    setNotes ({ note (12, 0), note (60, 1), note (31, 100), note (11, 2), note (32, 3), note (20, -4) });
    // A start and end of -1 select the whole pattern, including the note at 100 and the one before
    // step 0; pitches 11 and 32 lie just outside the base area and stay.
    processor.clearBaseAreaNotes (-1, -1);

    EXPECT_EQ (processor.notes, (Notes { note (60, 1), note (11, 2), note (32, 3) }));
    EXPECT_EQ (processor.undoStack.size(), 1u);
}

TEST_F (ClearNotes, BaseAreaClearWithASelectionRemovesOnlyOverlappingBaseNotes)
{
    setNotes ({ note (12, 0, 2), note (13, 0, 4), note (60, 3), note (14, 5), note (15, 6) });
    // Range 5..3 covers steps 3 to 5. (13,0,4) reaches step 3 and goes, (12,0,2) ends at step 1
    // and stays, and the melody note at 3 is untouched.
    processor.clearBaseAreaNotes (5, 3);

    EXPECT_EQ (processor.notes, (Notes { note (12, 0, 2), note (60, 3), note (15, 6) }));
}

using ShiftNotes = EngineTest;

TEST_F (ShiftNotes, WrapsMelodyNotesAroundTheLoopKeepingTheirLength)
{
    setNotes ({ note (60, 0, 3), note (20, 5) });
    // Shifting by -1 wraps step 0 to 31 and keeps the length 3 rather than cutting it; the base
    // note stays at 5, and the list comes back sorted by start.
    processor.shiftAllNotes (-1);
    EXPECT_EQ (processor.notes, (Notes { note (20, 5), note (60, 31, 3) }));

    setNotes ({ note (60, 31), note (61, 40), note (70, 30, 4), note (5, 7), note (25, 2) });
    processor.shiftAllNotes (1);
    EXPECT_EQ (processor.notes, (Notes { note (60, 0), note (25, 2), note (5, 8), note (61, 9), note (70, 31, 4) }));
}

TEST_F (ShiftNotes, SortsTheWholePatternEvenWhenNothingMoves)
{
    setNotes ({ note (20, 9), note (21, 2), note (22, 5) });
    processor.shiftAllNotes (1);
    EXPECT_EQ (processor.notes, (Notes { note (21, 2), note (22, 5), note (20, 9) }));
    EXPECT_EQ (processor.undoStack.size(), 1u);
}

TEST_F (ShiftNotes, ExtremeDeltasStayInsideTheLoop)
{
    setNotes ({ note (60, INT_MAX), note (61, 0) });
    processor.shiftAllNotes (INT_MAX);
    // INT_MAX is 31 mod 32, so the expected starts match reducing before adding: 0 moves to 31 and
    // INT_MAX to 30, with no overflow.
    EXPECT_EQ (processor.notes, (Notes { note (60, 30), note (61, 31) }));
}

TEST_F (ShiftNotes, DoesNothingWithoutALoop)
{
    setNotes ({ note (60, 3) });
    processor.totalSteps = 0;
    processor.shiftAllNotes (1);
    EXPECT_EQ (processor.notes, (Notes { note (60, 3) }));
    EXPECT_TRUE (processor.undoStack.empty());
}

using ThinNotes = EngineTest;

struct ThinCase
{
    std::vector<int> shuffleDraws; // one nextInt(2) per stack of two
    int stepDraw;
    int stepCount;
    int noteDraw;
    int crowd;
    Notes before;
    Notes after;
};

void PrintTo (const ThinCase& c, std::ostream* out)
{
    *out << "shuffles";

    for (const auto draw : c.shuffleDraws)
        *out << " " << draw;

    *out << ", step " << c.stepDraw << "/" << c.stepCount << ", note " << c.noteDraw << "/" << c.crowd;
}

class ThinTable : public EngineTest, public ::testing::WithParamInterface<ThinCase> {};

TEST_P (ThinTable, KeepsOneNoteOfEachStackThenThinsTheMostCrowdedStep)
{
    const auto& c = GetParam();
    setNotes (c.before);

    // The generator is built from a seed for which this predicate holds: one 0-or-1 draw per
    // stack, then a step index among the tied most crowded steps, then a note index on that step.
    // The processor must consume its draws in exactly this order for a row to hold.
    juce::Random random (seedWhere ([&c] (juce::Random& r)
    {
        for (const auto draw : c.shuffleDraws)
            if (r.nextInt (2) != draw)
                return false;

        return r.nextInt (c.stepCount) == c.stepDraw && r.nextInt (c.crowd) == c.noteDraw;
    }));

    // Worked first row: the pitch-60 stack at step 4 draws 0, so its last entry (60,4,2) swaps to
    // the front and survives. Step 4 then holds (60,4,2) and (62,4,1), and note draw 0 removes the
    // first of these in list order, leaving (62,4,1).
    processor.thinDuplicateNotes (-1, -1, random);
    EXPECT_EQ (processor.notes, c.after);
}

// Stacks are shuffled by swapping the last entry with a drawn one; the first entry survives.
INSTANTIATE_TEST_SUITE_P (Table, ThinTable, ::testing::Values (
    ThinCase { { 0 }, 0, 1, 0, 2, { note (60, 4, 1), note (60, 4, 2), note (62, 4, 1) }, { note (62, 4, 1) } },
    ThinCase { { 0 }, 0, 1, 1, 2, { note (60, 4, 1), note (60, 4, 2), note (62, 4, 1) }, { note (60, 4, 2) } },
    ThinCase { { 1 }, 0, 1, 0, 2, { note (60, 4, 1), note (60, 4, 2), note (62, 4, 1) }, { note (62, 4, 1) } },
    ThinCase { { 1 }, 0, 1, 1, 2, { note (60, 4, 1), note (60, 4, 2), note (62, 4, 1) }, { note (60, 4, 1) } },
    // Stacks are visited by step, then pitch: the step-4 stack draws first.
    ThinCase { { 0, 1 }, 1, 2, 0, 1, { note (60, 8, 1), note (60, 8, 2), note (62, 4, 1), note (62, 4, 2) }, { note (62, 4, 2) } },
    ThinCase { { 1, 0 }, 0, 2, 0, 1, { note (60, 8, 1), note (60, 8, 2), note (62, 4, 1), note (62, 4, 2) }, { note (60, 8, 2) } },
    // The crowded step's notes are drawn from in list order, not pitch order.
    ThinCase { {}, 0, 1, 0, 2, { note (62, 4, 1), note (60, 4, 1) }, { note (60, 4, 1) } }));

TEST_F (ThinNotes, RemovesASingleMelodyNoteAndLeavesTheBaseArea)
{
    setNotes ({ note (20, 3), note (60, 3), note (20, 3) });
    // The two pitch-20 notes share a step but lie in the base area, so only the melody note at 3
    // is thinned away.
    processor.thinDuplicateNotes (0, 7);
    EXPECT_EQ (processor.notes, (Notes { note (20, 3), note (20, 3) }));
}

TEST_F (ThinNotes, WithoutMelodyNotesRemovesNothingButRecordsALevel)
{
    setNotes ({ note (20, 3), note (60, 9) });
    // The only melody note is at step 9, outside 0..7, so nothing is removed, yet the call still
    // records an undo level.
    processor.thinDuplicateNotes (0, 7);
    EXPECT_EQ (processor.notes, (Notes { note (20, 3), note (60, 9) }));
    EXPECT_EQ (processor.undoStack.size(), 1u);
}

TEST_F (ThinNotes, WholePatternIgnoresNotesAtOrAfterTheLoopEnd)
{
    processor.totalSteps = 16;
    setNotes ({ note (60, 16), note (60, 16), note (61, 3) });
    // With a 16-step loop, the two notes at step 16 fall outside the whole-pattern window, so
    // their stack stays and the lone note at 3 is removed.
    processor.thinDuplicateNotes (-1, -1);
    EXPECT_EQ (processor.notes, (Notes { note (60, 16), note (60, 16) }));
}

TEST_F (ThinNotes, NotesReachingIntoTheWindowCountByTheirOwnStep)
{
    setNotes ({ note (60, 2, 4), note (60, 2, 4), note (62, 2, 1), note (63, 6) });
    // Both (60,2,4) notes reach into 4..5 and form a stack at step 2. One goes as a duplicate and
    // the other as the only note on the most crowded step, while (62,2,1) ends before the window
    // and stays.
    processor.thinDuplicateNotes (4, 5);
    EXPECT_EQ (processor.notes, (Notes { note (62, 2, 1), note (63, 6) }));
}

TEST_F (ThinNotes, LeavesExactlyOneNoteOfEveryStackBeforeThinningAStep)
{
    // Fifty runs with the default generator make it likely that each shuffle outcome is hit;
    // whichever notes survive, the count must be three.
    for (int run = 0; run < 50; ++run)
    {
        setNotes ({ note (60, 0), note (60, 0), note (60, 0), note (64, 0), note (60, 8), note (67, 8), note (67, 8) });
        processor.thinDuplicateNotes (-1, -1);

        // Stacks leave (60, 0), (64, 0), (60, 8), (67, 8); one of those four goes too.
        ASSERT_EQ (processor.notes.size(), 3u);
    }
}
