#pragma once

#include "engine/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// The piano-roll grid: 73 pitch rows (note 84 at the top down to 12) by the
// loop's steps, with a piano-key column on the left. It keeps no copy of the
// pattern between repaints; its timer repaints it every 33 ms, which is how
// engine changes and the play position reach the screen.
class SequencerComponent : public juce::Component,
                           private juce::Timer
{
public:
    static constexpr int keyColumnWidth = 50;
    static constexpr int numRows = 73;
    static constexpr int highestNote = 84;
    static constexpr int lowestNote = 12;

    explicit SequencerComponent (SorveluneAudioProcessor&);
    ~SequencerComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Both clamp to 0.25..4, resize the grid to its content and repaint it.
    void setZoomFactor (float newZoomFactor);
    void setVerticalZoomFactor (float newVerticalZoomFactor);

    // The grid's size for the current zooms, viewportHeight and loop length;
    // the grid keeps its position.
    void resizeToContent();

    float getStepWidth() const noexcept;
    float getRowHeight() const noexcept;

    bool isNoteInScale (int note) const;

    // Index in the processor's notes of the first note under the point, or -1.
    int findNoteAtPosition (int x, int y);

    SorveluneAudioProcessor& audioProcessor;
    float zoomFactor = 1.0f;
    float verticalZoomFactor = 1.0f;
    int viewportHeight = 0;
    bool isSelecting = false;
    int selectionStartStep = -1;
    int selectionEndStep = -1;
    bool isResizingNote = false;
    int resizingNoteIndex = -1;
    bool isDraggingNote = false;
    int draggingNoteIndex = -1;
    juce::Point<int> dragStartPosition;
    int dragOriginalStep = 0;
    int dragOriginalNote = 0;
    // Where the play-head line stands at the given time (milliseconds of
    // juce::Time::getMillisecondCounterHiRes); paint asks with the current time.
    double estimatePlayheadStep (int totalSteps, double nowMs);

    double lastPlayheadStep = 0.0;
    double lastPlayheadTimeMs = 0.0;
    double playheadStepsPerMs = 0.0;
    bool hasPlayheadHistory = false;

private:
    // What one paint needs of the processor, copied under patternLock so the
    // audio thread never waits for the drawing.
    struct PatternSnapshot
    {
        std::vector<SequencerNote> notes;
        int totalSteps = 0;
        int currentScale = 0;
        int minMidiNote = 0;
        int maxMidiNote = 0;
        std::array<bool, numRows> rowInScale {};
    };

    // Left and right pixel edges of a note's span on the grid.
    struct NoteSpan
    {
        int x1 = 0;
        int xe = 0;
    };

    void timerCallback() override;

    void takeSnapshot (PatternSnapshot&) const;

    NoteSpan spanOf (const SequencerNote&) const noexcept;
    int rowTop (int row) const noexcept;
    int stepAt (int x) const noexcept;
    int rowAt (int y) const noexcept;
    bool isInNoteRow (const SequencerNote&, int y) const noexcept;
    bool hasSelection() const noexcept;
    bool isInGridArea (juce::Point<int>) const noexcept;
    int keyWidth() const noexcept;

    enum class PressResult
    {
        nothing,
        selectionChanged,
        noteGrabbed
    };

    PressResult pressAt (juce::Point<int>, const juce::ModifierKeys&);
    void beginSelection (int step);
    bool grabNote (int index, juce::Point<int> position);
    bool resizeGrabbedNote (int x);
    bool moveGrabbedNote (juce::Point<int> position);
    bool extendSelection (int x);

    void drawKeyColumn (juce::Graphics&, const PatternSnapshot&) const;
    void drawBands (juce::Graphics&, const PatternSnapshot&) const;
    void drawBand (juce::Graphics&, int topRow, int bottomRow, juce::Colour) const;
    void drawScaleShading (juce::Graphics&, const PatternSnapshot&) const;
    void drawGridLines (juce::Graphics&, const PatternSnapshot&) const;
    void drawSelection (juce::Graphics&) const;
    void drawNotes (juce::Graphics&, const PatternSnapshot&) const;
    void drawPlayhead (juce::Graphics&, int totalSteps, double position) const;

    PatternSnapshot snapshot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerComponent)
};
