#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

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
    int waveformType = 0;
    float attackTime = 0.01f;
    float decayTime = 0.1f;
    float sustainLevel = 0.7f;
    float releaseTime = 0.2f;
    int pitchShiftSemitones = 0;
    float volumeLevel = 0.4f;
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SineWaveVoice)
};
