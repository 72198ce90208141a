#include "editor/PluginEditor.h"

namespace
{
using Processor = SorveluneAudioProcessor;

// A slot and the processor name their settings alike, so one copy serves both
// storing and recalling.
template <typename From, typename To>
void copySettings (const From& from, To& to)
{
    to.currentScale = from.currentScale;
    to.rootNote = from.rootNote;
    to.totalSteps = from.totalSteps;
    to.waveformType = from.waveformType;
    to.attackTime = from.attackTime;
    to.decayTime = from.decayTime;
    to.sustainLevel = from.sustainLevel;
    to.releaseTime = from.releaseTime;
    to.pitchShiftSemitones = from.pitchShiftSemitones;
    to.volumeLevel = from.volumeLevel;
    to.isMuted = from.isMuted;
    to.minMidiNote = from.minMidiNote;
    to.maxMidiNote = from.maxMidiNote;
}

// The settings the controls show after a recall, read in one go: the host may
// load a state on another thread meanwhile.
struct ShownAfterRecall
{
    int totalSteps = 0;
    int currentScale = 0;
    int rootNote = 0;
    int minMidiNote = 0;
    int maxMidiNote = 0;
    int waveformType = 0;
    std::array<float, 4> envelope {};
    float volumeLevel = 0.0f;
    int pitchShiftSemitones = 0;
    bool isMuted = false;

    static ShownAfterRecall read (Processor& p)
    {
        const juce::ScopedLock lock (p.patternLock);

        ShownAfterRecall shown;
        shown.totalSteps = p.totalSteps;
        shown.currentScale = p.currentScale;
        shown.rootNote = p.rootNote;
        shown.minMidiNote = p.minMidiNote;
        shown.maxMidiNote = p.maxMidiNote;
        shown.waveformType = p.waveformType;
        shown.envelope = { p.attackTime, p.decayTime, p.sustainLevel, p.releaseTime };
        shown.volumeLevel = p.volumeLevel;
        shown.pitchShiftSemitones = p.pitchShiftSemitones;
        shown.isMuted = p.isMuted;
        return shown;
    }
};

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

    preset.notes = audioProcessor.notes;
    copySettings (audioProcessor, preset);
    preset.hasData = true;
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
    copySettings (preset, audioProcessor);
    audioProcessor.updateVoiceParameters();
    audioProcessor.handOverSoundingNotes();
    audioProcessor.synth.allNotesOff (0, false);
}

// Also after an empty slot: the loop-length handler then still brings the
// loop into its range.
void SorveluneAudioProcessorEditor::showSettingsAfterRecall()
{
    const auto shown = ShownAfterRecall::read (audioProcessor);

    sequencer.repaint();
    loopLengthLabel.setValue (shown.totalSteps, true);
    scaleComboBox.setSelectedId (itemIdFor (shown.currentScale, scaleComboBox.getNumItems()), juce::dontSendNotification);
    rootNoteComboBox.setSelectedId (shown.rootNote % 12 + 1, juce::dontSendNotification);
    minNoteLabel.setValue (shown.minMidiNote, false);
    maxNoteLabel.setValue (shown.maxMidiNote, false);
    waveformComboBox.setSelectedId (itemIdFor (shown.waveformType, waveformComboBox.getNumItems()),
                                    juce::dontSendNotification);

    const auto rows = envelopeRows();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        rows[i].label.setValue (shown.envelope[i], false);
        rows[i].slider.setValue (shown.envelope[i], juce::dontSendNotification);
    }

    volumeLabel.setValue (static_cast<double> (shown.volumeLevel * 0.5f) * 100.0, false);
    pitchShiftLabel.setValue (shown.pitchShiftSemitones, false);
    muteToggle.setToggleState (shown.isMuted, juce::dontSendNotification);
}
