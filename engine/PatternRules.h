#pragma once

#include "PluginProcessor.h"

#include <algorithm>

// Rules that several pattern operations share, so that every operation
// agrees on which notes it touches and how it keeps the list in order.
namespace PatternRules
{
constexpr float newNoteVelocity = 100.0f;

// The base area, the notes that hold the bass line.
constexpr int lowestBaseAreaNote = 12;
constexpr int highestBaseAreaNote = 31;

inline bool isBaseAreaNote (const SequencerNote& note)
{
    return note.midiNote >= lowestBaseAreaNote && note.midiNote <= highestBaseAreaNote;
}

// The edits, the shift, thinning and groove timing treat everything outside
// the base area as melody, stray notes below the base area included.
inline bool isMelodyNote (const SequencerNote& note)
{
    return ! isBaseAreaNote (note);
}

// The generators only ever create melody just above the base area, and so
// only replace or re-pitch those notes: lower ones are left for the bass tools.
constexpr int lowestGeneratedMelodyNote = highestBaseAreaNote + 1;

inline bool isGeneratedMelodyNote (const SequencerNote& note)
{
    return note.midiNote >= lowestGeneratedMelodyNote;
}

// Stored notes are not validated; 64 bits keep the end of any of them exact.
inline juce::int64 endStepOf (const SequencerNote& note)
{
    return static_cast<juce::int64> (note.startStep) + note.durationSteps;
}

// A half-open span of steps, from <= step < to.
struct StepWindow
{
    juce::int64 from = 0;
    juce::int64 to = 0;

    // A note overlaps when it starts before the window ends and ends after it starts.
    bool overlaps (const SequencerNote& note) const
    {
        return note.startStep < to && endStepOf (note) > from;
    }
};

// The steps between two inclusive bounds given in either order.
inline StepWindow windowBetween (int rangeStart, int rangeEnd)
{
    return { std::min (rangeStart, rangeEnd), static_cast<juce::int64> (std::max (rangeStart, rangeEnd)) + 1 };
}

// A step range as the window passes it: a negative bound means nothing is
// selected, so the operation acts on the whole pattern.
struct StepRange
{
    bool wholePattern = true;
    StepWindow window; // for the whole pattern, the loop: 0 up to totalSteps

    // The whole pattern takes every note, wherever it lies.
    bool contains (const SequencerNote& note) const
    {
        return wholePattern || window.overlaps (note);
    }
};

inline StepRange resolveStepRange (int rangeStart, int rangeEnd, int totalSteps)
{
    if (rangeStart < 0 || rangeEnd < 0)
        return { true, { 0, totalSteps } };

    return { false, windowBetween (rangeStart, rangeEnd) };
}

// Removes the notes the predicate picks, visiting them in list order; the
// others keep their order, so "first match wins" still finds the same note.
template <typename Predicate>
void removeNotesWhere (std::vector<SequencerNote>& notes, Predicate shouldRemove)
{
    size_t kept = 0;

    for (size_t i = 0; i < notes.size(); ++i)
        if (! shouldRemove (notes[i]))
            notes[kept++] = notes[i];

    notes.resize (kept);
}

inline void removeMarkedNotes (std::vector<SequencerNote>& notes, const std::vector<bool>& marked)
{
    size_t index = 0;
    removeNotesWhere (notes, [&] (const SequencerNote&) { return marked[index++]; });
}

// Timing and shifting move notes; the list then follows the start steps.
// Stable, so notes sharing a step keep their relative order.
inline void sortByStartStep (std::vector<SequencerNote>& notes)
{
    std::stable_sort (notes.begin(), notes.end(), [] (const SequencerNote& a, const SequencerNote& b)
    {
        return a.startStep < b.startStep;
    });
}

// juce::Random::nextInt wants a positive bound; an empty choice gives 0.
inline int drawBelow (juce::Random& random, juce::int64 bound)
{
    return bound > 0 ? random.nextInt (static_cast<int> (std::min<juce::int64> (bound, std::numeric_limits<int>::max())))
                     : 0;
}
} // namespace PatternRules
