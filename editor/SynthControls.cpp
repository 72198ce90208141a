#include "editor/PluginEditor.h"

void SorveluneAudioProcessorEditor::waveformChanged()
{
    const auto id = waveformComboBox.getSelectedId();

    const juce::ScopedLock lock (audioProcessor.patternLock);
    audioProcessor.waveformType = (id >= 2 && id <= 4) ? id - 1 : 0;
    audioProcessor.updateVoiceParameters();
}

// A row's label and slider show the same value; each updates its partner
// without notification, so one user change calls the setter once.
void SorveluneAudioProcessorEditor::envelopeLabelChanged (const EnvelopeRow& row, double value)
{
    (audioProcessor.*row.setter) (static_cast<float> (value));
    row.slider.setValue (value, juce::dontSendNotification);
}

void SorveluneAudioProcessorEditor::envelopeSliderChanged (const EnvelopeRow& row)
{
    const auto value = static_cast<float> (row.slider.getValue());
    (audioProcessor.*row.setter) (value);
    row.label.setValue (value, false);
}

void SorveluneAudioProcessorEditor::pitchShiftChanged (double value)
{
    const juce::ScopedLock lock (audioProcessor.patternLock);
    audioProcessor.pitchShiftSemitones = juce::jlimit (-24, 48, static_cast<int> (value));
    audioProcessor.updateVoiceParameters();
}

void SorveluneAudioProcessorEditor::volumeChanged (double value)
{
    // The label shows the gain 0..2 as 0..100.
    const auto half = static_cast<float> (value / 100.0);
    audioProcessor.setVolumeLevel (half + half);
}

void SorveluneAudioProcessorEditor::muteChanged()
{
    // The audio thread checks the flag every block; the voices need no update.
    const juce::ScopedLock lock (audioProcessor.patternLock);
    audioProcessor.isMuted = muteToggle.getToggleState();
}
