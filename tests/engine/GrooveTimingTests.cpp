/*
 * Checks how applyTimingGaps and applyTimingGapsForBaseArea move notes onto groove positions
 * inside a step window or the whole pattern, and that the notes come back sorted. Each test seeds
 * a generator so the groove table and rotation are fixed, sets the notes, applies one call and
 * compares the resulting list. The table-driven cases pin exact positions, and a randomized run
 * checks bounds that must hold for any table.
 */
#include "EngineTestSupport.h"

namespace
{
// A generator that picks the given groove table and rotation.
juce::Random grooveRandom (bool tableA, int rotation)
{
    // The seed is one whose first nextBool equals tableA and whose first nextInt (32) then equals
    // rotation, drawn in that order.
    return juce::Random (seedWhere ([=] (juce::Random& r) { return r.nextBool() == tableA && r.nextInt (32) == rotation; }));
}
} // namespace

// rangeStart and rangeEnd of -1 cover the whole pattern; the note's pitch is always 60.
struct GrooveCase
{
    const char* what;
    bool tableA;
    int rotation;
    int totalSteps;
    int rangeStart, rangeEnd;
    int startStep, durationSteps;
    int expectedStart;
};

// Makes gtest name each parameterized case by its what text.
void PrintTo (const GrooveCase& c, std::ostream* out) { *out << c.what; }

class GrooveTable : public EngineTest, public ::testing::WithParamInterface<GrooveCase> {};

TEST_P (GrooveTable, MovesTheNoteToItsGroovePosition)
{
    const auto& c = GetParam();
    processor.totalSteps = c.totalSteps;
    setNotes ({ note (60, c.startStep, c.durationSteps) });

    auto random = grooveRandom (c.tableA, c.rotation);
    processor.applyTimingGaps (c.rangeStart, c.rangeEnd, random);

    EXPECT_EQ (processor.notes, (Notes { note (60, c.expectedStart, c.durationSteps) })) << c.what;
}

// Fields in order: what, tableA, rotation, totalSteps, rangeStart, rangeEnd, startStep,
// durationSteps, expectedStart.
INSTANTIATE_TEST_SUITE_P (Table, GrooveTable, ::testing::Values (
    GrooveCase { "nearest position one step back", true, 0, 32, -1, -1, 6, 1, 5 },
    GrooveCase { "rotation shifts the table", false, 3, 32, -1, -1, 9, 1, 10 },
    GrooveCase { "tie goes to the earlier entry, then the beat holds it", true, 0, 32, -1, -1, 31, 1, 28 },
    GrooveCase { "raised to the beat start", false, 0, 32, -1, -1, 14, 1, 12 },
    GrooveCase { "a note reaching into the window starts at the window", true, 0, 32, 8, 15, 6, 4, 8 },
    GrooveCase { "a note longer than the window starts at its start", true, 0, 32, 8, 11, 9, 8, 8 },
    GrooveCase { "the note ends by the loop end", true, 8, 16, 0, 31, 13, 4, 12 },
    GrooveCase { "a note longer than the loop starts at the loop start", true, 0, 16, -1, -1, 3, 20, 0 }));

using GrooveTiming = EngineTest;

TEST_F (GrooveTiming, MelodyTimingLeavesBaseNotesInPlaceButSortsThem)
{
    setNotes ({ note (20, 9), note (60, 6), note (21, 2), note (5, 14) });
    auto random = grooveRandom (true, 0);
    processor.applyTimingGaps (-1, -1, random);

    // Key 60 moves from 6 to 5 and key 5 from 14 to 12, while keys 20 and 21 stay; the list comes
    // back ordered by start step.
    EXPECT_EQ (processor.notes, (Notes { note (21, 2), note (60, 5), note (20, 9), note (5, 12) }));
    // One call records exactly one undo level.
    EXPECT_EQ (processor.undoStack.size(), 1u);
}

TEST_F (GrooveTiming, BaseTimingLeavesMelodyNotesIncludingThoseBelow12)
{
    setNotes ({ note (60, 9), note (20, 6), note (5, 2), note (31, 14) });
    auto random = grooveRandom (true, 0);
    processor.applyTimingGapsForBaseArea (-1, -1, random);

    EXPECT_EQ (processor.notes, (Notes { note (5, 2), note (20, 5), note (60, 9), note (31, 12) }));
}

TEST_F (GrooveTiming, WholePatternLeavesNotesAtOrAfterTheLoopEnd)
{
    processor.totalSteps = 16;
    setNotes ({ note (60, 17), note (61, 16), note (62, 6) });
    auto random = grooveRandom (true, 0);
    processor.applyTimingGaps (-1, -1, random);

    EXPECT_EQ (processor.notes, (Notes { note (62, 5), note (61, 16), note (60, 17) }));
}

// No generator is passed, so each of the 200 runs may pick a different table and rotation.
TEST_F (GrooveTiming, NotesStayInTheirBeatTheWindowAndTheLoop)
{
    processor.totalSteps = 48;

    for (int run = 0; run < 200; ++run)
    {
        Notes original;
        for (int step = 0; step < 48; ++step)
            original.push_back (note (40 + step, step, 1 + step % 5));

        setNotes (original);
        processor.applyTimingGaps (10, 37);

        for (const auto& moved : processor.notes)
        {
            // Each key is 40 plus its original step, so it indexes the original note.
            const auto& was = original[(size_t) (moved.midiNote - 40)];

            // A note ending at or before step 10, or starting after step 37, lies outside the
            // window and must not move.
            if (was.startStep + was.durationSteps <= 10 || was.startStep > 37)
            {
                ASSERT_EQ (moved.startStep, was.startStep);
                continue;
            }

            ASSERT_GE (moved.startStep, 10);
            ASSERT_LE (moved.startStep + moved.durationSteps, std::max (38, 10 + moved.durationSteps));
            ASSERT_LE (moved.startStep + moved.durationSteps, 48);

            // The three-step limit applies only when the note fits from its beat start, startStep
            // / 4 * 4, before the window end at 38.
            if (was.startStep >= 10 && was.startStep / 4 * 4 + moved.durationSteps <= 38)
                ASSERT_LE (std::abs (moved.startStep - was.startStep), 3);
        }

        for (size_t i = 1; i < processor.notes.size(); ++i)
            ASSERT_LE (processor.notes[i - 1].startStep, processor.notes[i].startStep);
    }
}

// Even with no notes, each call still pushes one undo level.
TEST_F (GrooveTiming, AnEmptyPatternOnlyRecordsAnUndoLevel)
{
    processor.applyTimingGaps (-1, -1);
    processor.applyTimingGapsForBaseArea (2, 3);
    EXPECT_TRUE (processor.notes.empty());
    EXPECT_EQ (processor.undoStack.size(), 2u);
}
