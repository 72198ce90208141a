/*
 * Checks the five bass-fill operations against one parameterised table. Each case sets a loop
 * length, loads the same six-note pattern and calls one fill through a member pointer over a step
 * range. It expects the untouched notes first, in their old order, followed by the fill's notes as
 * start-plus-length placements, all pitched 12 to 31 in the scale at velocity 100, with one undo
 * level recorded. Two further tests pin the random source: one checks that pitches are drawn one
 * per note in start order, the other that chromatic fills reach every base-area pitch.
 */
#include "EngineTestSupport.h"

#include <map>

namespace
{
using Fill = void (SorveluneAudioProcessor::*) (int, int);

// All five fills share the (rangeStart, rangeEnd) signature, so one table column can hold any of
// them. The cases pass -1, -1 to fill the whole loop.
const Fill bassNote = &SorveluneAudioProcessor::fillPatternNotes;
const Fill variation1 = &SorveluneAudioProcessor::fillPatternNotesVariation1;
const Fill variation2 = &SorveluneAudioProcessor::fillPatternNotesVariation2;
const Fill variation3 = &SorveluneAudioProcessor::fillPatternNotesVariation3;
const Fill variation4 = &SorveluneAudioProcessor::fillPatternNotesVariation4;

struct Placement
{
    int startStep;
    int durationSteps;

    bool operator== (const Placement& other) const { return startStep == other.startStep && durationSteps == other.durationSteps; }
};

// Lets gtest print a placement as start+length in failure messages instead of raw bytes.
void PrintTo (const Placement& p, std::ostream* out) { *out << p.startStep << "+" << p.durationSteps; }

// 60 and 5 lie outside the base area; 25 lies in steps 4 only, 26 covers 3 to 5,
// 31 covers 7 and 8, and 30 starts beyond a 32-step loop.
const Notes before { note (60, 3, 2), note (5, 1), note (25, 4), note (26, 3, 3), note (30, 40), note (31, 7, 2) };
} // namespace

struct FillCase
{
    const char* what;
    Fill fill;
    int totalSteps;
    int rangeStart, rangeEnd;
    std::vector<size_t> keptIndices;
    std::vector<Placement> added;
};

void PrintTo (const FillCase& c, std::ostream* out) { *out << c.what; }

class FillTable : public EngineTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P (FillTable, ReplacesTheRangesBaseNotesByTheRhythm)
{
    const auto& c = GetParam();
    processor.totalSteps = c.totalSteps;
    setNotes (before);

    (processor.*c.fill) (c.rangeStart, c.rangeEnd);

    Notes kept;
    for (const auto index : c.keptIndices)
        kept.push_back (before[index]);

    ASSERT_EQ (processor.notes.size(), kept.size() + c.added.size()) << c.what;
    // The kept notes must come first and keep their old order; everything after them is treated as
    // added by the fill.
    EXPECT_EQ (Notes (processor.notes.begin(), processor.notes.begin() + (long) kept.size()), kept) << c.what;

    std::vector<Placement> added;

    for (auto n = processor.notes.begin() + (long) kept.size(); n != processor.notes.end(); ++n)
    {
        added.push_back ({ n->startStep, n->durationSteps });
        EXPECT_TRUE (n->midiNote >= 12 && n->midiNote <= 31 && processor.isNoteInScale (n->midiNote)) << n->midiNote;
        EXPECT_EQ (n->velocity, 100.0f);
    }

    EXPECT_EQ (added, c.added) << c.what;
    EXPECT_EQ (processor.undoStack.size(), 1u);
}

// With 40 steps the third bass note is cut to the 8 steps left. In var1's ranged cases a fill note
// appears only if it starts inside 5 to 20 and is cut to end there, so {20, 2} becomes {20, 1} and
// {4, 2} is dropped. Base notes touching the range anywhere, like 26 over steps 3 to 5, are
// removed.
INSTANTIATE_TEST_SUITE_P (Table, FillTable, ::testing::Values (
    FillCase { "bass note, 32 steps", bassNote, 32, -1, -1, { 0, 1, 4 }, { { 0, 16 }, { 16, 16 } } },
    FillCase { "bass note, 40 steps", bassNote, 40, -1, -1, { 0, 1, 4 }, { { 0, 16 }, { 16, 16 }, { 32, 8 } } },
    FillCase { "var1, 32 steps", variation1, 32, -1, -1, { 0, 1, 4 },
               { { 0, 2 }, { 4, 2 }, { 6, 4 }, { 10, 2 }, { 14, 2 }, { 16, 2 }, { 20, 2 }, { 22, 4 }, { 26, 2 }, { 30, 2 } } },
    FillCase { "var2, 40 steps", variation2, 40, -1, -1, { 0, 1, 4 },
               { { 0, 4 }, { 6, 4 }, { 12, 4 }, { 16, 4 }, { 22, 4 }, { 28, 4 }, { 32, 4 }, { 38, 2 } } },
    FillCase { "var3, 32 steps", variation3, 32, -1, -1, { 0, 1, 4 },
               { { 0, 2 }, { 4, 2 }, { 8, 2 }, { 12, 2 }, { 16, 2 }, { 20, 2 }, { 24, 2 }, { 28, 2 } } },
    FillCase { "var4, 32 steps", variation4, 32, -1, -1, { 0, 1, 4 }, { { 0, 2 }, { 6, 2 }, { 16, 2 }, { 22, 2 } } },
    FillCase { "var1, 5 to 20", variation1, 32, 5, 20, { 0, 1, 2, 4 }, { { 6, 4 }, { 10, 2 }, { 14, 2 }, { 16, 2 }, { 20, 1 } } },
    FillCase { "var1, 20 to 5", variation1, 32, 20, 5, { 0, 1, 2, 4 }, { { 6, 4 }, { 10, 2 }, { 14, 2 }, { 16, 2 }, { 20, 1 } } },
    FillCase { "bass note, 5 to 20", bassNote, 32, 5, 20, { 0, 1, 2, 4 }, { { 0, 16 }, { 16, 5 } } },
    FillCase { "var3, 4 to 4", variation3, 32, 4, 4, { 0, 1, 4, 5 }, { { 4, 1 } } },
    FillCase { "var3, 5 to 5", variation3, 32, 5, 5, { 0, 1, 2, 4, 5 }, {} },
    FillCase { "bass note, stored loop of 0", bassNote, 0, -1, -1, { 0, 1, 2, 3, 4, 5 }, {} }));

TEST_F (EngineTest, FillPitchesAreDrawnNoteByNoteInBarOrder)
{
    processor.currentScale = 0;
    juce::Random random (99);
    // The overload taking a juce::Random draws from it, so replaying the same seed predicts every
    // pitch.
    processor.fillPatternNotesVariation4 (-1, -1, random);

    juce::Random replay (99);
    Notes expected;

    // Each of var4's four notes takes one nextInt (20) draw, in start order; 12 plus the draw
    // gives 12 to 31 in chromatic scale 0.
    for (const auto start : { 0, 6, 16, 22 })
        expected.push_back (note (12 + replay.nextInt (20), start, 2));

    EXPECT_EQ (processor.notes, expected);
}

TEST_F (EngineTest, ChromaticFillPitchesSpreadOverTheWholeBaseArea)
{
    processor.currentScale = 0;
    processor.totalSteps = 128;
    std::map<int, int> counts;

    // A 128-step loop gives var1 40 notes a run (10 per 32 steps), so 100 runs count 4000 notes,
    // about 200 for each of the 20 pitches. Each run removes the previous run's base notes before
    // adding its own.
    for (int run = 0; run < 100; ++run)
    {
        processor.fillPatternNotesVariation1 (-1, -1);

        for (const auto& n : processor.notes)
            ++counts[n.midiNote];
    }

    ASSERT_EQ (counts.size(), 20u);
    EXPECT_EQ (counts.begin()->first, 12);
    EXPECT_EQ (counts.rbegin()->first, 31);

    for (const auto& [pitch, count] : counts)
        EXPECT_NEAR (count, 200, 70) << pitch;
}
