/*
 * Renders one note of an oscillator (sine, triangle, square or sawtooth) shaped by a linear
 * attack-decay-sustain-release envelope, and adds each sample to every channel of the output
 * buffer. startNote sets the pitch from the MIDI note plus the stored shift and starts the attack.
 * renderNextBlock advances the envelope one sample before computing each sample, and stopNote
 * either starts the release or ends the note at once. A stage whose time rounds to no samples
 * jumps straight to its end level, and the end of the release clears the note so the voice is free
 * again.
 */
#include "SineWaveVoice.h"

#include <cfloat>
#include <cmath>

bool SineWaveVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<SineWaveSound*> (sound) != nullptr;
}

int SineWaveVoice::sampleCountOf (float seconds) const
{
    const auto samples = static_cast<double> (seconds) * getSampleRate();

    // Negative, NaN and absurdly long times must not overflow the int.
    if (! (samples > 0.0))
        return 0;

    // Truncates toward zero, so 0.01 s at 44100 Hz gives 441 samples, while 0.00001 s (0.441
    // samples) gives 0, which callers treat as an instant stage.
    return static_cast<int> (juce::jmin (samples, static_cast<double> (std::numeric_limits<int>::max())));
}

void SineWaveVoice::startNote (int midiNoteNumber, float, juce::SynthesiserSound*, int)
{
    currentAngle = 0.0;
    level = volumeLevel;

    // Summed in 64 bits: a stored shift near the int limits must not wrap round.
    const auto shifted = static_cast<juce::int64> (midiNoteNumber) + pitchShiftSemitones;
    // The sounding note is clamped to 0..127: note 60 shifted by 24 gives 84, or about 1318.5 Hz,
    // and note 120 shifted by 24 sounds as 127.
    const auto sounding = static_cast<int> (juce::jlimit<juce::int64> (0, 127, shifted));
    const auto frequency = 440.0 * std::pow (2.0, (sounding - 69) / 12.0);
    angleDelta = frequency / getSampleRate() * juce::MathConstants<double>::twoPi;

    envelopeStage = attack;
    envelopeLevel = 0.0;
    envelopeSamplesLeft = sampleCountOf (attackTime);

    if (envelopeSamplesLeft >= 1)
    {
        // The level climbs from 0 to 1 over the attack; 441 samples gives about 0.00227 per
        // sample.
        envelopeIncrement = 1.0 / envelopeSamplesLeft;
    }
    else
    {
        envelopeLevel = 1.0;
        beginDecay();
    }
}

void SineWaveVoice::beginDecay()
{
    envelopeStage = decay;
    envelopeSamplesLeft = sampleCountOf (decayTime);

    if (envelopeSamplesLeft >= 1)
    {
        // The increment is negative, falling from 1 to the sustain level; 0.7 over 4410 samples
        // gives -0.3/4410 per sample.
        envelopeIncrement = (sustainLevel - 1.0) / envelopeSamplesLeft;
    }
    else
    {
        envelopeLevel = sustainLevel;
        envelopeStage = sustain;
    }
}

void SineWaveVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        // A second tail-off request neither restarts the release nor revives an ended note.
        if (envelopeStage == idle || envelopeStage == release)
            return;

        envelopeStage = release;
        envelopeSamplesLeft = sampleCountOf (releaseTime);

        if (envelopeSamplesLeft >= 1)
        {
            // The ramp starts from the current level, so a note released mid-attack fades from its
            // partial level.
            envelopeIncrement = -envelopeLevel / envelopeSamplesLeft;
            return;
        }
    }

    // Reached when tail-off is not allowed or when the release time rounds to zero samples.
    endNote();
}

void SineWaveVoice::endNote()
{
    clearCurrentNote();
    angleDelta = 0.0;
    envelopeStage = idle;
    envelopeLevel = 0.0;
}

// Moves the envelope on by one sample; false once the note has ended.
bool SineWaveVoice::advanceEnvelope()
{
    switch (envelopeStage)
    {
        case attack:
            envelopeLevel += envelopeIncrement;

            // The level test ends the attack even if rounding reaches 1 before the counter runs
            // out.
            if (envelopeLevel >= 1.0 || --envelopeSamplesLeft <= 0)
            {
                envelopeLevel = 1.0;
                beginDecay();
            }
            return true;

        case decay:
            envelopeLevel += envelopeIncrement;

            if (--envelopeSamplesLeft <= 0 || envelopeLevel <= sustainLevel)
            {
                envelopeLevel = sustainLevel;
                envelopeStage = sustain;
            }
            return true;

        case release:
            envelopeLevel += envelopeIncrement;

            if (--envelopeSamplesLeft <= 0 || envelopeLevel <= 0.0)
            {
                // Returning false stops the block before this sample is written, so nothing
                // follows the cleared note.
                endNote();
                return false;
            }
            return true;

        default:
            return true;
    }
}

// Only triangle and sawtooth need the phase fraction; its fmod is the
// dearest call in the render loop, so sine and square never pay for it.
double SineWaveVoice::waveValue() const
{
    switch (waveformType)
    {
        case 1:
        {
            const auto phase = phaseFraction();
            // Triangle: phase 0 gives -1, 0.5 gives 1, and it falls back toward -1 as the phase
            // nears 1.
            return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
        }
        case 2:  return std::sin (currentAngle) > 0.0 ? 1.0 : -1.0;
        case 3:  return 2.0 * phaseFraction() - 1.0;
        default: return std::sin (currentAngle);
    }
}

double SineWaveVoice::phaseFraction() const
{
    const auto twoPi = juce::MathConstants<double>::twoPi;
    return std::fmod (currentAngle, twoPi) / twoPi;
}

void SineWaveVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    // A voice with no pitch set or an idle envelope writes nothing.
    if (std::abs (angleDelta) <= DBL_MIN || numSamples <= 0 || envelopeStage == idle)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        if (! advanceEnvelope())
            return;

        const auto wave = static_cast<double> (static_cast<float> (waveValue()));
        const auto sample = static_cast<float> (wave * level * envelopeLevel);

        // addSample mixes into what other voices already wrote rather than replacing it.
        for (int channel = 0; channel < outputBuffer.getNumChannels(); ++channel)
            outputBuffer.addSample (channel, startSample + i, sample);

        currentAngle += angleDelta;
    }
}
