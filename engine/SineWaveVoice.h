#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The preview's sound settings as a new processor, an empty preset slot and
// a new voice hold them (a voice's pitch shift stays 0 until the processor
// copies its own in).
struct SoundDefaults
{
    static constexpr int waveformType = 0;
    static constexpr float attackTime = 0.01f;
    static constexpr float decayTime = 0.1f;
    static constexpr float sustainLevel = 0.7f;
    static constexpr float releaseTime = 0.2f;
    static constexpr int pitchShiftSemitones = 24;
    static constexpr float volumeLevel = 0.4f;
};

// The preview synthesiser plays every note on every channel.
class SineWaveSound : public juce::SynthesiserSound
{
public:
    ~SineWaveSound() override = default;
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

// One oscillator with a linear attack-decay-sustain-release envelope. The
// sound settings are copies that the processor writes through
// updateVoiceParameters while holding the synthesiser's lock.
class SineWaveVoice : public juce::SynthesiserVoice
{
public:
    enum EnvelopeStage { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

    SineWaveVoice() = default;
    ~SineWaveVoice() override = default;

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    using SynthesiserVoice::renderNextBlock;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;

    double currentAngle = 0.0;
    double angleDelta = 0.0;
    double level = 0.0;
    int waveformType = SoundDefaults::waveformType;
    float attackTime = SoundDefaults::attackTime;
    float decayTime = SoundDefaults::decayTime;
    float sustainLevel = SoundDefaults::sustainLevel;
    float releaseTime = SoundDefaults::releaseTime;
    int pitchShiftSemitones = 0;
    float volumeLevel = SoundDefaults::volumeLevel;
    int envelopeStage = idle;
    double envelopeLevel = 0.0;
    double envelopeIncrement = 0.0;
    int envelopeSamplesLeft = 0;

private:
    int sampleCountOf (float seconds) const;
    void beginDecay();
    void endNote();
    bool advanceEnvelope();
    double waveValue() const;
    double phaseFraction() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SineWaveVoice)
};
