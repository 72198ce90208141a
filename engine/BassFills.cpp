/*
 * Writes bass patterns into the base area. Each fill method passes a rhythm index to fillBassLine.
 * fillBassLine takes one undo snapshot under patternLock, clears the range's base-area notes and
 * lays the chosen rhythm bar by bar. Each note gets its own random pitch. The overloads without a
 * juce::Random build one and call the twin that takes the caller's.
 */
#include "PatternRules.h"

using namespace PatternRules;

namespace
{
// Bars are aligned to multiples of 16 steps from the loop start, not to the range start.
constexpr juce::int64 barLength = 16;

struct BassHit
{
    int position; // steps from the bar start
    int length;
};

struct BassRhythm
{
    // Hits are in ascending position order, so fillBassLine can stop at the first one past the
    // range's end.
    std::vector<BassHit> hits;

    // The bar note belongs to its bar: it starts on the bar boundary even
    // when the range begins later in that bar.
    bool anchoredToBar;
};

// "bass note", then "var1" to "var4".
const std::array<BassRhythm, 5> bassRhythms {{
    { { { 0, 16 } }, true },
    { { { 0, 2 }, { 4, 2 }, { 6, 4 }, { 10, 2 }, { 14, 2 } }, false },
    { { { 0, 4 }, { 6, 4 }, { 12, 4 } }, false },
    { { { 0, 2 }, { 4, 2 }, { 8, 2 }, { 12, 2 } }, false },
    { { { 0, 2 }, { 6, 2 } }, false },
}};
} // namespace

// Replaces the base-area notes of the range by the rhythm, bar by bar, each
// note with its own random pitch. Nothing reaches past the range.
void SorveluneAudioProcessor::fillBassLine (size_t rhythmIndex, int rangeStart, int rangeEnd, juce::Random& random)
{
    const auto& rhythm = bassRhythms[rhythmIndex];

    const juce::ScopedLock lock (patternLock);
    saveStateForUndo();

    const auto window = resolveStepRange (rangeStart, rangeEnd, totalSteps).window;
    removeNotesWhere (notes, [&window] (const SequencerNote& note) { return isBaseAreaNote (note) && window.overlaps (note); });

    // Example for var2 and a window 20..40. The first bar starts at 16, and its hit at 16 is
    // skipped because it lies before the window. Hits at 22 and 28 get four steps each. The next
    // bar gives 32 with four steps and 38 cut to two, and 44 ends the bar.
    for (auto barStart = window.from - window.from % barLength; barStart < window.to; barStart += barLength)
    {
        for (const auto& hit : rhythm.hits)
        {
            const auto start = barStart + hit.position;

            if (start >= window.to)
                break;

            // An anchored rhythm keeps a hit that lies before the window. With the bass note and a
            // window 20..40, the note runs from 16 for 16 steps.
            if (start < window.from && ! rhythm.anchoredToBar)
                continue;

            const auto length = std::min<juce::int64> (hit.length, window.to - start);
            notes.push_back ({ randomBasePitchInScale (random), static_cast<int> (start), static_cast<int> (length), newNoteVelocity });
        }
    }
}

void SorveluneAudioProcessor::fillPatternNotes (int rangeStart, int rangeEnd)
{
    juce::Random random;
    fillPatternNotes (rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::fillPatternNotes (int rangeStart, int rangeEnd, juce::Random& random)
{
    fillBassLine (0, rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::fillPatternNotesVariation1 (int rangeStart, int rangeEnd)
{
    juce::Random random;
    fillPatternNotesVariation1 (rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::fillPatternNotesVariation1 (int rangeStart, int rangeEnd, juce::Random& random)
{
    fillBassLine (1, rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::fillPatternNotesVariation2 (int rangeStart, int rangeEnd)
{
    juce::Random random;
    fillPatternNotesVariation2 (rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::fillPatternNotesVariation2 (int rangeStart, int rangeEnd, juce::Random& random)
{
    fillBassLine (2, rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::fillPatternNotesVariation3 (int rangeStart, int rangeEnd)
{
    juce::Random random;
    fillPatternNotesVariation3 (rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::fillPatternNotesVariation3 (int rangeStart, int rangeEnd, juce::Random& random)
{
    fillBassLine (3, rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::fillPatternNotesVariation4 (int rangeStart, int rangeEnd)
{
    juce::Random random;
    fillPatternNotesVariation4 (rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::fillPatternNotesVariation4 (int rangeStart, int rangeEnd, juce::Random& random)
{
    fillBassLine (4, rangeStart, rangeEnd, random);
}
