/*
 * Tests SineWaveVoice on its own and through the processor's synthesiser at 44.1 kHz. The tests
 * cover envelope stage lengths and levels, pitch as note plus shift limited to the MIDI range, the
 * starting phase of each waveform, and which setting changes take effect at once. They also check
 * how the setters and updateVoiceParameters limit what reaches each voice. VoiceFixture drives one
 * voice directly and gives each render a fresh cleared buffer. The PreviewSynthesiser tests use a
 * prepared processor to check voice freeing, velocity and stealing.
 */
#include "engine/PluginProcessor.h"
#include "tests/PreparedAsAHostDoes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double sampleRate = 44100.0;

// A voice on its own, with the settings the processor would copy into it.
struct VoiceFixture : public ::testing::Test
{
    VoiceFixture()
    {
        voice.setCurrentPlaybackSampleRate (sampleRate);
        // 24 is the shift that SoundSetters expects the processor's voices to hold.
        voice.pitchShiftSemitones = 24;
    }

    // Velocity 1 and pitch wheel 8192, the wheel's centre.
    void start (int note = 60) { voice.startNote (note, 1.0f, &sound, 8192); }

    // Renders n samples and returns what the voice added to channel 0.
    std::vector<float> render (int n)
    {
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        voice.renderNextBlock (buffer, 0, n);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + n };
    }

    // angleDelta is radians per sample, so 440 Hz at 44100 Hz is about 0.0627 and converts back
    // here to 440.
    double frequency() const { return voice.angleDelta * sampleRate / juce::MathConstants<double>::twoPi; }

    SineWaveSound sound;
    SineWaveVoice voice;
};
} // namespace

TEST_F (VoiceFixture, DefaultEnvelopeStagesLastTheirTruncatedSampleCounts)
{
    // Stage lengths truncate time times rate: 0.01f × 44100 is just under 441, so attack lasts 440
    // samples; decay lasts 4410 and release 8820.
    start();
    render (439);
    EXPECT_EQ (voice.envelopeStage, SineWaveVoice::attack);
    render (1);
    EXPECT_EQ (voice.envelopeStage, SineWaveVoice::decay);
    EXPECT_EQ (voice.envelopeLevel, 1.0);

    render (4409);
    EXPECT_EQ (voice.envelopeStage, SineWaveVoice::decay);
    render (1);
    EXPECT_EQ (voice.envelopeStage, SineWaveVoice::sustain);
    EXPECT_FLOAT_EQ (static_cast<float> (voice.envelopeLevel), 0.7f);

    voice.stopNote (0.0f, true);
    EXPECT_EQ (voice.envelopeSamplesLeft, 8820);
    // The release falls from sustain 0.7 to 0 over 8820 samples.
    EXPECT_NEAR (voice.envelopeIncrement, -0.7 / 8820, 1e-9);
    render (8819);
    EXPECT_EQ (voice.envelopeStage, SineWaveVoice::release);
    render (1);
    EXPECT_EQ (voice.envelopeStage, SineWaveVoice::idle);
    EXPECT_EQ (voice.angleDelta, 0.0);
}

TEST_F (VoiceFixture, PitchIsTheShiftedNoteLimitedToTheMidiRange)
{
    struct Case { int note; int shift; double hertz; };
    // Hz = 440 × 2^((n−69)/12), with n the note plus shift limited to 0..127. 60+24 = 84 gives
    // 1046.50, 120+24 is limited to 127 giving 12543.85, 10−24 is limited to 0 giving 8.18, and
    // the int extremes land on those limits.
    const Case cases[] { { 60, 24, 1046.50 }, { 120, 24, 12543.85 }, { 10, -24, 8.18 }, { 69, 0, 440.0 },
                         { 60, std::numeric_limits<int>::max(), 12543.85 }, { 60, std::numeric_limits<int>::min(), 8.18 } };

    for (const auto& c : cases)
    {
        voice.pitchShiftSemitones = c.shift;
        start (c.note);
        EXPECT_NEAR (frequency(), c.hertz, 0.01) << c.note << " + " << c.shift;
    }
}

TEST_F (VoiceFixture, ZeroTimesSkipStagesFromTheFirstSample)
{
    voice.attackTime = 0.0f;
    start();
    // With zero attack, startNote goes straight to decay at full level.
    EXPECT_EQ (voice.envelopeStage, SineWaveVoice::decay);
    EXPECT_EQ (voice.envelopeLevel, 1.0);
    render (1);
    EXPECT_LT (voice.envelopeLevel, 1.0);

    voice.decayTime = 0.0f;
    start();
    EXPECT_EQ (voice.envelopeStage, SineWaveVoice::sustain);
    EXPECT_FLOAT_EQ (static_cast<float> (voice.envelopeLevel), 0.7f);

    voice.attackTime = 0.01f;
    voice.decayTime = 0.1f;
    // With sustain 1 the decay has nothing to fall through, and the voice is in sustain one sample
    // after the 440-sample attack.
    voice.sustainLevel = 1.0f;
    start();
    render (441);
    EXPECT_EQ (voice.envelopeStage, SineWaveVoice::sustain);
    EXPECT_EQ (voice.envelopeLevel, 1.0);
}

TEST_F (VoiceFixture, ReleaseStartsFromTheLevelReachedAndIgnoresASecondNoteOff)
{
    start();
    render (220);
    const auto reached = voice.envelopeLevel;
    // 220 of the 440 attack samples reach half level.
    EXPECT_NEAR (reached, 0.5, 1e-9);

    voice.stopNote (0.0f, true);
    EXPECT_EQ (voice.envelopeStage, SineWaveVoice::release);
    // The release slope starts from the level reached: 0.5 over 8820 samples.
    EXPECT_NEAR (voice.envelopeIncrement, -reached / 8820, 1e-12);

    render (100);
    const auto samplesLeft = voice.envelopeSamplesLeft;
    const auto increment = voice.envelopeIncrement;
    voice.stopNote (0.0f, true);
    EXPECT_EQ (voice.envelopeSamplesLeft, samplesLeft);
    EXPECT_EQ (voice.envelopeIncrement, increment);
}

TEST_F (VoiceFixture, FirstSampleHasPhaseZeroForEveryWave)
{
    struct Case { int waveform; double wave; };
    // The first sample is the wave at phase 0 × level 0.4 × the envelope after one attack step,
    // 1/440. Sine and out-of-range waveforms give 0, and waveforms 1 to 3 start at -1.
    const Case cases[] { { 0, 0.0 }, { 1, -1.0 }, { 2, -1.0 }, { 3, -1.0 }, { 4, 0.0 }, { -1, 0.0 } };

    for (const auto& c : cases)
    {
        voice.waveformType = c.waveform;
        start();
        const auto firstEnvelope = 1.0 / 440;
        EXPECT_NEAR (render (1)[0], c.wave * 0.4 * firstEnvelope, 1e-7) << "waveform " << c.waveform;
    }
}

TEST_F (VoiceFixture, OutOfRangeWaveformsPlaySine)
{
    const auto renderWith = [this] (int waveform)
    {
        voice.waveformType = waveform;
        start();
        return render (300);
    };

    const auto sine = renderWith (0);
    EXPECT_EQ (renderWith (4), sine);
    EXPECT_EQ (renderWith (-1), sine);
    // Waveform 3 differs from sine, which shows the comparison can tell waveforms apart.
    EXPECT_NE (renderWith (3), sine);
}

TEST_F (VoiceFixture, WaveformChangesAtOnceWhileVolumeWaitsForTheNextNote)
{
    start();
    render (1000);
    voice.volumeLevel = 2.0f;
    // Volume set mid-note leaves level at 0.4 until the next note starts.
    EXPECT_FLOAT_EQ (static_cast<float> (voice.level), 0.4f);

    voice.waveformType = 2;
    const auto square = render (200);

    // The waveform change applies in the very next block: every sample's size is the level times
    // the envelope, within 0.01.
    for (auto sample : square)
        EXPECT_NEAR (std::abs (sample), 0.4 * voice.envelopeLevel, 0.01);
}

TEST (PreviewSynthesiser, ReleaseZeroFreesTheVoiceAtOnce)
{
    SorveluneAudioProcessor processor;
    prepareAsAHostDoes (processor, sampleRate, 512);
    // Release time 0 frees the voice inside noteOff itself.
    processor.setReleaseTime (0.0f);

    processor.synth.noteOn (1, 60, 1.0f);
    auto* voice = dynamic_cast<SineWaveVoice*> (processor.synth.getVoice (0));
    ASSERT_NE (voice, nullptr);
    EXPECT_TRUE (voice->isVoiceActive());

    processor.synth.noteOff (1, 60, 0.0f, true);
    EXPECT_FALSE (voice->isVoiceActive());
    EXPECT_EQ (voice->envelopeStage, SineWaveVoice::idle);
}

TEST (PreviewSynthesiser, VelocityPlaysNoPart)
{
    const auto renderAt = [] (float velocity)
    {
        SorveluneAudioProcessor processor;
        prepareAsAHostDoes (processor, sampleRate, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, velocity), 0);
        processor.synth.renderNextBlock (buffer, midi, 0, 512);
        return std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    };

    // Velocity 1/127 and velocity 1 give identical samples, so voices ignore note-on velocity.
    EXPECT_EQ (renderAt (1.0f / 127.0f), renderAt (1.0f));
}

TEST (SoundSetters, LimitTheirArgumentsAndReachEveryVoice)
{
    SorveluneAudioProcessor processor;

    // The setters limit sustain to 0..1, volume to at least 0, release to at most 5 and attack to
    // at least 0.
    processor.setSustainLevel (1.5f);
    processor.setVolumeLevel (-1.0f);
    processor.setReleaseTime (9.0f);
    processor.setAttackTime (-2.0f);
    processor.setDecayTime (0.25f);

    EXPECT_EQ (processor.sustainLevel, 1.0f);
    EXPECT_EQ (processor.volumeLevel, 0.0f);
    EXPECT_EQ (processor.releaseTime, 5.0f);
    EXPECT_EQ (processor.attackTime, 0.0f);
    EXPECT_EQ (processor.decayTime, 0.25f);

    for (int i = 0; i < processor.synth.getNumVoices(); ++i)
    {
        auto* voice = dynamic_cast<SineWaveVoice*> (processor.synth.getVoice (i));
        ASSERT_NE (voice, nullptr);
        EXPECT_EQ (voice->sustainLevel, 1.0f);
        EXPECT_EQ (voice->releaseTime, 5.0f);
        EXPECT_EQ (voice->decayTime, 0.25f);
        EXPECT_EQ (voice->pitchShiftSemitones, 24);
    }
}

TEST (SoundSetters, LoadedOutOfRangeValuesReachTheVoicesLimited)
{
    SorveluneAudioProcessor processor;
    // Set directly, as a load does: the processor keeps these values, while the voices get volume
    // 2 and sustain 0 and attack reaches them unlimited.
    processor.volumeLevel = 3.0f;
    processor.sustainLevel = -0.5f;
    processor.attackTime = -1.0f;
    processor.updateVoiceParameters();

    EXPECT_EQ (processor.volumeLevel, 3.0f);

    for (int i = 0; i < processor.synth.getNumVoices(); ++i)
    {
        auto* voice = dynamic_cast<SineWaveVoice*> (processor.synth.getVoice (i));
        EXPECT_EQ (voice->volumeLevel, 2.0f);
        EXPECT_EQ (voice->sustainLevel, 0.0f);
        EXPECT_EQ (voice->attackTime, -1.0f);
    }
}

// A NaN fails every comparison, so a plain range limit would let it through
// and turn every sample of the preview into NaN.
TEST (SoundSetters, ALoadedNaNSustainOrVolumeReachesTheVoicesAsZero)
{
    SorveluneAudioProcessor processor;
    processor.sustainLevel = std::numeric_limits<float>::quiet_NaN();
    processor.volumeLevel = std::numeric_limits<float>::quiet_NaN();
    processor.updateVoiceParameters();

    for (int i = 0; i < processor.synth.getNumVoices(); ++i)
    {
        auto* voice = dynamic_cast<SineWaveVoice*> (processor.synth.getVoice (i));
        EXPECT_EQ (voice->sustainLevel, 0.0f);
        EXPECT_EQ (voice->volumeLevel, 0.0f);
    }

    // With volume restored, the render must stay finite and must sound within the first 440
    // samples, the attack.
    processor.volumeLevel = 1.0f;
    processor.updateVoiceParameters();
    prepareAsAHostDoes (processor, sampleRate, 8192);

    juce::AudioBuffer<float> buffer (2, 8192);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    processor.synth.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());

    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, buffer.getNumSamples())));
    EXPECT_GT (buffer.getMagnitude (0, 0, 440), 0.0f);

    // The setter turns NaN into 0 for the stored value as well.
    processor.setSustainLevel (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (processor.sustainLevel, 0.0f);
}

TEST (PreviewSynthesiser, StealsTheOldestVoiceButTheLowestAndHighestHeldNotes)
{
    SorveluneAudioProcessor processor;
    prepareAsAHostDoes (processor, sampleRate, 512);
    auto& synth = processor.synth;

    const auto playingNotes = [&synth]
    {
        std::vector<int> playing;
        for (int i = 0; i < synth.getNumVoices(); ++i)
            playing.push_back (synth.getVoice (i)->getCurrentlyPlayingNote());
        std::sort (playing.begin(), playing.end());
        return playing;
    };

    // The sorted list has one entry per voice, and four notes fill them all.
    for (int note : { 60, 62, 64, 66 })
        synth.noteOn (1, note, 1.0f);

    // The fifth note takes 62's voice: the oldest note that is neither the lowest (60) nor the
    // highest (66).
    synth.noteOn (1, 68, 1.0f);
    EXPECT_EQ (playingNotes(), (std::vector<int> { 60, 64, 66, 68 }));

    synth.noteOff (1, 64, 0.0f, true);
    // 64 is released, so its voice is taken before any held note's.
    synth.noteOn (1, 70, 1.0f);
    EXPECT_EQ (playingNotes(), (std::vector<int> { 60, 66, 68, 70 })) << "a released voice goes first";

    // Pressing 66 again reuses its own voice, leaving the set as it was.
    synth.noteOn (1, 66, 1.0f);
    EXPECT_EQ (playingNotes(), (std::vector<int> { 60, 66, 68, 70 })) << "the same pitch takes its own voice";
}
