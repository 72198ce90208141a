#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>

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
