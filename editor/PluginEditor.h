/*
 * Declares the plug-in window class. Besides the public controls, it holds plain flags such as the
 * export drag, the initial scroll, the preset save mode and the window size, which its handlers
 * read and set. A private EnvelopeRow lets one label handler and one slider handler serve all four
 * envelope rows. ShownSettings is only declared here; it is defined with the constructor that
 * fills it.
 */
#pragma once

#include "engine/PluginProcessor.h"
#include "editor/CustomComboBoxLookAndFeel.h"
#include "editor/DraggableExportButton.h"
#include "editor/DraggableNumberLabel.h"
#include "editor/SequencerComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The plug-in window: the piano-roll grid in a scrolling viewport, a column of
// controls on the right and a strip along the bottom. The controls show the
// processor's settings as they were when the window was built; the grid reads
// the pattern afresh at every repaint.
//
// The controls are public so that the window can be driven control by control
// from outside (tests, automation); the members are declared in construction
// order and that order matters (sequencer after viewport, sizeButton last).
class SorveluneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      public juce::Timer
{
public:
    // Reads the processor's settings once; after that the controls change only through their own
    // handlers.
    explicit SorveluneAudioProcessorEditor (SorveluneAudioProcessor&);
    ~SorveluneAudioProcessorEditor() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress&) override;

    // Colours each of the eight slot buttons white when its preset holds data, and transparent
    // when it does not.
    void updatePresetButtonAppearance();

    // Widths of the compact and large window; the constructor starts compact, and the height is
    // the same for both.
    static constexpr int compactWidth = 700;
    static constexpr int largeWidth = 839;
    static constexpr int windowHeight = 500;

    juce::Viewport viewport;
    SorveluneAudioProcessor& audioProcessor;
    // Built from the processor and handed to the viewport without ownership. It is declared after
    // viewport, so it is destroyed before the viewport.
    SequencerComponent sequencer;

    juce::TextButton zoomInButton { "+" }, zoomOutButton { "-" }, shiftLeftButton { "<" }, shiftRightButton { ">" };
    juce::Label randomNotesTitle { "Random Notes", "Random Notes" };
    juce::ComboBox noteLengthComboBox;
    juce::TextButton newButton { "New" }, addButton { "Add" }, thinButton { "thin" }, timingButton { "timing" };
    // How many notes each New or Add press asks the generator for, from 1 to 100.
    DraggableNumberLabel noteCountLabel;
    juce::TextButton randomizePitchesButton { "Randomize Pitches" }, randomizeBassPitchesButton { "R-pitch" },
        bassTimingButton { "Timing" }, clearBassButton { "Clear" }, duplicateButton { "Duplicate" },
        bassNoteButton { "bass note" }, variation1Button { "var1" }, variation2Button { "var2" },
        variation3Button { "var3" }, variation4Button { "var4" };
    juce::TextButton doubleLoopButton, clearButton { "Clear" }, undoButton { "Undo" }, redoButton { "Redo" },
        keepButton { "Keep" };
    // Index 0..7 is the preset slot, and the text on each button is the index plus one.
    std::array<juce::TextButton, 8> presetButtons;
    DraggableNumberLabel loopLengthLabel;
    juce::Label loopLengthTitle { "Loop Length", "Loop Length:" }, rowHeightTitle { "view size / height", "view size / height" };
    DraggableNumberLabel rowHeightLabel;
    juce::Label scaleKeyTitle { "scale/key", "scale/key" };
    // Added to the window before the synthesiser controls, so it draws beneath the controls it
    // frames.
    juce::GroupComponent synthGroup { "inner synthe", "inner synthe" };
    juce::ComboBox scaleComboBox, rootNoteComboBox;
    juce::Label maxNoteTitle { "Max", "Max:" };
    DraggableNumberLabel maxNoteLabel;
    juce::TextButton rangeUpButton { "^" }, rangeDownButton { "v" };
    juce::Label minNoteTitle { "Min", "Min:" };
    DraggableNumberLabel minNoteLabel;
    juce::ComboBox waveformComboBox;
    juce::Label attackTitle { "A", "A:" };
    DraggableNumberLabel attackLabel;
    juce::Slider attackSlider;
    juce::Label decayTitle { "D", "D:" };
    DraggableNumberLabel decayLabel;
    juce::Slider decaySlider;
    juce::Label sustainTitle { "S", "S:" };
    DraggableNumberLabel sustainLabel;
    juce::Slider sustainSlider;
    juce::Label releaseTitle { "R", "R:" };
    DraggableNumberLabel releaseLabel;
    juce::Slider releaseSlider;
    juce::Label pitchShiftTitle { "Pitch Shift", "Pitch Shift:" };
    DraggableNumberLabel pitchShiftLabel;
    juce::Label volumeTitle { "Volume", "Volume:" };
    DraggableNumberLabel volumeLabel;
    juce::Label muteTitle { "MUTE", "MUTE:" };
    juce::ToggleButton muteToggle;
    DraggableExportButton exportMainButton { "main midi" }, exportBassButton { "bass midi +2oct" };
    juce::TextButton openFolderButton;
    juce::String lastExportPath;
    bool isExportDragInProgress = false;
    bool initialScrollDone = false;
    // The last horizontal view position the timer saw; a different value triggers a repaint.
    juce::int32 lastViewPositionX = 0;
    // While true, the keep button is shown in orange.
    bool isPresetSaveMode = false;
    bool isVerticalZoomUserSet = false;
    juce::Image logoImage;
    juce::Label versionLabel { "1.2", "1.2" };
    juce::TextButton sizeButton { "S" };
    // Starts true in the constructor, which matches starting at compactWidth.
    bool isCompactSize = true;
    bool isSizeChangeInProgress = false;

private:
    // One envelope row of the synthesiser group: its title, number label and
    // slider showing the same value, and the processor setter they drive.
    struct EnvelopeRow
    {
        juce::Label& title;
        DraggableNumberLabel& label;
        juce::Slider& slider;
        // The processor setter that both the label and the slider of this row call.
        void (SorveluneAudioProcessor::*setter) (float);
    };

    // Defined in the source file together with its read(), which takes patternLock.
    struct ShownSettings;

    // Returns rows in the order attack, decay, sustain, release, the order the envelope ranges and
    // the settings snapshot also use.
    std::array<EnvelopeRow, 4> envelopeRows();

    // Construction.
    void addControlsInStackingOrder();
    void configurePatternControls();
    void configureViewAndLoopControls (const ShownSettings&);
    void configureScaleAndRangeControls (const ShownSettings&);
    void configureSynthControls (const ShownSettings&);
    void setWindowSizeKeepingZoom();
    void updateKeepButtonAppearance();
    // Reads totalSteps under patternLock.
    int currentLoopLength() const;

    // Layout.
    void layOutRightColumn (juce::Rectangle<int> content);
    void layOutBottomStrip (juce::Rectangle<int> content);
    void layOutSynthGroup (juce::Rectangle<int> group, int groupWidth);
    void layOutBaseAreaBlock (juce::Point<int> topLeft);
    void makeInitialScroll();
    void fitZoomToLoop (int steps);
    void toggleSize();

    // View, loop, scale, key and note-range handlers.
    void zoomBy (float factor);
    void rowHeightChanged (double value);
    void loopLengthChanged (double value);
    void doubleLoop();
    void scaleChanged();
    void rootNoteChanged();
    void minNoteChanged (double value);
    void maxNoteChanged (double value);
    void moveNoteRange (int semitones);
    void scrollToShowNote (int midiNote);

    // Preview-synthesiser handlers.
    void waveformChanged();
    void envelopeLabelChanged (const EnvelopeRow&, double value);
    void envelopeSliderChanged (const EnvelopeRow&);
    void pitchShiftChanged (double value);
    void volumeChanged (double value);
    void muteChanged();

    // Pattern operations and keyboard shortcuts.
    void bindPatternControls();
    void shiftNotes (int delta);
    // Reads the note count, the note length choice and the selection, or (-1, -1) when nothing is
    // selected, and passes them to the given generator.
    void generateNotes (void (SorveluneAudioProcessor::*generator) (int, int, int, int, bool));
    void duplicateSelection();
    // Clears the selected steps through clearRange; with no selection, it removes every note that
    // the predicate accepts in a single undo step.
    void clearSelectionOr (void (SorveluneAudioProcessor::*clearRange) (int, int),
                           bool (*removesWithoutSelection) (const SequencerNote&));

    // Preset slots.
    void bindPresetSlots();
    void presetSlotClicked (int slot);
    void storePreset (int slot);
    void recallPreset (int slot);
    void showSettingsAfterRecall();

    // MIDI-file export.
    void bindExportControls();
    juce::String exportMidiFile (SorveluneAudioProcessor::ExportFilter);
    void exportButtonClicked (SorveluneAudioProcessor::ExportFilter);
    void exportDragStarted (SorveluneAudioProcessor::ExportFilter);
    void openExportFolder();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SorveluneAudioProcessorEditor)
};
