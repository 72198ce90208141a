/*
 * Drives the editor's Keep button and preset slot buttons through the ControlsTest fixture, then
 * checks what they do to the processor's presets, pattern, settings, undo stacks and controls.
 * Keep arms a store mode, and a slot click in that mode copies the notes and settings into
 * processor.presets. A slot click outside store mode recalls the slot into the processor and
 * refreshes the controls. Settings gathers the thirteen fields besides the notes so that a preset,
 * the processor or a literal can be compared in one EXPECT_EQ. The last test runs processBlock
 * around a recall to check that notes which were sounding get their note-offs.
 */
#include "ControlsFixture.h"
#include "tests/PreparedAsAHostDoes.h"

using namespace controlstest;

namespace
{
using Preset = SorveluneAudioProcessor::PresetData;

// ARGB colours the buttons are compared against; a filled slot is white with black text, and
// armedOrange is the Keep button's background while store mode is on.
const juce::Colour white { 0xffffffff };
const juce::Colour black { 0xff000000 };
const juce::Colour transparent { 0x00000000 };
const juce::Colour armedOrange { 0xb2ffa500 };

// Read the background and the off-state text colour through the TextButton colour ids.
juce::Colour backgroundOf (const juce::Button& button) { return button.findColour (juce::TextButton::buttonColourId); }
juce::Colour textOf (const juce::Button& button) { return button.findColour (juce::TextButton::textColourOffId); }

// Settings that differ from the defaults in every field.
Preset recallablePreset()
{
    Preset preset;
    preset.notes = { note (64, 1, 2), note (20, 3), note (67, 40) };
    preset.currentScale = 4;  // "Pentatonic Minor"
    preset.rootNote = 67;     // G
    preset.totalSteps = 48;
    preset.waveformType = 2;  // "Square"
    preset.attackTime = 0.05f;
    preset.decayTime = 0.3f;
    preset.sustainLevel = 0.7f;
    preset.releaseTime = 0.5f;
    preset.pitchShiftSemitones = 12;
    preset.volumeLevel = 0.4f;
    preset.isMuted = true;
    preset.minMidiNote = 40;
    preset.maxMidiNote = 60;
    preset.hasData = true;
    return preset;
}

// The thirteen settings a preset carries besides notes and hasData; of reads them by name from any
// type with these fields, such as the processor or a PresetData, and tied lets == compare all of
// them at once, floats exactly.
struct Settings
{
    int currentScale, rootNote, totalSteps, waveformType;
    float attackTime, decayTime, sustainLevel, releaseTime;
    int pitchShiftSemitones;
    float volumeLevel;
    bool isMuted;
    int minMidiNote, maxMidiNote;

    template <typename Source>
    static Settings of (const Source& s)
    {
        return { s.currentScale, s.rootNote, s.totalSteps, s.waveformType, s.attackTime, s.decayTime, s.sustainLevel,
                 s.releaseTime, s.pitchShiftSemitones, s.volumeLevel, s.isMuted, s.minMidiNote, s.maxMidiNote };
    }

    auto tied() const
    {
        return std::tie (currentScale, rootNote, totalSteps, waveformType, attackTime, decayTime, sustainLevel,
                         releaseTime, pitchShiftSemitones, volumeLevel, isMuted, minMidiNote, maxMidiNote);
    }

    bool operator== (const Settings& other) const { return tied() == other.tied(); }
};

// gtest calls PrintTo to show a Settings in a failed expectation, so mismatches appear field by
// field.
void PrintTo (const Settings& s, std::ostream* out)
{
    *out << "scale " << s.currentScale << " root " << s.rootNote << " steps " << s.totalSteps << " wave "
         << s.waveformType << " adsr " << s.attackTime << "/" << s.decayTime << "/" << s.sustainLevel << "/"
         << s.releaseTime << " pitch " << s.pitchShiftSemitones << " volume " << s.volumeLevel << " muted "
         << s.isMuted << " range " << s.minMidiNote << ".." << s.maxMidiNote;
}

class PresetSlots : public ControlsTest
{
protected:
    // Writes all thirteen fields into the processor under patternLock without touching the
    // controls, so a test starts from settings the editor has not shown.
    void setSettings (const Settings& s)
    {
        const juce::ScopedLock lock (processor.patternLock);
        processor.currentScale = s.currentScale;
        processor.rootNote = s.rootNote;
        processor.totalSteps = s.totalSteps;
        processor.waveformType = s.waveformType;
        processor.attackTime = s.attackTime;
        processor.decayTime = s.decayTime;
        processor.sustainLevel = s.sustainLevel;
        processor.releaseTime = s.releaseTime;
        processor.pitchShiftSemitones = s.pitchShiftSemitones;
        processor.volumeLevel = s.volumeLevel;
        processor.isMuted = s.isMuted;
        processor.minMidiNote = s.minMidiNote;
        processor.maxMidiNote = s.maxMidiNote;
    }

    Settings settings() { return Settings::of (processor); }

    // The tests address slots 0 to 7.
    juce::TextButton& slotButton (int slot) { return editor->presetButtons[static_cast<size_t> (slot)]; }

    // A filled slot shows a white background with black text; an empty one shows a transparent
    // background with white text.
    void expectSlotColours (int slot, bool filled)
    {
        SCOPED_TRACE ("slot " + juce::String (slot));
        EXPECT_EQ (backgroundOf (slotButton (slot)), filled ? white : transparent);
        EXPECT_EQ (textOf (slotButton (slot)), filled ? black : white);
    }
};
} // namespace

// Keep arms store mode and turns its button orange; slot 2 then takes a copy of the pattern and
// settings, store mode ends, and neither the grid, the pattern nor the undo stack changes.
TEST_F (PresetSlots, KeepThenASlotStoresThePatternAndEverySetting)
{
    const Notes pattern { note (60, 0, 2), note (20, 4), note (72, 9) };
    setNotes (pattern);
    const Settings stored { 9, 62, 40, 3, 0.2f, 0.4f, 0.5f, 1.5f, -5, 1.2f, true, 38, 70 };
    setSettings (stored);

    click (editor->keepButton);
    EXPECT_TRUE (editor->isPresetSaveMode);
    EXPECT_EQ (backgroundOf (editor->keepButton), armedOrange);
    EXPECT_EQ (textOf (editor->keepButton), white);

    // Storing changes nothing the grid draws, so the click must not repaint it.
    EXPECT_FALSE (gridRepaintedBy ([&] { click (slotButton (2)); }));

    const auto& slot = processor.presets[2];
    EXPECT_TRUE (slot.hasData);
    EXPECT_EQ (slot.notes, pattern);
    EXPECT_EQ (Settings::of (slot), stored);

    EXPECT_FALSE (editor->isPresetSaveMode);
    EXPECT_EQ (backgroundOf (editor->keepButton), transparent);
    EXPECT_EQ (textOf (editor->keepButton), white);

    // Only slot 2 becomes filled among the eight.
    for (int other = 0; other < 8; ++other)
        expectSlotColours (other, other == 2);

    EXPECT_EQ (notes(), pattern);
    EXPECT_EQ (settings(), stored);
    EXPECT_EQ (undoLevels(), 0u);
}

TEST_F (PresetSlots, StoringOverwritesAFilledSlot)
{
    processor.presets[5] = recallablePreset();
    setNotes ({ note (61, 7) });

    click (editor->keepButton);
    click (slotButton (5));

    EXPECT_EQ (processor.presets[5].notes, (Notes { note (61, 7) }));
    // 32, not the 48 the slot held, is the processor's own loop length taken at store time, which
    // shows the whole slot was replaced.
    EXPECT_EQ (processor.presets[5].totalSteps, 32);
}

// A second Keep click disarms the mode, so the next slot click is a recall of empty slot 2: the
// slot stays empty and the pattern is unchanged.
TEST_F (PresetSlots, KeepTwiceDisarmsTheStoreMode)
{
    setNotes ({ note (60, 0) });

    click (editor->keepButton);
    click (editor->keepButton);
    EXPECT_FALSE (editor->isPresetSaveMode);
    EXPECT_EQ (backgroundOf (editor->keepButton), transparent);

    click (slotButton (2));
    EXPECT_FALSE (processor.presets[2].hasData);
    expectSlotColours (2, false);
    EXPECT_EQ (notes(), (Notes { note (60, 0) }));
}

TEST_F (PresetSlots, RecallRestoresThePatternTheSettingsAndTheControls)
{
    processor.presets[0] = recallablePreset();
    const Notes before { note (60, 0), note (62, 2) };
    setNotes (before);
    // An entry on the redo stack shows that a recall clears it.
    processor.redoStack.push_back ({});

    // Recall replaces the pattern, so the grid must repaint; the old notes become one undo level
    // and the slot itself is left as it was.
    EXPECT_TRUE (gridRepaintedBy ([&] { click (slotButton (0)); }));

    EXPECT_EQ (notes(), recallablePreset().notes);
    EXPECT_EQ (settings(), Settings::of (recallablePreset()));
    EXPECT_EQ (processor.undoStack, (std::vector<Notes> { before }));
    EXPECT_TRUE (processor.redoStack.empty());
    EXPECT_TRUE (processor.presets[0].hasData);
    EXPECT_EQ (processor.presets[0].notes, recallablePreset().notes);

    EXPECT_EQ (editor->loopLengthLabel.getValue(), 48.0);
    // The combo box ids are one above the stored index: scale 4 shows id 5 and waveform 2 shows id
    // 3; root 67 shows id 8.
    EXPECT_EQ (editor->scaleComboBox.getSelectedId(), 5);
    EXPECT_EQ (editor->rootNoteComboBox.getSelectedId(), 8);
    EXPECT_EQ (editor->minNoteLabel.getValue(), 40.0);
    EXPECT_EQ (editor->maxNoteLabel.getValue(), 60.0);
    EXPECT_EQ (editor->waveformComboBox.getSelectedId(), 3);
    EXPECT_NEAR (editor->attackLabel.getValue(), 0.05, 1e-6);
    EXPECT_NEAR (editor->attackSlider.getValue(), 0.05, 1e-6);
    EXPECT_NEAR (editor->decaySlider.getValue(), 0.3, 1e-6);
    EXPECT_EQ (editor->sustainLabel.getText(), "0.70");
    EXPECT_NEAR (editor->releaseLabel.getValue(), 0.5, 1e-6);
    EXPECT_EQ (editor->volumeLabel.getText(), "20");
    EXPECT_EQ (editor->pitchShiftLabel.getValue(), 12.0);
    EXPECT_TRUE (editor->muteToggle.getToggleState());

    // A recall changes no slot, so the slot buttons keep their colours.
    expectSlotColours (0, false);
}

TEST_F (PresetSlots, UndoAfterARecallRestoresOnlyTheNotes)
{
    processor.presets[1] = recallablePreset();
    const Notes before { note (60, 0), note (62, 2) };
    setNotes (before);

    click (slotButton (1));
    click (editor->undoButton);

    EXPECT_EQ (notes(), before);
    EXPECT_EQ (settings(), Settings::of (recallablePreset()));
}

// An empty slot recalls no settings and pushes no undo, yet the click still brings a 200-step loop
// down to 128, which drops the note at step 130 and keeps the one at step 127.
TEST_F (PresetSlots, AnEmptySlotRecallsNothingButTheLoopLengthIsStillBroughtIntoRange)
{
    {
        const juce::ScopedLock lock (processor.patternLock);
        processor.totalSteps = 200;
    }
    setNotes ({ note (60, 10), note (62, 130), note (20, 127) });

    click (slotButton (4));

    EXPECT_EQ (processor.totalSteps, 128);
    EXPECT_EQ (notes(), (Notes { note (60, 10), note (20, 127) }));
    EXPECT_EQ (undoLevels(), 0u);
    EXPECT_EQ (editor->loopLengthLabel.getValue(), 128.0);
}

TEST_F (PresetSlots, RecalledValuesOutsideTheControlsRangesAreShownClampedAndKept)
{
    auto preset = recallablePreset();
    preset.attackTime = 3.0f;
    preset.pitchShiftSemitones = 60;
    preset.currentScale = 25;
    preset.waveformType = 7;
    preset.rootNote = -1;
    preset.totalSteps = 8;
    processor.presets[3] = preset;

    // Controls that cannot show a recalled value clamp it (attack 3 is shown as 2, pitch shift 60
    // as 48) or select nothing (id 0), while the processor keeps the recalled values; the loop
    // length of 8 is the exception, both shown and stored as 16.
    click (slotButton (3));

    EXPECT_EQ (editor->attackLabel.getValue(), 2.0);
    EXPECT_EQ (editor->attackSlider.getValue(), 2.0);
    EXPECT_EQ (editor->pitchShiftLabel.getValue(), 48.0);
    EXPECT_EQ (editor->scaleComboBox.getSelectedId(), 0);
    EXPECT_EQ (editor->waveformComboBox.getSelectedId(), 0);
    EXPECT_EQ (editor->rootNoteComboBox.getSelectedId(), 0);

    EXPECT_EQ (processor.attackTime, 3.0f);
    EXPECT_EQ (processor.pitchShiftSemitones, 60);
    EXPECT_EQ (processor.currentScale, 25);
    EXPECT_EQ (processor.waveformType, 7);
    EXPECT_EQ (processor.rootNote, -1);

    // The loop-length handler stores what its label shows.
    EXPECT_EQ (processor.totalSteps, 16);
    EXPECT_EQ (editor->loopLengthLabel.getValue(), 16.0);
}

// Slot contents live in the processor, so a new editor shows slots 1 and 6 filled; store mode
// lives in the editor, so it starts off after the reopen.
TEST_F (PresetSlots, SlotsFilledInOneWindowShowFilledInTheNext)
{
    processor.presets[6] = recallablePreset();
    click (editor->keepButton);
    click (slotButton (1));

    editor.reset();
    openEditor();

    for (int slot = 0; slot < 8; ++slot)
        expectSlotColours (slot, slot == 1 || slot == 6);

    EXPECT_FALSE (editor->isPresetSaveMode);
    EXPECT_EQ (backgroundOf (editor->keepButton), transparent);
}

//==============================================================================
// Recall while the pattern plays

namespace
{
// A play head whose getPosition returns whatever the test last stored in position.
struct FixedPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};
} // namespace

// The notes that were sounding get their note-offs from the audio thread at
// the start of its next block, and the preview stops at once.
TEST_F (PresetSlots, RecallWhilePlayingLeavesNoNoteHanging)
{
    constexpr double sampleRate = 1024.0; // one quarter note per second at 60 bpm
    prepareAsAHostDoes (processor, sampleRate, 256);

    FixedPlayHead playHead;
    playHead.position.setIsPlaying (true);
    playHead.position.setBpm (60.0);
    processor.setPlayHead (&playHead);

    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer midi;
    // Runs one 256-sample block at the given quarter-note position and returns each note-on or
    // note-off from the output MIDI as (is note-on, note number), in buffer order.
    const auto playBlockAt = [&] (double ppq)
    {
        playHead.position.setPpqPosition (ppq);
        midi.clear();
        processor.processBlock (audio, midi);

        std::vector<std::pair<bool, int>> events;
        for (const auto metadata : midi)
            if (metadata.getMessage().isNoteOnOrOff())
                events.emplace_back (metadata.getMessage().isNoteOn(), metadata.getMessage().getNoteNumber());
        return events;
    };

    setNotes ({ note (60, 0, 16), note (64, 0, 16) });
    // Both notes start on step 0, so the first block starts them, and the processor records both
    // as sounding.
    ASSERT_EQ (playBlockAt (0.0), (std::vector<std::pair<bool, int>> { { true, 60 }, { true, 64 } }));
    ASSERT_EQ (processor.soundingNotes.size(), 2u);

    auto preset = recallablePreset();
    preset.notes = { note (67, 12, 2) };
    processor.presets[0] = preset;
    click (slotButton (0));

    // The recall itself, before any further block, empties soundingNotes and silences every synth
    // voice.
    EXPECT_TRUE (processor.soundingNotes.empty());
    for (int i = 0; i < processor.synth.getNumVoices(); ++i)
        EXPECT_FALSE (processor.synth.getVoice (i)->isVoiceActive()) << i;

    // 256 samples at 1024 Hz last a quarter second, which is one quarter note at 60 bpm, so 0.25
    // is where the next block starts; it carries only the owed note-offs and nothing from the
    // recalled pattern.
    const auto next = playBlockAt (0.25);
    EXPECT_EQ (next, (std::vector<std::pair<bool, int>> { { false, 60 }, { false, 64 } }));

    // The play head is a local, so it is unhooked before it goes out of scope.
    processor.setPlayHead (nullptr);
}
