#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace sorvelune
{
// The transport the test host shows the plug-in: tempo, position in quarter
// notes and in samples, loop points and whether it is playing. Playing blocks
// move it on; anything else changes only when a test says so.
class TestTransport : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;

    void setSampleRate (double newSampleRate);
    void setTempo (double newBpm);
    void setPlaying (bool shouldPlay) { playing = shouldPlay; }
    void setPosition (double quarterNotes);
    void setLoopPoints (double startQuarterNotes, double endQuarterNotes);
    void clearLoopPoints() { loopPoints = {}; }

    // Moves the position on by one block, when playing.
    void advance (int numSamples);

    bool isPlaying() const noexcept { return playing; }
    double getBpm() const noexcept { return bpm; }
    double getQuarterNotes() const noexcept { return quarterNotes; }
    juce::int64 getTimeInSamples() const noexcept { return timeInSamples; }
    double getSamplesPerQuarterNote() const noexcept { return 60.0 / bpm * sampleRate; }

private:
    double sampleRate = 48000.0;
    double bpm = 120.0;
    bool playing = false;
    double quarterNotes = 0.0;
    juce::int64 timeInSamples = 0;
    juce::Optional<LoopPoints> loopPoints;
};

// One MIDI event that came out of the plug-in, placed on the host's timeline.
struct HostMidiEvent
{
    juce::int64 sample = 0;      // the block's time in samples plus the event's offset
    double quarterNotes = 0.0;   // the transport position of that sample
    int offsetInBlock = 0;
    juce::MidiMessage message;
};

// What some blocks of processing gave back: every MIDI event and a summary of the audio.
struct Performance
{
    std::vector<HostMidiEvent> events;
    double sumOfSquares = 0.0;
    juce::int64 numAudioValues = 0;
    juce::int64 numNonFiniteValues = 0;
    juce::int64 numDenormalValues = 0;

    void addAudio (const juce::AudioBuffer<float>& audio);
    double getRms() const;
    std::vector<HostMidiEvent> noteEvents() const;
};

// Loads the built plug-in through JUCE's VST3 hosting, as a VST3 host would,
// and drives it block by block.
class TestHost
{
public:
    // The bundle is the .vst3 folder. Returns nullptr and fills error if it cannot be loaded.
    static std::unique_ptr<TestHost> load (const juce::File& bundle, double sampleRate, int maximumBlockSize, juce::String& error);

    ~TestHost();

    juce::AudioPluginInstance& getPlugin() noexcept { return *plugin; }
    TestTransport& getTransport() noexcept { return transport; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Deactivates and activates the plug-in again at another rate or block size.
    void prepare (double newSampleRate, int maximumBlockSize);

    // One block at the transport's position, with the host's MIDI for it;
    // what comes back is appended to performance.
    void processBlock (int numSamples, Performance& performance, const juce::MidiBuffer& input = {});

    // Blocks of blockSize (the last one shorter) until numSamples have passed.
    Performance play (juce::int64 numSamples, int blockSize);

    // Stops the transport and processes one block, which carries the stop's note-offs.
    Performance stop (int blockSize);

    const juce::AudioBuffer<float>& getLastAudio() const noexcept { return audio; }

    // The host switches the plug-in's bypass parameter; the next block carries the change.
    void setBypassed (bool shouldBeBypassed);
    bool isBypassed() const;

    // The plug-in's own state block, as its VST3 component stores it, and back.
    juce::MemoryBlock getPluginState();
    bool setPluginState (const juce::MemoryBlock& state);

private:
    TestHost (std::unique_ptr<juce::AudioPluginInstance>, double sampleRate, int maximumBlockSize);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    TestTransport transport;
    double sampleRate;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestHost)
};

juce::String describeMidiEvent (const HostMidiEvent& event);
} // namespace sorvelune
