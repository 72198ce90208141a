#include "PatternMidiFile.h"

#include "engine/PatternRules.h"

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

// addEvent puts each event after every event at the same or an earlier tick,
// so events sharing a tick stay in the order the notes have in the list.
juce::MidiMessageSequence noteEventsOf (const std::vector<SequencerNote>& notes,
                                        SorveluneAudioProcessor::ExportFilter filter)
{
    juce::MidiMessageSequence events;

    for (const auto& note : notes)
    {
        const auto pitch = exportedPitch (note, filter);

        if (pitch < 0)
            continue;

        const auto noteNumber = pitch & 0x7F;
        const auto start = static_cast<juce::int64> (note.startStep);

        events.addEvent (juce::MidiMessage::noteOn (1, noteNumber, velocityByte (note.velocity))
                             .withTimeStamp (tickOfStep (start)));
        events.addEvent (juce::MidiMessage::noteOff (1, noteNumber, static_cast<juce::uint8> (0))
                             .withTimeStamp (tickOfStep (start + note.durationSteps)));
    }

    return events;
}
} // namespace

void writePatternMidiFile (const std::vector<SequencerNote>& notes,
                           SorveluneAudioProcessor::ExportFilter filter,
                           juce::OutputStream& out)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (noteEventsOf (notes, filter));
    file.writeTo (out, 1);
}
