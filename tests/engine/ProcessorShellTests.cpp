/*
 * Checks how the processor is built and how it presents itself to a host. It covers the random
 * starting pattern and that two new processors usually differ, every default setting and empty
 * preset slot, the name and MIDI capabilities, and the single fixed program. It also covers the
 * default buses, which bus layouts are accepted, and that a second prepare keeps the pattern,
 * sounding notes and undo history while moving the synth to the new sample rate. Each test builds
 * its own processor, so the tests share no state.
 */
#include "engine/PluginProcessor.h"
#include "tests/PreparedAsAHostDoes.h"

#include <gtest/gtest.h>

namespace
{
using BusesLayout = juce::AudioProcessor::BusesLayout;

// Builds a BusesLayout from explicit input and output channel-set lists, so each row of the layout
// table fits on one line; an empty input list means no input bus at all.
BusesLayout layoutOf (juce::Array<juce::AudioChannelSet> inputs, juce::Array<juce::AudioChannelSet> outputs)
{
    BusesLayout layout;
    layout.inputBuses = inputs;
    layout.outputBuses = outputs;
    return layout;
}
} // namespace

TEST (ProcessorShell, NewProcessorHoldsFiveRandomNotesWithinTheirRanges)
{
    SorveluneAudioProcessor processor;

    ASSERT_EQ (processor.notes.size(), 5u);

    for (const auto& note : processor.notes)
    {
        EXPECT_GE (note.midiNote, 36);
        EXPECT_LE (note.midiNote, 107);
        EXPECT_GE (note.startStep, 0);
        EXPECT_LE (note.startStep, 30);
        EXPECT_GE (note.durationSteps, 1);
        EXPECT_LE (note.durationSteps, 3);
        EXPECT_EQ (note.velocity, 100.0f);
    }

    // Filling the starting pattern at construction records no undo level, so both histories start
    // empty.
    EXPECT_TRUE (processor.undoStack.empty());
    EXPECT_TRUE (processor.redoStack.empty());
}

TEST (ProcessorShell, NewProcessorsDrawDifferentPatterns)
{
    // Flattens each note's pitch, start and length into one vector, so two patterns compare with a
    // single inequality; velocity is left out because the first test shows it fixed at 100.
    const auto pitchesOf = [] (const SorveluneAudioProcessor& p)
    {
        std::vector<int> values;
        for (const auto& note : p.notes)
            values.insert (values.end(), { note.midiNote, note.startStep, note.durationSteps });
        return values;
    };

    int differing = 0;

    // Needing at least four of five pairs to differ lets one pair match by chance, while a
    // generator that drew the same pattern every time fails.
    for (int i = 0; i < 5; ++i)
    {
        SorveluneAudioProcessor a, b;
        differing += pitchesOf (a) != pitchesOf (b) ? 1 : 0;
    }

    EXPECT_GE (differing, 4);
}

TEST (ProcessorShell, SettingsStartAtTheirDefaults)
{
    SorveluneAudioProcessor processor;

    EXPECT_EQ (processor.totalSteps, 32);
    EXPECT_EQ (processor.currentScale, 1);
    EXPECT_EQ (processor.rootNote, 60);
    EXPECT_EQ (processor.minMidiNote, 36);
    EXPECT_EQ (processor.maxMidiNote, 54);
    EXPECT_EQ (processor.waveformType, 0);
    EXPECT_FLOAT_EQ (processor.attackTime, 0.01f);
    EXPECT_FLOAT_EQ (processor.decayTime, 0.1f);
    EXPECT_FLOAT_EQ (processor.sustainLevel, 0.7f);
    EXPECT_FLOAT_EQ (processor.releaseTime, 0.2f);
    EXPECT_EQ (processor.pitchShiftSemitones, 24);
    EXPECT_FLOAT_EQ (processor.volumeLevel, 0.4f);
    EXPECT_FALSE (processor.isMuted);
    EXPECT_EQ (processor.currentPlayStep.load(), 0.0);
    EXPECT_EQ (processor.lastPpqPosition, -1.0);
    EXPECT_FALSE (processor.wasPlaying);
    EXPECT_TRUE (processor.soundingNotes.empty());

    // Every preset slot starts empty but already carries the default loop length, lowest pitch and
    // pitch shift.
    for (const auto& slot : processor.presets)
    {
        EXPECT_FALSE (slot.hasData);
        EXPECT_TRUE (slot.notes.empty());
        EXPECT_EQ (slot.totalSteps, 32);
        EXPECT_EQ (slot.minMidiNote, 36);
        EXPECT_EQ (slot.pitchShiftSemitones, 24);
    }
}

TEST (ProcessorShell, IdentityAndCapabilities)
{
    SorveluneAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Sorvelune");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    // No host-automatable parameters are registered.
    EXPECT_TRUE (processor.getParameters().isEmpty());
}

TEST (ProcessorShell, OneNamedProgramThatCannotBeChanged)
{
    SorveluneAudioProcessor processor;

    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Program 3 is out of range and is ignored, and renaming does nothing: the one program keeps
    // index 0 and its own non-empty name.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isNotEmpty());
    processor.changeProgramName (0, "Other");
    EXPECT_NE (processor.getProgramName (0), "Other");
}

TEST (ProcessorShell, BusesAreAMonoInputOffByDefaultAndAStereoOutput)
{
    SorveluneAudioProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    // The input bus exists but stays disabled until a host enables it.
    EXPECT_FALSE (processor.getBus (true, 0)->isEnabled());
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (ProcessorShell, AcceptedBusLayouts)
{
    SorveluneAudioProcessor processor;
    const auto disabled = juce::AudioChannelSet::disabled();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    struct Case { BusesLayout layout; bool accepted; };
    // Accepted: an input that is disabled, mono or absent, feeding a mono or stereo output.
    // Refused: a stereo input, any output wider than stereo, and a disabled output.
    const Case cases[] {
        { layoutOf ({ disabled }, { stereo }), true },
        { layoutOf ({ mono }, { mono }), true },
        { layoutOf ({ mono }, { stereo }), true },
        { layoutOf ({}, { stereo }), true },
        { layoutOf ({ stereo }, { stereo }), false },
        { layoutOf ({ disabled }, { juce::AudioChannelSet::createLCR() }), false },
        { layoutOf ({ disabled }, { juce::AudioChannelSet::quadraphonic() }), false },
        { layoutOf ({ disabled }, { disabled }), false },
    };

    // The streamed input and output descriptions name the failing row in the test output.
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted)
            << c.layout.getMainInputChannelSet().getDescription() << " -> "
            << c.layout.getMainOutputChannelSet().getDescription();
}

TEST (ProcessorShell, PrepareToPlayKeepsPatternSoundingNotesAndHistories)
{
    SorveluneAudioProcessor processor;
    prepareAsAHostDoes (processor, 44100.0, 512);
    // toggleNote records one undo level and soundingNotes gets an entry set by hand, so the second
    // prepare can show that it keeps both.
    processor.toggleNote (60, 4);
    processor.soundingNotes[60] = 2.0;
    const auto notesBefore = processor.notes.size();

    // The second prepare, at a new rate and block size, must keep the pattern, the sounding notes
    // and the history, and only retune the synth.
    prepareAsAHostDoes (processor, 96000.0, 256);

    EXPECT_EQ (processor.notes.size(), notesBefore);
    EXPECT_EQ (processor.soundingNotes.size(), 1u);
    EXPECT_EQ (processor.undoStack.size(), 1u);
    EXPECT_EQ (processor.synth.getSampleRate(), 96000.0);
}
