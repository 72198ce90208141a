/*
 * Builds the plug-in window and keeps its controls in step with the processor. The constructor
 * reads the processor's settings once through ShownSettings, adds every control, and then
 * configures the controls group by group. Each group sets the shown value without notification
 * before it installs its handler, so building the window changes nothing in the processor.
 * Afterwards a 50 ms timer repaints the window when the grid scrolls sideways. The preset and keep
 * buttons are recoloured from processor state that is read under patternLock.
 */
#include "editor/PluginEditor.h"

#include "BinaryData.h"
#include "editor/JuceCompatibility.h"

namespace
{
const juce::Colour white { 0xffffffff };
const juce::Colour black { 0xff000000 };
const juce::Colour transparent { 0x00000000 };
// An alpha byte of 0xb2 leaves the armed keep button partly see-through over the background.
const juce::Colour armedOrange { 0xb2ffa500 };

// Every title label: white, left-aligned and vertically centred.
void styleTitle (juce::Label& title)
{
    title.setColour (juce::Label::textColourId, white);
    title.setJustificationType (juce::Justification::centredLeft);
}

// Same as the plain overload, but also sets a plain font of the given height.
void styleTitle (juce::Label& title, float fontHeight)
{
    styleTitle (title);
    title.setFont (plainFont (fontHeight));
}

// Clears the caption and sets the range and double-click value; every caller sets the label's
// value only after this.
void configureNumberLabel (DraggableNumberLabel& label, double minimum, double maximum, double step,
                           double doubleClickValue)
{
    label.setCaption ({});
    label.setRange (minimum, maximum, step);
    label.setDoubleClickValue (doubleClickValue);
}

// Repaints at once, so a colour change shows even when nothing else triggers a redraw, such as a
// preset slot becoming filled.
void setButtonColours (juce::TextButton& button, juce::Colour background, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, background);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.repaint();
}

// Upper bound and double-click value for one envelope control. envelopeRanges follows the order of
// envelopeRows() and ShownSettings::envelope, so index 2, sustain, runs 0..1 and resets to 0.7.
struct EnvelopeRange
{
    double maximum;
    double doubleClickValue;
};

// Attack, decay, sustain, release.
constexpr std::array<EnvelopeRange, 4> envelopeRanges { { { 2.0, 0.01 }, { 2.0, 0.1 }, { 1.0, 0.7 }, { 2.0, 0.2 } } };
} // namespace

// The processor's settings as the controls show them, read in one go under
// patternLock because a state may be loaded on another thread meanwhile.
struct SorveluneAudioProcessorEditor::ShownSettings
{
    int totalSteps = 0;
    int currentScale = 0;
    int rootNote = 0;
    int minMidiNote = 0;
    int maxMidiNote = 0;
    int waveformType = 0;
    std::array<float, 4> envelope {};
    int pitchShiftSemitones = 0;
    double volume = 0.0;
    bool isMuted = false;

    // Not a pure read: a low volume is written back to the processor before the window shows it.
    static ShownSettings read (SorveluneAudioProcessor& p)
    {
        const juce::ScopedLock lock (p.patternLock);

        ShownSettings shown;
        shown.totalSteps = p.totalSteps;
        shown.currentScale = p.currentScale;
        shown.rootNote = p.rootNote;
        shown.minMidiNote = p.minMidiNote;
        shown.maxMidiNote = p.maxMidiNote;
        shown.waveformType = p.waveformType;
        shown.envelope = { p.attackTime, p.decayTime, p.sustainLevel, p.releaseTime };
        shown.pitchShiftSemitones = p.pitchShiftSemitones;
        shown.isMuted = p.isMuted;

        // The volume label shows the gain 0..2 as 0..100. A window opened on a
        // nearly silent preview raises it to the default, so that the user
        // hears the pattern at all.
        shown.volume = static_cast<double> (p.volumeLevel * 0.5f) * 100.0;

        // Example: volumeLevel 0.2 gives 0.2 * 0.5 * 100 = 10, which is below 15, so the gain
        // becomes 0.4; that shows as 0.4 * 0.5 * 100 = 20, the value set here.
        if (shown.volume < 15.0)
        {
            p.setVolumeLevel (0.4f);
            shown.volume = 20.0;
        }

        return shown;
    }
};

SorveluneAudioProcessorEditor::SorveluneAudioProcessorEditor (SorveluneAudioProcessor& p)
    : juce::AudioProcessorEditor (&p),
      audioProcessor (p),
      sequencer (p)
{
    // The viewport does not own the grid, which is a member of this editor and is destroyed with
    // it.
    viewport.setViewedComponent (&sequencer, false);
    viewport.setScrollBarsShown (true, true);
    addAndMakeVisible (viewport);

    // Drives timerCallback every 50 ms for the whole life of the window.
    startTimer (50);
    sequencer.setZoomFactor (0.8f);

    // Controls are added before any configure step, so each one has its parent when its value and
    // handlers are set.
    addControlsInStackingOrder();

    // Shared by every window and kept until the module unloads, so no control
    // is ever left pointing at a destroyed look-and-feel.
    static CustomComboBoxLookAndFeel customComboBoxLookAndFeel;
    noteLengthComboBox.setLookAndFeel (&customComboBoxLookAndFeel);
    synthGroup.setLookAndFeel (&customComboBoxLookAndFeel);

    // One snapshot feeds all the configure steps that take settings, so they show one consistent
    // state even if a state is loaded meanwhile.
    const auto shown = ShownSettings::read (audioProcessor);
    configurePatternControls();
    configureViewAndLoopControls (shown);
    configureScaleAndRangeControls (shown);
    configureSynthControls (shown);

    setWindowSizeKeepingZoom();

    logoImage = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    styleTitle (versionLabel, 10.0f);
    isCompactSize = true;
    sizeButton.onClick = [this] { toggleSize(); };
    sizeButton.setButtonText ("L");
}

// Stops the timer first, so no timerCallback can run against a viewport that is being destroyed.
SorveluneAudioProcessorEditor::~SorveluneAudioProcessorEditor()
{
    stopTimer();
}

void SorveluneAudioProcessorEditor::addControlsInStackingOrder()
{
    // Declared order, except that the row-height label sits just above the
    // synthesiser group and the size button just below the version label.
    // The group is added before the controls it frames, so it lies beneath them.
    for (auto* control : std::initializer_list<juce::Component*> {
             &zoomInButton, &zoomOutButton, &shiftLeftButton, &shiftRightButton, &randomNotesTitle,
             &noteLengthComboBox, &newButton, &addButton, &thinButton, &timingButton, &noteCountLabel,
             &randomizePitchesButton, &randomizeBassPitchesButton, &bassTimingButton, &clearBassButton,
             &duplicateButton, &bassNoteButton, &variation1Button, &variation2Button, &variation3Button,
             &variation4Button, &doubleLoopButton, &clearButton, &undoButton, &redoButton, &keepButton,
             &presetButtons[0], &presetButtons[1], &presetButtons[2], &presetButtons[3], &presetButtons[4],
             &presetButtons[5], &presetButtons[6], &presetButtons[7], &loopLengthLabel, &loopLengthTitle,
             &rowHeightTitle, &scaleKeyTitle, &synthGroup, &rowHeightLabel, &scaleComboBox, &rootNoteComboBox,
             &maxNoteTitle, &maxNoteLabel, &rangeUpButton, &rangeDownButton, &minNoteTitle, &minNoteLabel,
             &waveformComboBox, &attackTitle, &attackLabel, &attackSlider, &decayTitle, &decayLabel,
             &decaySlider, &sustainTitle, &sustainLabel, &sustainSlider, &releaseTitle, &releaseLabel,
             &releaseSlider, &pitchShiftTitle, &pitchShiftLabel, &volumeTitle, &volumeLabel, &muteTitle,
             &muteToggle, &exportMainButton, &exportBassButton, &openFolderButton, &sizeButton, &versionLabel })
    {
        // Each call puts the control above the ones added before it, so this list sets which
        // control is drawn on top where they overlap.
        addAndMakeVisible (control);
    }
}

void SorveluneAudioProcessorEditor::configurePatternControls()
{
    styleTitle (randomNotesTitle, 12.0f);

    // Item IDs start at 1: "Random" is 1, "1/16" is 2 and "1/16mono" is 7, the numbering that
    // noteLengthChoiceFor decodes into a length and a mono flag.
    noteLengthComboBox.addItemList ({ "Random", "1/16", "1/8", "1/4", "1/2", "1",
                                      "1/16mono", "1/8mono", "1/4mono", "1/2mono", "1mono" }, 1);
    noteLengthComboBox.setSelectedId (1, juce::dontSendNotification);
    noteLengthComboBox.setColour (juce::ComboBox::textColourId, white);

    // Each generator call asks for 1 to 100 notes, 12 unless the user drags the value.
    configureNumberLabel (noteCountLabel, 1.0, 100.0, 1.0, 12.0);
    noteCountLabel.setValue (12.0, false);
    noteCountLabel.setFontHeight (12.0f);

    updateKeepButtonAppearance();

    // Slot index 0..7 is shown as the button text 1..8.
    for (size_t slot = 0; slot < presetButtons.size(); ++slot)
        presetButtons[slot].setButtonText (juce::String (slot + 1));

    // Handlers are bound before the slot colours are read, and all of this happens after the
    // buttons have their text.
    bindPatternControls();
    bindPresetSlots();
    bindExportControls();
    updatePresetButtonAppearance();

    openFolderButton.setButtonText ("Open Folder");
}

void SorveluneAudioProcessorEditor::configureViewAndLoopControls (const ShownSettings& shown)
{
    // The two factors are reciprocal, so zooming in and then out returns the grid to the same
    // zoom.
    zoomInButton.onClick = [this] { zoomBy (1.3333334f); };
    zoomOutButton.onClick = [this] { zoomBy (0.75f); };

    // Set with notification before the handler exists, so that building the
    // window edits nothing.
    configureNumberLabel (loopLengthLabel, 16.0, 128.0, 1.0, 32.0);
    loopLengthLabel.setValue (shown.totalSteps, true);
    loopLengthLabel.onValueChange = [this] (double value) { loopLengthChanged (value); };

    styleTitle (loopLengthTitle, 12.0f);
    styleTitle (rowHeightTitle, 12.0f);

    // The grid takes its starting row height before the label shows it.
    configureNumberLabel (rowHeightLabel, 7.0, 100.0, 1.0, 7.0);
    sequencer.setVerticalZoomFactor (0.35f);
    rowHeightLabel.setValue (7.0, false);
    rowHeightLabel.onValueChange = [this] (double value) { rowHeightChanged (value); };

    doubleLoopButton.setButtonText (juce::String::fromUTF8 ("\xc3\x97" "2"));
    doubleLoopButton.onClick = [this] { doubleLoop(); };

    styleTitle (scaleKeyTitle, 12.0f);
}

void SorveluneAudioProcessorEditor::configureScaleAndRangeControls (const ShownSettings& shown)
{
    scaleComboBox.addItemList (SorveluneAudioProcessor::getScaleNames(), 1);
    // Scale IDs are the scale number plus one: scale 5 selects item 6; any scale outside 1..17
    // falls back to item 1.
    const auto knownScale = shown.currentScale >= 1 && shown.currentScale <= 17;
    scaleComboBox.setSelectedId (knownScale ? shown.currentScale + 1 : 1, juce::dontSendNotification);
    scaleComboBox.onChange = [this] { scaleChanged(); };

    rootNoteComboBox.addItemList ({ "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 1);
    // Example: rootNote 14 gives 14 % 12 + 1 = 3, the item "D".
    rootNoteComboBox.setSelectedId (shown.rootNote % 12 + 1, juce::dontSendNotification);
    rootNoteComboBox.onChange = [this] { rootNoteChanged(); };

    styleTitle (maxNoteTitle);
    maxNoteLabel.setShowAsNoteName (true);
    configureNumberLabel (maxNoteLabel, 0.0, 127.0, 1.0, 54.0);
    maxNoteLabel.setValue (shown.maxMidiNote, false);
    maxNoteLabel.onValueChange = [this] (double value) { maxNoteChanged (value); };

    // Moves the note range by a whole octave in either direction.
    rangeUpButton.onClick = [this] { moveNoteRange (12); };
    rangeDownButton.onClick = [this] { moveNoteRange (-12); };

    styleTitle (minNoteTitle);
    minNoteLabel.setShowAsNoteName (true);
    configureNumberLabel (minNoteLabel, 29.0, 127.0, 1.0, 36.0);
    minNoteLabel.setValue (shown.minMidiNote, false);
    minNoteLabel.onValueChange = [this] (double value) { minNoteChanged (value); };
}

void SorveluneAudioProcessorEditor::configureSynthControls (const ShownSettings& shown)
{
    waveformComboBox.addItemList ({ "Sine", "Triangle", "Square", "Sawtooth" }, 1);
    // Waveforms 1..3 select items 2..4; any other value shows "Sine".
    const auto knownWaveform = shown.waveformType >= 1 && shown.waveformType <= 3;
    waveformComboBox.setSelectedId (knownWaveform ? shown.waveformType + 1 : 1, juce::dontSendNotification);
    waveformComboBox.onChange = [this] { waveformChanged(); };

    const auto rows = envelopeRows();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        // EnvelopeRow holds references to member controls, so a copy captured in a handler stays
        // valid for as long as the editor lives.
        const auto row = rows[i];
        const auto range = envelopeRanges[i];
        const auto value = static_cast<double> (shown.envelope[i]);

        styleTitle (row.title, 12.0f);

        // The label and the slider share the same range and 0.01 step, so either one can show the
        // other's value.
        configureNumberLabel (row.label, 0.0, range.maximum, 0.01, range.doubleClickValue);
        row.label.setValue (value, false);
        row.label.setFontHeight (12.0f);
        row.label.onValueChange = [this, row] (double newValue) { envelopeLabelChanged (row, newValue); };

        row.slider.setSliderStyle (juce::Slider::LinearHorizontal);
        row.slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        row.slider.setRange (0.0, range.maximum, 0.01);
        // Set without notification, so envelopeSliderChanged does not run while the window is
        // being built.
        row.slider.setValue (value, juce::dontSendNotification);
        row.slider.setDoubleClickReturnValue (true, range.doubleClickValue);
        row.slider.onValueChange = [this, row] { envelopeSliderChanged (row); };
    }

    styleTitle (pitchShiftTitle, 12.0f);
    configureNumberLabel (pitchShiftLabel, -24.0, 48.0, 1.0, 24.0);
    pitchShiftLabel.setValue (shown.pitchShiftSemitones, false);
    pitchShiftLabel.setFontHeight (12.0f);
    pitchShiftLabel.onValueChange = [this] (double value) { pitchShiftChanged (value); };

    styleTitle (volumeTitle, 12.0f);
    // The double-click value of 20 matches the volume that ShownSettings::read raises a quiet
    // preview to.
    configureNumberLabel (volumeLabel, 0.0, 100.0, 1.0, 20.0);
    volumeLabel.setValue (shown.volume, false);
    volumeLabel.setFontHeight (12.0f);
    volumeLabel.onValueChange = [this] (double value) { volumeChanged (value); };

    styleTitle (muteTitle, 10.0f);
    muteToggle.setToggleState (shown.isMuted, juce::dontSendNotification);
    muteToggle.onClick = [this] { muteChanged(); };
}

std::array<SorveluneAudioProcessorEditor::EnvelopeRow, 4> SorveluneAudioProcessorEditor::envelopeRows()
{
    // A fresh array of references is built on each call; the order attack, decay, sustain, release
    // must match envelopeRanges and ShownSettings::envelope.
    return { { { attackTitle, attackLabel, attackSlider, &SorveluneAudioProcessor::setAttackTime },
               { decayTitle, decayLabel, decaySlider, &SorveluneAudioProcessor::setDecayTime },
               { sustainTitle, sustainLabel, sustainSlider, &SorveluneAudioProcessor::setSustainLevel },
               { releaseTitle, releaseLabel, releaseSlider, &SorveluneAudioProcessor::setReleaseTime } } };
}

int SorveluneAudioProcessorEditor::currentLoopLength() const
{
    // Taken under patternLock, because a state loaded on another thread can change totalSteps.
    const juce::ScopedLock lock (audioProcessor.patternLock);
    return audioProcessor.totalSteps;
}

void SorveluneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    if (! logoImage.isValid())
        return;

    // The logo sits in the lower left corner, never enlarged, with the
    // version number beside it.
    const auto w = getWidth();
    const auto h = getHeight();
    // The logo is at most 30 px high and at most a fifth of the window height: a height of 500
    // gives 30, and a height of 100 gives 20.
    const auto logoHeight = juce::jmin (30, h, juce::roundToInt (0.2 * h));
    // Kept 7 px from the left and 9 px from the bottom, and at most 100 px wide.
    const juce::Rectangle<int> logoArea (7, h - logoHeight - 9, juce::jmin (w, 100), logoHeight);

    g.drawImage (logoImage, logoArea.toFloat(),
                 juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    // The version label is placed here because its position depends on logoHeight; without a logo
    // it is not moved.
    versionLabel.setBounds (87, h - logoHeight - 1, 50, 15);
}

void SorveluneAudioProcessorEditor::timerCallback()
{
    // The window's own drawing follows the grid's horizontal scrolling.
    const auto viewX = viewport.getViewPositionX();

    // Repainting only on a change keeps the timer from redrawing the whole window 20 times a
    // second.
    if (viewX != lastViewPositionX)
    {
        lastViewPositionX = viewX;
        repaint();
    }
}

void SorveluneAudioProcessorEditor::mouseUp (const juce::MouseEvent&)
{
    // A selection drag that ended outside the grid ends here.
    if (sequencer.isSelecting)
    {
        // Clearing the flag here means the grid does not go on treating later mouse movement as
        // part of a drag.
        sequencer.isSelecting = false;
        repaint();
    }
}

void SorveluneAudioProcessorEditor::updateKeepButtonAppearance()
{
    // Orange while a click on a preset slot will store into it, and transparent otherwise.
    setButtonColours (keepButton, isPresetSaveMode ? armedOrange : transparent, white);
}

void SorveluneAudioProcessorEditor::updatePresetButtonAppearance()
{
    std::array<bool, 8> filled {};

    {
        // Only the flags are copied under the lock; the buttons are recoloured and repainted after
        // it is released.
        const juce::ScopedLock lock (audioProcessor.patternLock);

        for (size_t slot = 0; slot < filled.size(); ++slot)
            filled[slot] = audioProcessor.presets[slot].hasData;
    }

    for (size_t slot = 0; slot < filled.size(); ++slot)
    {
        if (filled[slot])
            setButtonColours (presetButtons[slot], white, black);
        else
            setButtonColours (presetButtons[slot], transparent, white);
    }
}
