/*
 * Checks the processor's scale queries and its note editing with undo history, all through the
 * shared EngineTest fixture's processor. The scale tests set currentScale and rootNote directly
 * and compare isNoteInScale, getScaleDegrees and getScaleDegree against a reference offset table.
 * getScaleDegree's snapping and its octave arithmetic are checked out to the int limits. The
 * editing tests drive toggleNote, shiftAllNotes and saveStateForUndo, then walk undo and redo,
 * checking the capped history depth and which state a restore brings back.
 */
#include "EngineTestSupport.h"

#include <climits>

namespace
{
// Reference semitone offsets above the root, one row per scale index 0 to 17; row 0 is all twelve
// pitch classes.
const std::vector<std::vector<int>> expectedScaleOffsets {
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, { 0, 2, 4, 5, 7, 9, 11 }, { 0, 2, 3, 5, 7, 8, 10 },
    { 0, 2, 4, 7, 9 },                         { 0, 3, 5, 7, 10 },       { 0, 2, 4, 5, 7, 8, 11 },
    { 0, 2, 4, 5, 7, 9, 11 },                  { 0, 2, 3, 5, 7, 8, 11 }, { 0, 2, 3, 5, 7, 9, 11 },
    { 0, 2, 3, 5, 7, 9, 10 },                  { 0, 1, 3, 5, 7, 8, 10 }, { 0, 2, 4, 6, 7, 9, 11 },
    { 0, 2, 4, 5, 7, 9, 10 },                  { 0, 1, 3, 5, 6, 8, 10 }, { 0, 3, 5, 6, 7, 10 },
    { 0, 2, 4, 6, 8, 10 },                     { 0, 2, 3, 5, 6, 8, 9, 11 }, { 0, 3, 4, 7, 8, 11 },
};

// The row that getScaleDegrees is expected to return for any scale index outside 0 to 17.
const std::vector<int> majorOffsets { 0, 2, 4, 5, 7, 9, 11 };
} // namespace

using ScaleQueries = EngineTest;

TEST_F (ScaleQueries, EveryScaleHasItsOffsetsAndName)
{
    ASSERT_EQ (SorveluneAudioProcessor::getScaleNames().size(), 18);
    EXPECT_EQ (SorveluneAudioProcessor::getScaleNames()[6], "Melodic Major");
    EXPECT_EQ (SorveluneAudioProcessor::getScaleNames()[17], "Augmented");

    for (int scale = 0; scale < 18; ++scale)
    {
        processor.currentScale = scale;
        EXPECT_EQ (processor.getScaleDegrees(), expectedScaleOffsets[(size_t) scale]) << "scale " << scale;
    }
}

TEST_F (ScaleQueries, MembershipFollowsTheOffsetsRelativeToTheRootsPitchClass)
{
    // Scale 0 is skipped here because it accepts every note; it has its own test.
    for (int scale = 1; scale < 18; ++scale)
    {
        processor.currentScale = scale;
        const auto& offsets = expectedScaleOffsets[(size_t) scale];

        for (int root = 60; root <= 71; ++root)
        {
            for (int midiNote = -30; midiNote <= 160; ++midiNote)
            {
                // The double modulo keeps the pitch class non-negative for notes below the root,
                // e.g. note -30, root 60: -90 % 12 is -6, plus 12 gives 6.
                const auto pitchClass = ((midiNote - root) % 12 + 12) % 12;
                const auto expected = std::find (offsets.begin(), offsets.end(), pitchClass) != offsets.end();

                processor.rootNote = root;
                ASSERT_EQ (processor.isNoteInScale (midiNote), expected) << "scale " << scale << " root " << root << " note " << midiNote;

                // Moving the root down four octaves, to 12 through 23, must not change any answer.
                processor.rootNote = root - 48; // only the root's pitch class counts
                ASSERT_EQ (processor.isNoteInScale (midiNote), expected) << "scale " << scale << " root " << root - 48;
            }
        }
    }
}

TEST_F (ScaleQueries, MajorOnRootCSharpTakesCSharpAndDSharpButNotD)
{
    processor.currentScale = 1;

    for (const auto root : { 61, 49 })
    {
        processor.rootNote = root;
        EXPECT_TRUE (processor.isNoteInScale (61));
        EXPECT_TRUE (processor.isNoteInScale (63));
        EXPECT_FALSE (processor.isNoteInScale (62));
    }
}

// Out-of-range indices accept every note here, yet the next test shows getScaleDegrees still
// reports the Major row for them.
TEST_F (ScaleQueries, ChromaticAndIndicesOutsideTheTableAcceptEveryNote)
{
    for (const auto scale : { 0, 18, -1, 40, INT_MIN })
    {
        processor.currentScale = scale;

        for (const auto midiNote : { INT_MIN, -5, 0, 61, 62, 127, 200, INT_MAX })
            EXPECT_TRUE (processor.isNoteInScale (midiNote)) << "scale " << scale << " note " << midiNote;
    }
}

TEST_F (ScaleQueries, IndicesOutsideTheTableListTheMajorOffsets)
{
    for (const auto scale : { 18, -1, 1000 })
    {
        processor.currentScale = scale;
        EXPECT_EQ (processor.getScaleDegrees(), majorOffsets);
    }
}

// Index 6 is checked over all 128 MIDI notes against index 1; both rows of the reference table
// hold the same offsets.
TEST_F (ScaleQueries, MelodicMajorAnswersExactlyLikeMajor)
{
    for (int midiNote = 0; midiNote < 128; ++midiNote)
    {
        int majorOctave = 0, melodicOctave = 0;

        processor.currentScale = 1;
        const auto inMajor = processor.isNoteInScale (midiNote);
        const auto majorDegree = processor.getScaleDegree (midiNote, 60, majorOctave);
        const auto majorOffsetsFound = processor.getScaleDegrees();

        processor.currentScale = 6;
        EXPECT_EQ (processor.isNoteInScale (midiNote), inMajor);
        EXPECT_EQ (processor.getScaleDegree (midiNote, 60, melodicOctave), majorDegree);
        EXPECT_EQ (melodicOctave, majorOctave);
        EXPECT_EQ (processor.getScaleDegrees(), majorOffsetsFound);
    }
}

struct DegreeCase
{
    int scale;
    int midiNote;
    int root;
    int degree;
    int octave;
};

// gtest uses this to name each failing case; the expected degree and octave are left out of the
// printout.
void PrintTo (const DegreeCase& c, std::ostream* out)
{
    *out << "scale " << c.scale << ", note " << c.midiNote << ", root " << c.root;
}

class ScaleDegree : public EngineTest, public ::testing::WithParamInterface<DegreeCase> {};

TEST_P (ScaleDegree, GivesDegreeAndOctave)
{
    const auto& c = GetParam();
    processor.currentScale = c.scale;
    processor.rootNote = 67; // getScaleDegree takes its root as an argument, not from the settings

    // The odd start value shows that the octave is always written, even when the degree is -1.
    int octave = 12345;
    EXPECT_EQ (processor.getScaleDegree (c.midiNote, c.root, octave), c.degree);
    EXPECT_EQ (octave, c.octave);
}

// Each octave is the floor of (note - root) / 12; the degree is the index of the offset the pitch
// class lands on, after snapping. For INT_MAX and root 60, the difference 2147483587 splits into
// 178956965 octaves and remainder 7, which is degree 4. For root INT_MIN, the difference
// 2147483708 is too large for an int; it gives remainder 8, which ties between 7 and 9 and so
// snaps down to degree 4.
INSTANTIATE_TEST_SUITE_P (Table, ScaleDegree, ::testing::Values (
    DegreeCase { 0, 61, 60, 1, 0 },          // chromatic: the pitch class, no snapping
    DegreeCase { 0, 200, 60, 8, 11 },
    DegreeCase { 0, 59, 60, 11, -1 },
    DegreeCase { 1, 60, 60, 0, 0 },
    DegreeCase { 1, 72, 60, 0, 1 },
    DegreeCase { 1, 59, 60, 6, -1 },
    DegreeCase { 1, 48, 60, 0, -1 },         // d = -12
    DegreeCase { 1, 47, 60, 6, -2 },         // d = -13
    DegreeCase { 1, 61, 60, 0, 0 },          // tie between 60 and 62: the lower wins
    DegreeCase { 1, 127, 60, 4, 5 },
    DegreeCase { 1, 63, 48, 1, 1 },          // D# snaps down to D
    DegreeCase { 3, 66, 60, 3, 0 },          // pentatonic: 65 is off the scale, 67 is one up
    DegreeCase { 3, 59, 60, 0, 0 },          // snaps up across the octave boundary
    DegreeCase { 1, 200, 60, -1, 11 },       // no in-range pitch within an octave
    DegreeCase { 1, -30, 60, -1, -8 },
    DegreeCase { 18, 61, 60, 0, 0 },         // outside the table: Major offsets
    DegreeCase { -1, 59, 60, 6, -1 },
    DegreeCase { 1, INT_MAX, 60, 4, 178956965 },  // far-out pitches and roots keep exact arithmetic
    DegreeCase { 1, 60, INT_MIN, 4, 178956975 },
    DegreeCase { 0, INT_MIN, 60, 4, -178956976 }));

// For notes 1 to 126, both neighbours lie within 0 to 127, so every off-scale note has a semitone
// candidate to check against.
TEST_F (ScaleQueries, OffScaleNotesMoveOneSemitoneDownWhenBothNeighboursQualify)
{
    for (int scale = 1; scale < 18; ++scale)
    {
        processor.currentScale = scale;

        for (int root = 60; root <= 71; ++root)
        {
            processor.rootNote = root;

            for (int midiNote = 1; midiNote <= 126; ++midiNote)
            {
                if (processor.isNoteInScale (midiNote))
                    continue;

                // The lower neighbour is tried first, matching the rule that a tie is settled
                // downward.
                const auto snapped = processor.isNoteInScale (midiNote - 1) ? midiNote - 1 : midiNote + 1;
                int expectedOctave = 0, octave = 0;
                const auto expected = processor.getScaleDegree (snapped, root, expectedOctave);

                ASSERT_TRUE (processor.isNoteInScale (snapped)) << "gap wider than a semitone each side";
                ASSERT_EQ (processor.getScaleDegree (midiNote, root, octave), expected) << scale << " " << root << " " << midiNote;
                ASSERT_EQ (octave, expectedOctave);
            }
        }
    }
}

using ToggleNote = EngineTest;

TEST_F (ToggleNote, AddsThenRemovesANoteRecordingAnUndoLevelEachTime)
{
    processor.toggleNote (60, 4);
    // A new note gets a length of one step and 100.0f as its last field.
    EXPECT_EQ (processor.notes, (Notes { { 60, 4, 1, 100.0f } }));
    EXPECT_EQ (processor.undoStack.size(), 1u);

    processor.toggleNote (60, 4);
    EXPECT_TRUE (processor.notes.empty());
    EXPECT_EQ (processor.undoStack.size(), 2u);
}

TEST_F (ToggleNote, MatchesOnlyTheStartStepNotACoveredStep)
{
    // The third argument is the length; the note starting at step 4 covers step 5, yet a second
    // note is added at 5.
    setNotes ({ note (60, 4, 4) });
    processor.toggleNote (60, 5);
    EXPECT_EQ (processor.notes, (Notes { note (60, 4, 4), note (60, 5) }));
}

TEST_F (ToggleNote, RemovesOnlyTheFirstMatchAndKeepsTheOrder)
{
    // Duplicates of pitch 60 at step 4 remain after the first is removed; the length plays no part
    // in the match.
    setNotes ({ note (50, 0), note (60, 4, 1), note (55, 2), note (60, 4, 3), note (60, 4, 1) });
    processor.toggleNote (60, 4);
    EXPECT_EQ (processor.notes, (Notes { note (50, 0), note (55, 2), note (60, 4, 3), note (60, 4, 1) }));
}

using UndoHistory = EngineTest;

TEST_F (UndoHistory, KeepsTwentyLevels)
{
    std::vector<Notes> before;

    // Each toggle pushes an undo level; the earliest levels are dropped once the count passes
    // twenty.
    for (int change = 0; change < 25; ++change)
    {
        before.push_back (processor.notes);
        processor.toggleNote (40 + change, change);
    }

    EXPECT_EQ (processor.undoStack.size(), 20u);

    for (int i = 0; i < 20; ++i)
        processor.undo();

    // Five of the 25 levels were dropped, so the oldest state left is the one saved before change
    // index 5.
    EXPECT_EQ (processor.notes, before[5]); // the list as it stood before the sixth change
    EXPECT_EQ (processor.redoStack.size(), 20u);

    // With the undo stack empty, this call changes neither the notes nor the redo stack.
    processor.undo();
    EXPECT_EQ (processor.notes, before[5]);
    EXPECT_EQ (processor.redoStack.size(), 20u);

    for (int i = 0; i < 20; ++i)
        processor.redo();

    EXPECT_EQ (processor.notes.size(), 25u);
    EXPECT_EQ (processor.undoStack.size(), 20u);
    EXPECT_TRUE (processor.redoStack.empty());
}

TEST_F (UndoHistory, UndoThenRedoRestoresTheSameListInOrder)
{
    setNotes ({ note (70, 8), note (50, 1), note (60, 3) });
    // The snapshot must keep the original element order, not a sorted one.
    processor.shiftAllNotes (1);
    const auto shifted = processor.notes;

    processor.undo();
    EXPECT_EQ (processor.notes, (Notes { note (70, 8), note (50, 1), note (60, 3) }));

    processor.redo();
    EXPECT_EQ (processor.notes, shifted);
}

TEST_F (UndoHistory, ANewChangeAfterUndoDropsTheRedoHistory)
{
    processor.toggleNote (60, 0);
    processor.toggleNote (62, 1);
    processor.undo();
    // A new change clears the redo stack, so the redo that follows has nothing to apply.
    processor.toggleNote (64, 2);

    processor.redo();
    EXPECT_EQ (processor.notes, (Notes { note (60, 0), note (64, 2) }));
    EXPECT_TRUE (processor.redoStack.empty());
}

TEST_F (UndoHistory, UndoAndRedoWithEmptyHistoriesDoNothing)
{
    setNotes ({ note (60, 0) });
    processor.undo();
    processor.redo();
    EXPECT_EQ (processor.notes, (Notes { note (60, 0) }));
}

TEST_F (UndoHistory, RestoresOnlyTheNotesNotTheSettings)
{
    setNotes ({ note (60, 0) });
    processor.saveStateForUndo();
    // The note is pushed directly, with no toggleNote call, so the only undo level is the one
    // saved just above.
    processor.notes.push_back (note (60, 32));
    processor.totalSteps = 64;
    processor.currentScale = 4;

    // Only the notes list comes back; totalSteps and currentScale keep the values set after the
    // save.
    processor.undo();
    EXPECT_EQ (processor.notes, (Notes { note (60, 0) }));
    EXPECT_EQ (processor.totalSteps, 64);
    EXPECT_EQ (processor.currentScale, 4);
}
