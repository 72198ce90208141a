#include "EditorFixture.h"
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
} // namespace

using EditorLifecycle = EditorFixture;

// What a validating host does: the window comes and goes while the audio
// thread plays and another thread loads and saves states.
TEST_F (EditorLifecycle, OpeningAndClosingFiftyTimesWhilePlayingAndLoadingStates)
{
    RunningTransport transport;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (44100.0, 256);

    const std::vector<juce::MemoryBlock> states { stateBlob (32, 5, 36), stateBlob (200, 40, 10),
                                                  stateBlob (16, 0, 60), stateBlob (0, 12, 100),
                                                  stateBlob (128, 300, 20) };
    std::atomic<bool> running { true };
    std::atomic<int> blocksPlayed { 0 };
    std::atomic<int> statesLoaded { 0 };

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        while (running)
        {
            midi.clear();
            processor.processBlock (buffer, midi);
            transport.moveOn (256.0 / 44100.0 * 2.0);
            ++blocksPlayed;
        }
    });

    std::thread stateThread ([&]
    {
        juce::MemoryBlock saved;

        for (size_t i = 0; running; ++i)
        {
            processor.setStateInformation (states[i % states.size()].getData(),
                                           static_cast<int> (states[i % states.size()].getSize()));
            processor.getStateInformation (saved);
            ++statesLoaded;
        }
    });

    for (int round = 0; round < 50; ++round)
    {
        auto& e = openEditor();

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

    EXPECT_GT (blocksPlayed.load(), 0);
    EXPECT_GT (statesLoaded.load(), 0);
}
