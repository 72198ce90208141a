/*
 * Sets up the plugin's processor: four sine voices that share one sound, a starting pattern of
 * five random notes, a mono input that may be switched off beside a mono or stereo output, and the
 * copying of settings to and from a PresetData. Each sound setter limits its value and stores it
 * under patternLock. It then calls updateVoiceParameters, which copies every stored sound value
 * into the voices under the synthesiser's voice lock. On this path patternLock is taken before the
 * voice lock.
 */
#include "PluginProcessor.h"

#include "editor/PluginEditor.h"

SorveluneAudioProcessor::SorveluneAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::mono(), false)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    for (int i = 0; i < 4; ++i)
        synth.addVoice (new SineWaveVoice());

    synth.addSound (new SineWaveSound());

    juce::Random random;

    for (int i = 0; i < 5; ++i)
    {
        SequencerNote note;
        // Pitches run from 36 to 107, since nextInt (72) returns 0 to 71.
        note.midiNote = 36 + random.nextInt (72);
        // Start steps run from 0 to totalSteps - 2; with the default 32 steps that is 0 to 30.
        note.startStep = random.nextInt (totalSteps - 1);
        // Lengths run from 1 to 3 steps.
        note.durationSteps = 1 + random.nextInt (3);
        note.velocity = 100.0f;
        notes.push_back (note);
    }

    // Fills the node stock before any block plays, so playback can recycle soundingNotes nodes
    // without allocating.
    reserveSoundingNoteStock();
    // Gives the voices the default sound values before the first block renders.
    updateVoiceParameters();
}

SorveluneAudioProcessor::~SorveluneAudioProcessor() = default;

const juce::String SorveluneAudioProcessor::getName() const { return "Sorvelune"; }

void SorveluneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // Only the sample rate is used; the block size is ignored.
    synth.setCurrentPlaybackSampleRate (sampleRate);
}

void SorveluneAudioProcessor::releaseResources() {}

double SorveluneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool SorveluneAudioProcessor::acceptsMidi() const { return true; }
bool SorveluneAudioProcessor::producesMidi() const { return false; }
bool SorveluneAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* SorveluneAudioProcessor::createEditor()
{
    // The editor holds a reference to this processor, so the processor must outlive it.
    return new SorveluneAudioProcessorEditor (*this);
}

bool SorveluneAudioProcessor::hasEditor() const { return true; }

int SorveluneAudioProcessor::getNumPrograms() { return 1; }
int SorveluneAudioProcessor::getCurrentProgram() { return 0; }
void SorveluneAudioProcessor::setCurrentProgram (int) {}

// Hosts and validators reject a program without a name.
const juce::String SorveluneAudioProcessor::getProgramName (int) { return "Default"; }

void SorveluneAudioProcessor::changeProgramName (int, const juce::String&) {}

bool SorveluneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    // The input bus is declared off by default, so a disabled input is accepted as well as mono.
    const auto inputAccepted = input.isDisabled() || input == juce::AudioChannelSet::mono();
    const auto outputAccepted = output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();

    return inputAccepted && outputAccepted;
}

SorveluneAudioProcessor::PresetData SorveluneAudioProcessor::getSettings() const
{
    // The lock keeps the copied values one consistent set against edits made under patternLock.
    // Notes and hasData keep their defaults, so the result holds no notes.
    const juce::ScopedLock lock (patternLock);

    PresetData settings;
    settings.currentScale = currentScale;
    settings.rootNote = rootNote;
    settings.totalSteps = totalSteps;
    settings.waveformType = waveformType;
    settings.attackTime = attackTime;
    settings.decayTime = decayTime;
    settings.sustainLevel = sustainLevel;
    settings.releaseTime = releaseTime;
    settings.pitchShiftSemitones = pitchShiftSemitones;
    settings.volumeLevel = volumeLevel;
    settings.isMuted = isMuted;
    settings.minMidiNote = minMidiNote;
    settings.maxMidiNote = maxMidiNote;
    return settings;
}

void SorveluneAudioProcessor::setSettings (const PresetData& settings)
{
    // The notes and hasData of the argument are not copied. The voices keep their old values until
    // updateVoiceParameters runs.
    const juce::ScopedLock lock (patternLock);

    currentScale = settings.currentScale;
    rootNote = settings.rootNote;
    totalSteps = settings.totalSteps;
    waveformType = settings.waveformType;
    attackTime = settings.attackTime;
    decayTime = settings.decayTime;
    sustainLevel = settings.sustainLevel;
    releaseTime = settings.releaseTime;
    pitchShiftSemitones = settings.pitchShiftSemitones;
    volumeLevel = settings.volumeLevel;
    isMuted = settings.isMuted;
    minMidiNote = settings.minMidiNote;
    maxMidiNote = settings.maxMidiNote;
}

void SorveluneAudioProcessor::updateVoiceParameters()
{
    const juce::ScopedLock voiceLock (synth.getVoiceLock());

    for (int i = 0; i < synth.getNumVoices(); ++i)
    {
        // Only voices of type SineWaveVoice take the values; the constructor adds four such
        // voices.
        if (auto* voice = dynamic_cast<SineWaveVoice*> (synth.getVoice (i)))
        {
            voice->waveformType = waveformType;
            voice->attackTime = attackTime;
            voice->decayTime = decayTime;
            voice->releaseTime = releaseTime;
            voice->pitchShiftSemitones = pitchShiftSemitones;
            // Sustain and volume are limited again here because setSettings stores them without
            // limits.
            voice->sustainLevel = limitedToRange (0.0f, maxSustainLevel, sustainLevel);
            voice->volumeLevel = limitedToRange (0.0f, maxVolumeLevel, volumeLevel);
        }
    }
}

void SorveluneAudioProcessor::setSoundSetting (float& setting, float value, float maximum)
{
    const juce::ScopedLock lock (patternLock);
    // For example, setVolumeLevel (3.0f) stores 2.0f, and a NaN stores 0.
    setting = limitedToRange (0.0f, maximum, value);
    updateVoiceParameters();
}

void SorveluneAudioProcessor::setAttackTime (float seconds)  { setSoundSetting (attackTime, seconds, maxEnvelopeTime); }
void SorveluneAudioProcessor::setDecayTime (float seconds)   { setSoundSetting (decayTime, seconds, maxEnvelopeTime); }
void SorveluneAudioProcessor::setSustainLevel (float level)  { setSoundSetting (sustainLevel, level, maxSustainLevel); }
void SorveluneAudioProcessor::setReleaseTime (float seconds) { setSoundSetting (releaseTime, seconds, maxEnvelopeTime); }
void SorveluneAudioProcessor::setVolumeLevel (float level)   { setSoundSetting (volumeLevel, level, maxVolumeLevel); }

// The framework's plugin wrapper calls this to create each instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SorveluneAudioProcessor();
}
