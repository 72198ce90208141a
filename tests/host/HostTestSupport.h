#pragma once

#include "TestHost.h"

#include "tests/SavedStateBuilders.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace sorvelune::hosttest
{
// The bundle and module that this build produced (paths from CMake).
inline juce::File builtModule()  { return juce::File (SORVELUNE_VST3_MODULE); }
inline juce::File builtBundle()  { return builtModule().getParentDirectory().getParentDirectory().getParentDirectory(); }

// 120 bpm at 48 kHz is 24000 samples per quarter note, and 1125 samples are
// exactly 3/64 of a quarter note: every block boundary and every step is then
// an exact binary fraction, so the plug-in's sample offsets come out exact.
constexpr double exactRate = 48000.0;
constexpr int exactBlock = 1125;
constexpr juce::int64 samplesPerStep = 6000;

struct PatternNote
{
    int midiNote;
    int startStep;
    int durationSteps;
    float velocity = 100.0f;
};

// A saved state as the plug-in writes it, holding only what playback reads.
inline juce::MemoryBlock stateWithPattern (int totalSteps, const std::vector<PatternNote>& notes)
{
    juce::XmlElement document ("SineSynthState");
    document.setAttribute ("totalSteps", totalSteps);
    savedstate::addNotes (document, notes);
    document.createNewChildElement ("Presets");
    return savedstate::blockOf (document);
}

inline std::unique_ptr<TestHost> loadBuiltPlugin (double sampleRate = exactRate, int blockSize = exactBlock)
{
    juce::String error;
    auto host = TestHost::load (builtBundle(), sampleRate, blockSize, error);
    EXPECT_NE (host, nullptr) << error;
    return host;
}

// A host playing a known pattern from position 0 at 120 bpm.
inline std::unique_ptr<TestHost> hostPlaying (int totalSteps, const std::vector<PatternNote>& notes,
                                              double sampleRate = exactRate, int blockSize = exactBlock)
{
    auto host = loadBuiltPlugin (sampleRate, blockSize);

    if (host != nullptr)
    {
        host->setPluginState (stateWithPattern (totalSteps, notes));
        host->getTransport().setTempo (120.0);
        host->getTransport().setPosition (0.0);
        host->getTransport().setPlaying (true);
    }

    return host;
}

// Keys whose note-ons outnumber their note-offs: notes a downstream instrument would hold.
inline std::map<int, int> heldNotes (const std::vector<HostMidiEvent>& events)
{
    std::map<int, int> held;

    for (const auto& event : events)
    {
        if (! event.message.isNoteOnOrOff())
            continue;

        const auto key = event.message.getChannel() * 128 + event.message.getNoteNumber();
        held[key] += event.message.isNoteOn() ? 1 : -1;

        if (held[key] == 0)
            held.erase (key);
    }

    return held;
}

inline std::vector<HostMidiEvent> concatenate (std::vector<HostMidiEvent> first, const std::vector<HostMidiEvent>& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}
} // namespace sorvelune::hosttest
