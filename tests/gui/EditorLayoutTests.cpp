/*
 * Checks the editor's layout pixel by pixel in its compact and large sizes. Each test opens the
 * editor through EditorFixture, may click the size button or call setSize, and then compares
 * controls' bounds with tables of expected rectangles. Three builders make those tables, taking
 * only the values that change between sizes: rx, the right column's left edge, and hf, the half
 * width of the base-area block. expectPlacements reports each mismatch under the control's name.
 * Further tests check the grid's first fit and scroll position, that zoom factors survive size
 * toggles, and that a row height chosen by the user is not overwritten by later layouts.
 */
#include "EditorFixture.h"

#include <vector>

namespace
{
using Rect = juce::Rectangle<int>;

// One expected position. The component is held by reference, so a table is only usable while the
// editor it was built from is alive; what names the control in a failure message.
struct Placement
{
    juce::Component& component;
    // Compared with getBounds(), so it is relative to the component's parent.
    Rect bounds;
    const char* what;
};

// The right-hand column, measured from its left edge rx; the same in both sizes.
std::vector<Placement> rightColumn (SorveluneAudioProcessorEditor& e, int rx)
{
    // rx sits 10 pixels right of the viewport's right edge: 5 + 561 + 10 = 576 in the compact size
    // and 5 + 700 + 10 = 715 in the large one. Every x below is an offset from rx, while every y
    // stays fixed.
    return {
        { e.rowHeightTitle, { rx, 10, 114, 11 }, "rowHeightTitle" },
        { e.zoomInButton, { rx, 22, 34, 24 }, "zoomInButton" },
        { e.zoomOutButton, { rx + 39, 22, 34, 24 }, "zoomOutButton" },
        { e.rowHeightLabel, { rx + 78, 26, 42, 16 }, "rowHeightLabel" },
        { e.shiftLeftButton, { rx, 50, 54, 16 }, "shiftLeftButton" },
        { e.shiftRightButton, { rx + 59, 50, 55, 16 }, "shiftRightButton" },
        { e.loopLengthTitle, { rx, 74, 93, 16 }, "loopLengthTitle" },
        { e.sizeButton, { rx + 98, 74, 16, 16 }, "sizeButton" },
        { e.loopLengthLabel, { rx, 94, 54, 16 }, "loopLengthLabel" },
        { e.doubleLoopButton, { rx + 59, 94, 55, 16 }, "doubleLoopButton" },
        { e.scaleKeyTitle, { rx, 114, 114, 11 }, "scaleKeyTitle" },
        { e.scaleComboBox, { rx, 126, 114, 19 }, "scaleComboBox" },
        { e.rootNoteComboBox, { rx, 149, 114, 19 }, "rootNoteComboBox" },
        { e.maxNoteTitle, { rx, 176, 50, 16 }, "maxNoteTitle" },
        { e.maxNoteLabel, { rx + 51, 176, 40, 16 }, "maxNoteLabel" },
        { e.rangeUpButton, { rx + 94, 176, 20, 16 }, "rangeUpButton" },
        { e.minNoteTitle, { rx, 196, 50, 16 }, "minNoteTitle" },
        { e.minNoteLabel, { rx + 51, 196, 40, 16 }, "minNoteLabel" },
        { e.rangeDownButton, { rx + 94, 196, 20, 16 }, "rangeDownButton" },
        { e.randomNotesTitle, { rx, 220, 114, 14 }, "randomNotesTitle" },
        { e.noteLengthComboBox, { rx, 238, 87, 20 }, "noteLengthComboBox" },
        { e.noteCountLabel, { rx + 92, 238, 21, 20 }, "noteCountLabel" },
        { e.newButton, { rx, 262, 54, 24 }, "newButton" },
        { e.addButton, { rx + 59, 262, 55, 24 }, "addButton" },
        { e.thinButton, { rx, 290, 54, 24 }, "thinButton" },
        { e.timingButton, { rx + 59, 290, 55, 24 }, "timingButton" },
        { e.randomizePitchesButton, { rx, 318, 114, 24 }, "randomizePitchesButton" },
        { e.duplicateButton, { rx, 346, 114, 24 }, "duplicateButton" },
        { e.clearButton, { rx + 71, 378, 43, 16 }, "clearButton" },
        { e.undoButton, { rx, 402, 54, 24 }, "undoButton" },
        { e.redoButton, { rx + 59, 402, 55, 24 }, "redoButton" },
        { e.keepButton, { rx, 430, 114, 21 }, "keepButton" },
        { e.presetButtons[0], { rx, 455, 26, 16 }, "preset 1" },
        { e.presetButtons[1], { rx + 29, 455, 26, 16 }, "preset 2" },
        { e.presetButtons[2], { rx + 58, 455, 26, 16 }, "preset 3" },
        { e.presetButtons[3], { rx + 87, 455, 26, 16 }, "preset 4" },
        { e.presetButtons[4], { rx, 474, 26, 16 }, "preset 5" },
        { e.presetButtons[5], { rx + 29, 474, 26, 16 }, "preset 6" },
        { e.presetButtons[6], { rx + 58, 474, 26, 16 }, "preset 7" },
        { e.presetButtons[7], { rx + 87, 474, 26, 16 }, "preset 8" },
    };
}

// The bottom strip's controls that keep their place in both sizes.
std::vector<Placement> fixedBottomStrip (SorveluneAudioProcessorEditor& e)
{
    // These rectangles take no size parameter, so both sizes check the same numbers. synthGroup's
    // bottom, 402 + 102 = 504, lies past the window's 500-pixel height, and a separate test checks
    // that.
    return {
        { e.exportMainButton, { 10, 402, 100, 16 }, "exportMainButton" },
        { e.exportBassButton, { 10, 422, 100, 16 }, "exportBassButton" },
        { e.openFolderButton, { 10, 442, 100, 16 }, "openFolderButton" },
        { e.synthGroup, { 114, 402, 344, 102 }, "synthGroup" },
        { e.waveformComboBox, { 121, 424, 88, 19 }, "waveformComboBox" },
        { e.muteTitle, { 213, 425, 50, 16 }, "muteTitle" },
        { e.muteToggle, { 261, 424, 24, 19 }, "muteToggle" },
        { e.volumeTitle, { 121, 447, 70, 16 }, "volumeTitle" },
        { e.volumeLabel, { 206, 447, 50, 16 }, "volumeLabel" },
        { e.pitchShiftTitle, { 121, 467, 90, 16 }, "pitchShiftTitle" },
        { e.pitchShiftLabel, { 206, 467, 50, 16 }, "pitchShiftLabel" },
        { e.attackTitle, { 297, 415, 20, 16 }, "attackTitle" },
        { e.decayTitle, { 297, 435, 20, 16 }, "decayTitle" },
        { e.sustainTitle, { 297, 455, 20, 16 }, "sustainTitle" },
        { e.releaseTitle, { 297, 475, 20, 16 }, "releaseTitle" },
        { e.attackLabel, { 322, 415, 50, 16 }, "attackLabel" },
        { e.decayLabel, { 322, 435, 50, 16 }, "decayLabel" },
        { e.sustainLabel, { 322, 455, 50, 16 }, "sustainLabel" },
        { e.releaseLabel, { 322, 475, 50, 16 }, "releaseLabel" },
        { e.attackSlider, { 377, 415, 80, 16 }, "attackSlider" },
        { e.decaySlider, { 377, 435, 80, 16 }, "decaySlider" },
        { e.sustainSlider, { 377, 455, 80, 16 }, "sustainSlider" },
        { e.releaseSlider, { 377, 475, 80, 16 }, "releaseSlider" },
    };
}

// The base-area block, which grows with the window; hf is half its width.
std::vector<Placement> baseAreaBlock (SorveluneAudioProcessorEditor& e, int hf)
{
    // The block's second column starts hf plus a 5-pixel gap after its left edge at 462: hf 44
    // gives 511, and hf 53 gives 520.
    const auto right = 462 + hf + 5;

    // bassNoteButton spans both columns and the gap, 2 x hf + 5: 93 wide in the compact size and
    // 111 in the large one. clearBassButton sits in the second column only.
    return {
        { e.bassNoteButton, { 462, 402, 2 * hf + 5, 16 }, "bassNoteButton" },
        { e.variation1Button, { 462, 422, hf, 16 }, "variation1Button" },
        { e.variation2Button, { right, 422, hf, 16 }, "variation2Button" },
        { e.variation3Button, { 462, 442, hf, 16 }, "variation3Button" },
        { e.variation4Button, { right, 442, hf, 16 }, "variation4Button" },
        { e.randomizeBassPitchesButton, { 462, 462, hf, 16 }, "randomizeBassPitchesButton" },
        { e.bassTimingButton, { right, 462, hf, 16 }, "bassTimingButton" },
        { e.clearBassButton, { right, 482, hf, 16 }, "clearBassButton" },
    };
}

// Uses EXPECT rather than ASSERT, so one run reports every misplaced control instead of stopping
// at the first.
void expectPlacements (const std::vector<Placement>& placements)
{
    for (const auto& p : placements)
        EXPECT_EQ (p.component.getBounds(), p.bounds) << p.what;
}
} // namespace

using EditorLayout = EditorFixture;

TEST_F (EditorLayout, CompactWindowPlacesEveryControl)
{
    auto& e = openEditor();

    // The compact window is 700 wide, as the toggle test shows; the viewport keeps a 5-pixel
    // margin at the left and top.
    EXPECT_EQ (e.viewport.getBounds(), Rect (5, 5, 561, 392));
    expectPlacements (rightColumn (e, 576));
    expectPlacements (fixedBottomStrip (e));
    expectPlacements (baseAreaBlock (e, 44));
}

TEST_F (EditorLayout, LargeWindowWidensTheGridAndTheBaseAreaBlockOnly)
{
    auto& e = openEditor();
    // The click travels through the peer like a user's and switches to the 839 x 500 size.
    click (e.sizeButton);

    EXPECT_EQ (e.getWidth(), 839);
    EXPECT_EQ (e.getHeight(), 500);
    // The viewport grows by exactly the window's 139 extra pixels (839 - 700), from 561 to 700
    // wide, and rx moves by the same 139.
    EXPECT_EQ (e.viewport.getBounds(), Rect (5, 5, 700, 392));
    expectPlacements (rightColumn (e, 715));
    expectPlacements (fixedBottomStrip (e));
    expectPlacements (baseAreaBlock (e, 53));
}

TEST_F (EditorLayout, SizeButtonTogglesBackAndForthKeepingBothZoomFactors)
{
    auto& e = openEditor();
    // The assert makes sure the zoom click changed the factor, so equal factors after the two
    // toggles cannot come from a reset to the same value.
    click (e.zoomInButton);
    const auto zoom = e.sequencer.zoomFactor;
    const auto verticalZoom = e.sequencer.verticalZoomFactor;
    ASSERT_NE (zoom, 0.8f);

    click (e.sizeButton);
    EXPECT_EQ (e.getWidth(), 839);
    EXPECT_FALSE (e.isCompactSize);
    // The text names the size the button would switch to: S while the window is large, L while it
    // is compact.
    EXPECT_EQ (e.sizeButton.getButtonText(), "S");
    EXPECT_EQ (e.sequencer.zoomFactor, zoom);
    EXPECT_EQ (e.sequencer.verticalZoomFactor, verticalZoom);

    click (e.sizeButton);
    EXPECT_EQ (e.getWidth(), 700);
    EXPECT_TRUE (e.isCompactSize);
    EXPECT_EQ (e.sizeButton.getButtonText(), "L");
    EXPECT_EQ (e.sequencer.zoomFactor, zoom);
    EXPECT_EQ (e.sequencer.verticalZoomFactor, verticalZoom);
    // Checked after the second toggle, so the flag set during a size change has been cleared
    // again.
    EXPECT_FALSE (e.isSizeChangeInProgress);
    EXPECT_EQ (e.viewport.getBounds(), Rect (5, 5, 561, 392));
    expectPlacements (rightColumn (e, 576));
    expectPlacements (baseAreaBlock (e, 44));
}

TEST_F (EditorLayout, FirstLayoutFitsTheRowsAndScrollsTheGridToItsBottom)
{
    auto& e = openEditor();

    // The first layout fits the rows to the 392-pixel viewport: 7-pixel rows make the grid 511
    // high, which is 73 rows, and 562 wide, one pixel wider than the viewport.
    EXPECT_EQ (e.sequencer.viewportHeight, 392);
    EXPECT_FLOAT_EQ (e.sequencer.getRowHeight(), 7.0f);
    EXPECT_EQ (e.sequencer.getHeight(), 511);
    EXPECT_EQ (e.sequencer.getWidth(), 562);

    // The target 48 x 7 - 196 = 140 lies past the end of the range: 511
    // less the view's height, which the horizontal scroll bar shortens.
    EXPECT_TRUE (e.viewport.getHorizontalScrollBar().isVisible());
    // The one extra pixel of width brings up the horizontal scroll bar, which takes height from
    // the view. The bottom position is therefore 511 minus that shorter height, not 511 - 392 =
    // 119.
    EXPECT_LT (e.viewport.getViewHeight(), 392);
    EXPECT_EQ (e.viewport.getViewPositionY(), 511 - e.viewport.getViewHeight());
    EXPECT_EQ (e.viewport.getViewPositionX(), 0);

    click (e.sizeButton);
    EXPECT_FALSE (e.viewport.getHorizontalScrollBar().isVisible());
    // In the large size the grid fits the width, so the bar hides and the full 392 pixels show:
    // 511 - 392 = 119.
    EXPECT_EQ (e.viewport.getViewPositionY(), 119);
}

TEST_F (EditorLayout, ScrollsOnlyOnTheFirstLayout)
{
    auto& e = openEditor();
    // Moves the view away from where the first layout put it. The size toggle and the setSize that
    // follow must leave this position alone.
    e.viewport.setViewPosition (0, 10);

    click (e.sizeButton);
    e.setSize (700, 500);

    EXPECT_EQ (e.viewport.getViewPositionY(), 10);
}

TEST_F (EditorLayout, OtherSizeChangesFitTheLoopToTheWidth)
{
    struct Case
    {
        int totalSteps;
        float zoom;
    };

    // The view is 700 pixels wide; room is left for one step more than the loop.
    for (const auto& c : std::vector<Case> { { 32, 650.0f / 660.0f }, { 16, 650.0f / 340.0f },
                                            { 128, 650.0f / 2580.0f }, { 200, 0.25f } })
    {
        // Set before openEditor so the new editor reads this loop length. Each openEditor replaces
        // the previous editor.
        processor.totalSteps = c.totalSteps;
        auto& e = openEditor();
        e.setSize (839, 500);

        // The expected zoom is 650 / ((steps + 1) x 20): 33 x 20 = 660 for 32 steps, 17 x 20 = 340
        // for 16, and 129 x 20 = 2580 for 128. For 200 steps the formula would give about 0.16,
        // but 0.25 is expected.
        EXPECT_FLOAT_EQ (e.sequencer.zoomFactor, c.zoom) << c.totalSteps << " steps";
    }

    processor.totalSteps = 32;
    auto& e = openEditor();
    e.setSize (839, 500);
    EXPECT_EQ (e.sequencer.getWidth(), 681);
}

TEST_F (EditorLayout, ARowHeightChosenByTheUserSurvivesLayout)
{
    auto& e = openEditor();
    // Drags the label up by 4 pixels per row-height step, from its current value to 12.
    dragLabelTo (e.rowHeightLabel, 12);
    ASSERT_TRUE (e.isVerticalZoomUserSet);
    // A user-chosen height leaves viewportHeight at 0, unlike the 392 a fitted first layout
    // stores, and later layouts must keep it at 0.
    ASSERT_EQ (e.sequencer.viewportHeight, 0);

    click (e.sizeButton);
    e.setSize (700, 500);

    EXPECT_EQ (e.sequencer.viewportHeight, 0);
}

TEST_F (EditorLayout, SynthGroupReachesBelowTheWindow)
{
    auto& e = openEditor();
    // 402 + 102 = 504, four pixels below the bottom of the 500-pixel window.
    EXPECT_EQ (e.synthGroup.getBottom(), 504);
    EXPECT_GT (e.synthGroup.getBottom(), e.getHeight());
}
