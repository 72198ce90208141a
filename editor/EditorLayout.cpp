#include "editor/PluginEditor.h"

namespace
{
constexpr int margin = 5;
constexpr int rightPanelWidth = 124;
constexpr int pieceGap = 5;

// Grid row 48 shows note 36, the default lowest melody note.
constexpr int firstScrollRow = 48;

void placePair (juce::Rectangle<int> row, juce::Component& left, juce::Component& right)
{
    left.setBounds (row.removeFromLeft ((row.getWidth() - pieceGap) / 2));
    row.removeFromLeft (pieceGap);
    right.setBounds (row);
}

void placeNoteRangeRow (juce::Rectangle<int> row, juce::Component& title, juce::Component& label,
                        juce::Component& button)
{
    title.setBounds (row.removeFromLeft (50));
    row.removeFromLeft (1);
    label.setBounds (row.removeFromLeft (40));
    button.setBounds (row.removeFromRight (20));
}
} // namespace

void SorveluneAudioProcessorEditor::resized()
{
    auto area = getLocalBounds().reduced (margin);
    const auto rightPanel = area.removeFromRight (rightPanelWidth);
    area.removeFromRight (margin);
    const auto bottomStrip = area.removeFromBottom (juce::roundToInt (0.2f * static_cast<float> (area.getHeight())));
    viewport.setBounds (area);

    if (! isVerticalZoomUserSet)
        sequencer.viewportHeight = viewport.getHeight();

    layOutRightColumn (rightPanel.reduced (margin));
    layOutBottomStrip (bottomStrip.reduced (margin));
    sequencer.resizeToContent();

    if (! initialScrollDone)
        makeInitialScroll();

    // The constructor and the size button keep the zoom the user had; any
    // other change of size fits the loop to the new width.
    if (! isSizeChangeInProgress)
        fitZoomToLoop (currentLoopLength());
}

void SorveluneAudioProcessorEditor::layOutRightColumn (juce::Rectangle<int> content)
{
    const auto takeRow = [&content] (int height, int gapBelow)
    {
        const auto row = content.removeFromTop (height);
        content.removeFromTop (gapBelow);
        return row;
    };

    rowHeightTitle.setBounds (takeRow (11, 1));

    auto zoomRow = takeRow (24, 4);
    zoomInButton.setBounds (zoomRow.removeFromLeft (34));
    zoomRow.removeFromLeft (pieceGap);
    zoomOutButton.setBounds (zoomRow.removeFromLeft (34));
    zoomRow.removeFromLeft (pieceGap);
    // Shorter than the buttons, lowered by 4 pixels and reaching 6 pixels past
    // the column, so its two-digit value has room.
    rowHeightLabel.setBounds (zoomRow.getX(), zoomRow.getY() + 4, zoomRow.getWidth() + 6, 16);

    placePair (takeRow (16, 8), shiftLeftButton, shiftRightButton);

    auto loopTitleRow = takeRow (16, 4);
    sizeButton.setBounds (loopTitleRow.removeFromRight (16));
    loopLengthTitle.setBounds (loopTitleRow.removeFromLeft (93));

    placePair (takeRow (16, 4), loopLengthLabel, doubleLoopButton);
    scaleKeyTitle.setBounds (takeRow (11, 1));
    scaleComboBox.setBounds (takeRow (19, 4));
    rootNoteComboBox.setBounds (takeRow (19, 8));
    placeNoteRangeRow (takeRow (16, 4), maxNoteTitle, maxNoteLabel, rangeUpButton);
    placeNoteRangeRow (takeRow (16, 8), minNoteTitle, minNoteLabel, rangeDownButton);
    randomNotesTitle.setBounds (takeRow (14, 4));

    auto lengthRow = takeRow (20, 4);
    noteLengthComboBox.setBounds (lengthRow.removeFromLeft (87));
    lengthRow.removeFromLeft (pieceGap);
    noteCountLabel.setBounds (lengthRow.removeFromLeft (21));

    placePair (takeRow (24, 4), newButton, addButton);
    placePair (takeRow (24, 4), thinButton, timingButton);
    randomizePitchesButton.setBounds (takeRow (24, 4));
    duplicateButton.setBounds (takeRow (24, 8));
    clearButton.setBounds (takeRow (16, 8).removeFromRight (43));
    placePair (takeRow (24, 4), undoButton, redoButton);
    keepButton.setBounds (takeRow (21, 4));

    // The preset slots: two rows of four, 3 pixels apart both ways.
    const auto block = content.removeFromTop (juce::jmin (51, content.getHeight()));
    constexpr int slotGap = 3;
    const auto slotWidth = (block.getWidth() - 3 * slotGap) / 4;
    const auto slotHeight = (block.getHeight() - slotGap) / 2;

    for (int slot = 0; slot < 8; ++slot)
        presetButtons[static_cast<size_t> (slot)].setBounds (block.getX() + (slot % 4) * (slotWidth + slotGap),
                                                             block.getY() + (slot / 4) * (slotHeight + slotGap),
                                                             slotWidth, slotHeight);
}

void SorveluneAudioProcessorEditor::layOutBottomStrip (juce::Rectangle<int> content)
{
    auto exportColumn = content.removeFromLeft (100);

    for (auto* button : std::initializer_list<juce::Component*> { &exportMainButton, &exportBassButton, &openFolderButton })
    {
        button->setBounds (exportColumn.removeFromTop (16));
        exportColumn.removeFromTop (4);
    }

    content.removeFromLeft (4);

    // The group is taller than the strip: its lower border falls just outside
    // the window, leaving the synthesiser controls all the room there is.
    const auto groupWidth = juce::jmin (180, (viewport.getWidth() - 10) / 2);
    const auto group = content.removeFromLeft (164 + groupWidth).withHeight (102);
    synthGroup.setBounds (group);
    layOutSynthGroup (group, groupWidth);

    content.removeFromLeft (4);
    layOutBaseAreaBlock (content.getPosition());
}

void SorveluneAudioProcessorEditor::layOutSynthGroup (juce::Rectangle<int> group, int groupWidth)
{
    auto envelope = group.withTrimmedLeft (3 + groupWidth).withTrimmedTop (13);

    for (const auto& row : envelopeRows())
    {
        auto line = envelope.removeFromTop (16);
        envelope.removeFromTop (4);
        row.title.setBounds (line.removeFromLeft (20));
        line.removeFromLeft (pieceGap);
        row.label.setBounds (line.removeFromLeft (50));
        line.removeFromLeft (pieceGap);
        row.slider.setBounds (line.removeFromLeft (80));
    }

    auto controls = group.withTrimmedLeft (7).withTrimmedTop (22);

    auto waveformRow = controls.removeFromTop (19);
    controls.removeFromTop (4);
    waveformComboBox.setBounds (waveformRow.removeFromLeft ((groupWidth - 4) / 2));
    waveformRow.removeFromLeft (4);
    // The toggle's box is drawn at its left, so it may overlap the end of the
    // title's area.
    muteTitle.setBounds (waveformRow.getX(), waveformRow.getY() + 1, 50, 16);
    muteToggle.setBounds (waveformRow.getX() + 48, waveformRow.getY(), 24, 19);

    // Volume and pitch shift share one column for their values.
    constexpr int valueColumn = 85;
    const auto volumeRow = controls.removeFromTop (16);
    controls.removeFromTop (4);
    volumeTitle.setBounds (volumeRow.withWidth (70));
    volumeLabel.setBounds (volumeRow.withTrimmedLeft (valueColumn).withWidth (50));

    const auto pitchShiftRow = controls.removeFromTop (16);
    pitchShiftTitle.setBounds (pitchShiftRow.withWidth (90));
    pitchShiftLabel.setBounds (pitchShiftRow.withTrimmedLeft (valueColumn).withWidth (50));
}

void SorveluneAudioProcessorEditor::layOutBaseAreaBlock (juce::Point<int> topLeft)
{
    // The block grows with the window; its five rows run past the strip's
    // lower edge by design, the last row holding only "Clear".
    const auto blockWidth = juce::roundToInt (0.7 * juce::jmax (120, juce::roundToInt (0.18f * static_cast<float> (getWidth()))));
    const auto half = blockWidth / 2;

    auto row = juce::Rectangle<int> (topLeft.x, topLeft.y, 2 * half + pieceGap, 16);
    bassNoteButton.setBounds (row);

    const auto placeNextRow = [&row, half] (juce::Component* left, juce::Component& right)
    {
        row.translate (0, 20);

        if (left != nullptr)
            left->setBounds (row.withWidth (half));

        right.setBounds (row.withTrimmedLeft (half + pieceGap));
    };

    placeNextRow (&variation1Button, variation2Button);
    placeNextRow (&variation3Button, variation4Button);
    placeNextRow (&randomizeBassPitchesButton, bassTimingButton);
    placeNextRow (nullptr, clearBassButton);
}

void SorveluneAudioProcessorEditor::makeInitialScroll()
{
    // Puts the top of the lowest default melody row in the middle of the view,
    // as far as the grid's height allows.
    const auto rowTop = static_cast<int> (static_cast<float> (firstScrollRow) * sequencer.getRowHeight());
    viewport.setViewPosition (0, juce::jmax (0, rowTop - viewport.getHeight() / 2));
    initialScrollDone = true;
}

void SorveluneAudioProcessorEditor::fitZoomToLoop (int steps)
{
    // Leaves room for one step more than the loop holds.
    if (viewport.getWidth() > 50)
        sequencer.setZoomFactor (juce::jmax (0.25f, static_cast<float> (viewport.getWidth() - 50)
                                                        / (static_cast<float> (steps) * 20.0f + 20.0f)));
}

void SorveluneAudioProcessorEditor::setWindowSizeKeepingZoom()
{
    const auto zoom = sequencer.zoomFactor;
    const auto verticalZoom = sequencer.verticalZoomFactor;

    isSizeChangeInProgress = true;
    setSize (isCompactSize ? compactWidth : largeWidth, windowHeight);
    resized();
    sequencer.setZoomFactor (zoom);
    sequencer.setVerticalZoomFactor (verticalZoom);
    isSizeChangeInProgress = false;
}

void SorveluneAudioProcessorEditor::toggleSize()
{
    isCompactSize = ! isCompactSize;
    setWindowSizeKeepingZoom();
    // The letter names the size the next click selects.
    sizeButton.setButtonText (isCompactSize ? "L" : "S");
}
