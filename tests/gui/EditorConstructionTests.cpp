/*
 * Opens the plugin editor over the fixture's processor and checks what construction alone
 * produces. This covers window size, each control's name, text, font, range and colours, combo box
 * items and ids, child order, the shared look-and-feel, painting, and two small behaviours of the
 * window itself. Several tests set processor fields before openEditor so that the editor reads
 * them while it is built. They then check both what the controls show and that the processor keeps
 * its values, apart from a volume under 0.3, which opening raises to 0.4. The helpers turn a combo
 * box into index-ordered lists of texts and ids for whole-list comparison.
 */
#include "EditorFixture.h"

#include <vector>

namespace
{
// Walks indices 0 to getNumItems() - 1, so the texts come back in the box's own order.
juce::StringArray itemTextsOf (const juce::ComboBox& comboBox)
{
    juce::StringArray texts;

    for (int i = 0; i < comboBox.getNumItems(); ++i)
        texts.add (comboBox.getItemText (i));

    return texts;
}

// The same walk for ids. Compared with oneTo(n), it passes only when the ids run 1 to n in item
// order.
std::vector<int> itemIdsOf (const juce::ComboBox& comboBox)
{
    std::vector<int> ids;

    for (int i = 0; i < comboBox.getNumItems(); ++i)
        ids.push_back (comboBox.getItemId (i));

    return ids;
}

// Returns 1..n. An n below 1 gives an empty vector.
std::vector<int> oneTo (int n)
{
    std::vector<int> ids;

    for (int id = 1; id <= n; ++id)
        ids.push_back (id);

    return ids;
}
} // namespace

using EditorConstruction = EditorFixture;

TEST_F (EditorConstruction, FreshProcessorOpensCompactWithItsDefaultSettings)
{
    auto& e = openEditor();

    // The editor opens at the compact 700 by 500 size and cannot be resized.
    EXPECT_EQ (e.getWidth(), 700);
    EXPECT_EQ (e.getHeight(), 500);
    EXPECT_FALSE (e.isResizable());

    EXPECT_EQ (e.loopLengthLabel.getText(), "32");
    EXPECT_EQ (e.scaleComboBox.getText(), "Major");
    EXPECT_EQ (e.rootNoteComboBox.getText(), "C");
    // F#2 and C1 are notes 54 and 36 (60 is C3), the same values the range test later restores by
    // double click.
    EXPECT_EQ (e.maxNoteLabel.getText(), "F#2");
    EXPECT_EQ (e.minNoteLabel.getText(), "C1");
    EXPECT_EQ (e.waveformComboBox.getText(), "Sine");
    EXPECT_EQ (e.attackLabel.getText(), "0.01");
    EXPECT_EQ (e.decayLabel.getText(), "0.10");
    EXPECT_EQ (e.sustainLabel.getText(), "0.70");
    EXPECT_EQ (e.releaseLabel.getText(), "0.20");
    EXPECT_NEAR (e.attackSlider.getValue(), 0.01, 1e-9);
    EXPECT_NEAR (e.decaySlider.getValue(), 0.1, 1e-9);
    EXPECT_NEAR (e.sustainSlider.getValue(), 0.7, 1e-9);
    EXPECT_NEAR (e.releaseSlider.getValue(), 0.2, 1e-9);
    EXPECT_EQ (e.pitchShiftLabel.getText(), "24");
    EXPECT_EQ (e.volumeLabel.getText(), "20");
    EXPECT_FALSE (e.muteToggle.getToggleState());

    // Id 1 is "Random", the first note-length item.
    EXPECT_EQ (e.noteLengthComboBox.getSelectedId(), 1);
    EXPECT_EQ (e.noteCountLabel.getText(), "12");
    EXPECT_EQ (e.rowHeightLabel.getText(), "7");
    EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, 0.8f);
    EXPECT_FLOAT_EQ (e.sequencer.verticalZoomFactor, 0.35f);
    // While isCompactSize is true the size button reads "L".
    EXPECT_EQ (e.sizeButton.getButtonText(), "L");
    EXPECT_TRUE (e.isCompactSize);
    EXPECT_FALSE (e.isSizeChangeInProgress);
    EXPECT_FALSE (e.isPresetSaveMode);
    EXPECT_FALSE (e.isVerticalZoomUserSet);
    EXPECT_TRUE (e.initialScrollDone);
    EXPECT_TRUE (e.lastExportPath.isEmpty());
    EXPECT_TRUE (e.logoImage.isValid());

    // Building the window edits nothing: no handler ran.
    EXPECT_TRUE (processor.undoStack.empty());
    // 32 steps agrees with the loop length label. Volume 0.4 shows as "20", consistent with the
    // level-times-50 mapping in the volume test.
    EXPECT_EQ (processor.totalSteps, 32);
    EXPECT_FLOAT_EQ (processor.volumeLevel, 0.4f);
}

TEST_F (EditorConstruction, ControlsCarryTheirTextsAndNames)
{
    auto& e = openEditor();

    struct Expected
    {
        juce::Component& component;
        juce::String name;
        juce::String text;
    };

    // Picks the text getter by dynamic type. Any other component yields an empty string, so giving
    // such a component a non-empty text in the table would fail.
    const auto textOf = [] (juce::Component& c) -> juce::String
    {
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            return button->getButtonText();
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            return label->getText();
        if (auto* group = dynamic_cast<juce::GroupComponent*> (&c))
            return group->getText();
        return {};
    };

    // Names match texts except in a few places: titles whose text adds a colon, the double-loop
    // and open-folder buttons whose names are empty, and the size button, which is named "S" but
    // shows "L" while compact.
    const std::vector<Expected> table {
        { e.zoomInButton, "+", "+" }, { e.zoomOutButton, "-", "-" },
        { e.shiftLeftButton, "<", "<" }, { e.shiftRightButton, ">", ">" },
        { e.randomNotesTitle, "Random Notes", "Random Notes" },
        { e.newButton, "New", "New" }, { e.addButton, "Add", "Add" },
        { e.thinButton, "thin", "thin" }, { e.timingButton, "timing", "timing" },
        { e.randomizePitchesButton, "Randomize Pitches", "Randomize Pitches" },
        { e.randomizeBassPitchesButton, "R-pitch", "R-pitch" }, { e.bassTimingButton, "Timing", "Timing" },
        { e.clearBassButton, "Clear", "Clear" }, { e.duplicateButton, "Duplicate", "Duplicate" },
        { e.bassNoteButton, "bass note", "bass note" },
        { e.variation1Button, "var1", "var1" }, { e.variation2Button, "var2", "var2" },
        { e.variation3Button, "var3", "var3" }, { e.variation4Button, "var4", "var4" },
        { e.doubleLoopButton, "", juce::String::fromUTF8 ("\xc3\x97\x32") },
        { e.clearButton, "Clear", "Clear" }, { e.undoButton, "Undo", "Undo" },
        { e.redoButton, "Redo", "Redo" }, { e.keepButton, "Keep", "Keep" },
        { e.loopLengthTitle, "Loop Length", "Loop Length:" },
        { e.rowHeightTitle, "view size / height", "view size / height" },
        { e.scaleKeyTitle, "scale/key", "scale/key" },
        { e.synthGroup, "inner synthe", "inner synthe" },
        { e.maxNoteTitle, "Max", "Max:" }, { e.rangeUpButton, "^", "^" }, { e.rangeDownButton, "v", "v" },
        { e.minNoteTitle, "Min", "Min:" },
        { e.attackTitle, "A", "A:" }, { e.decayTitle, "D", "D:" },
        { e.sustainTitle, "S", "S:" }, { e.releaseTitle, "R", "R:" },
        { e.pitchShiftTitle, "Pitch Shift", "Pitch Shift:" }, { e.volumeTitle, "Volume", "Volume:" },
        { e.muteTitle, "MUTE", "MUTE:" },
        { e.exportMainButton, "main midi", "main midi" },
        { e.exportBassButton, "bass midi +2oct", "bass midi +2oct" },
        { e.openFolderButton, "", "Open Folder" },
        { e.versionLabel, "1.2", "1.2" },
        { e.sizeButton, "S", "L" },
    };

    for (const auto& expected : table)
    {
        SCOPED_TRACE (expected.text);
        EXPECT_EQ (expected.component.getName(), expected.name);
        EXPECT_EQ (textOf (expected.component), expected.text);
        // Every listed control is visible at the compact size.
        EXPECT_TRUE (expected.component.isVisible());
    }

    // Checks the double-loop text again as raw UTF-8 bytes through std::string. Splitting the
    // literal in two keeps the "2" from being read as part of the hex escape before it.
    EXPECT_EQ (e.doubleLoopButton.getButtonText().toStdString(), "\xc3\x97" "2");

    // The eight slot buttons are labelled 1 to 8 by slot index plus one.
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ (e.presetButtons[static_cast<size_t> (slot)].getButtonText(), juce::String (slot + 1));
}

TEST_F (EditorConstruction, TitlesAreWhiteLeftAlignedAtTheirHeights)
{
    auto& e = openEditor();

    struct Expected
    {
        juce::Label& label;
        float height;
    };

    // The max and min titles keep a default Label's font height, taken from a fresh Label rather
    // than written as a number.
    const auto defaultHeight = juce::Label().getFont().getHeight();

    // Most titles are 12 high. The mute title and version label are 10.
    for (const auto& expected : std::vector<Expected> {
             { e.randomNotesTitle, 12.0f }, { e.loopLengthTitle, 12.0f }, { e.rowHeightTitle, 12.0f },
             { e.scaleKeyTitle, 12.0f }, { e.maxNoteTitle, defaultHeight }, { e.minNoteTitle, defaultHeight },
             { e.attackTitle, 12.0f }, { e.decayTitle, 12.0f }, { e.sustainTitle, 12.0f },
             { e.releaseTitle, 12.0f }, { e.pitchShiftTitle, 12.0f }, { e.volumeTitle, 12.0f },
             { e.muteTitle, 10.0f }, { e.versionLabel, 10.0f } })
    {
        SCOPED_TRACE (expected.label.getText());
        EXPECT_FLOAT_EQ (expected.label.getFont().getHeight(), expected.height);
        EXPECT_EQ (expected.label.findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
        EXPECT_EQ (expected.label.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    }

    // The note-length box draws its text in white as well.
    EXPECT_EQ (e.noteLengthComboBox.findColour (juce::ComboBox::textColourId), juce::Colour (0xffffffff));
}

TEST_F (EditorConstruction, NumberLabelsClampToTheirRangesAndResetToTheirDoubleClickValues)
{
    auto& e = openEditor();

    struct Expected
    {
        DraggableNumberLabel& label;
        double minimum;
        double maximum;
        double doubleClickValue;
        double someOtherValue;
    };

    // Double clicks run the handlers, so each label is first moved away from
    // its double-click value without notification.
    for (const auto& expected : std::vector<Expected> {
             { e.noteCountLabel, 1, 100, 12, 40 }, { e.loopLengthLabel, 16, 128, 32, 64 },
             { e.rowHeightLabel, 7, 100, 7, 20 }, { e.maxNoteLabel, 0, 127, 54, 70 },
             { e.minNoteLabel, 29, 127, 36, 50 }, { e.attackLabel, 0, 2, 0.01, 1.0 },
             { e.decayLabel, 0, 2, 0.1, 1.0 }, { e.sustainLabel, 0, 1, 0.7, 0.2 },
             { e.releaseLabel, 0, 2, 0.2, 1.0 }, { e.pitchShiftLabel, -24, 48, 24, 0 },
             { e.volumeLabel, 0, 100, 20, 60 } })
    {
        // The double-click values double as the shipped defaults: 12 notes, 32 steps, row height 7
        // (also its minimum), and 54 and 36 for the note range.
        SCOPED_TRACE (expected.label.getText());
        expected.label.setValue (expected.someOtherValue, false);
        doubleClick (expected.label);
        EXPECT_DOUBLE_EQ (expected.label.getValue(), expected.doubleClickValue);

        // Pushing ±1e6 without notification exposes each label's bounds. For example, the loop
        // length clamps to 16..128 and the min note to 29..127.
        expected.label.setValue (-1.0e6, false);
        EXPECT_DOUBLE_EQ (expected.label.getValue(), expected.minimum);
        expected.label.setValue (1.0e6, false);
        EXPECT_DOUBLE_EQ (expected.label.getValue(), expected.maximum);
    }
}

TEST_F (EditorConstruction, EnvelopeSlidersAreBareHorizontalSlidersWithTheLabelsRanges)
{
    auto& e = openEditor();

    struct Expected
    {
        juce::Slider& slider;
        double maximum;
        double doubleClickValue;
    };

    // Each envelope slider uses its label's range and double-click value. The slider runs from 0
    // to 2, or 0 to 1 for sustain, in 0.01 steps, has no text box, and returns to the default on
    // double click.
    for (const auto& expected : std::vector<Expected> { { e.attackSlider, 2.0, 0.01 }, { e.decaySlider, 2.0, 0.1 },
                                                        { e.sustainSlider, 1.0, 0.7 }, { e.releaseSlider, 2.0, 0.2 } })
    {
        EXPECT_EQ (expected.slider.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (expected.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_DOUBLE_EQ (expected.slider.getMinimum(), 0.0);
        EXPECT_DOUBLE_EQ (expected.slider.getMaximum(), expected.maximum);
        EXPECT_DOUBLE_EQ (expected.slider.getInterval(), 0.01);
        EXPECT_TRUE (expected.slider.isDoubleClickReturnEnabled());
        EXPECT_DOUBLE_EQ (expected.slider.getDoubleClickReturnValue(), expected.doubleClickValue);
    }
}

TEST_F (EditorConstruction, ComboBoxesOfferTheirItemsUnderFixedIds)
{
    auto& e = openEditor();

    // The ids follow display order: "Random" is 1, the five fixed lengths are 2 to 6, and their
    // mono forms are 7 to 11.
    EXPECT_EQ (itemTextsOf (e.noteLengthComboBox),
               juce::StringArray ({ "Random", "1/16", "1/8", "1/4", "1/2", "1",
                                    "1/16mono", "1/8mono", "1/4mono", "1/2mono", "1mono" }));
    EXPECT_EQ (itemIdsOf (e.noteLengthComboBox), oneTo (11));

    EXPECT_EQ (itemTextsOf (e.scaleComboBox),
               juce::StringArray ({ "Chromatic", "Major", "Natural Minor", "Pentatonic Major", "Pentatonic Minor",
                                    "Harmonic Major", "Melodic Major", "Harmonic Minor", "Melodic Minor", "Dorian",
                                    "Phrygian", "Lydian", "Mixolydian", "Locrian", "Blues", "Whole Tone",
                                    "Diminished", "Augmented" }));
    // 18 scales carry ids 1 to 18 in list order.
    EXPECT_EQ (itemIdsOf (e.scaleComboBox), oneTo (18));

    EXPECT_EQ (itemTextsOf (e.rootNoteComboBox),
               juce::StringArray ({ "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }));
    // One item per pitch class, starting from C.
    EXPECT_EQ (itemIdsOf (e.rootNoteComboBox), oneTo (12));

    EXPECT_EQ (itemTextsOf (e.waveformComboBox), juce::StringArray ({ "Sine", "Triangle", "Square", "Sawtooth" }));
    // 4 waveforms carry ids 1 to 4.
    EXPECT_EQ (itemIdsOf (e.waveformComboBox), oneTo (4));
}

// A loaded state may hold values no control can show. The controls show the
// nearest value they can, and the processor keeps what it has.
TEST_F (EditorConstruction, OutOfRangeValuesAreClampedForDisplayOnly)
{
    // Each value lies outside what its control can show. 200 is above the loop length maximum of
    // 128, 25 is past the 18 scales, 7 is past the 4 waveforms, and the rest fall outside the
    // label ranges above.
    processor.totalSteps = 200;
    processor.currentScale = 25;
    processor.waveformType = 7;
    processor.attackTime = 3.0f;
    processor.sustainLevel = -0.5f;
    processor.pitchShiftSemitones = 60;
    processor.maxMidiNote = 130;
    processor.minMidiNote = 10;
    auto& e = openEditor();

    EXPECT_EQ (e.loopLengthLabel.getText(), "128");
    // An unknown scale or waveform index selects id 1 rather than leaving the box empty.
    EXPECT_EQ (e.scaleComboBox.getSelectedId(), 1);
    EXPECT_EQ (e.waveformComboBox.getSelectedId(), 1);
    EXPECT_EQ (e.attackLabel.getText(), "2.00");
    EXPECT_DOUBLE_EQ (e.attackSlider.getValue(), 2.0);
    EXPECT_EQ (e.sustainLabel.getText(), "0.00");
    EXPECT_DOUBLE_EQ (e.sustainSlider.getValue(), 0.0);
    EXPECT_EQ (e.pitchShiftLabel.getText(), "48");
    // 130 shows as G8, which is 127, and 10 shows as F0, the min label's lower bound of 29.
    EXPECT_EQ (e.maxNoteLabel.getText(), "G8");
    EXPECT_EQ (e.minNoteLabel.getText(), "F0");

    // Display clamping never writes back: every processor field keeps the value set above.
    EXPECT_EQ (processor.totalSteps, 200);
    EXPECT_EQ (processor.currentScale, 25);
    EXPECT_EQ (processor.waveformType, 7);
    EXPECT_FLOAT_EQ (processor.attackTime, 3.0f);
    EXPECT_FLOAT_EQ (processor.sustainLevel, -0.5f);
    EXPECT_EQ (processor.pitchShiftSemitones, 60);
    EXPECT_EQ (processor.maxMidiNote, 130);
    EXPECT_EQ (processor.minMidiNote, 10);
}

TEST_F (EditorConstruction, ScaleAndWaveformChoicesShowKnownIndicesOnly)
{
    struct Case
    {
        int value;
        int expectedId;
    };

    // Indices 0 to 17 show as id index + 1. Both 18 and -1 fall back to id 1.
    for (const auto& scale : std::vector<Case> { { 0, 1 }, { 1, 2 }, { 17, 18 }, { 18, 1 }, { -1, 1 } })
    {
        processor.currentScale = scale.value;
        // The editor is reopened each time so that construction reads the new index.
        openEditor();
        EXPECT_EQ (editor->scaleComboBox.getSelectedId(), scale.expectedId) << "scale " << scale.value;
        EXPECT_EQ (processor.currentScale, scale.value);
    }

    for (const auto& waveform : std::vector<Case> { { 0, 1 }, { 1, 2 }, { 3, 4 }, { 4, 1 }, { -2, 1 } })
    {
        processor.waveformType = waveform.value;
        openEditor();
        EXPECT_EQ (editor->waveformComboBox.getSelectedId(), waveform.expectedId) << "waveform " << waveform.value;
        EXPECT_EQ (processor.waveformType, waveform.value);
    }
}

TEST_F (EditorConstruction, RootNoteShowsItsPitchClass)
{
    struct Case
    {
        int rootNote;
        int expectedId;
        const char* expectedText;
    };

    // The id is the pitch class plus one. 67 is 5 × 12 + 7, so it gives id 8, "G", and 72 wraps
    // back to C. With -1 nothing is selected: id 0 and empty text.
    for (const auto& c : std::vector<Case> { { 60, 1, "C" }, { 71, 12, "B" }, { 72, 1, "C" }, { 67, 8, "G" }, { -1, 0, "" } })
    {
        processor.rootNote = c.rootNote;
        openEditor();
        EXPECT_EQ (editor->rootNoteComboBox.getSelectedId(), c.expectedId) << "root " << c.rootNote;
        EXPECT_EQ (editor->rootNoteComboBox.getText(), c.expectedText) << "root " << c.rootNote;
        EXPECT_EQ (processor.rootNote, c.rootNote);
    }
}

TEST_F (EditorConstruction, OpeningRaisesANearlySilentVolumeToTheDefault)
{
    struct Case
    {
        float volumeLevel;
        juce::String shown;
        float afterOpening;
    };

    // Levels under 0.3 (0.29, 0 and -1) are raised to 0.4 and show "20". From 0.3 up the level is
    // kept and shown as level × 50, clamped at 100. So 0.3 shows "15", and 3.0 shows "100" while
    // the processor keeps 3.0.
    for (const auto& c : std::vector<Case> { { 0.29f, "20", 0.4f }, { 0.0f, "20", 0.4f }, { -1.0f, "20", 0.4f },
                                            { 0.3f, "15", 0.3f }, { 1.0f, "50", 1.0f }, { 2.0f, "100", 2.0f },
                                            { 3.0f, "100", 3.0f } })
    {
        processor.volumeLevel = c.volumeLevel;
        openEditor();
        EXPECT_EQ (editor->volumeLabel.getText(), c.shown) << "volume " << c.volumeLevel;
        EXPECT_FLOAT_EQ (processor.volumeLevel, c.afterOpening) << "volume " << c.volumeLevel;
    }
}

TEST_F (EditorConstruction, MuteToggleShowsTheMuteFlag)
{
    processor.isMuted = true;
    // The toggle reflects the flag, and opening leaves the flag as it was.
    openEditor();
    EXPECT_TRUE (editor->muteToggle.getToggleState());
    EXPECT_TRUE (processor.isMuted);
}

TEST_F (EditorConstruction, ControlsAreStackedInDeclaredOrderWithTheGroupBeneathItsControls)
{
    auto& e = openEditor();

    const std::vector<juce::Component*> expected {
        &e.viewport, &e.zoomInButton, &e.zoomOutButton, &e.shiftLeftButton, &e.shiftRightButton,
        &e.randomNotesTitle, &e.noteLengthComboBox, &e.newButton, &e.addButton, &e.thinButton, &e.timingButton,
        &e.noteCountLabel, &e.randomizePitchesButton, &e.randomizeBassPitchesButton, &e.bassTimingButton,
        &e.clearBassButton, &e.duplicateButton, &e.bassNoteButton, &e.variation1Button, &e.variation2Button,
        &e.variation3Button, &e.variation4Button, &e.doubleLoopButton, &e.clearButton, &e.undoButton,
        &e.redoButton, &e.keepButton, &e.presetButtons[0], &e.presetButtons[1], &e.presetButtons[2],
        &e.presetButtons[3], &e.presetButtons[4], &e.presetButtons[5], &e.presetButtons[6], &e.presetButtons[7],
        &e.loopLengthLabel, &e.loopLengthTitle, &e.rowHeightTitle, &e.scaleKeyTitle, &e.synthGroup,
        &e.rowHeightLabel, &e.scaleComboBox, &e.rootNoteComboBox, &e.maxNoteTitle, &e.maxNoteLabel,
        &e.rangeUpButton, &e.rangeDownButton, &e.minNoteTitle, &e.minNoteLabel, &e.waveformComboBox,
        &e.attackTitle, &e.attackLabel, &e.attackSlider, &e.decayTitle, &e.decayLabel, &e.decaySlider,
        &e.sustainTitle, &e.sustainLabel, &e.sustainSlider, &e.releaseTitle, &e.releaseLabel, &e.releaseSlider,
        &e.pitchShiftTitle, &e.pitchShiftLabel, &e.volumeTitle, &e.volumeLabel, &e.muteTitle, &e.muteToggle,
        &e.exportMainButton, &e.exportBassButton, &e.openFolderButton, &e.sizeButton, &e.versionLabel
    };

    // The size is asserted first so that the indexed comparison below stays in range. synthGroup
    // comes before the controls it frames, and later children paint above earlier ones, so the
    // group lies underneath.
    const auto& children = e.getChildren();
    ASSERT_EQ (children.size(), static_cast<int> (expected.size()));

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (children[static_cast<int> (i)], expected[i]) << "child " << i;

    // The grid is not a direct child. It sits inside the viewport as its viewed component.
    EXPECT_EQ (e.viewport.getViewedComponent(), &e.sequencer);
}

TEST_F (EditorConstruction, EveryWindowSharesOneLookAndFeelOnTwoControls)
{
    // A second editor on its own processor, built before the fixture's editor, must end up holding
    // the very same look-and-feel object.
    SorveluneAudioProcessor otherProcessor;
    SorveluneAudioProcessorEditor other (otherProcessor);
    auto& e = openEditor();

    auto* shared = dynamic_cast<CustomComboBoxLookAndFeel*> (&e.noteLengthComboBox.getLookAndFeel());
    ASSERT_NE (shared, nullptr);
    EXPECT_EQ (&e.synthGroup.getLookAndFeel(), shared);
    EXPECT_EQ (&other.noteLengthComboBox.getLookAndFeel(), shared);
    EXPECT_EQ (&other.synthGroup.getLookAndFeel(), shared);

    // The scale box and the window itself use a different look-and-feel.
    EXPECT_EQ (dynamic_cast<CustomComboBoxLookAndFeel*> (&e.scaleComboBox.getLookAndFeel()), nullptr);
    EXPECT_EQ (dynamic_cast<CustomComboBoxLookAndFeel*> (&e.getLookAndFeel()), nullptr);
}

TEST_F (EditorConstruction, SlotButtonsShowWhichSlotsHoldData)
{
    // Slots 2 and 7 hold data and the other six are empty.
    processor.presets[2].hasData = true;
    processor.presets[7].hasData = true;
    auto& e = openEditor();

    // A filled slot gets an opaque white background with black text. An empty slot gets a
    // transparent background with white text, and the Keep button matches an empty slot.
    for (size_t slot = 0; slot < 8; ++slot)
    {
        const auto filled = slot == 2 || slot == 7;
        const auto& button = e.presetButtons[slot];
        EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId),
                   filled ? juce::Colour (0xffffffff) : juce::Colour (0x00000000)) << "slot " << slot;
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId),
                   filled ? juce::Colour (0xff000000) : juce::Colour (0xffffffff)) << "slot " << slot;
    }

    EXPECT_EQ (e.keepButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0x00000000));
    EXPECT_EQ (e.keepButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffffffff));
}

TEST_F (EditorConstruction, PaintDrawsTheLogoAtHalfSizeWithTheVersionBesideIt)
{
    auto& e = openEditor();
    // The whole window is snapshotted, and pixels are compared against the window's background
    // colour.
    const auto image = e.createComponentSnapshot (e.getLocalBounds());
    const auto background = e.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    // The version label covers x 87 to 136 and y 469 to 483, so the scans below stop at x 87 to
    // leave its text out.
    EXPECT_EQ (e.versionLabel.getBounds(), juce::Rectangle<int> (87, 469, 50, 15));

    // The logo's 69 x 30 pixels lie within x 22.5 .. 91.5, y 461 .. 491.
    int drawnInside = 0;
    for (int y = 461; y < 491; ++y)
        for (int x = 23; x < 87; ++x)
            drawnInside += image.getPixelAt (x, y) != background ? 1 : 0;

    EXPECT_GT (drawnInside, 100);

    // Columns 5 and 15 lie left of the logo's 22.5 start and must show plain background from y 459
    // to the bottom edge.
    for (int y = 459; y < 500; ++y)
    {
        EXPECT_EQ (image.getPixelAt (15, y), background) << "y " << y;
        EXPECT_EQ (image.getPixelAt (5, y), background) << "y " << y;
    }

    // Rows 459 and 492 lie just outside the logo's 461..491 band and stay blank up to the version
    // label.
    for (int x = 0; x < 87; ++x)
    {
        EXPECT_EQ (image.getPixelAt (x, 459), background) << "x " << x;
        EXPECT_EQ (image.getPixelAt (x, 492), background) << "x " << x;
    }
}

TEST_F (EditorConstruction, ReleaseOnTheWindowEndsAStraySelectionGesture)
{
    auto& e = openEditor();
    // The flag is set directly, as if a grid drag had left a selection gesture open.
    e.sequencer.isSelecting = true;

    // A spot of bare window between the export buttons and the logo.
    const juce::Point<float> background (50.0f, 463.0f);
    // The point has to hit the editor itself and not a child, so that clickAt's release reaches
    // the editor's own handler.
    ASSERT_EQ (e.getComponentAt (background.toInt()), &e);
    clickAt (background);

    EXPECT_FALSE (e.sequencer.isSelecting);
}

TEST_F (EditorConstruction, TimerFollowsHorizontalScrollingOnly)
{
    auto& e = openEditor();
    // The first tick records the viewport's current horizontal position.
    e.timerCallback();
    const auto x = e.lastViewPositionX;
    EXPECT_EQ (x, e.viewport.getViewPositionX());

    // A vertical-only move keeps x, so the recorded position does not change.
    e.viewport.setViewPosition (x, 0);
    e.timerCallback();
    EXPECT_EQ (e.lastViewPositionX, x);

    // The compact window's 561-pixel view shows 562 pixels of grid: one pixel to scroll.
    e.viewport.setViewPosition (x + 1, 0);
    e.timerCallback();
    EXPECT_EQ (e.lastViewPositionX, x + 1);
}
