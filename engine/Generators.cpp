/*
 * Generates random pitches and notes for the pattern. randomPitchInScale draws melody pitches
 * between the note-range settings, and randomBasePitchInScale draws base-area pitches; both retry
 * until the current scale accepts the pitch. appendRandomMelodyNotes turns those pitches into
 * notes over an inclusive step span. The public generate and randomize methods lock patternLock,
 * take one undo snapshot and resolve the step range before replacing, adding or repitching notes.
 * Each method without a juce::Random builds one and calls its twin.
 */
#include "PatternRules.h"

using namespace PatternRules;

namespace
{
constexpr int triesPerPitch = 20;
constexpr int baseAreaSize = highestBaseAreaNote - lowestBaseAreaNote + 1;
} // namespace

// A melody pitch of the current scale and key between the note-range
// settings. Tries keep the drawn tone's pitch class, so a try misses only
// when the clamp leaves it on a lowest pitch outside the scale.
int SorveluneAudioProcessor::randomPitchInScale (juce::Random& random) const
{
    const juce::int64 low = std::max (minMidiNote, lowestGeneratedMelodyNote);
    const juce::int64 high = maxMidiNote;

    // Chromatic draws any pitch in low..high. Taking max(low, high + 1) - low keeps the count at
    // zero rather than negative when high is below low.
    if (currentScale == 0)
        return static_cast<int> (low + drawBelow (random, std::max (low, high + 1) - low));

    const auto intervals = getScaleDegrees();
    const auto rootClass = pitchClassOf (rootNote, 0);
    const auto lowOctave = low / 12;
    const auto highOctave = high / 12;
    auto pitch = low;

    for (int attempt = 0; attempt < triesPerPitch; ++attempt)
    {
        const juce::int64 tone = rootClass + intervals[static_cast<size_t> (drawBelow (random, static_cast<int> (intervals.size())))];
        // When both ends share an octave, that octave is used without drawing.
        const auto octave = lowOctave == highOctave ? lowOctave
                                                    : lowOctave + drawBelow (random, std::max (lowOctave, highOctave + 1) - lowOctave);
        auto candidate = tone + 12 * octave;

        // An out-of-range pitch keeps its pitch class and is folded into the range. Example: low
        // 36, high 40, root class 0 and tone 11 in octave 3 give 47. The fold gives 11 + 36 = 47
        // again, which is above 40, so it drops to 35, and the clamp below lifts that to 36.
        if (candidate < low || candidate > high)
        {
            candidate = tone % 12 + 12 * lowOctave;

            if (candidate < low)
                candidate += 12;

            if (candidate > high)
                candidate -= 12;
        }

        pitch = candidate < low ? low : std::min (candidate, high);

        // A scale index out of the table accepts every pitch, so its first try stands.
        if (isNoteInScale (static_cast<int> (pitch)))
            break;
    }

    // After triesPerPitch misses, the last clamped pitch is returned even when it lies outside the
    // scale.
    return static_cast<int> (pitch);
}

// A base-area pitch of the current scale and key, one or two octaves above
// the drawn tone where that stays in the base area, else the tone's pitch
// class in the base area's lowest octave.
int SorveluneAudioProcessor::randomBasePitchInScale (juce::Random& random) const
{
    if (currentScale == 0)
        return lowestBaseAreaNote + drawBelow (random, baseAreaSize);

    const auto intervals = getScaleDegrees();
    const auto rootClass = pitchClassOf (rootNote, 0);
    int pitch = lowestBaseAreaNote;

    for (int attempt = 0; attempt < triesPerPitch; ++attempt)
    {
        const auto tone = rootClass + intervals[static_cast<size_t> (drawBelow (random, static_cast<int> (intervals.size())))];
        // The tone lies 0..22 because the root's class and the interval are added unreduced; one
        // or two octaves are then added on top.
        auto candidate = tone + 12 * (1 + drawBelow (random, 2));

        if (candidate < lowestBaseAreaNote || candidate > highestBaseAreaNote)
            candidate = tone % 12 + lowestBaseAreaNote;

        // The clamp keeps the result inside the base area whatever the fallback gives. After
        // triesPerPitch misses, the last pitch stands.
        pitch = juce::jlimit (lowestBaseAreaNote, highestBaseAreaNote, candidate);

        if (isNoteInScale (pitch))
            break;
    }

    return pitch;
}

void SorveluneAudioProcessor::appendRandomMelodyNotes (juce::int64 first, juce::int64 last, int noteCount, int noteLength,
                                                       bool mono, juce::Random& random)
{
    // A noteLength of -1 means a random length; any other value below 1 becomes 1.
    const auto randomLength = noteLength == -1;
    const auto fixedLength = std::max (noteLength, 1);

    if (mono)
    {
        // One note per slot; the steps left over at the end stay empty.
        const auto length = randomLength ? drawBelow (random, 4) + 1 : fixedLength;
        // Example: first 0, last 15 and length 3 give 16 / 3 = 5 slots at 0, 3, 6, 9 and 12,
        // leaving step 15 empty. noteCount plays no part here, and a span with no steps gives no
        // slot.
        const auto slots = (last - first + 1) / length;

        for (juce::int64 slot = 0; slot < slots; ++slot)
            notes.push_back ({ randomPitchInScale (random), static_cast<int> (first + slot * length), length, newNoteVelocity });

        return;
    }

    // A loop shorter than one step (only ever from a stored state) has no room for a note.
    if (last < first)
        return;

    // At least one note is made. Pitches and starts are drawn independently, so notes may overlap
    // or repeat.
    for (int i = 0; i < std::max (noteCount, 1); ++i)
    {
        const auto pitch = randomPitchInScale (random);
        const auto start = first + drawBelow (random, std::max (first, last + 1) - first);
        auto length = randomLength ? drawBelow (random, 4) + 1 : fixedLength;

        // The note is cut to end on last: start 14, length 4 and last 15 give length 2.
        if (start + length - 1 > last)
            length = static_cast<int> (last + 1 - start);

        notes.push_back ({ pitch, static_cast<int> (start), length, newNoteVelocity });
    }
}

void SorveluneAudioProcessor::generateRandomSequence (int rangeStart, int rangeEnd, int noteCount, int noteLength, bool mono)
{
    juce::Random random;
    generateRandomSequence (rangeStart, rangeEnd, noteCount, noteLength, mono, random);
}

void SorveluneAudioProcessor::generateRandomSequence (int rangeStart, int rangeEnd, int noteCount, int noteLength, bool mono,
                                                      juce::Random& random)
{
    const juce::ScopedLock lock (patternLock);
    saveStateForUndo();

    const auto range = resolveStepRange (rangeStart, rangeEnd, totalSteps);
    // Replacement removes only the generated-melody notes that the range's contains test accepts.
    // The new notes are then added within the same undo step.
    removeNotesWhere (notes, [&range] (const SequencerNote& note) { return isGeneratedMelodyNote (note) && range.contains (note); });
    appendRandomMelodyNotes (range.window.from, range.window.to - 1, noteCount, noteLength, mono, random);
}

void SorveluneAudioProcessor::generateRandomSequenceAdd (int rangeStart, int rangeEnd, int noteCount, int noteLength, bool mono)
{
    juce::Random random;
    generateRandomSequenceAdd (rangeStart, rangeEnd, noteCount, noteLength, mono, random);
}

void SorveluneAudioProcessor::generateRandomSequenceAdd (int rangeStart, int rangeEnd, int noteCount, int noteLength, bool mono,
                                                         juce::Random& random)
{
    const juce::ScopedLock lock (patternLock);
    saveStateForUndo();

    const auto range = resolveStepRange (rangeStart, rangeEnd, totalSteps);
    appendRandomMelodyNotes (range.window.from, range.window.to - 1, noteCount, noteLength, mono, random);
}

void SorveluneAudioProcessor::randomizeNotePitchesInScale (int rangeStart, int rangeEnd)
{
    juce::Random random;
    randomizeNotePitchesInScale (rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::randomizeNotePitchesInScale (int rangeStart, int rangeEnd, juce::Random& random)
{
    const juce::ScopedLock lock (patternLock);
    saveStateForUndo();

    const auto range = resolveStepRange (rangeStart, rangeEnd, totalSteps);

    // Only pitches change; starts and lengths stay. The undo level is pushed and the redo stack
    // cleared even when no note matches.
    for (auto& note : notes)
        if (isGeneratedMelodyNote (note) && range.contains (note))
            note.midiNote = randomPitchInScale (random);
}

void SorveluneAudioProcessor::randomizeBaseAreaPitchesInScale (int rangeStart, int rangeEnd)
{
    juce::Random random;
    randomizeBaseAreaPitchesInScale (rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::randomizeBaseAreaPitchesInScale (int rangeStart, int rangeEnd, juce::Random& random)
{
    const juce::ScopedLock lock (patternLock);
    saveStateForUndo();

    const auto range = resolveStepRange (rangeStart, rangeEnd, totalSteps);

    for (auto& note : notes)
        if (isBaseAreaNote (note) && range.contains (note))
            note.midiNote = randomBasePitchInScale (random);
}
