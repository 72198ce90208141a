#include "PatternMidiFile.h"

#include "engine/PatternRules.h"

#include <algorithm>

namespace
{
constexpr int ticksPerQuarterNote = 960;
constexpr juce::int64 ticksPerStep = ticksPerQuarterNote / 4;

// "main midi" keeps everything from here up, the top two notes of the base
// area included; the bass export lifts the base area two octaves so it plays
// in a useful register.
constexpr int lowestMainExportNote = 30;
constexpr int bassExportTransposition = 24;

// A delta time is a variable-length quantity of at most four bytes, so no
// tick may lie beyond this; a loaded state can hold steps far outside the loop.
constexpr juce::int64 lastWritableTick = 0x0FFFFFFF;

double tickOfStep (juce::int64 step)
{
    return static_cast<double> (juce::jlimit<juce::int64> (0, lastWritableTick, step * ticksPerStep));
}

// The export's pitch for a note, or -1 when the filter leaves the note out.
int exportedPitch (const SequencerNote& note, SorveluneAudioProcessor::ExportFilter filter)
{
    if (filter == SorveluneAudioProcessor::ExportFilter::mainNotes)
        return note.midiNote >= lowestMainExportNote ? note.midiNote : -1;

    return PatternRules::isBaseAreaNote (note) ? note.midiNote + bassExportTransposition : -1;
}

juce::uint8 velocityByte (float velocity)
{
    // The comparison also sends NaN to 0.
    if (! (velocity >= 0.0f))
        return 0;

    return static_cast<juce::uint8> (juce::jmin (127.0f, velocity));
}

// A note's note-on and note-off, for the notes the filter takes, in list order.
std::vector<juce::MidiMessage> noteEventsOf (const std::vector<SequencerNote>& notes,
                                             SorveluneAudioProcessor::ExportFilter filter)
{
    std::vector<juce::MidiMessage> events;
    events.reserve (2 * notes.size());

    for (const auto& note : notes)
    {
        const auto pitch = exportedPitch (note, filter);

        if (pitch < 0)
            continue;

        const auto noteNumber = pitch & 0x7F;
        const auto start = static_cast<juce::int64> (note.startStep);

        events.push_back (juce::MidiMessage::noteOn (1, noteNumber, velocityByte (note.velocity))
                              .withTimeStamp (tickOfStep (start)));
        events.push_back (juce::MidiMessage::noteOff (1, noteNumber, static_cast<juce::uint8> (0))
                              .withTimeStamp (tickOfStep (start + note.durationSteps)));
    }

    return events;
}

// The events by tick; events sharing a tick keep the order of the note list.
// Sorted first, each event belongs at the end of the track, where addEvent
// looks first. Unsorted, addEvent searches back from the end for every
// event's place, and a long pattern listed backwards takes seconds.
juce::MidiMessageSequence trackOf (const std::vector<SequencerNote>& notes,
                                   SorveluneAudioProcessor::ExportFilter filter)
{
    auto events = noteEventsOf (notes, filter);
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b)
                      { return a.getTimeStamp() < b.getTimeStamp(); });

    juce::MidiMessageSequence track;

    for (auto& event : events)
        track.addEvent (std::move (event));

    return track;
}
} // namespace

void writePatternMidiFile (const std::vector<SequencerNote>& notes,
                           SorveluneAudioProcessor::ExportFilter filter,
                           juce::OutputStream& out)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (trackOf (notes, filter));
    file.writeTo (out, 1);
}
