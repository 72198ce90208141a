#include "editor/PluginEditor.h"

namespace
{
using Processor = SorveluneAudioProcessor;

// The combo-box item for a list index; an index a loaded state put outside
// the list selects no item.
int itemIdFor (int index, int numItems)
{
    return index >= 0 && index < numItems ? index + 1 : 0;
}
} // namespace

void SorveluneAudioProcessorEditor::bindPresetSlots()
{
    keepButton.onClick = [this]
    {
        isPresetSaveMode = ! isPresetSaveMode;
        updateKeepButtonAppearance();
    };

    for (size_t slot = 0; slot < presetButtons.size(); ++slot)
        presetButtons[slot].onClick = [this, slot] { presetSlotClicked (static_cast<int> (slot)); };
}

void SorveluneAudioProcessorEditor::presetSlotClicked (int slot)
{
    if (isPresetSaveMode)
    {
        storePreset (slot);
        isPresetSaveMode = false;
        updateKeepButtonAppearance();
        updatePresetButtonAppearance();
        return;
    }

    recallPreset (slot);
    showSettingsAfterRecall();
}

void SorveluneAudioProcessorEditor::storePreset (int slot)
{
    const juce::ScopedLock lock (audioProcessor.patternLock);
    auto& preset = audioProcessor.presets[static_cast<size_t> (slot)];

    auto stored = audioProcessor.getSettings();
    stored.notes = audioProcessor.notes;
    stored.hasData = true;
    preset = std::move (stored);
}

// An empty slot recalls nothing. The notes that were sounding are handed to
// the audio thread, which sends their note-offs at the start of its next
// block, so no note hangs at the MIDI output when the pattern changes under it.
void SorveluneAudioProcessorEditor::recallPreset (int slot)
{
    const juce::ScopedLock lock (audioProcessor.patternLock);
    const auto& preset = audioProcessor.presets[static_cast<size_t> (slot)];

    if (! preset.hasData)
        return;

    audioProcessor.saveStateForUndo();
    audioProcessor.notes = preset.notes;
    audioProcessor.setSettings (preset);
    audioProcessor.updateVoiceParameters();
    audioProcessor.handOverSoundingNotes();
    audioProcessor.synth.allNotesOff (0, false);
}

// Also after an empty slot: the loop-length handler then still brings the
// loop into its range.
void SorveluneAudioProcessorEditor::showSettingsAfterRecall()
{
    // Read in one go: the host may load a state on another thread meanwhile.
    const auto shown = audioProcessor.getSettings();

    sequencer.repaint();
    loopLengthLabel.setValue (shown.totalSteps, true);
    scaleComboBox.setSelectedId (itemIdFor (shown.currentScale, scaleComboBox.getNumItems()), juce::dontSendNotification);
    rootNoteComboBox.setSelectedId (shown.rootNote % 12 + 1, juce::dontSendNotification);
    minNoteLabel.setValue (shown.minMidiNote, false);
    maxNoteLabel.setValue (shown.maxMidiNote, false);
    waveformComboBox.setSelectedId (itemIdFor (shown.waveformType, waveformComboBox.getNumItems()),
                                    juce::dontSendNotification);

    const auto rows = envelopeRows();

    const std::array<float, 4> envelope { shown.attackTime, shown.decayTime, shown.sustainLevel, shown.releaseTime };

    for (size_t i = 0; i < rows.size(); ++i)
    {
        rows[i].label.setValue (envelope[i], false);
        rows[i].slider.setValue (envelope[i], juce::dontSendNotification);
    }

    volumeLabel.setValue (static_cast<double> (shown.volumeLevel * 0.5f) * 100.0, false);
    pitchShiftLabel.setValue (shown.pitchShiftSemitones, false);
    muteToggle.setToggleState (shown.isMuted, juce::dontSendNotification);
}
