// processBlock runs on the host's audio thread, where a heap allocation can
// block on the allocator's lock. This binary replaces the global allocation
// functions to count every allocation made inside processBlock.

#include "engine/PluginProcessor.h"
#include "tests/PreparedAsAHostDoes.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Only the thread that runs the counted blocks counts.
thread_local bool countingAllocations = false;
std::atomic<long> allocationCount { 0 };

void noteAllocation()
{
    if (countingAllocations)
        ++allocationCount;
}
} // namespace

// JUCE's own containers (MidiBuffer, HeapBlock) allocate with malloc rather
// than new, so on glibc the C allocation functions are counted too.
#if defined (__GLIBC__)
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size)                 { noteAllocation(); return __libc_malloc (size); }
void* calloc (std::size_t count, std::size_t size) { noteAllocation(); return __libc_calloc (count, size); }
void* realloc (void* block, std::size_t size)   { noteAllocation(); return __libc_realloc (block, size); }
}

namespace
{
void* rawAllocate (std::size_t size)                         { return __libc_malloc (size); }
void* rawAllocateAligned (std::size_t size, std::size_t alignment) { return __libc_memalign (alignment, size); }
void rawFree (void* block)                                   { __libc_free (block); }
} // namespace
#else
namespace
{
void* rawAllocate (std::size_t size) { return std::malloc (size); }

void* rawAllocateAligned (std::size_t size, std::size_t alignment)
{
    void* block = nullptr;
    return posix_memalign (&block, alignment, size) == 0 ? block : nullptr;
}

void rawFree (void* block) { std::free (block); }
} // namespace
#endif

namespace
{
void* countedNew (std::size_t size)
{
    noteAllocation();

    if (auto* block = rawAllocate (size > 0 ? size : 1))
        return block;

    throw std::bad_alloc();
}

void* countedAlignedNew (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();

    if (auto* block = rawAllocateAligned (size > 0 ? size : 1, static_cast<std::size_t> (alignment)))
        return block;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)                                      { return countedNew (size); }
void* operator new[] (std::size_t size)                                    { return countedNew (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept      { try { return countedNew (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept    { try { return countedNew (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t alignment)          { return countedAlignedNew (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment)        { return countedAlignedNew (size, alignment); }
void operator delete (void* block) noexcept                                { rawFree (block); }
void operator delete[] (void* block) noexcept                              { rawFree (block); }
void operator delete (void* block, std::size_t) noexcept                   { rawFree (block); }
void operator delete[] (void* block, std::size_t) noexcept                 { rawFree (block); }
void operator delete (void* block, const std::nothrow_t&) noexcept         { rawFree (block); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept       { rawFree (block); }
void operator delete (void* block, std::align_val_t) noexcept              { rawFree (block); }
void operator delete[] (void* block, std::align_val_t) noexcept            { rawFree (block); }
void operator delete (void* block, std::size_t, std::align_val_t) noexcept { rawFree (block); }
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept { rawFree (block); }

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int loopSteps = 32;
constexpr int blocksPerLoop = loopSteps * 6000 / blockSize; // 6000 samples a step at 120 bpm

// Four lanes of two-step notes, one lane starting on every step: four voices
// sound (held or releasing) most of the time, and with the default release
// of 0.2 s (1.6 steps) a voice is always free when the next note starts.
std::vector<SequencerNote> fourVoicePattern()
{
    std::vector<SequencerNote> notes;

    for (int step = 0; step < loopSteps; ++step)
        notes.push_back ({ 48 + (step % 4) * 5 + (step / 4) % 3, step, 2, 100.0f });

    return notes;
}

// Two notes on every step, up to four steps long, some of one pitch
// touching or overlapping, one over the loop end: the synthesiser steals voices.
std::vector<SequencerNote> densePattern()
{
    std::vector<SequencerNote> notes;

    for (int step = 0; step < loopSteps; ++step)
    {
        notes.push_back ({ 36 + (step * 5) % 48, step, 1 + step % 4, 100.0f });
        notes.push_back ({ 84 + step % 3, step, 2, 100.0f });
    }

    notes.push_back ({ 30, loopSteps - 2, 6, 100.0f });
    return notes;
}

class PlaybackAllocations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        transport.setSampleRate (sampleRate);
        transport.setTempo (120.0);
        transport.setPlaying (true);

        processor.setPlayHead (&transport);
        prepareAsAHostDoes (processor, sampleRate, blockSize);

        // What a host does once before processing: room for a block's events.
        midi.ensureSize (2048);
    }

    // A whole loop first, so that every path has run once before counting.
    void startPlaying (std::vector<SequencerNote> pattern)
    {
        {
            const juce::ScopedLock lock (processor.patternLock);
            processor.notes = std::move (pattern);
        }

        playSteps (loopSteps);
        eventsSeen = 0;
    }

    void processOneBlock()
    {
        midi.clear();
        processor.processBlock (buffer, midi);
        eventsSeen += midi.getNumEvents();
        blocksWithFourVoices += activeVoices() == 4 ? 1 : 0;
        transport.advance (blockSize);
    }

    void playSteps (int steps)
    {
        for (int i = 0; i < steps * blocksPerLoop / loopSteps; ++i)
            processOneBlock();
    }

    template <typename Work>
    long allocationsWhile (Work&& work)
    {
        allocationCount = 0;
        countingAllocations = true;
        work();
        countingAllocations = false;
        return allocationCount.load();
    }

    int activeVoices()
    {
        int active = 0;

        for (int i = 0; i < processor.synth.getNumVoices(); ++i)
            active += processor.synth.getVoice (i)->isVoiceActive() ? 1 : 0;

        return active;
    }

    SorveluneAudioProcessor processor;
    sorvelune::TestTransport transport;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    long eventsSeen = 0;
    int blocksWithFourVoices = 0;
};
} // namespace

TEST_F (PlaybackAllocations, SteadyPlaybackOverSeveralLoopsAllocatesNothing)
{
    startPlaying (fourVoicePattern());
    blocksWithFourVoices = 0;

    EXPECT_EQ (allocationsWhile ([&] { playSteps (4 * loopSteps); }), 0);

    EXPECT_GT (eventsSeen, 4 * 2 * (loopSteps - 1)) << "notes start and stop on every pass";
    EXPECT_GT (blocksWithFourVoices, blocksPerLoop);
}

TEST_F (PlaybackAllocations, StopRestartAndJumpBackAllocateNothing)
{
    startPlaying (fourVoicePattern());

    const auto allocations = allocationsWhile ([&]
    {
        transport.setPlaying (false);
        processOneBlock();
        processOneBlock();
        transport.setPlaying (true);
        playSteps (10);
        transport.setPosition (0.5);
        playSteps (12);
    });

    EXPECT_EQ (allocations, 0);
}

TEST_F (PlaybackAllocations, BypassAndHandedOverNotesAllocateNothing)
{
    startPlaying (fourVoicePattern());
    playSteps (1); // the loop end, where a whole loop ends, leaves nothing on
    ASSERT_FALSE (processor.soundingNotes.empty());
    long allocations = 0;

    allocations += allocationsWhile ([&]
    {
        midi.clear();
        processor.processBlockBypassed (buffer, midi);
        EXPECT_GT (midi.getNumEvents(), 0);
        playSteps (8);
    });

    // The table is emptied on another thread; the audio thread sends the note-offs.
    ASSERT_FALSE (processor.soundingNotes.empty());
    processor.handOverSoundingNotes();
    allocations += allocationsWhile ([&] { processOneBlock(); playSteps (8); });

    EXPECT_EQ (allocations, 0);
}

// Events that pass through without taking a voice: controllers, pitch bend,
// pressure and note-offs for keys that are not down.
TEST_F (PlaybackAllocations, HostMidiInTheBlockAllocatesNothing)
{
    startPlaying (fourVoicePattern());

    juce::MidiBuffer incoming;

    for (int i = 0; i < 16; ++i)
    {
        incoming.addEvent (juce::MidiMessage::controllerEvent (1 + i, 7, 100), i * 30);
        incoming.addEvent (juce::MidiMessage::pitchWheel (1 + i, 9000), i * 30 + 1);
        incoming.addEvent (juce::MidiMessage::channelPressureChange (1 + i, 64), i * 30 + 2);
        incoming.addEvent (juce::MidiMessage::noteOff (2, 20 + i), i * 30 + 3);
    }

    const auto allocations = allocationsWhile ([&]
    {
        for (int i = 0; i < blocksPerLoop; ++i)
        {
            midi.clear();
            midi.addEvents (incoming, 0, -1, 0);
            processor.processBlock (buffer, midi);
            transport.advance (blockSize);
        }
    });

    EXPECT_EQ (allocations, 0);
}

// A dense pattern keeps all four voices busy, so most notes steal one.
TEST_F (PlaybackAllocations, VoiceStealingAllocatesNothing)
{
    startPlaying (densePattern());
    EXPECT_EQ (allocationsWhile ([&] { playSteps (4 * loopSteps); }), 0);
}

// Stored pitches outside 0..127 go out masked, so 300 distinct pitches on one
// step sound on at most 128 keys: the sounding-note table never needs more
// entries than its stock holds.
TEST_F (PlaybackAllocations, ThreeHundredDistinctPitchesOnOneStepAllocateNothing)
{
    std::vector<SequencerNote> pitches;

    for (int pitch = 0; pitch < 300; ++pitch)
        pitches.push_back ({ pitch, 0, 2, 100.0f });

    midi.ensureSize (16384); // room for 300 note-ons and their note-offs
    startPlaying (pitches);

    const auto allocations = allocationsWhile ([&]
    {
        playSteps (2 * loopSteps);
        transport.setPlaying (false);
        processOneBlock();
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_GE (eventsSeen, 2 * 300);
    EXPECT_TRUE (processor.soundingNotes.empty());
}
