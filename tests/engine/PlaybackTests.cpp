#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <set>

namespace
{
struct TestPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

struct Event
{
    int sample;
    bool on;
    int note;

    bool operator== (const Event& other) const { return sample == other.sample && on == other.on && note == other.note; }
};

std::ostream& operator<< (std::ostream& out, const Event& e)
{
    return out << (e.on ? "on " : "off ") << e.note << " @" << e.sample;
}

Event on (int note, int sample) { return { sample, true, note }; }
Event off (int note, int sample) { return { sample, false, note }; }

// Drives processBlock with a host position of our choosing. The sample rate
// equals the samples per quarter note, at 60 bpm.
class Playback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.setPlayHead (&playHead);
        processor.notes.clear();
        setSamplesPerQuarter (1024.0);
    }

    void setSamplesPerQuarter (double samples)
    {
        processor.setRateAndBufferSizeDetails (samples, 4096);
        processor.prepareToPlay (samples, 4096);
    }

    void addNote (int midiNote, int startStep, int durationSteps, float velocity = 100.0f)
    {
        processor.notes.push_back ({ midiNote, startStep, durationSteps, velocity });
    }

    std::vector<Event> play (double ppq, int numSamples, double bpm = 60.0)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying (true);
        position.setBpm (bpm);
        position.setPpqPosition (ppq);
        position.setTimeInSamples (static_cast<juce::int64> (ppq * processor.getSampleRate()));
        if (loopPoints.hasValue())
            position.setLoopPoints (*loopPoints);
        playHead.position = position;
        return run (numSamples);
    }

    std::vector<Event> stopAt (double ppq, int numSamples = 256)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying (false);
        position.setBpm (60.0);
        position.setPpqPosition (ppq);
        playHead.position = position;
        return run (numSamples);
    }

    std::vector<Event> run (int numSamples)
    {
        buffer.setSize (2, numSamples, false, false, true);
        midi.ensureSize (4096);
        juce::MidiBuffer incoming;
        incoming.swapWith (pendingIncoming);
        midi.clear();
        midi.addEvents (incoming, 0, -1, 0);

        processor.processBlock (buffer, midi);

        std::vector<Event> events;
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            EXPECT_GE (metadata.samplePosition, 0);
            EXPECT_LT (metadata.samplePosition, juce::jmax (1, numSamples));
            if (message.isNoteOnOrOff())
                events.push_back ({ metadata.samplePosition, message.isNoteOn(), message.getNoteNumber() });
        }
        return events;
    }

    float peak() const { return buffer.getMagnitude (0, buffer.getNumSamples()); }

    // As if the transport had never played: nothing sounding, no last position.
    void startAfresh()
    {
        processor.soundingNotes.clear();
        processor.lastPpqPosition = -1.0;
        processor.wasPlaying = false;
    }

    SorveluneAudioProcessor processor;
    TestPlayHead playHead;
    juce::Optional<juce::AudioPlayHead::LoopPoints> loopPoints;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi, pendingIncoming;
};
} // namespace

TEST_F (Playback, NotesStartAndEndAtTheirSampleInsideTheBlock)
{
    addNote (61, 5, 4); // starts at 1.25
    addNote (60, 4, 2); // starts at 1.0, ends at 1.5 = the block end

    const auto events = play (1.0, 512);

    EXPECT_EQ (events, (std::vector<Event> { on (60, 0), on (61, 256), off (60, 511) }));
    EXPECT_EQ (processor.soundingNotes.count (60), 0u);
    EXPECT_EQ (processor.soundingNotes.at (61), 2.25);
}

TEST_F (Playback, NoteOnsAndOffsCarryChannelOneAndTheStoredVelocity)
{
    addNote (60, 0, 1, 87.9f);
    play (0.0, 512);

    std::vector<juce::MidiMessage> messages;
    for (const auto metadata : midi)
        messages.push_back (metadata.getMessage());

    ASSERT_EQ (messages.size(), 2u);
    EXPECT_EQ (messages[0].getRawData()[0], 0x90);
    EXPECT_EQ (messages[0].getVelocity(), 87);
    EXPECT_EQ (messages[1].getRawData()[0], 0x80);
    EXPECT_EQ (messages[1].getVelocity(), 0);
}

TEST_F (Playback, AWrappingBlockPlaysTheLoopEndBeforeTheLoopStart)
{
    setSamplesPerQuarter (512.0);
    addNote (70, 30, 1);
    addNote (71, 31, 1);
    addNote (72, 0, 1);
    addNote (73, 1, 1);

    const auto events = play (7.5, 512);

    const std::vector<Event> noteOns { on (70, 0), on (71, 128), on (72, 256), on (73, 384) };
    std::vector<Event> ons;
    std::copy_if (events.begin(), events.end(), std::back_inserter (ons), [] (const Event& e) { return e.on; });
    EXPECT_EQ (ons, noteOns);
}

TEST_F (Playback, StoppingSendsOneNoteOffPerSoundingNoteAndSilencesThePreview)
{
    addNote (64, 0, 16);
    addNote (60, 0, 16);
    play (0.0, 512);
    play (0.5, 512);
    ASSERT_EQ (processor.soundingNotes.size(), 2u);

    EXPECT_EQ (stopAt (1.0), (std::vector<Event> { off (60, 0), off (64, 0) }));
    EXPECT_TRUE (processor.soundingNotes.empty());
    EXPECT_EQ (peak(), 0.0f);

    EXPECT_TRUE (stopAt (1.0).empty());
}

TEST_F (Playback, OnlyAStepBackOfMoreThanOneQuarterIsAJump)
{
    addNote (60, 0, 32);

    EXPECT_EQ (play (0.0, 64), (std::vector<Event> { on (60, 0) }));
    EXPECT_TRUE (play (4.0, 64).empty());
    EXPECT_TRUE (play (3.0, 64).empty()) << "a step back of exactly one quarter note";
    EXPECT_EQ (processor.soundingNotes.count (60), 1u);

    EXPECT_EQ (play (1.99, 64), (std::vector<Event> { off (60, 0) }));
    EXPECT_TRUE (processor.soundingNotes.empty());
}

TEST_F (Playback, JumpNoteOffsComeBeforeTheBlocksNoteOns)
{
    addNote (60, 0, 32);
    addNote (61, 16, 1); // 4.0
    play (0.0, 512);
    play (6.0, 512);

    const auto events = play (4.0 - 0.001, 512);

    ASSERT_GE (events.size(), 2u);
    EXPECT_EQ (events[0], off (60, 0));
    EXPECT_EQ (events[1], on (61, 1));
}

TEST_F (Playback, AJumpLandingJustPastTheStartStillSoundsStepZero)
{
    struct Case { double landing; bool sounds; };
    const Case cases[] { { 0.05, true }, { 0.1, false }, { 0.5, false } };

    for (const auto& c : cases)
    {
        processor.lastPpqPosition = -1.0;
        processor.notes.clear();
        addNote (60, 0, 1);
        play (16.0, 64);
        const auto events = play (32.0 + c.landing, 64); // 32 quarters = four loops on: a forward move
        EXPECT_TRUE (events.empty());

        const auto afterJump = play (c.landing, 64);
        const auto stepZeroSounds = std::find (afterJump.begin(), afterJump.end(), on (60, 0)) != afterJump.end();
        EXPECT_EQ (stepZeroSounds, c.sounds) << c.landing;
    }
}

TEST_F (Playback, ALoopEndReachedInShortBlocksSwitchesOffUpToATenthOfAQuarterEarly)
{
    addNote (60, 28, 4); // ends exactly at the loop end, 8.0
    const auto blockSamples = 51; // about 0.05 quarter notes
    const auto quarterPerBlock = blockSamples / 1024.0;

    std::vector<std::pair<double, std::vector<Event>>> blocks;
    for (double ppq = 7.0; ppq < 8.0; ppq += quarterPerBlock)
        blocks.push_back ({ ppq, play (ppq, blockSamples) });

    for (const auto& [start, events] : blocks)
    {
        const auto hasOff = std::find (events.begin(), events.end(), off (60, 0)) != events.end();
        const auto firstAfterThreshold = start >= 7.9 && start - quarterPerBlock < 7.9;
        EXPECT_EQ (hasOff, firstAfterThreshold) << "block starting at " << start;
    }
}

TEST_F (Playback, OneBlockCoveringTheLoopEndSwitchesOffAtTheLoopEnd)
{
    addNote (60, 28, 8); // ends past the loop end
    play (7.0, 512);

    const auto events = play (7.95, 1024); // s >= 7.9, the loop end at sample 51
    EXPECT_NE (std::find (events.begin(), events.end(), off (60, 51)), events.end());
}

TEST_F (Playback, ARepeatedPitchGetsANoteOffBeforeEachNewNoteOn)
{
    addNote (60, 4, 1); // 1.0 .. 1.25
    addNote (60, 5, 1); // 1.25 .. 1.5

    EXPECT_EQ (play (1.0, 1024), (std::vector<Event> { on (60, 0), off (60, 256), on (60, 256), off (60, 512) }));
}

TEST_F (Playback, ARepeatedPitchOnABlockBoundaryEndsInTheEarlierBlock)
{
    addNote (60, 4, 1);
    addNote (60, 5, 1);

    EXPECT_EQ (play (1.0, 256), (std::vector<Event> { on (60, 0), off (60, 255) }));
    EXPECT_EQ (play (1.25, 256), (std::vector<Event> { on (60, 0), off (60, 255) }));
}

TEST_F (Playback, AZeroLengthNoteStartsAndEndsAtOneSampleNoteOnFirst)
{
    addNote (60, 5, 0);
    EXPECT_EQ (play (1.0, 512), (std::vector<Event> { on (60, 256), off (60, 256) }));
}

TEST_F (Playback, HostLoopStartIsThePatternsStepZero)
{
    processor.totalSteps = 16;
    addNote (60, 0, 1);
    loopPoints = juce::AudioPlayHead::LoopPoints { 2.0, 6.0 };

    EXPECT_EQ (play (2.0, 256), (std::vector<Event> { on (60, 0), off (60, 255) }));
    EXPECT_EQ (processor.currentPlayStep.load(), 8.0);
}

TEST_F (Playback, LoopPointsEndingAtZeroAreIgnored)
{
    processor.totalSteps = 16;
    addNote (60, 0, 1);
    loopPoints = juce::AudioPlayHead::LoopPoints { 2.0, 0.0 };

    EXPECT_TRUE (play (2.0, 256).empty());
    EXPECT_EQ (play (4.0, 256), (std::vector<Event> { on (60, 0), off (60, 255) }));
}

TEST_F (Playback, MutingSilencesThePreviewButKeepsTheMidi)
{
    addNote (60, 0, 4);
    const auto unmuted = play (0.0, 512);
    EXPECT_GT (peak(), 0.0f);

    processor.soundingNotes.clear();
    processor.isMuted = true;
    processor.lastPpqPosition = -1.0;
    EXPECT_EQ (play (0.0, 512), unmuted);
    EXPECT_EQ (peak(), 0.0f);
}

TEST_F (Playback, IncomingMidiPassesThroughAndSoundsWithoutATransport)
{
    processor.setPlayHead (nullptr);
    pendingIncoming.addEvent (juce::MidiMessage::noteOn (5, 40, 0.5f), 10);
    pendingIncoming.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 20);

    run (512);

    std::vector<juce::MidiMessage> out;
    for (const auto metadata : midi)
        out.push_back (metadata.getMessage());

    ASSERT_EQ (out.size(), 2u);
    EXPECT_TRUE (out[0].isNoteOn());
    EXPECT_EQ (out[0].getChannel(), 5);
    EXPECT_TRUE (out[1].isController());
    EXPECT_GT (peak(), 0.0f);
    EXPECT_EQ (processor.currentPlayStep.load(), 0.0);
}

TEST_F (Playback, APositionWithoutTempoCountsAsStoppedButMovesThePlayHead)
{
    addNote (60, 0, 4);
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    position.setPpqPosition (9.0);
    playHead.position = position;

    EXPECT_TRUE (run (512).empty());
    EXPECT_EQ (processor.currentPlayStep.load(), 4.0);
    EXPECT_FALSE (processor.wasPlaying);
}

// Cases where the loop-end and wrap rules alone would leave a note on.
TEST_F (Playback, ANoteStartingAndEndingAfterTheWrapEndsInTheSameBlock)
{
    setSamplesPerQuarter (512.0);
    addNote (72, 0, 1); // 0 .. 0.25, all inside the wrapped part of [7.5, 8.5)

    EXPECT_EQ (play (7.5, 512), (std::vector<Event> { on (72, 256), off (72, 384) }));
    EXPECT_TRUE (processor.soundingNotes.empty());
}

TEST_F (Playback, ABlockEndingExactlyOnTheLoopEndSwitchesOffNotesReachingPastIt)
{
    addNote (60, 30, 4); // 7.5 .. 8.5, past the loop end

    play (6.0, 1024);
    EXPECT_EQ (play (7.0, 1024), (std::vector<Event> { on (60, 512), off (60, 1023) }));
    EXPECT_TRUE (processor.soundingNotes.empty());
}

TEST_F (Playback, BlocksSpanningNoTimeSendNothingAndKeepTheTable)
{
    addNote (60, 0, 8);
    play (0.0, 512);
    ASSERT_EQ (processor.soundingNotes.size(), 1u);

    EXPECT_TRUE (play (0.5, 0).empty());
    EXPECT_TRUE (stopAt (0.5, 0).empty());
    EXPECT_TRUE (play (1.9, 512, 0.0).empty());
    EXPECT_EQ (processor.soundingNotes.size(), 1u);
}

TEST_F (Playback, OddValuesFromALoadedStatePlayInsideTheBlock)
{
    const auto exercise = [this]
    {
        for (double ppq = 0.0; ppq < 20.0; ppq += 0.37)
            play (ppq, 379);
        stopAt (20.0);
    };

    addNote (-1, 2, 8);          // sent and tracked as key 127
    addNote (300, 3, -4);        // ends before it starts
    addNote (61, 40, 2);         // beyond the loop
    addNote (62, 1, 2, 300.0f);  // velocity above 127
    addNote (63, 1, 2, -5.0f);

    for (int loopLength : { 32, 1, 0, -16 })
    {
        processor.totalSteps = loopLength;
        exercise(); // play() checks every event lies inside its block
    }

    processor.totalSteps = 32;
    processor.soundingNotes.clear();
    processor.lastPpqPosition = -1.0;
    const auto events = play (0.0, 1024);
    EXPECT_NE (std::find (events.begin(), events.end(), on (127, 512)), events.end());
    EXPECT_EQ (processor.soundingNotes.count (127), 1u);
    EXPECT_EQ (midi.getFirstEventTime(), 256);

    const auto note62 = std::find_if (midi.begin(), midi.end(), [] (const juce::MidiMessageMetadata& metadata)
    {
        return metadata.getMessage().isNoteOn() && metadata.getMessage().getNoteNumber() == 62;
    });
    ASSERT_NE (note62, midi.end());
    EXPECT_EQ ((*note62).getMessage().getVelocity(), 127);
}

TEST_F (Playback, HandedOverNotesGetTheirNoteOffsFirstInTheNextBlock)
{
    addNote (64, 0, 16);
    addNote (60, 0, 16);
    play (0.0, 512);

    processor.handOverSoundingNotes();
    EXPECT_TRUE (processor.soundingNotes.empty());

    pendingIncoming.addEvent (juce::MidiMessage::noteOn (2, 50, 0.5f), 0);
    run (256);

    std::vector<juce::MidiMessage> out;
    for (const auto metadata : midi)
        out.push_back (metadata.getMessage());

    ASSERT_GE (out.size(), 3u);
    EXPECT_TRUE (out[0].isNoteOff() && out[0].getNoteNumber() == 60);
    EXPECT_TRUE (out[1].isNoteOff() && out[1].getNoteNumber() == 64);
    EXPECT_TRUE (out[2].isNoteOn() && out[2].getChannel() == 2);

    EXPECT_TRUE (play (0.5, 256).empty()) << "each handed-over note is switched off once";
}

TEST_F (Playback, TheFirstBypassedBlockSwitchesOffSoundingNotes)
{
    addNote (60, 0, 16);
    play (0.0, 512);

    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer bypassed;
    processor.processBlockBypassed (audio, bypassed);

    ASSERT_EQ (bypassed.getNumEvents(), 1);
    EXPECT_TRUE ((*bypassed.begin()).getMessage().isNoteOff());
    EXPECT_TRUE (processor.soundingNotes.empty());

    juce::MidiBuffer next;
    processor.processBlockBypassed (audio, next);
    EXPECT_TRUE (next.isEmpty());
}

TEST_F (Playback, VelocitiesAreLimitedBeforeTheyAreTruncated)
{
    struct Case { float stored; int sent; };
    const Case cases[] { { 87.9f, 87 }, { 127.5f, 127 }, { 3.0e9f, 127 }, { 1.0e10f, 127 },
                         { std::numeric_limits<float>::infinity(), 127 }, { -5.0f, 0 },
                         { std::numeric_limits<float>::quiet_NaN(), 0 } };

    for (const auto& c : cases)
    {
        processor.notes.clear();
        startAfresh();
        addNote (60, 0, 1, c.stored);
        play (0.0, 64);

        ASSERT_FALSE (midi.isEmpty());
        const auto noteOn = (*midi.begin()).getMessage();
        EXPECT_EQ (noteOn.getRawData()[0], 0x90);
        EXPECT_EQ (noteOn.getRawData()[2], c.sent) << c.stored;
    }
}

TEST_F (Playback, ARepeatedPitchListedOutOfTimeOrderStillAlternates)
{
    addNote (60, 4, 1); // 1.0 .. 1.25, listed first
    addNote (60, 1, 1); // 0.25 .. 0.5

    EXPECT_EQ (play (0.0, 2048), (std::vector<Event> { on (60, 256), off (60, 1024), on (60, 1024), off (60, 1280) }));
    EXPECT_TRUE (processor.soundingNotes.empty());
}

TEST_F (Playback, StoredPitchesSharingAKeyAreOneSoundingKey)
{
    addNote (60, 0, 16);
    addNote (188, 0, 16); // sent as 60

    EXPECT_EQ (play (0.0, 512), (std::vector<Event> { on (60, 0), off (60, 0), on (60, 0) }));
    EXPECT_EQ (processor.soundingNotes.size(), 1u);
    EXPECT_EQ (stopAt (1.0), (std::vector<Event> { off (60, 0) }));
}

// In a wrapping block, a note switched on after the loop end belongs to the
// next pass: it is not measured against the end of this one.
TEST_F (Playback, ANoteAsLongAsTheLoopStopsThenStartsAtTheLoopEnd)
{
    setSamplesPerQuarter (512.0);
    addNote (60, 0, 32);

    EXPECT_EQ (play (0.0, 512), (std::vector<Event> { on (60, 0) }));
    EXPECT_EQ (play (7.5, 512), (std::vector<Event> { off (60, 256), on (60, 256) }));
    EXPECT_EQ (processor.soundingNotes.at (60), 8.0);
    EXPECT_TRUE (play (8.5, 512).empty());
}

TEST_F (Playback, ANoteSwitchedOnBeforeTheLoopEndOfAWrappingBlockStopsAtTheLoopEnd)
{
    addNote (60, 31, 4); // 7.75 .. 8.75, past the loop end

    EXPECT_EQ (play (7.6, 512), (std::vector<Event> { on (60, 153), off (60, 409) }));
    EXPECT_TRUE (processor.soundingNotes.empty());
}

// Hosts compute each block's position from a sample counter, so a block
// rarely starts exactly where the previous one ended.
TEST_F (Playback, ABlockWithinHalfASampleOfThePreviousEndContinuesIt)
{
    addNote (62, 2, 1); // at 0.5, where the first block ends
    const auto sample = 1.0 / 1024.0;

    struct Case { double hostStart; bool sounds; };
    const Case cases[] { { 0.5 - 0.4 * sample, true }, { 0.5 + 0.4 * sample, true }, { 0.5 + 0.6 * sample, false } };

    for (const auto& c : cases)
    {
        startAfresh();
        EXPECT_TRUE (play (0.0, 512).empty());
        const auto events = play (c.hostStart, 512);
        EXPECT_EQ (std::count (events.begin(), events.end(), on (62, 0)), c.sounds ? 1 : 0) << c.hostStart;
    }

    // A block ending a hair past the note plays it at its last sample; the
    // next block, starting on the note, does not play it again.
    startAfresh();
    EXPECT_EQ (play (1.0e-12, 512), (std::vector<Event> { on (62, 511) }));
    EXPECT_EQ (play (0.5, 512), (std::vector<Event> { off (62, 256) }));
}

TEST_F (Playback, ALoopEndMissedByARoundingHairStillSwitchesOffAtTheLoopEnd)
{
    addNote (60, 28, 4); // ends at the loop end
    play (7.0, 512);

    const auto events = play (7.5 - 1.0e-12, 512); // ends a hair before the loop end
    EXPECT_EQ (events, (std::vector<Event> { off (60, 511) }));
}

TEST_F (Playback, AHostNoteOffInABlockWithoutSamplesReleasesThePreview)
{
    processor.setPlayHead (nullptr);
    pendingIncoming.addEvent (juce::MidiMessage::noteOn (1, 50, 0.5f), 0);
    run (256);
    ASSERT_TRUE (processor.keyboardState.isNoteOn (1, 50));

    pendingIncoming.addEvent (juce::MidiMessage::noteOff (1, 50), 0);
    run (0);

    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 50));
    for (int i = 0; i < processor.synth.getNumVoices(); ++i)
        EXPECT_FALSE (processor.synth.getVoice (i)->isKeyDown());
}

//==============================================================================
// Playback driven as hosts drive it: each block's position computed from the
// host's sample counter (samples / rate * bpm / 60), so that block boundaries
// almost never fall on exact positions. The checks are invariants of what
// comes out, not pinned lists.
namespace
{
enum class HostLoop
{
    none,      // no loop points
    reported,  // loop points reported, the transport runs straight on
    cycling    // the host plays its loop over and over, cutting blocks at its end
};

struct HostSetting
{
    double sampleRate;
    double bpm;
    std::vector<int> blockSizes; // used in turn
    int totalSteps;
    HostLoop loop;
};

std::ostream& operator<< (std::ostream& out, const HostSetting& setting)
{
    out << setting.sampleRate << " Hz, " << setting.bpm << " bpm, " << setting.totalSteps << " steps, blocks";
    for (auto size : setting.blockSizes)
        out << " " << size;
    return out << ", host loop " << static_cast<int> (setting.loop);
}

// One note of each kind that has gone wrong under real host timing.
std::vector<SequencerNote> hostTimingPattern (int totalSteps)
{
    std::vector<SequencerNote> notes;

    for (int step = 0; step < totalSteps; ++step)
        notes.push_back ({ 84 + step, step, 1, 100.0f });          // one note per step

    notes.push_back ({ 60, 0, totalSteps, 100.0f });              // as long as the loop
    notes.push_back ({ 72, totalSteps - 2, 4, 100.0f });          // past the loop end
    notes.push_back ({ 73, totalSteps - 1, 3, 100.0f });
    notes.push_back ({ 64, 4, 2, 100.0f });                       // one key, touching
    notes.push_back ({ 64, 6, 2, 100.0f });
    notes.push_back ({ 65, 8, 4, 100.0f });                       // one key, overlapping
    notes.push_back ({ 65, 10, 4, 100.0f });
    notes.push_back ({ 67, 13, 1, 100.0f });                      // listed out of time order
    notes.push_back ({ 67, 12, 1, 100.0f });
    return notes;
}

constexpr size_t loopLongNote = 0; // its index among the notes after the steps

// A stretch of the host's timeline played without a jump.
struct Stretch
{
    juce::int64 firstSample; // transport samples
    juce::int64 endSample;
    juce::int64 elapsedAtStart; // samples processed before it
};

struct PlayedNoteEvent
{
    juce::int64 elapsed; // samples processed before the event
    bool on;
    int key;
};

class HostSimulation
{
public:
    HostSimulation (SorveluneAudioProcessor& p, HostSetting s) : processor (p), setting (std::move (s))
    {
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (setting.sampleRate, 4096);
        processor.prepareToPlay (setting.sampleRate, 4096);
        processor.isMuted = true; // the MIDI is what counts here, and rendering costs time
        midi.ensureSize (8192);

        if (setting.loop != HostLoop::none)
        {
            // The host keeps its loop in whole samples: two passes of the pattern, from bar 2.
            loopStart = std::llround (4.0 * samplesPerQuarter());
            loopEnd = loopStart + std::llround (2.0 * loopLength() * samplesPerQuarter());
        }
    }

    double samplesPerQuarter() const { return 60.0 / setting.bpm * setting.sampleRate; }

    // The host's musical position of one of its samples, computed as hosts do.
    double quarterNotesAt (juce::int64 sample) const { return static_cast<double> (sample) / setting.sampleRate * setting.bpm / 60.0; }
    double loopLength() const { return setting.totalSteps * 0.25; }
    double patternOrigin() const { return static_cast<double> (loopStart); }
    juce::int64 samplesAt (double quarterNotes) const { return std::llround (patternOrigin() + quarterNotes * samplesPerQuarter()); }

    // Plays numSamples from the transport position, as one or more stretches.
    void play (juce::int64 from, juce::int64 numSamples)
    {
        auto position = from;
        stretches.push_back ({ position, position, elapsed });

        for (juce::int64 done = 0; done < numSamples;)
        {
            auto size = static_cast<juce::int64> (setting.blockSizes[nextBlock++ % setting.blockSizes.size()]);
            size = juce::jmin (size, numSamples - done);

            if (setting.loop == HostLoop::cycling && position < loopEnd)
                size = juce::jmin (size, loopEnd - position);

            processBlock (position, static_cast<int> (size), true);
            position += size;
            done += size;
            stretches.back().endSample = position;

            if (setting.loop == HostLoop::cycling && position == loopEnd)
            {
                position = loopStart;
                stretches.push_back ({ position, position, elapsed });
            }
        }
    }

    void stop() { processBlock (stretches.back().endSample, 256, false); }

    void bypass()
    {
        juce::AudioBuffer<float> audio (2, 256);
        midi.clear();
        processor.processBlockBypassed (audio, midi);
        collect (256);
    }

    void processBlock (juce::int64 transportSample, int numSamples, bool playing)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying (playing);
        position.setBpm (setting.bpm);
        position.setTimeInSamples (transportSample);
        position.setPpqPosition (quarterNotesAt (transportSample));

        if (setting.loop != HostLoop::none)
            position.setLoopPoints (juce::AudioPlayHead::LoopPoints { quarterNotesAt (loopStart), quarterNotesAt (loopEnd) });

        playHead.position = position;
        audio.setSize (2, numSamples, false, false, true);
        midi.clear();
        processor.processBlock (audio, midi);
        collect (numSamples);
    }

    std::set<int> keysLeftOn() const
    {
        std::set<int> on;

        for (const auto& event : events)
        {
            if (event.on)
                on.insert (event.key);
            else
                on.erase (event.key);
        }

        return on;
    }

    SorveluneAudioProcessor& processor;
    HostSetting setting;
    std::vector<Stretch> stretches;
    std::vector<PlayedNoteEvent> events;
    juce::int64 loopStart = 0, loopEnd = 0;

private:
    void collect (int numSamples)
    {
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            ASSERT_GE (metadata.samplePosition, 0);
            ASSERT_LT (metadata.samplePosition, juce::jmax (1, numSamples));

            if (message.isNoteOnOrOff())
                events.push_back ({ elapsed + metadata.samplePosition, message.isNoteOn(), message.getNoteNumber() });
        }

        elapsed += numSamples;
    }

    TestPlayHead playHead;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    juce::int64 elapsed = 0;
    size_t nextBlock = 0;
};

// Per key, note-ons and note-offs alternate, beginning with a note-on.
void expectEachKeyAlternates (const std::vector<PlayedNoteEvent>& events)
{
    std::set<int> on;

    for (const auto& event : events)
    {
        const auto wasOn = on.count (event.key) != 0;
        EXPECT_NE (wasOn, event.on) << (event.on ? "second note-on" : "note-off without note-on") << " for key " << event.key << " at " << event.elapsed;

        if (event.on)
            on.insert (event.key);
        else
            on.erase (event.key);
    }
}

// Where each note of the pattern falls in the stretches played, in samples
// processed. One note heard at a seam between stretches counts once.
struct ExpectedNoteOn
{
    double elapsed;
    size_t noteIndex;
    juce::int64 stretchEnd; // elapsed
};

std::vector<ExpectedNoteOn> expectedNoteOns (const HostSimulation& host, const std::vector<SequencerNote>& notes)
{
    const auto spq = host.samplesPerQuarter();
    const auto passSamples = host.loopLength() * spq;
    std::vector<ExpectedNoteOn> expected;

    for (const auto& stretch : host.stretches)
    {
        const auto stretchEnd = stretch.elapsedAtStart + stretch.endSample - stretch.firstSample;

        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto firstPass = std::floor ((static_cast<double> (stretch.firstSample) - host.patternOrigin()) / passSamples) - 1.0;

            for (auto pass = firstPass;; pass += 1.0)
            {
                const auto at = host.patternOrigin() + (pass * host.loopLength() + notes[i].startStep * 0.25) * spq;

                if (at >= static_cast<double> (stretch.endSample))
                    break;

                if (at >= static_cast<double> (stretch.firstSample))
                    expected.push_back ({ static_cast<double> (stretch.elapsedAtStart) + at - static_cast<double> (stretch.firstSample), i, stretchEnd });
            }
        }
    }

    std::sort (expected.begin(), expected.end(), [] (const auto& a, const auto& b) { return a.elapsed < b.elapsed; });

    std::vector<ExpectedNoteOn> merged;
    for (const auto& e : expected)
    {
        const auto sameHearing = std::find_if (merged.rbegin(), merged.rend(), [&] (const ExpectedNoteOn& m)
        {
            return m.noteIndex == e.noteIndex && e.elapsed - m.elapsed <= 1.0;
        });

        if (sameHearing == merged.rend())
            merged.push_back (e);
    }

    return merged;
}

// Every note sounds exactly once per pass, its note-on within one sample of
// its exact position, and no note-on comes from anywhere else. A note as long
// as the loop sounds on until the loop-end lead of its pass.
void expectEveryNoteOncePerPass (const HostSimulation& host, const std::vector<SequencerNote>& notes, size_t loopLongIndex)
{
    const auto expected = expectedNoteOns (host, notes);
    std::vector<bool> heard (expected.size(), false);

    for (size_t e = 0; e < host.events.size(); ++e)
    {
        const auto& event = host.events[e];

        if (! event.on)
            continue;

        const auto match = std::find_if (expected.begin(), expected.end(), [&] (const ExpectedNoteOn& x)
        {
            return ! heard[static_cast<size_t> (&x - expected.data())]
                   && (notes[x.noteIndex].midiNote & 0x7F) == event.key
                   && std::abs (x.elapsed - static_cast<double> (event.elapsed)) <= 1.0 + 1e-6;
        });

        if (match == expected.end())
        {
            ADD_FAILURE() << "note-on " << event.key << " at " << event.elapsed << " belongs to no note";
            continue;
        }

        heard[static_cast<size_t> (match - expected.begin())] = true;

        if (match->noteIndex == loopLongIndex)
        {
            const auto off = std::find_if (host.events.begin() + static_cast<std::ptrdiff_t> (e) + 1, host.events.end(),
                                           [&] (const PlayedNoteEvent& later) { return later.key == event.key && ! later.on; });
            const auto leadStart = match->elapsed + (host.loopLength() - 0.1) * host.samplesPerQuarter() - 1.0;
            const auto mustSoundUntil = juce::jmin (leadStart, static_cast<double> (match->stretchEnd));
            ASSERT_NE (off, host.events.end());
            EXPECT_GE (static_cast<double> (off->elapsed), mustSoundUntil) << "the loop-long note stopped early; on at " << event.elapsed;
        }
    }

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE (heard[i]) << "note " << notes[expected[i].noteIndex].midiNote << " due at " << expected[i].elapsed << " never sounded";
}

class HostTiming : public ::testing::Test
{
protected:
    HostTiming() { processor.notes.clear(); }

    // Two passes, a jump back to 1.3 quarter notes into the pattern, two more
    // passes and a stop, checking every invariant.
    void playAndCheck (const HostSetting& setting)
    {
        SCOPED_TRACE (::testing::Message() << setting);
        processor.notes = hostTimingPattern (setting.totalSteps);
        processor.totalSteps = setting.totalSteps;
        processor.lastPpqPosition = -1.0;
        processor.wasPlaying = false;

        HostSimulation host (processor, setting);
        const auto passSamples = std::llround (host.loopLength() * host.samplesPerQuarter());

        host.play (host.samplesAt (0.0), passSamples * 2 + passSamples * 3 / 5);
        host.play (host.samplesAt (1.3), passSamples * 2);
        host.stop();

        expectEachKeyAlternates (host.events);
        expectEveryNoteOncePerPass (host, processor.notes, static_cast<size_t> (setting.totalSteps) + loopLongNote);
        EXPECT_TRUE (host.keysLeftOn().empty());
        EXPECT_TRUE (processor.soundingNotes.empty());
    }

    SorveluneAudioProcessor processor;
};

const std::vector<int> varyingBlocks { 512, 1, 4096, 37, 441, 0, 2048, 64, 3, 1000, 480, 129, 4095 };
} // namespace

TEST_F (HostTiming, EveryNoteSoundsOncePerPassAtCommonRatesAndTempos)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto bpm : { 60.0, 97.3, 120.0, 125.0, 128.0, 140.0, 150.0, 174.0, 200.0 })
            for (const auto& blocks : { std::vector<int> { 512 }, std::vector<int> { 64 }, std::vector<int> { 2048 }, varyingBlocks })
                playAndCheck ({ rate, bpm, blocks, bpm < 130.0 ? 32 : 16, HostLoop::none });
}

TEST_F (HostTiming, EveryNoteSoundsOncePerPassWithHostLoopPoints)
{
    for (const auto loop : { HostLoop::reported, HostLoop::cycling })
        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
            for (const auto bpm : { 66.6, 120.0, 133.0, 165.0, 190.0 })
                for (const auto& blocks : { std::vector<int> { 441 }, varyingBlocks })
                    playAndCheck ({ rate, bpm, blocks, 32, loop });
}

TEST_F (HostTiming, SingleSampleBlocksPlayEveryNoteOnce)
{
    playAndCheck ({ 44100.0, 200.0, { 1 }, 16, HostLoop::none });
}

TEST_F (HostTiming, NoKeyIsLeftOnAfterABypassOrARecall)
{
    for (const auto& setting : { HostSetting { 44100.0, 174.0, varyingBlocks, 16, HostLoop::none },
                                 HostSetting { 48000.0, 120.0, { 512 }, 32, HostLoop::cycling } })
    {
        SCOPED_TRACE (::testing::Message() << setting);
        processor.notes = hostTimingPattern (setting.totalSteps);
        processor.totalSteps = setting.totalSteps;
        processor.lastPpqPosition = -1.0;

        HostSimulation host (processor, setting);
        const auto passSamples = std::llround (host.loopLength() * host.samplesPerQuarter());

        host.play (host.samplesAt (0.0), passSamples * 7 / 5);
        ASSERT_FALSE (host.keysLeftOn().empty());
        host.bypass();
        EXPECT_TRUE (host.keysLeftOn().empty()) << "after the bypass";

        host.play (host.stretches.back().endSample, passSamples);
        ASSERT_FALSE (processor.soundingNotes.empty());
        processor.handOverSoundingNotes(); // a preset recall on the message thread
        host.play (host.stretches.back().endSample, 1);

        std::set<int> tableKeys;
        for (const auto& entry : processor.soundingNotes)
            tableKeys.insert (entry.first);
        EXPECT_EQ (host.keysLeftOn(), tableKeys) << "after the recall";

        host.play (host.stretches.back().endSample, passSamples);
        host.stop();

        expectEachKeyAlternates (host.events);
        expectEveryNoteOncePerPass (host, processor.notes, static_cast<size_t> (setting.totalSteps) + loopLongNote);
        EXPECT_TRUE (host.keysLeftOn().empty()) << "after the stop";
    }
}

// Where every step starts on a whole sample, a note starts and ends on exactly
// that sample, though the host's positions reach it with rounding errors. On
// a block boundary the rounding may put it on the last sample of the block
// before, as for an end exactly at a block's end. (The last step's note-off
// falls to the loop-end rule instead.)
TEST_F (HostTiming, NotesOnWholeSamplesLandExactlyOnThem)
{
    for (const auto& setting : { HostSetting { 48000.0, 120.0, { 512 }, 32, HostLoop::none },
                                 HostSetting { 44100.0, 126.0, { 441 }, 32, HostLoop::none },
                                 HostSetting { 96000.0, 150.0, { 500 }, 16, HostLoop::none } })
    {
        SCOPED_TRACE (::testing::Message() << setting);
        processor.notes.clear();

        for (int step = 0; step < setting.totalSteps; ++step)
            processor.notes.push_back ({ 40 + step, step, 1, 100.0f });

        processor.totalSteps = setting.totalSteps;
        HostSimulation host (processor, setting);
        const auto samplesPerStep = std::llround (host.samplesPerQuarter() / 4.0);
        const auto passSamples = samplesPerStep * setting.totalSteps;
        const auto blockSize = setting.blockSizes.front();
        const auto played = passSamples * 3;
        host.play (0, played);

        for (const auto& event : host.events)
        {
            const auto step = event.key - 40;

            if (! event.on && step + 1 == setting.totalSteps)
                continue;

            const auto pass = (event.elapsed + 1) / passSamples; // one sample early may be the next pass
            const auto due = pass * passSamples + (event.on ? step : step + 1) * samplesPerStep;
            const auto early = due - event.elapsed;

            const auto onBlockBoundary = due % blockSize == 0 || due == played;

            EXPECT_TRUE (early == 0 || (early == 1 && onBlockBoundary))
                << (event.on ? "note-on " : "note-off ") << event.key << " at " << event.elapsed << ", due at " << due;
        }
    }
}
