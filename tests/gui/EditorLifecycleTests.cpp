#include "EditorFixture.h"
#include "tests/PreparedAsAHostDoes.h"
#include "tests/RunningTransport.h"
#include "tests/SavedStateBuilders.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
juce::MemoryBlock stateBlob (int totalSteps, int numNotes, int firstPitch)
{
    juce::XmlElement root ("SineSynthState");
    root.setAttribute ("totalSteps", totalSteps);
    root.setAttribute ("currentScale", numNotes % 18);
    root.setAttribute ("rootNote", 60 + numNotes % 12);
    root.setAttribute ("volumeLevel", 0.1);

    std::vector<SequencerNote> notes;

    for (int i = 0; i < numNotes; ++i)
        notes.push_back ({ firstPitch + i % 60, (i * 3) % juce::jmax (1, totalSteps + 8), 1 + i % 5, 100.0f });

    savedstate::addNotes (root, notes);

    auto* presets = root.createNewChildElement ("Presets");
    auto* preset = presets->createNewChildElement ("Preset");
    preset->setAttribute ("index", numNotes % 8);
    preset->createNewChildElement ("Notes");

    return savedstate::blockOf (root);
}

// Waits until another thread has counted its first pass.
void waitUntilUnderWay (const std::atomic<int>& passes)
{
    while (passes == 0)
        std::this_thread::yield();
}
} // namespace

using EditorLifecycle = EditorFixture;

// What a validating host does: the window comes and goes while the audio
// thread plays and another thread loads and saves states. The first state has
// a note on the first step, where the transport starts; its first block plays
// with the first window open and before the loads begin, so notes go out
// whatever the loads leave in the pattern afterwards.
TEST_F (EditorLifecycle, OpeningAndClosingFiftyTimesWhilePlayingAndLoadingStates)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 256;

    RunningTransport transport;
    processor.setPlayHead (&transport);
    prepareAsAHostDoes (processor, sampleRate, blockSize);

    const std::vector<juce::MemoryBlock> states { stateBlob (32, 5, 36), stateBlob (200, 40, 10),
                                                  stateBlob (16, 0, 60), stateBlob (0, 12, 100),
                                                  stateBlob (128, 300, 20) };

    const auto load = [this] (const juce::MemoryBlock& state)
    {
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    };

    std::atomic<bool> running { true };
    std::atomic<int> blocksPlayed { 0 };
    std::atomic<int> noteOnsSent { 0 };
    std::atomic<int> statesLoaded { 0 };

    load (states.front());
    openEditor();

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (running)
        {
            midi.clear();
            processor.processBlock (buffer, midi);
            transport.moveOn (blockSize / sampleRate * 2.0);

            for (const auto metadata : midi)
                noteOnsSent += metadata.getMessage().isNoteOn() ? 1 : 0;

            ++blocksPlayed;
        }
    });

    waitUntilUnderWay (blocksPlayed);

    std::thread stateThread ([&]
    {
        juce::MemoryBlock saved;

        for (size_t i = 0; running; ++i)
        {
            load (states[i % states.size()]);
            processor.getStateInformation (saved);
            ++statesLoaded;
        }
    });

    // The loads run alongside every window, the first one included.
    waitUntilUnderWay (statesLoaded);

    for (int round = 0; round < 50; ++round)
    {
        auto& e = round == 0 ? *editor : openEditor();

        // Let the timers of the window and the grid run and the grid paint.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        e.createComponentSnapshot (e.getLocalBounds());

        click (e.doubleLoopButton);
        pick (e.scaleComboBox, 1 + round % 18);
        pick (e.rootNoteComboBox, 1 + round % 12);
        dragLabelTo (e.loopLengthLabel, 16 + (round * 7) % 100);
        click (e.rangeUpButton);
        dragLabelTo (e.maxNoteLabel, 40 + round % 40);
        dragLabelTo (e.volumeLabel, round % 100);
        pick (e.waveformComboBox, 1 + round % 4);
        click (e.sizeButton);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        editor.reset();
    }

    running = false;
    audioThread.join();
    stateThread.join();
    processor.setPlayHead (nullptr);

    EXPECT_GT (noteOnsSent.load(), 0);
}
