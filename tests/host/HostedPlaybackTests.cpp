// The pattern played through a real VST3 host: sample-exact events, the
// transport's stop and jumps, bypass and the host's own MIDI.

#include "HostTestSupport.h"

#include <ostream>

namespace
{
using namespace sorvelune;
using namespace sorvelune::hosttest;

// A note event reduced to what the tests compare: when, which and on or off.
struct NoteEvent
{
    // Absolute sample position counted from the timeline's start, or the offset inside its block
    // when noteEventsOf is asked for block-relative times.
    juce::int64 sample;
    bool on;
    int note;

    // All three fields must match, so EXPECT_EQ on two vectors of these checks order, timing and
    // pitch together.
    bool operator== (const NoteEvent& other) const { return sample == other.sample && on == other.on && note == other.note; }
};

// Lets gtest print a differing element readably, for example "off 48 @190125", when a vector
// comparison fails.
std::ostream& operator<< (std::ostream& stream, const NoteEvent& event)
{
    return stream << (event.on ? "on " : "off ") << event.note << " @" << event.sample;
}

// Keeps the note-ons and note-offs in their original order and drops every other message, such as
// aftertouch.
std::vector<NoteEvent> noteEventsOf (const std::vector<HostMidiEvent>& events, bool relativeToBlock = false)
{
    std::vector<NoteEvent> result;

    for (const auto& event : events)
    {
        if (! event.message.isNoteOnOrOff())
            continue;

        // EXPECT rather than ASSERT: a wrong channel or velocity is reported, but the event is
        // still collected for the sequence comparison.
        EXPECT_EQ (event.message.getChannel(), 1);
        EXPECT_EQ (event.message.getVelocity(), event.message.isNoteOn() ? 100 : 0);
        result.push_back ({ relativeToBlock ? event.offsetInBlock : event.sample, event.message.isNoteOn(), event.message.getNoteNumber() });
    }

    return result;
}

// Four steps to a quarter note. The expected times below put a step at 6000 samples (note 60 from
// step 0 for 2 steps ends at 12000), so this is 24000.
constexpr juce::int64 samplesPerQuarterNote = 4 * samplesPerStep;

// Three notes sounding together from half a quarter note on.
const std::vector<PatternNote> chord { { 60, 0, 8 }, { 64, 0, 8 }, { 55, 2, 8 } };
} // namespace

TEST (HostedPlayback, PatternNotesArriveAtTheirSamplesOnEveryPass)
{
    // Note 72 (step 20, 4 steps) ends exactly at step 24 = 144000, the block-boundary case. Note
    // 48 reaches step 34 and note 67 reaches step 32, so both end at or past the loop end.
    auto host = hostPlaying (32, { { 60, 0, 2 }, { 64, 5, 3 }, { 72, 20, 4 }, { 48, 30, 4 }, { 67, 31, 1 } });
    ASSERT_NE (host, nullptr);

    // 32 steps × 6000 = 192000 samples. Two passes show the wrap: each second-pass time is the
    // first-pass time plus 192000, for example 30000 + 192000 = 222000 for note 64.
    const auto loop = 32 * samplesPerStep;
    const auto played = host->play (2 * loop, exactBlock);

    // An end on a block boundary (144000 = 128 blocks) goes to the last sample
    // of the block that ends there. Notes that end at or past the loop end stop
    // in the first block that starts less than 0.1 quarter note before it:
    // 190125 on the first pass, 382500 on the second (the blocks fall
    // differently against the loop).
    const std::vector<NoteEvent> expected {
        { 0, true, 60 },      { 12000, false, 60 }, { 30000, true, 64 },  { 48000, false, 64 },
        { 120000, true, 72 }, { 143999, false, 72 }, { 180000, true, 48 }, { 186000, true, 67 },
        { 190125, false, 48 }, { 190125, false, 67 },
        { 192000, true, 60 }, { 204000, false, 60 }, { 222000, true, 64 }, { 240000, false, 64 },
        { 312000, true, 72 }, { 336000, false, 72 }, { 372000, true, 48 }, { 378000, true, 67 },
        { 382500, false, 48 }, { 382500, false, 67 } };

    // On the second pass 72 ends at 336000 exactly, because 336000 is not a multiple of the
    // 1125-sample block (144000 / 128) and so falls inside a block.
    EXPECT_EQ (noteEventsOf (played.events), expected);
    // Non-zero audio shows that the built-in preview sounds the notes, not just the MIDI output.
    EXPECT_GT (played.getRms(), 0.0);
}

TEST (HostedPlayback, HostLoopStartIsTheFirstStepOfThePattern)
{
    auto host = hostPlaying (16, { { 60, 0, 1 }, { 62, 4, 1 } });
    ASSERT_NE (host, nullptr);
    // Positions are in quarter notes, so 2.0 is 48000 samples. The expected note-on at 48000 shows
    // that event times count from the timeline origin, not from the start of this play call.
    host->getTransport().setLoopPoints (2.0, 6.0);
    host->getTransport().setPosition (2.0);

    // Two quarter notes are 8 steps, enough for both one-step notes at steps 0 and 4 to start and
    // end.
    const auto played = host->play (2 * samplesPerQuarterNote, exactBlock);
    const auto loopStart = 2 * samplesPerQuarterNote;

    const std::vector<NoteEvent> expected { { loopStart, true, 60 }, { loopStart + samplesPerStep, false, 60 },
                                            { loopStart + 4 * samplesPerStep, true, 62 },
                                            { loopStart + 5 * samplesPerStep, false, 62 } };
    EXPECT_EQ (noteEventsOf (played.events), expected);
}

TEST (HostedTransport, StopSwitchesOffEverySoundingNoteAtOnce)
{
    auto host = hostPlaying (32, chord);
    ASSERT_NE (host, nullptr);

    // After one quarter note (steps 0–3), 60 and 64 have started at step 0 and 55 at step 2. All
    // of them last 8 steps, so none has ended.
    const auto played = host->play (samplesPerQuarterNote, exactBlock);
    ASSERT_EQ (heldNotes (played.events).size(), 3u);

    const auto stopped = host->stop (exactBlock);
    // All note-offs fall at offset 0 of the stop block, listed in ascending note number rather
    // than start order.
    const std::vector<NoteEvent> expected { { 0, false, 55 }, { 0, false, 60 }, { 0, false, 64 } };
    EXPECT_EQ (noteEventsOf (stopped.events, true), expected);
    EXPECT_EQ (host->getLastAudio().getMagnitude (0, exactBlock), 0.0f) << "the preview stops without release";

    // A second stop must send nothing more: no repeated note-offs.
    const auto stillStopped = host->stop (exactBlock);
    EXPECT_TRUE (stillStopped.events.empty());
    EXPECT_TRUE (heldNotes (concatenate (played.events, stopped.events)).empty());
}

TEST (HostedTransport, JumpBackSwitchesOffSoundingNotesBeforeTheNewNotes)
{
    auto host = hostPlaying (32, chord);
    ASSERT_NE (host, nullptr);

    // 1.5 quarter notes = 36000 samples = 6 steps, so all three chord notes are still sounding.
    const auto played = host->play (samplesPerQuarterNote * 3 / 2, exactBlock);
    ASSERT_EQ (heldNotes (played.events).size(), 3u);

    host->getTransport().setPosition (0.0);
    Performance jumped;
    host->processBlock (exactBlock, jumped);

    // The three note-offs come first, then only 60 and 64 restart at offset 0. 55 starts at step
    // 2, beyond this block.
    const std::vector<NoteEvent> expected { { 0, false, 55 }, { 0, false, 60 }, { 0, false, 64 },
                                            { 0, true, 60 }, { 0, true, 64 } };
    EXPECT_EQ (noteEventsOf (jumped.events, true), expected);

    // Three more quarter notes (12 steps) pass the chord's ends at steps 8 and 10, so the combined
    // stream must balance every note-on.
    const auto rest = host->play (samplesPerQuarterNote * 3, exactBlock);
    EXPECT_TRUE (heldNotes (concatenate (concatenate (played.events, jumped.events), rest.events)).empty());
}

TEST (HostedBypass, BypassSwitchesOffSoundingNotesAndPlaysNothingUntilReleased)
{
    auto host = hostPlaying (32, { { 60, 0, 8 }, { 64, 4, 8 } });
    ASSERT_NE (host, nullptr);

    // Six steps in: 60 (from step 0) and 64 (from step 4) both sound, and neither ends before step
    // 8 or 12.
    const auto played = host->play (samplesPerQuarterNote * 3 / 2, exactBlock);
    ASSERT_EQ (heldNotes (played.events).size(), 2u);

    host->setBypassed (true);
    Performance firstBypassed;
    host->processBlock (exactBlock, firstBypassed);

    EXPECT_TRUE (host->isBypassed());
    const std::vector<NoteEvent> expected { { 0, false, 60 }, { 0, false, 64 } };
    EXPECT_EQ (noteEventsOf (firstBypassed.events, true), expected);

    // Bypassed across the ends of both notes and the start of the next pass.
    const auto whileBypassed = host->play (samplesPerQuarterNote * 7, exactBlock);
    EXPECT_TRUE (whileBypassed.events.empty());
    EXPECT_EQ (whileBypassed.getRms(), 0.0);

    // Resumed a little before the next note: the preview holds nothing the bypass ended.
    host->setBypassed (false);
    auto resumed = host->play (exactBlock, exactBlock);
    // A silent block shows that the second pass's 60, which began during the bypass, is not
    // started late.
    EXPECT_EQ (host->getLastAudio().getMagnitude (0, exactBlock), 0.0f);
    // Four more quarter notes reach 64's start at 216000, so a note-on exists for the front check.
    resumed.events = concatenate (resumed.events, host->play (samplesPerQuarterNote * 4, exactBlock).events);
    const auto resumedNotes = noteEventsOf (resumed.events);
    ASSERT_FALSE (resumedNotes.empty());
    EXPECT_TRUE (resumedNotes.front().on) << "no stray note-off for a note the bypass already ended";

    const auto stopped = host->stop (exactBlock);
    // whileBypassed is left out because it is empty. The bypass's own note-offs must balance the
    // first pass's notes.
    EXPECT_TRUE (heldNotes (concatenate (concatenate (played.events, firstBypassed.events),
                                         concatenate (resumed.events, stopped.events))).empty());
}

TEST (HostedMidi, IncomingMidiPassesThroughUnchangedAndSounds)
{
    for (const auto playing : { false, true })
    {
        SCOPED_TRACE (playing ? "transport playing" : "transport stopped");
        // An empty pattern, so any output event can only come from the host's input.
        auto host = hostPlaying (32, {});
        ASSERT_NE (host, nullptr);
        host->getTransport().setPlaying (playing);

        juce::MidiBuffer input;
        // Channels 10 and 5 and velocities 127 and 90 differ from the pattern's channel 1 and
        // velocity 100. Aftertouch adds a message that is not a note.
        input.addEvent (juce::MidiMessage::noteOn (10, 70, (juce::uint8) 127), 0);
        input.addEvent (juce::MidiMessage::noteOn (5, 40, (juce::uint8) 90), 10);
        input.addEvent (juce::MidiMessage::aftertouchChange (5, 40, 33), 20);
        input.addEvent (juce::MidiMessage::noteOff (10, 70, (juce::uint8) 0), 300);

        Performance performance;
        host->processBlock (exactBlock, performance, input);

        // Exactly four events: nothing is added or dropped, whether stopped or playing.
        ASSERT_EQ (performance.events.size(), 4u);
        // Walks the input in step with the output, which requires the output to keep the input's
        // order.
        auto expected = input.cbegin();

        for (const auto& event : performance.events)
        {
            const auto sent = (*expected++).getMessage();
            // When iterating a MidiBuffer, the message timestamp is the event's sample position,
            // so this checks that timing is kept.
            EXPECT_EQ (event.offsetInBlock, static_cast<int> (sent.getTimeStamp()));
            // Compares raw bytes, so status, channel and data bytes must all match exactly. The
            // descriptions are printed on failure.
            EXPECT_EQ (juce::MemoryBlock (event.message.getRawData(), (size_t) event.message.getRawDataSize()),
                       juce::MemoryBlock (sent.getRawData(), (size_t) sent.getRawDataSize()))
                << event.message.getDescription() << " instead of " << sent.getDescription();
        }

        EXPECT_GT (performance.getRms(), 0.0) << "the preview plays the host's notes";
    }
}
