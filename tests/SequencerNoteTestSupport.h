#pragma once

#include "engine/PluginProcessor.h"

#include <ostream>
#include <vector>

// Notes compare field by field and print as (pitch, start, length, velocity),
// so a failed comparison shows which note differs and how.
inline bool operator== (const SequencerNote& a, const SequencerNote& b)
{
    return a.midiNote == b.midiNote && a.startStep == b.startStep && a.durationSteps == b.durationSteps
           && a.velocity == b.velocity;
}

inline void PrintTo (const SequencerNote& note, std::ostream* out)
{
    *out << "(" << note.midiNote << ", " << note.startStep << ", " << note.durationSteps << ", " << note.velocity << ")";
}

using Notes = std::vector<SequencerNote>;

// A note as the system creates it, with velocity 100.
inline SequencerNote note (int midiNote, int startStep, int durationSteps = 1)
{
    return { midiNote, startStep, durationSteps, 100.0f };
}
