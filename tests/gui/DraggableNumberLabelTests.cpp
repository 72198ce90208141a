/*
 * Drives a lone DraggableNumberLabel by calling its mouse handlers directly and checks three
 * things: its value, its text, and the values it passes to onValueChange. The fixture sizes the
 * label, records every reported value in order, and sets note-name mode, range and value without
 * notifying. The press, drag and release helpers act at one column and vary only y, so the upward
 * movement is the press y minus the drag y. Tables of cases cover drag steps and text formats. The
 * other tests cover clicks, double clicks, range changes and painting.
 */
#include "GuiTestHelpers.h"

#include "editor/DraggableNumberLabel.h"

#include <gtest/gtest.h>

namespace
{
using guitest::leftButton;
using guitest::mouseEventAt;

// A label with no parent sits at the screen origin, so event positions are
// screen positions too.
class NumberLabel : public ::testing::Test
{
protected:
    NumberLabel()
    {
        // At 60 by 20 pixels, x 30 is the middle column, so the helpers below carry the whole
        // gesture in y.
        label.setBounds (0, 0, 60, 20);
        // Every notification is recorded in order, so a test can check both how many values were
        // sent and which ones.
        label.onValueChange = [this] (double v) { reported.push_back (v); };
    }

    // Note-name mode and range are set before the value, so setValue clamps and formats against
    // the new range. Passing false keeps the recorder empty.
    void configure (double minimum, double maximum, double step, bool noteName, double value)
    {
        label.setShowAsNoteName (noteName);
        label.setRange (minimum, maximum, step);
        label.setValue (value, false);
    }

    void press (int y, juce::ModifierKeys mods = leftButton) { label.mouseDown (mouseEventAt (label, { 30, y }, mods)); }
    void drag (int y) { label.mouseDrag (mouseEventAt (label, { 30, y }, leftButton, 1, true)); }
    void release (int y) { label.mouseUp (mouseEventAt (label, { 30, y }, {})); }
    void doubleClick() { label.mouseDoubleClick (mouseEventAt (label, { 30, 10 }, {}, 2)); }

    DraggableNumberLabel label;
    std::vector<double> reported;
};
} // namespace

// A default label covers 0 to 100 in whole steps. 150 shows "100" and -3 shows "0", so setValue
// clamps before it formats. Clicking never opens a text editor.
TEST_F (NumberLabel, NewLabelShowsZeroWithRangeZeroToHundredInWholeSteps)
{
    DraggableNumberLabel fresh;
    EXPECT_EQ (fresh.getText(), "0");
    EXPECT_EQ (fresh.getValue(), 0.0);
    EXPECT_FALSE (fresh.isEditableOnSingleClick() || fresh.isEditableOnDoubleClick());
    EXPECT_EQ (fresh.findColour (juce::Label::textColourId), juce::Colour (0xffffffff));

    fresh.setValue (150.0, false);
    EXPECT_EQ (fresh.getText(), "100");
    fresh.setValue (-3.0, false);
    EXPECT_EQ (fresh.getText(), "0");
}

TEST_F (NumberLabel, DragMovesOneStepPerFourPixelsFromThePressPosition)
{
    struct Case
    {
        double minimum, maximum, step;
        bool noteName;
        double start;
        int pixelsUp;
        double expected;
    };

    // Expected equals start plus round(pixelsUp / 4) steps, then clamped. From 12: 8 pixels is 2
    // steps, giving 14. 1 pixel is 0.25 step, so the value stays 12. In note-name mode a step is
    // one semitone. 1000 pixels at step 0.01 would reach 3.2, so it clamps to 2. 36 minus 10 steps
    // is 26, which clamps to 29.
    const Case cases[] = {
        { 0, 100, 1, false, 12, 1, 12 },
        { 0, 100, 1, false, 12, 2, 13 }, // 12.5 rounds away from zero
        { 0, 100, 1, false, 12, 4, 13 },
        { 0, 100, 1, false, 12, 8, 14 },
        { 0, 100, 1, false, 12, -4, 11 },
        { 0, 100, 1, false, 98, 40, 100 },
        { 0, 100, 1, false, 3, -40, 0 },
        { 0, 1, 0.01, false, 0.7, 4, 0.71 },
        { 0, 1, 0.01, false, 0.7, -40, 0.6 },
        { 0, 2, 0.01, false, 0.7, 1000, 2 },
        { 0, 127, 1, true, 60, 4, 61 },
        { 0, 127, 1, true, 60, 2, 61 },
        { 0, 127, 1, true, 60, 1, 60 },
        { 29, 127, 1, true, 36, -40, 29 },
        { -24, 48, 1, false, 24, -200, -24 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + " up " + juce::String (c.pixelsUp));
        configure (c.minimum, c.maximum, c.step, c.noteName, c.start);
        reported.clear();

        press (100);
        drag (100 - c.pixelsUp);
        EXPECT_NEAR (label.getValue(), c.expected, 1e-9);
        // A drag reports only when it changes the value, so cases that end at the start value
        // expect no report yet.
        EXPECT_EQ (reported.size(), label.getValue() != c.start ? 1u : 0u);

        release (100 - c.pixelsUp);
        // Release reports the current value whether or not it moved, so back() exists even after a
        // drag that reported nothing.
        EXPECT_EQ (reported.back(), label.getValue());
    }
}

TEST_F (NumberLabel, DragIsMeasuredFromThePressNotAccumulated)
{
    configure (0, 100, 1, false, 12);
    press (100);

    // y 99 down to 84 is 1 to 16 pixels up. Each drag recomputes from the press. The value changes
    // at 2, 6, 10 and 14 pixels, because halves round away from zero, which gives exactly four
    // reports.
    for (int y = 99; y >= 84; --y)
        drag (y);

    EXPECT_EQ (label.getValue(), 16.0);
    EXPECT_EQ (reported, (std::vector<double> { 13, 14, 15, 16 }));

    // Back at the press row the offset is zero, so the value returns to 12.
    drag (100);
    EXPECT_EQ (label.getValue(), 12.0);
}

TEST_F (NumberLabel, DragPastABoundStopsThereAndCallsNothingMore)
{
    // 40 pixels up would be 10 steps, to 108, so the value clamps at 100. Later drags land past
    // the maximum as well, so the value stays the same and nothing more is reported.
    configure (0, 100, 1, false, 98);
    press (100);
    drag (60);
    drag (20);
    drag (0);
    EXPECT_EQ (label.getValue(), 100.0);
    EXPECT_EQ (reported, (std::vector<double> { 100 }));
}

TEST_F (NumberLabel, TextFormats)
{
    struct Case
    {
        double minimum, maximum, step;
        bool noteName;
        double value;
        const char* text;
    };

    // With step 0.01 the text has two decimals. With whole steps it shows integers unless the
    // value is fractional, so 12.5 shows "12.50". In note-name mode 60 is C3 with 12 semitones per
    // octave, so 36 is C1 and 0 is C-2. 59.5 shows as C3. Values outside 0..127 show empty text
    // even inside the label's own range.
    const Case cases[] = {
        { 0, 2, 0.01, false, 0.7, "0.70" },
        { 0, 2, 0.01, false, 2, "2.00" },
        { 0, 2, 0.01, false, 0.01, "0.01" },
        { -24, 48, 1, false, -24, "-24" },
        { 0, 100, 1, false, 12, "12" },
        { 0, 100, 1, false, 12.5, "12.50" },
        { 0, 127, 1, true, 60, "C3" },
        { 0, 127, 1, true, 36, "C1" },
        { 0, 127, 1, true, 54, "F#2" },
        { 0, 127, 1, true, 61, "C#3" },
        { 0, 127, 1, true, 29, "F0" },
        { 0, 127, 1, true, 0, "C-2" },
        { 0, 127, 1, true, 127, "G8" },
        { 0, 127, 1, true, 59.5, "C3" },
        { -10, 300, 1, true, 128, "" },
        { -10, 300, 1, true, -1, "" },
        { -1.0e300, 1.0e300, 1, true, 1.0e300, "" },
    };

    for (const auto& c : cases)
    {
        configure (c.minimum, c.maximum, c.step, c.noteName, c.value);
        EXPECT_EQ (label.getText(), juce::String (c.text)) << c.value;
    }

    // configure always passes false, so none of these setValue calls notified.
    EXPECT_TRUE (reported.empty());
}

TEST_F (NumberLabel, ClickWithoutMovingReportsTheUnchangedValueOnRelease)
{
    configure (0, 100, 1, false, 12);
    // A press alone reports nothing. The release then reports 12 even though nothing moved.
    press (100);
    EXPECT_TRUE (reported.empty());
    release (100);
    EXPECT_EQ (reported, (std::vector<double> { 12 }));

    release (100); // a second release without a press reports nothing
    EXPECT_EQ (reported.size(), 1u);
}

TEST_F (NumberLabel, RightButtonOrDisabledLabelStartsNoDrag)
{
    configure (0, 100, 1, false, 12);

    // A right-button press starts no gesture, so the drag and release after it change and report
    // nothing.
    press (100, guitest::rightButton);
    drag (60);
    release (60);

    // A disabled label ignores a left-button press as well.
    label.setEnabled (false);
    press (100);
    drag (60);
    release (60);

    EXPECT_EQ (label.getValue(), 12.0);
    EXPECT_TRUE (reported.empty());
}

TEST_F (NumberLabel, DoubleClickRestoresItsValueClampedAndReports)
{
    configure (0, 100, 1, false, 40);
    // 250 lies outside 0..100, so the double click sets 100. The second double click reports again
    // even though the value is already 100.
    label.setDoubleClickValue (250);
    doubleClick();
    EXPECT_EQ (label.getValue(), 100.0);
    doubleClick();
    EXPECT_EQ (reported, (std::vector<double> { 100, 100 }));
    EXPECT_EQ (label.getText(), "100");

    // Unlike a drag, a double click still takes effect on a disabled label.
    label.setEnabled (false);
    label.setDoubleClickValue (7);
    doubleClick();
    EXPECT_EQ (label.getValue(), 7.0);
}

TEST_F (NumberLabel, DoubleClickDoesNothingWhenBothValuesAreZero)
{
    // When both the current value and the double-click value are 0, a double click reports
    // nothing. With 5 it reports once.
    configure (0, 100, 1, false, 0);
    label.setDoubleClickValue (0);
    doubleClick();
    EXPECT_TRUE (reported.empty());

    label.setDoubleClickValue (5);
    doubleClick();
    EXPECT_EQ (reported, (std::vector<double> { 5 }));
}

TEST_F (NumberLabel, SetRangeClampsSilentlyAndSetValueNotifiesOnRequest)
{
    configure (0, 100, 1, false, 90);
    // Narrowing the range from 0..100 to 16..64 pulls 90 down to 64 without a report.
    label.setRange (16, 64, 1);
    EXPECT_EQ (label.getValue(), 64.0);
    EXPECT_EQ (label.getText(), "64");
    EXPECT_TRUE (reported.empty());

    // A notifying setValue reports even the unchanged 64, and 10 is reported as its clamped 16.
    // The non-notifying call adds nothing.
    label.setValue (64, true);
    label.setValue (10, true);
    label.setValue (30, false);
    EXPECT_EQ (reported, (std::vector<double> { 64, 16 }));
}

TEST_F (NumberLabel, PaintsAFaintFrameAndWhiteText)
{
    configure (0, 100, 1, false, 88);
    label.setFontHeight (16.0f);
    auto image = label.createComponentSnapshot (label.getLocalBounds());

    // Column x 0 is the frame, with alpha near 0x4c (within 2). The column next to it is fully
    // transparent.
    const auto frame = image.getPixelAt (0, 10);
    EXPECT_NEAR (frame.getAlpha(), 0x4c, 2);
    EXPECT_EQ (image.getPixelAt (1, 10).getAlpha(), 0); // no background

    auto opaqueWhite = 0;

    // The scan stays inside a 2-pixel border and counts near-opaque bright pixels, which only the
    // white digits can supply.
    for (int y = 2; y < 18; ++y)
        for (int x = 2; x < 58; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 240 && image.getPixelAt (x, y).getBrightness() > 0.95f)
                ++opaqueWhite;

    EXPECT_GT (opaqueWhite, 10);

    // A caption takes the top strip of the content area.
    label.setBounds (0, 0, 60, 40);
    label.setCaption ("Notes");
    image = label.createComponentSnapshot (label.getLocalBounds());
    auto captionInk = 0;

    // Rows 2 to 15 now hold the caption, so the count covers any fairly opaque pixel there.
    for (int y = 2; y < 16; ++y)
        for (int x = 2; x < 58; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 100)
                ++captionInk;

    EXPECT_GT (captionInk, 5);
}
