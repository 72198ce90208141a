/*
 * Holds the scale model and the note list's edit history. Scales are offset tables from the root,
 * with one bitmask per scale for the membership test. Differences between pitches and roots are
 * taken in 64 bits so loaded values of any int don't overflow. getScaleDegree maps a pitch to a
 * degree and octave, snapping off-scale pitches to the nearest in-scale one. Undo and redo move
 * whole note vectors between two stacks.
 */
#include "PluginProcessor.h"

namespace
{
// Index 0 is chromatic, and getScaleNames lists the scales in this order. Each table starts at 0,
// so every scale contains its root.
const std::array<std::vector<int>, 18> scaleOffsets {{
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, // Chromatic
    { 0, 2, 4, 5, 7, 9, 11 },                 // Major
    { 0, 2, 3, 5, 7, 8, 10 },                 // Natural Minor
    { 0, 2, 4, 7, 9 },                        // Pentatonic Major
    { 0, 3, 5, 7, 10 },                       // Pentatonic Minor
    { 0, 2, 4, 5, 7, 8, 11 },                 // Harmonic Major
    { 0, 2, 4, 5, 7, 9, 11 },                 // Melodic Major
    { 0, 2, 3, 5, 7, 8, 11 },                 // Harmonic Minor
    { 0, 2, 3, 5, 7, 9, 11 },                 // Melodic Minor
    { 0, 2, 3, 5, 7, 9, 10 },                 // Dorian
    { 0, 1, 3, 5, 7, 8, 10 },                 // Phrygian
    { 0, 2, 4, 6, 7, 9, 11 },                 // Lydian
    { 0, 2, 4, 5, 7, 9, 10 },                 // Mixolydian
    { 0, 1, 3, 5, 6, 8, 10 },                 // Locrian
    { 0, 3, 5, 6, 7, 10 },                    // Blues
    { 0, 2, 4, 6, 8, 10 },                    // Whole Tone
    { 0, 2, 3, 5, 6, 8, 9, 11 },              // Diminished
    { 0, 3, 4, 7, 8, 11 },                    // Augmented
}};

// Bit k is set when offset k belongs to the scale: the grid asks for every
// row on every repaint, so the test must not allocate.
const std::array<juce::uint16, 18> scaleMasks = []
{
    std::array<juce::uint16, 18> masks {};

    for (size_t scale = 0; scale < scaleOffsets.size(); ++scale)
        for (auto offset : scaleOffsets[scale])
            masks[scale] = static_cast<juce::uint16> (masks[scale] | (1 << offset));

    return masks;
}();

const std::vector<int>& offsetsOfScale (int scale)
{
    // An index outside 0..17 falls back to the Major table, while isNoteInScale accepts every
    // pitch for such an index.
    return scaleOffsets[static_cast<size_t> (scale >= 0 && scale < 18 ? scale : 1)];
}

// Pitches and roots loaded from a stored state may lie anywhere in the int
// range, so differences between them are taken in 64 bits.
int floorDivide (juce::int64 value, int divisor)
{
    const auto quotient = value / divisor;
    // Rounds toward minus infinity: -13 / 12 gives quotient -1 and remainder -1, so the result is
    // -2.
    return static_cast<int> ((value % divisor != 0 && value < 0) ? quotient - 1 : quotient);
}
} // namespace

const juce::StringArray& SorveluneAudioProcessor::getScaleNames()
{
    static const juce::StringArray names { "Chromatic", "Major", "Natural Minor", "Pentatonic Major", "Pentatonic Minor",
                                           "Harmonic Major", "Melodic Major", "Harmonic Minor", "Melodic Minor", "Dorian",
                                           "Phrygian", "Lydian", "Mixolydian", "Locrian", "Blues", "Whole Tone",
                                           "Diminished", "Augmented" };
    return names;
}

int SorveluneAudioProcessor::pitchClassOf (int midiNote, int root)
{
    // Example: note 59 with root 60 gives -1 % 12 = -1, which becomes 11.
    const auto pitchClass = (static_cast<juce::int64> (midiNote) - root) % 12;
    return static_cast<int> (pitchClass < 0 ? pitchClass + 12 : pitchClass);
}

bool SorveluneAudioProcessor::isNoteInScale (int midiNote) const
{
    if (currentScale < 1 || currentScale > 17)
        return true;

    // Example: Major with root 60 and note 66 tests bit 6, which is clear, so the note is out of
    // scale.
    return (scaleMasks[static_cast<size_t> (currentScale)] >> pitchClassOf (midiNote, rootNote)) & 1;
}

std::vector<int> SorveluneAudioProcessor::getScaleDegrees() const
{
    return offsetsOfScale (currentScale);
}

int SorveluneAudioProcessor::getScaleDegree (int midiNote, int root, int& octave) const
{
    octave = floorDivide (static_cast<juce::int64> (midiNote) - root, 12);

    if (currentScale == 0)
        return pitchClassOf (midiNote, root);

    const auto offsets = getScaleDegrees();
    const auto degreeOf = [&offsets] (int pitchClass)
    {
        const auto found = std::find (offsets.begin(), offsets.end(), pitchClass);
        return found == offsets.end() ? -1 : static_cast<int> (std::distance (offsets.begin(), found));
    };

    if (const auto degree = degreeOf (pitchClassOf (midiNote, root)); degree >= 0)
        return degree;

    // Snap to the nearest in-scale pitch; on a tie the lower one wins.
    for (int distance = 1; distance <= 12; ++distance)
    {
        // The lower candidate is tried first, and candidates outside 0..127 are skipped. With
        // Major and root 60, note 61 settles on 60 (degree 0), not 62.
        for (const auto candidate : { static_cast<juce::int64> (midiNote) - distance, static_cast<juce::int64> (midiNote) + distance })
        {
            if (candidate < 0 || candidate > 127)
                continue;

            if (const auto degree = degreeOf (pitchClassOf (static_cast<int> (candidate), root)); degree >= 0)
            {
                octave = floorDivide (candidate - root, 12);
                return degree;
            }
        }
    }

    // Offset 0 recurs every 12 semitones, so -1 comes only when no pitch within 12 of the note
    // lies in 0..127.
    return -1;
}

void SorveluneAudioProcessor::toggleNote (int midiNote, int startStep)
{
    const juce::ScopedLock lock (patternLock);
    saveStateForUndo();

    const auto match = std::find_if (notes.begin(), notes.end(), [&] (const SequencerNote& note)
    {
        return note.midiNote == midiNote && note.startStep == startStep;
    });

    // Matches on pitch and start only, so a note of any length there is removed. A new note gets
    // length 1 and velocity 100.
    if (match != notes.end())
        notes.erase (match);
    else
        notes.push_back ({ midiNote, startStep, 1, 100.0f });
}

void SorveluneAudioProcessor::saveStateForUndo()
{
    // juce::CriticalSection is re-entrant, so callers already holding patternLock can call this.
    // Only the note list is stored; loop length, scale, key and range settings are untouched by
    // undo.
    const juce::ScopedLock lock (patternLock);
    undoStack.push_back (notes);

    // Past maxUndoLevels the oldest snapshot is dropped; any new edit clears the redo history.
    if (undoStack.size() > maxUndoLevels)
        undoStack.erase (undoStack.begin());

    redoStack.clear();
}

void SorveluneAudioProcessor::undo()
{
    const juce::ScopedLock lock (patternLock);

    if (undoStack.empty())
        return;

    redoStack.push_back (notes);
    notes = std::move (undoStack.back());
    undoStack.pop_back();
}

void SorveluneAudioProcessor::redo()
{
    const juce::ScopedLock lock (patternLock);

    if (redoStack.empty())
        return;

    undoStack.push_back (notes);
    notes = std::move (redoStack.back());
    redoStack.pop_back();
}
