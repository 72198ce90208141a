/*
 * Tests how the random generators and pitch randomisers choose pitches, steps and lengths, and
 * which existing notes they keep. Tables pin a generator's first draws by searching for a seed
 * that yields them, pass it to the overload taking a juce::Random, and compare the exact pitch
 * that results. Spread tests generate thousands of notes and check the set of pitches and their
 * rough counts. The other tests cover bound order, mono slots, cutting at the loop or range end,
 * inputs below one and undo levels.
 */
#include "EngineTestSupport.h"

#include <map>
#include <set>

namespace
{
// One expected call nextInt (bound) and the value it must return.
struct Draw
{
    int bound;
    int value;
};

// A generator whose first draws are the given ones.
juce::Random randomDrawing (const std::vector<Draw>& draws)
{
    // Tries seeds from 1 upward. A seed matches when its draws, made in the listed order with the
    // listed bounds, return the listed values, so the operation's first draws are exactly these. A
    // pair of draws from 7 and 2 matches about one seed in 14.
    return juce::Random (seedWhere ([&draws] (juce::Random& random)
    {
        for (const auto& draw : draws)
            if (random.nextInt (draw.bound) != draw.value)
                return false;

        return true;
    }));
}

struct Settings
{
    int scale;
    int root;
    int minNote;
    int maxNote;
};

void apply (SorveluneAudioProcessor& processor, const Settings& settings)
{
    processor.currentScale = settings.scale;
    processor.rootNote = settings.root;
    processor.minMidiNote = settings.minNote;
    processor.maxMidiNote = settings.maxNote;
}

std::map<int, int> pitchCounts (const Notes& notes)
{
    std::map<int, int> counts;

    for (const auto& n : notes)
        ++counts[n.midiNote];

    return counts;
}
} // namespace

struct PitchCase
{
    Settings settings;
    std::vector<Draw> draws;
    int expected;
};

void PrintTo (const PitchCase& c, std::ostream* out)
{
    *out << "scale " << c.settings.scale << ", root " << c.settings.root << ", notes " << c.settings.minNote << " to "
         << c.settings.maxNote << ", draws";

    for (const auto& draw : c.draws)
        *out << " " << draw.value << "/" << draw.bound;
}

class MelodyPitchRule : public EngineTest, public ::testing::WithParamInterface<PitchCase> {};

TEST_P (MelodyPitchRule, GivesThePitchOfThePinnedDraws)
{
    const auto& c = GetParam();
    apply (processor, c.settings);
    // One melody note at pitch 70 is repitched over the whole pattern, so the single result shows
    // where the pinned draws lead.
    setNotes ({ note (70, 0) });

    auto random = randomDrawing (c.draws);
    processor.randomizeNotePitchesInScale (-1, -1, random);

    EXPECT_EQ (processor.notes, (Notes { note (c.expected, 0) }));
}

// In a scale the first draw picks one of seven degrees and the second a lower or upper octave: for
// root 60 and 36 to 54, degree 0 gives 36 or 48. Chromatic instead makes one draw over the 19
// pitches 36 to 54, 36 plus the value.
INSTANTIATE_TEST_SUITE_P (Table, MelodyPitchRule, ::testing::Values (
    PitchCase { { 1, 60, 36, 54 }, { { 7, 0 }, { 2, 0 } }, 36 },    // C in the lower octave
    PitchCase { { 1, 60, 36, 54 }, { { 7, 0 }, { 2, 1 } }, 48 },    // C in the upper octave
    PitchCase { { 1, 60, 36, 54 }, { { 7, 5 }, { 2, 1 } }, 45 },    // A: 57 is too high, folds to 45
    PitchCase { { 1, 60, 36, 54 }, { { 7, 4 }, { 2, 1 } }, 43 },    // G: 55 folds to 43
    PitchCase { { 1, 60, 36, 54 }, { { 7, 6 }, { 2, 0 } }, 47 },
    PitchCase { { 1, 62, 36, 54 }, { { 7, 6 }, { 2, 1 } }, 37 },    // C# of D major: 61 folds to 37
    PitchCase { { 0, 60, 36, 54 }, { { 19, 0 } }, 36 },             // chromatic: one draw over the range
    PitchCase { { 0, 60, 36, 54 }, { { 19, 18 } }, 54 },
    PitchCase { { 1, 60, 40, 35 }, { { 7, 0 } }, 40 },              // low above high: no octave draw, low
    PitchCase { { 18, 60, 32, 35 }, { { 7, 0 } }, 32 }));           // outside the table: the first try stands

TEST_F (EngineTest, MelodyPitchFallsBackToTheLowestPitchAfterTwentyMisses)
{
    apply (processor, { 1, 60, 32, 35 });
    setNotes ({ note (70, 0) });

    // C, D, E, F and G all clamp to 32, which is off the scale.
    juce::Random random (seedWhere ([] (juce::Random& r)
    {
        for (int attempt = 0; attempt < 20; ++attempt)
            if (r.nextInt (7) > 4)
                return false;

        return true;
    }));

    processor.randomizeNotePitchesInScale (-1, -1, random);
    EXPECT_EQ (processor.notes[0].midiNote, 32);
}

class BasePitchRule : public EngineTest, public ::testing::WithParamInterface<PitchCase> {};

TEST_P (BasePitchRule, GivesThePitchOfThePinnedDraws)
{
    const auto& c = GetParam();
    apply (processor, c.settings);
    // The 36 to 54 note range does not apply here: base pitches come out between 12 and 31.
    setNotes ({ note (20, 3, 2) });

    auto random = randomDrawing (c.draws);
    processor.randomizeBaseAreaPitchesInScale (-1, -1, random);

    EXPECT_EQ (processor.notes, (Notes { note (c.expected, 3, 2) }));
}

// For root 60, degree 1 (D) gives 14 in the lower octave or 26 in the upper. Chromatic takes one
// draw of 20, giving 12 plus the value.
INSTANTIATE_TEST_SUITE_P (Table, BasePitchRule, ::testing::Values (
    PitchCase { { 1, 60, 36, 54 }, { { 7, 5 }, { 2, 0 } }, 21 },    // A: 21 ...
    PitchCase { { 1, 60, 36, 54 }, { { 7, 5 }, { 2, 1 } }, 21 },    // ... whatever the coin, 33 is too high
    PitchCase { { 1, 60, 36, 54 }, { { 7, 1 }, { 2, 0 } }, 14 },    // D: 14 or 26
    PitchCase { { 1, 60, 36, 54 }, { { 7, 1 }, { 2, 1 } }, 26 },
    PitchCase { { 1, 71, 36, 54 }, { { 7, 6 }, { 2, 0 } }, 22 },    // B major's A#: 34 and 46 are too high
    PitchCase { { 1, 71, 36, 54 }, { { 7, 6 }, { 2, 1 } }, 22 },
    PitchCase { { 0, 60, 36, 54 }, { { 20, 0 } }, 12 },
    PitchCase { { 0, 60, 36, 54 }, { { 20, 19 } }, 31 }));

using MelodyPitchSpread = EngineTest;

TEST_F (MelodyPitchSpread, ChromaticSpreadsEvenlyOverTheNoteRange)
{
    apply (processor, { 0, 60, 36, 54 });
    // 19 pitches times 400 gives 7600 one-step notes; each pitch should appear about 400 times,
    // within 100.
    processor.generateRandomSequenceAdd (-1, -1, 19 * 400, 1, false);

    const auto counts = pitchCounts (processor.notes);
    ASSERT_EQ (counts.size(), 19u);
    EXPECT_EQ (counts.begin()->first, 36);
    EXPECT_EQ (counts.rbegin()->first, 54);

    for (const auto& [pitch, count] : counts)
        EXPECT_NEAR (count, 400, 100) << "pitch " << pitch;
}

TEST_F (MelodyPitchSpread, MajorGivesEveryScaleToneOfTheRangeAndNothingElse)
{
    apply (processor, { 1, 60, 36, 54 });
    processor.generateRandomSequenceAdd (-1, -1, 3000, 1, false);

    std::set<int> pitches;
    for (const auto& [pitch, count] : pitchCounts (processor.notes))
        pitches.insert (pitch);

    // The eleven C major tones from 36 to 54; 54 is F sharp and stays out.
    EXPECT_EQ (pitches, (std::set<int> { 36, 38, 40, 41, 43, 45, 47, 48, 50, 52, 53 }));
}

TEST_F (MelodyPitchSpread, ANarrowRangeGivesItsScaleTonesAndRarelyTheLowestPitch)
{
    // If each attempt is one seven-way draw, as in the fallback test, all twenty attempts miss
    // with chance (5/7)^20, about 0.0012. That is roughly 4 of the 3000 notes falling back to 32,
    // well under the limit of 30.
    apply (processor, { 1, 60, 32, 35 });
    processor.generateRandomSequenceAdd (-1, -1, 3000, 1, false);

    auto counts = pitchCounts (processor.notes);
    EXPECT_GT (counts[33], 0);
    EXPECT_GT (counts[35], 0);
    EXPECT_LT (counts[32], 30);
    counts.erase (32);
    counts.erase (33);
    counts.erase (35);
    EXPECT_TRUE (counts.empty());
}

TEST_F (MelodyPitchSpread, ALowestNoteBelow32Starts32)
{
    // A chromatic range of 29 to 40 comes out as 32 to 40: the lowest note is raised to 32.
    apply (processor, { 0, 60, 29, 40 });
    processor.generateRandomSequenceAdd (-1, -1, 2000, 1, false);

    const auto counts = pitchCounts (processor.notes);
    EXPECT_EQ (counts.begin()->first, 32);
    EXPECT_EQ (counts.rbegin()->first, 40);
}

TEST_F (MelodyPitchSpread, AHighestNoteBelow32MakesEveryPitch32InEveryScale)
{
    // Covers scale numbers -1 to 18, with the lowest note 20 under both highest values tried.
    for (int scale = -1; scale <= 18; ++scale)
    {
        for (const auto highest : { 31, 20 })
        {
            processor.notes.clear();
            apply (processor, { scale, 65, 20, highest });
            processor.generateRandomSequenceAdd (-1, -1, 50, 1, false);

            for (const auto& n : processor.notes)
                ASSERT_EQ (n.midiNote, 32) << "scale " << scale;
        }
    }
}

TEST_F (MelodyPitchSpread, BaseAreaChromaticSpreadsEvenlyAndMajorStaysInTheScale)
{
    apply (processor, { 0, 60, 36, 54 });
    // 6000 notes, all pitch 20 at step 0, are repitched; each of the 20 pitches should appear
    // about 300 times, within 90.
    setNotes (Notes (20 * 300, note (20, 0)));
    processor.randomizeBaseAreaPitchesInScale (-1, -1);

    const auto counts = pitchCounts (processor.notes);
    ASSERT_EQ (counts.size(), 20u);
    EXPECT_EQ (counts.begin()->first, 12);
    EXPECT_EQ (counts.rbegin()->first, 31);

    for (const auto& [pitch, count] : counts)
        EXPECT_NEAR (count, 300, 90) << "pitch " << pitch;

    processor.currentScale = 1;
    // Repitching the same notes in major leaves only the twelve C major tones from 12 to 31.
    processor.randomizeBaseAreaPitchesInScale (-1, -1);

    std::set<int> pitches;
    for (const auto& [pitch, count] : pitchCounts (processor.notes))
        pitches.insert (pitch);

    EXPECT_EQ (pitches, (std::set<int> { 12, 14, 16, 17, 19, 21, 23, 24, 26, 28, 29, 31 }));
}

using GenerateRandomSequence = EngineTest;

TEST_F (GenerateRandomSequence, WholePatternReplacesEveryNoteFrom32UpAndKeepsTheRest)
{
    // 60, 100 and 40 are removed, even 40 at step 50 beyond the loop, while 31, 5 and 12 lie below
    // 32 and stay. Three kept plus four new gives 7.
    setNotes ({ note (31, 0), note (60, 3), note (100, 5), note (5, 2), note (40, 50), note (12, 40) });
    processor.generateRandomSequence (-1, -1, 4, 2, false);

    ASSERT_EQ (processor.notes.size(), 7u);
    EXPECT_EQ (Notes (processor.notes.begin(), processor.notes.begin() + 3), (Notes { note (31, 0), note (5, 2), note (12, 40) }));

    for (size_t i = 3; i < processor.notes.size(); ++i)
    {
        const auto& n = processor.notes[i];
        EXPECT_TRUE (n.midiNote >= 36 && n.midiNote <= 54);
        EXPECT_TRUE (n.startStep >= 0 && n.startStep <= 31);
        EXPECT_EQ (n.velocity, 100.0f);
    }

    EXPECT_EQ (processor.undoStack.size(), 1u);
}

TEST_F (GenerateRandomSequence, MonoPutsOneNotePerSlotAndReplacesOnlyOverlappingMelody)
{
    const Notes kept { note (60, 2, 2), note (20, 5), note (5, 6), note (70, 8) };
    // Range 4 to 7: 61 over steps 3 to 4 and 62 from step 7 overlap it and go. 60 over steps 2 to
    // 3 ends before the range, 70 at step 8 starts after it, and base notes 20 and 5 stay. The
    // range's four steps hold a single 4-step slot, so the count of 10 gives one note.
    setNotes ({ note (60, 2, 2), note (61, 3, 2), note (20, 5), note (62, 7, 4), note (5, 6), note (70, 8) });

    processor.generateRandomSequence (4, 7, 10, 4, true);

    ASSERT_EQ (processor.notes.size(), 5u);
    EXPECT_EQ (Notes (processor.notes.begin(), processor.notes.begin() + 4), kept);
    EXPECT_EQ (processor.notes[4].startStep, 4);
    EXPECT_EQ (processor.notes[4].durationSteps, 4);
}

TEST_F (GenerateRandomSequence, MonoLeavesTheStepsAfterTheLastWholeSlotEmpty)
{
    // Range 0 to 9 holds whole 4-step slots at 0 and 4 only; steps 8 and 9 are too few for a
    // third. The count of 1 does not limit the slots.
    processor.generateRandomSequence (0, 9, 1, 4, true);

    ASSERT_EQ (processor.notes.size(), 2u);
    EXPECT_EQ (processor.notes[0].startStep, 0);
    EXPECT_EQ (processor.notes[1].startStep, 4);
    EXPECT_EQ (processor.notes[0].durationSteps, 4);
    EXPECT_EQ (processor.notes[1].durationSteps, 4);
}

TEST_F (GenerateRandomSequence, MonoWithARandomLengthUsesOneDrawnLengthForEverySlot)
{
    processor.currentScale = 0;
    // The first draw is the length: 2 + 1 = 3 steps. Slots at 0, 3 and 6 then cover steps 0 to 8,
    // and step 9 stays empty.
    auto random = randomDrawing ({ { 4, 2 } });
    processor.generateRandomSequence (0, 9, 1, -1, true, random);

    ASSERT_EQ (processor.notes.size(), 3u);

    for (size_t slot = 0; slot < 3; ++slot)
    {
        EXPECT_EQ (processor.notes[slot].startStep, (int) slot * 3);
        EXPECT_EQ (processor.notes[slot].durationSteps, 3);
    }
}

TEST_F (GenerateRandomSequence, MonoWithARangeShorterThanTheLengthOnlyRemoves)
{
    setNotes ({ note (60, 1), note (60, 5) });
    // Range 0 to 2 is three steps, short of a 4-step slot. The note at step 1 is still removed,
    // nothing is added, and an undo level is recorded. The Add form below changes nothing here yet
    // also records one.
    processor.generateRandomSequence (0, 2, 1, 4, true);
    EXPECT_EQ (processor.notes, (Notes { note (60, 5) }));
    EXPECT_EQ (processor.undoStack.size(), 1u);

    processor.generateRandomSequenceAdd (0, 2, 1, 4, true);
    EXPECT_EQ (processor.notes, (Notes { note (60, 5) }));
    EXPECT_EQ (processor.undoStack.size(), 2u);
}

TEST_F (GenerateRandomSequence, BoundsInEitherOrderGiveTheSameResult)
{
    setNotes ({ note (60, 1), note (60, 12) });
    // Both runs use seed 77, so any difference could only come from the order of the bounds.
    juce::Random forwards (77);
    processor.generateRandomSequence (0, 9, 6, -1, false, forwards);
    const auto result = processor.notes;

    setNotes ({ note (60, 1), note (60, 12) });
    juce::Random backwards (77);
    processor.generateRandomSequence (9, 0, 6, -1, false, backwards);

    EXPECT_EQ (processor.notes, result);
}

TEST_F (GenerateRandomSequence, DrawsPitchStartAndLengthInThatOrderForEachNote)
{
    processor.currentScale = 0;
    const auto seed = juce::int64 { 4242 };
    juce::Random random (seed);
    processor.generateRandomSequence (-1, -1, 5, -1, false, random);

    juce::Random replay (seed);
    Notes expected;

    for (int i = 0; i < 5; ++i)
    {
        // Pitch, start, then length for each note; a length argument of -1 draws 1 to 4 per note,
        // cut to the steps left before 32.
        const auto pitch = 36 + replay.nextInt (19);
        const auto start = replay.nextInt (32);
        const auto length = std::min (replay.nextInt (4) + 1, 32 - start);
        expected.push_back (note (pitch, start, length));
    }

    EXPECT_EQ (processor.notes, expected);
}

TEST_F (GenerateRandomSequence, NoNewNoteRunsPastTheFrame)
{
    processor.currentScale = 0;
    // Draw 7 gives pitch 36 + 7 = 43, draw 30 gives step 30, and the 4-step length is cut to the 2
    // steps left.
    auto random = randomDrawing ({ { 19, 7 }, { 32, 30 } });
    processor.generateRandomSequence (-1, -1, 1, 4, false, random);
    EXPECT_EQ (processor.notes, (Notes { note (43, 30, 2) }));

    processor.generateRandomSequenceAdd (-1, -1, 2000, 4, false);
    processor.generateRandomSequenceAdd (3, 10, 2000, -1, false);

    for (const auto& n : processor.notes)
    {
        const auto inWholeLoop = n.startStep >= 0 && n.startStep + n.durationSteps <= 32;
        ASSERT_TRUE (inWholeLoop);
    }

    // From index 2001 on, after the first note and 2000 whole-loop notes, every ranged note must
    // start at step 3 or later and end by step 11, just past step 10.
    for (size_t i = 2001; i < processor.notes.size(); ++i)
        ASSERT_TRUE (processor.notes[i].startStep >= 3 && processor.notes[i].startStep + processor.notes[i].durationSteps <= 11);
}

TEST_F (GenerateRandomSequence, CountAndLengthBelowOneCountAsOne)
{
    // The pattern keeps exactly one note because each whole-pattern call replaces the melody note
    // the previous call made.
    processor.generateRandomSequence (-1, -1, 0, 0, false);
    ASSERT_EQ (processor.notes.size(), 1u);
    EXPECT_EQ (processor.notes[0].durationSteps, 1);

    processor.generateRandomSequence (-1, -1, -5, -3, false);
    ASSERT_EQ (processor.notes.size(), 1u);
    EXPECT_EQ (processor.notes[0].durationSteps, 1);
}

TEST_F (GenerateRandomSequence, AStoredLoopShorterThanAStepGetsNoNotes)
{
    // A loop of 0 or -8 steps leaves neither the free nor the mono mode any step to place a note
    // on.
    for (const auto loop : { 0, -8 })
    {
        processor.totalSteps = loop;
        processor.generateRandomSequence (-1, -1, 4, 2, false);
        processor.generateRandomSequence (-1, -1, 4, 2, true);
        EXPECT_TRUE (processor.notes.empty());
    }
}

TEST_F (GenerateRandomSequence, AddKeepsEveryNoteAndAppendsAfterThem)
{
    // The note at step 31 runs 4 steps past the loop end and is still kept unchanged.
    const Notes existing { note (60, 0), note (20, 4), note (70, 31, 4) };
    setNotes (existing);
    processor.generateRandomSequenceAdd (-1, -1, 3, 1, false);

    ASSERT_EQ (processor.notes.size(), 6u);
    EXPECT_EQ (Notes (processor.notes.begin(), processor.notes.begin() + 3), existing);
}

using RandomizePitches = EngineTest;

TEST_F (RandomizePitches, ChangesOnlyThePitchesOfTheRangesNotesFrom32Up)
{
    // Only 70 at step 6 lies in 5 to 10 and is at least 32. 60 over steps 0 to 2 ends before the
    // range, 80 starts after it, and 5 and 20 are base notes.
    setNotes ({ { 60, 0, 3, 90.0f }, note (5, 1), note (20, 1), note (70, 6, 2), note (80, 12) });
    processor.randomizeNotePitchesInScale (5, 10);

    const auto& n = processor.notes;
    ASSERT_EQ (n.size(), 5u);
    EXPECT_EQ (n[0], (SequencerNote { 60, 0, 3, 90.0f }));
    EXPECT_EQ (n[1], note (5, 1));
    EXPECT_EQ (n[2], note (20, 1));
    EXPECT_EQ (n[4], note (80, 12));
    EXPECT_EQ (n[3].startStep, 6);
    EXPECT_EQ (n[3].durationSteps, 2);
    EXPECT_TRUE (processor.isNoteInScale (n[3].midiNote) && n[3].midiNote >= 36 && n[3].midiNote <= 54);
    EXPECT_EQ (processor.undoStack.size(), 1u);
}

TEST_F (RandomizePitches, BaseAreaVersionTouchesOnlyNotes12To31)
{
    // 25 at step 40 lies beyond the loop yet is repitched; 11 and 32 sit just outside 12 to 31 and
    // stay.
    setNotes ({ note (11, 0), note (12, 0, 2), note (31, 4), note (32, 0), note (25, 40) });
    processor.randomizeBaseAreaPitchesInScale (-1, -1);

    const auto& n = processor.notes;
    EXPECT_EQ (n[0], note (11, 0));
    EXPECT_EQ (n[3], note (32, 0));

    for (const auto i : { 1, 2, 4 })
    {
        EXPECT_GE (n[(size_t) i].midiNote, 12);
        EXPECT_LE (n[(size_t) i].midiNote, 31);
        EXPECT_TRUE (processor.isNoteInScale (n[(size_t) i].midiNote));
    }

    EXPECT_EQ (n[1].durationSteps, 2);
    EXPECT_EQ (n[4].startStep, 40);
}

TEST_F (RandomizePitches, AnEmptyRangeStillRecordsAnUndoLevel)
{
    // toggleNote followed by undo leaves an empty pattern and one redo level. Repitching nothing
    // still pushes an undo level and clears the redo stack.
    processor.toggleNote (60, 0);
    processor.undo();
    processor.randomizeNotePitchesInScale (-1, -1);
    EXPECT_TRUE (processor.redoStack.empty());
    EXPECT_EQ (processor.undoStack.size(), 1u);
}
