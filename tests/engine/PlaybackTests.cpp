#include "tests/engine/EngineTestSupport.h"
#include "tests/PreparedAsAHostDoes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <set>

namespace
{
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
        prepareAsAHostDoes (processor, samples, 4096);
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
        processor.handOverSoundingNotes();
        stopAt (0.0);
        processor.lastPpqPosition = -1.0;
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

// A loop's end is also the next pass's start. One block runs a sample past
// the end of a 16-step loop; the loop is then doubled, and the host reports
// the next block a hair behind, as a host rounding its positions down does,
// so just short of the longer loop's end: the pattern plays on over the seam,
// neither striking step 0 again nor stopping the note started there.
TEST_F (Playback, ALoopLengthChangeOnTheSeamOfTwoPassesPlaysOn)
{
    processor.totalSteps = 16;
    addNote (60, 0, 8);
    EXPECT_EQ (play (7.5, 513), (std::vector<Event> { on (60, 512) }));

    processor.totalSteps = 32;
    EXPECT_TRUE (play (7.9995, 512).empty());
    EXPECT_EQ (processor.soundingNotes.count (60), 1u);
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

        // 16 quarters = two loops on: a forward move past the sounding note's end.
        EXPECT_EQ (play (32.0 + c.landing, 64), std::vector<Event> { off (60, 0) });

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
    play (6.95, 1024);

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

// A host loop of no whole number of pattern loops jumps back by a pattern
// loop and a little, or a pattern loop less a little, less than a block
// either way: the pattern starts afresh at the host's loop start rather
// than playing on as a move by whole loops would. At 44.1 kHz and 200 bpm a
// 4096-sample block spans 0.31 quarter notes, a step 3307.5 samples.
TEST_F (Playback, AHostLoopOfNoWholePatternLoopsRestartsThePatternAtItsLoopStart)
{
    setSamplesPerQuarter (44100.0);
    processor.totalSteps = 16;
    const auto blockSpan = 4096.0 / (44100.0 * 60.0 / 200.0);

    struct Case
    {
        double hostLoopEnd;
        Notes notes;
    };

    const Case cases[] {
        { 4.25, { { 60, 0, 1, 100.0f } } },
        { 3.7, { { 60, 0, 1, 100.0f }, { 62, 15, 1, 100.0f } } }, // the host never reaches the note at 3.75
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostLoopEnd);
        startAfresh();
        processor.notes = c.notes;
        loopPoints = juce::AudioPlayHead::LoopPoints { 0.0, c.hostLoopEnd };

        play (c.hostLoopEnd - blockSpan, 4096, 200.0); // up to the loop end
        EXPECT_EQ (play (0.0, 4096, 200.0), (std::vector<Event> { on (60, 0), off (60, 3307) }));
    }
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

    startAfresh();
    processor.isMuted = true;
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
    startAfresh();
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

// Only a loaded state brings a loop of no length; it plays nothing, and holds
// nothing on either.
TEST_F (Playback, ALoopOfNoLengthReleasesTheSoundingNotes)
{
    addNote (64, 0, 16);
    addNote (60, 0, 16);

    for (int loopLength : { 0, -16 })
    {
        processor.totalSteps = 32;
        startAfresh();
        ASSERT_EQ (play (0.0, 512).size(), 2u);

        processor.totalSteps = loopLength;
        EXPECT_EQ (play (0.5, 512), (std::vector<Event> { off (60, 0), off (64, 0) })) << loopLength;
        EXPECT_TRUE (processor.soundingNotes.empty());
        EXPECT_TRUE (play (1.0, 512).empty());
    }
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

    EXPECT_EQ (play (0.0, 2048), (std::vector<Event> { on (60, 256), off (60, 512), on (60, 1024), off (60, 1280) }));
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

// Hosts compute each block's position from a sample counter, round it to
// their ticks and report each block's starting tempo, so a block rarely starts
// exactly where the previous one ended. One that starts less than a block away
// plays the pattern from where the previous one ended: a note in a small gap
// plays at once, one in a small overlap does not play again.
TEST_F (Playback, ABlockLessThanABlockAwayFromThePreviousEndContinuesIt)
{
    addNote (62, 2, 1); // at 0.5, where the first block ends

    struct Case { double hostStartInSamples; int noteOnSample; };
    const Case cases[] { { 512 - 0.4, 0 }, { 512 + 0.4, 0 }, { 512 + 0.6, 0 },
                         { 512 - 30.0, 30 },  // a host tick behind
                         { 512 + 30.0, 0 },   // the tempo rose during the first block
                         { 512 + 511.0, 0 },
                         { 512 + 513.0, -1 } }; // a jump forward skips the note

    for (const auto& c : cases)
    {
        startAfresh();
        EXPECT_TRUE (play (0.0, 512).empty());
        const auto events = play (c.hostStartInSamples / 1024.0, 512);
        const auto noteOns = std::count_if (events.begin(), events.end(), [] (const Event& e) { return e.on; });
        EXPECT_EQ (noteOns, c.noteOnSample < 0 ? 0 : 1) << c.hostStartInSamples;

        if (c.noteOnSample >= 0)
            EXPECT_NE (std::find (events.begin(), events.end(), on (62, c.noteOnSample)), events.end()) << c.hostStartInSamples;
    }
}

// A note a rounding hair before a block's end is where the next block starts:
// the host plays it there, and never plays it at all when it stops or loops
// back at that block's end.
TEST_F (Playback, ANoteDueAHairBeforeTheBlocksEndIsTheNextBlocks)
{
    addNote (62, 2, 1);

    EXPECT_TRUE (play (1.0e-12, 512).empty());
    EXPECT_EQ (play (0.5, 512), (std::vector<Event> { on (62, 0), off (62, 256) }));

    startAfresh();
    EXPECT_TRUE (play (1.0e-12, 512).empty());
    EXPECT_TRUE (stopAt (0.5).empty());
}

// A host that starts on a bar line starts on the bar's rounded sample, which
// can lie a fraction of a sample past the bar.
TEST_F (Playback, AStartUpToHalfASamplePastANotePlaysItAtOnce)
{
    addNote (62, 16, 1); // at 4.0

    struct Case { double hostStartInSamples; bool sounds; };
    const Case cases[] { { 4096 + 0.4, true }, { 4096 - 0.4, true }, { 4096 + 0.6, false } };

    for (const auto& c : cases)
    {
        startAfresh();
        const auto events = play (c.hostStartInSamples / 1024.0, 256);
        EXPECT_EQ (std::count (events.begin(), events.end(), on (62, 0)), c.sounds ? 1 : 0) << c.hostStartInSamples;
    }
}

// With blocks longer than a step, a note stops at its own end when that comes
// before the next note-on of its key.
TEST_F (Playback, RepeatedNotesOfOneKeyInOneBlockStopAtTheirOwnEnds)
{
    addNote (60, 0, 1);  // 0 .. 0.25
    addNote (60, 2, 1);  // 0.5 .. 0.75
    addNote (61, 0, 8);  // 0 .. 2, cut by the next 61
    addNote (61, 3, 1);  // 0.75 .. 1
    addNote (62, 1, 1);  // 0.25 .. 0.5, touching the next 62
    addNote (62, 2, 1);

    EXPECT_EQ (play (0.0, 1024), (std::vector<Event> { on (60, 0), on (61, 0),
                                                       on (62, 256), off (60, 256),
                                                       on (60, 512), off (62, 512), on (62, 512),
                                                       off (61, 768), on (61, 768), off (60, 768), off (62, 768),
                                                       off (61, 1023) }));
    EXPECT_TRUE (processor.soundingNotes.empty());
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
