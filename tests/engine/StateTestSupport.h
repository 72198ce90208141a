/*
 * Helpers shared by the state tests: they save a processor's state into a memory block, take the
 * document text back out of a block, and load a block or bare text into a processor. filledPreset
 * gives each seed its own set of values. richSettings and makeRich build on it so that a processor
 * differs from its defaults in every saved field and in three of its slots. expectSamePreset
 * checks the fields one by one, so a failure names the field that differs.
 */
#pragma once

#include "EngineTestSupport.h"

#include "tests/SavedStateBuilders.h"

using savedstate::blockOfText;

inline juce::MemoryBlock stateOf (SorveluneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The document text inside a state block, without the binary header and the
// terminating zero.
inline juce::String documentTextOf (const juce::MemoryBlock& block)
{
    // This expects a block laid out as getStateInformation writes it: 8 header bytes, then the
    // text, then one zero byte. So a 100-byte block yields the 91 bytes from offset 8.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

inline void loadState (SorveluneAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

inline void loadText (SorveluneAudioProcessor& processor, const juce::String& text)
{
    loadState (processor, blockOfText (text));
}

inline SorveluneAudioProcessor::PresetData filledPreset (int seed)
{
    SorveluneAudioProcessor::PresetData preset;
    // The second note is built field by field, with velocity 64.25 rather than the helper's 100,
    // so the velocity field is covered too.
    preset.notes = { note (40 + seed, seed, 2), { 20 + seed, 3, 5, 64.25f } };
    preset.currentScale = seed % 18;
    preset.rootNote = 60 + seed % 12;
    // For seed 5 this gives scale 5, root 65, 96 steps, waveform 1, shift 7, muted, and notes from
    // 35 to 65.
    preset.totalSteps = 16 * (1 + seed % 8);
    preset.waveformType = seed % 4;
    preset.attackTime = 0.013f * (float) seed;
    preset.decayTime = 0.7f / (float) (seed + 1);
    preset.sustainLevel = 0.33f;
    preset.releaseTime = 1.1f + (float) seed;
    preset.pitchShiftSemitones = 12 - seed;
    preset.volumeLevel = 1.7f;
    preset.isMuted = seed % 2 == 1;
    preset.minMidiNote = 30 + seed;
    preset.maxMidiNote = 70 - seed;
    preset.hasData = true;
    return preset;
}

inline void expectSamePreset (const SorveluneAudioProcessor::PresetData& actual, const SorveluneAudioProcessor::PresetData& expected)
{
    EXPECT_EQ (actual.notes, expected.notes);
    EXPECT_EQ (actual.currentScale, expected.currentScale);
    EXPECT_EQ (actual.rootNote, expected.rootNote);
    EXPECT_EQ (actual.totalSteps, expected.totalSteps);
    EXPECT_EQ (actual.waveformType, expected.waveformType);
    // Floats are compared exactly, because a round trip must give back the same bits.
    EXPECT_EQ (actual.attackTime, expected.attackTime);
    EXPECT_EQ (actual.decayTime, expected.decayTime);
    EXPECT_EQ (actual.sustainLevel, expected.sustainLevel);
    EXPECT_EQ (actual.releaseTime, expected.releaseTime);
    EXPECT_EQ (actual.pitchShiftSemitones, expected.pitchShiftSemitones);
    EXPECT_EQ (actual.volumeLevel, expected.volumeLevel);
    EXPECT_EQ (actual.isMuted, expected.isMuted);
    EXPECT_EQ (actual.minMidiNote, expected.minMidiNote);
    EXPECT_EQ (actual.maxMidiNote, expected.maxMidiNote);
    EXPECT_EQ (actual.hasData, expected.hasData);
}

// The current settings and pattern of a processor whose every saved field
// differs from the defaults.
inline SorveluneAudioProcessor::PresetData richSettings()
{
    auto settings = filledPreset (5);
    // Two notes at step 9 in a set order, and one with start -2 and duration 0, so that order and
    // unchecked values both survive a save.
    settings.notes = { note (72, 9, 3), note (12, 0, 16), { 90, -2, 0, 0.5f }, note (60, 9, 1) };
    settings.attackTime = 0.01f;
    settings.volumeLevel = 3.0f;
    return settings;
}

inline void makeRich (SorveluneAudioProcessor& processor)
{
    const auto settings = richSettings();
    processor.setSettings (settings);
    // The pattern is also assigned directly, so it is exactly this list whatever setSettings does
    // with notes.
    processor.notes = settings.notes;

    // Slots 0, 3 and 7 get seeds 1, 4 and 8 and the other five stay empty, so a save has to tell
    // filled slots from empty ones.
    for (const auto slot : { 0, 3, 7 })
        processor.presets[(size_t) slot] = filledPreset (slot + 1);
}
