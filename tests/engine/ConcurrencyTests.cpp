/*
 * Runs playback on a second thread while the test thread keeps calling every editing, undo,
 * settings and state operation, so that unordered access shows up under ThreadSanitizer or as a
 * crash. The audio thread processes blocks against a moving play head until an atomic flag tells
 * it to stop. The test thread runs at least 20 rounds and keeps going until 1.5 seconds have
 * passed. The play head is cleared only after the audio thread has joined.
 */
#include "StateTestSupport.h"
#include "tests/PreparedAsAHostDoes.h"
#include "tests/RunningTransport.h"

#include <atomic>
#include <thread>

namespace
{
// A step per block, a jump back now and then and a short stop sometimes, so
// playback switches notes on and off all the time.
void moveOnWithJumpsAndStops (RunningTransport& transport, int block)
{
    // Every 97th block, block 0 included, jumps back to position 0; all other blocks move on 0.25
    // ppq.
    if (block % 97 == 0)
        transport.ppq = 0.0;
    else
        transport.moveOn (0.25);

    // Playback is stopped for the first four blocks of every 211 (remainders 0 to 3) and playing
    // otherwise.
    transport.playing = block % 211 > 3;
}

juce::MemoryBlock richState()
{
    SorveluneAudioProcessor source;

    // Pitch 12 + (i*7)%70 spans 12 to 81, so the saved pattern mixes base-area and melody notes at
    // steps 0 to 31, with lengths 1 to 4.
    for (int i = 0; i < 40; ++i)
        source.notes.push_back (note (12 + (i * 7) % 70, i % 32, 1 + i % 4));

    source.presets[1] = filledPreset (1);
    source.presets[6] = filledPreset (6);
    source.volumeLevel = 0.8f;
    return stateOf (source);
}

// One pass over everything the message thread and the host's state calls can do.
void runEveryOperation (SorveluneAudioProcessor& processor, const juce::MemoryBlock& state, int round)
{
    // a runs 0 to 23 and b runs a to a + 8, at most 31, so the ranged calls get varied spans. Some
    // calls pass them as (b, a) to exercise reversed bounds too.
    const auto a = round % 24;
    const auto b = a + round % 9;

    processor.generateRandomSequence (-1, -1, 6, -1, false);
    processor.generateRandomSequence (a, b, 1, 2, true);
    processor.generateRandomSequenceAdd (-1, -1, 4, 1, false);
    processor.randomizeNotePitchesInScale (a, b);
    processor.randomizeBaseAreaPitchesInScale (-1, -1);
    processor.fillPatternNotes (-1, -1);
    processor.fillPatternNotesVariation1 (a, b);
    processor.fillPatternNotesVariation2 (-1, -1);
    processor.fillPatternNotesVariation3 (b, a);
    processor.fillPatternNotesVariation4 (-1, -1);
    processor.applyTimingGaps (-1, -1);
    processor.applyTimingGapsForBaseArea (a, b);
    // b - a + 1 is the number of steps in the span.
    processor.duplicateNotesInRange (a, b, b - a + 1);
    processor.shiftAllNotes (round % 2 == 0 ? 1 : -1);
    processor.thinDuplicateNotes (-1, -1);
    processor.toggleNote (40 + a, a);
    processor.clearNotesInRange (b, a);
    processor.clearBaseAreaNotes (a, b);
    processor.undo();
    processor.undo();
    processor.redo();
    processor.setVolumeLevel (0.1f * (float) (round % 10));
    processor.setReleaseTime (0.01f * (float) (round % 5));
    processor.handOverSoundingNotes();

    // Every third round, round 0 included, restores the saved state while playback runs.
    if (round % 3 == 0)
        loadState (processor, state);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
}
} // namespace

// Built with -DSORVELUNE_TSAN=ON, ThreadSanitizer reports any access to the
// pattern, the settings or the voices that the locks do not order.
TEST (Concurrency, PlaybackRunsWhileEveryOperationChangesThePattern)
{
    SorveluneAudioProcessor processor;
    RunningTransport transport;
    constexpr int blockSize = 256;

    prepareAsAHostDoes (processor, 44100.0, blockSize);
    processor.setPlayHead (&transport);

    const auto state = richState();
    std::atomic<bool> finished { false };
    std::atomic<int> blocks { 0 };

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        // finished is atomic, so the loop sees the test thread's store. blocks records progress
        // for the final check.
        for (int block = 0; ! finished; ++block)
        {
            midi.clear();
            processor.processBlock (buffer, midi);
            moveOnWithJumpsAndStops (transport, block);
            blocks = block + 1;
        }
    });

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1500.0;
    int rounds = 0;

    // At least 20 rounds run even if the deadline has already passed.
    while (rounds < 20 || juce::Time::getMillisecondCounterHiRes() < deadline)
        runEveryOperation (processor, state, rounds++);

    finished = true;
    audioThread.join();
    // Done after join, when no block can still be reading the local transport.
    processor.setPlayHead (nullptr);

    EXPECT_GT (blocks.load(), 0);
    // However many rounds ran, the undo and redo stacks together must hold at most 20 levels.
    EXPECT_LE (processor.undoStack.size() + processor.redoStack.size(), 20u);
}
