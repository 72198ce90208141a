/*
 * Renders SequencerComponent into images and checks pixels for the key column, scale shading, grid
 * lines, C labels, range and base-area bands, notes in three states, the selection and the
 * playhead. GridDisplay starts from a processor with no notes and a grid at zoom 1: a 50-pixel key
 * column, then 20-pixel steps and 20-pixel rows, with row 0 holding note 84 and row r holding note
 * 84 - r. Expected colours are built by overlaying translucent paint colours on the grid
 * background and compared with coloursMatch. Further tests cover size and zoom limits, playhead
 * extrapolation, and notes and loop lengths loaded with extreme values.
 */
#include "GuiTestHelpers.h"

#include "editor/SequencerComponent.h"

#include <gtest/gtest.h>

namespace
{
using guitest::coloursMatch;

// Cyan marks keys in the scale and white marks keys outside it.
const juce::Colour gridBackground { 0xff1f1f1f };
const juce::Colour cyan { 0xff00ffff };
const juce::Colour white { 0xffffffff };
const juce::Colour black { 0xff000000 };

// The colour a pixel takes when the translucent ARGB colour top is painted over base.
juce::Colour over (juce::Colour base, juce::uint32 top)
{
    return base.overlaidWith (juce::Colour (top));
}

// With both zooms at 1 a step is 20 pixels wide and a row 20 pixels high, so
// cells are easy to address: the middle of a cell avoids the grid lines.
class GridDisplay : public ::testing::Test
{
protected:
    GridDisplay()
    {
        processor.notes.clear();
        grid.setZoomFactor (1.0f);
        grid.setVerticalZoomFactor (1.0f);
    }

    juce::Image render() { return grid.createComponentSnapshot (grid.getLocalBounds()); }

    // Step s spans x 50 + 20s to 70 + 20s, so +10 is its middle, for example 120 for step 3; rowY
    // gives row r's middle, for example 50 for row 2.
    static int cellX (int step) { return 50 + step * 20 + 10; }
    static int rowY (int row) { return row * 20 + 10; }

    SorveluneAudioProcessor processor;
    SequencerComponent grid { processor };
};

// Label text darkens the key's cyan or white; antialiased strokes count too.
bool isInk (juce::Colour pixel)
{
    // Cyan and white both have green and blue at 255, so a pixel below 200 in either channel has
    // been darkened by text.
    return pixel.getGreen() < 200 || pixel.getBlue() < 200;
}

int inkPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
{
    auto count = 0;

    for (auto y = area.getY(); y < area.getBottom(); ++y)
        for (auto x = area.getX(); x < area.getRight(); ++x)
            if (isInk (image.getPixelAt (x, y)))
                ++count;

    return count;
}

// Counts exact ARGB mismatches over area; both images must cover it.
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    auto count = 0;

    for (auto y = area.getY(); y < area.getBottom(); ++y)
        for (auto x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;

    return count;
}

// Scans columns from the right and returns the first one holding ink, or -1 when the area has
// none.
int rightmostInkColumn (const juce::Image& image, juce::Rectangle<int> area)
{
    for (auto x = area.getRight() - 1; x >= area.getX(); --x)
        for (auto y = area.getY(); y < area.getBottom(); ++y)
            if (isInk (image.getPixelAt (x, y)))
                return x;

    return -1;
}
} // namespace

TEST_F (GridDisplay, SizeFollowsZoomRowFittingAndLoopLength)
{
    // At zoom 1 the grid is 50 + 32 × 20 = 690 wide and 73 × 20 = 1460 high.
    EXPECT_EQ (grid.getWidth(), 690);
    EXPECT_EQ (grid.getHeight(), 1460);

    // Horizontal zoom is clamped to 0.25..4 and vertical zoom to at most 4.
    grid.setZoomFactor (10.0f);
    EXPECT_EQ (grid.zoomFactor, 4.0f);
    grid.setZoomFactor (0.1f);
    EXPECT_EQ (grid.zoomFactor, 0.25f);
    grid.setVerticalZoomFactor (9.0f);
    EXPECT_EQ (grid.verticalZoomFactor, 4.0f);

    grid.setZoomFactor (0.8f);
    grid.setVerticalZoomFactor (0.35f);
    // 50 + 640 × 0.8 = 562 and 1460 × 0.35 = 511.
    EXPECT_EQ (grid.getWidth(), 562);
    EXPECT_EQ (grid.getHeight(), 511);

    grid.setVerticalZoomFactor (1.0f);
    // With a viewport height set, rows fit it: 1000 gives 1000 / 73 per row, while 400 gives 7,
    // above its 400 / 73 share.
    grid.viewportHeight = 400;
    EXPECT_EQ (grid.getRowHeight(), 7.0f);
    grid.viewportHeight = 1000;
    EXPECT_FLOAT_EQ (grid.getRowHeight(), 1000.0f / 73.0f);

    grid.setTopLeftPosition (5, 7);
    processor.totalSteps = 64;
    grid.resizeToContent();
    // resizeToContent keeps the top-left corner; 64 steps × 20 × 0.8 zoom gives 1024, plus the key
    // column.
    EXPECT_EQ (grid.getBounds().withHeight (0), juce::Rectangle<int> (5, 7, 50 + 1024, 0));
}

TEST_F (GridDisplay, KeyColumnAndShadingFollowTheScale)
{
    struct Case
    {
        int scale, root, note;
        bool inScale;
    };

    const Case cases[] = {
        { 1, 60, 83, true },  // B in C major: white key
        { 1, 60, 82, false }, // A#: black key
        { 1, 60, 81, true },  // A
        { 1, 62, 66, true },  // F# in D major: black key
        { 1, 62, 65, false }, // F
        { 0, 60, 82, true },  // the chromatic scale holds every note
        { 0, 60, 81, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scale) + " " + juce::String (c.root) + " " + juce::String (c.note));
        processor.currentScale = c.scale;
        processor.rootNote = c.root;
        EXPECT_EQ (grid.isNoteInScale (c.note), c.inScale);

        const auto image = render();
        // Row 0 is note 84, so note 83 is on row 1.
        const auto row = 84 - c.note;
        const auto isBlackKey = juce::MidiMessage::isMidiNoteBlack (c.note);
        const auto keyColour = c.inScale ? cyan : white;

        if (isBlackKey)
        {
            // A black key paints black on the left of its row, with the key colour near x 45 and
            // the white key below it showing in the row's lower pixels.
            EXPECT_TRUE (coloursMatch (image.getPixelAt (10, row * 20 + 5), black));
            EXPECT_TRUE (coloursMatch (image.getPixelAt (45, row * 20 + 5), keyColour));
            EXPECT_TRUE (coloursMatch (image.getPixelAt (45, row * 20 + 18), white)); // below the black key
        }
        else
        {
            EXPECT_TRUE (coloursMatch (image.getPixelAt (30, row * 20 + 10), keyColour));
        }

        // Rows 1 to 19 lie outside both bands.
        const auto shaded = c.inScale && c.scale != 0;
        const auto expectedCell = shaded ? over (gridBackground, 0x14ff4444) : gridBackground;
        EXPECT_TRUE (coloursMatch (image.getPixelAt (cellX (3), rowY (row)), expectedCell));
    }
}

// Along row 2, step 16 gets the bar line, step 4 the beat line and step 1 the step line, each in
// its own colour; y 40 lies on the line between rows 1 and 2, and the cell middle stays plain.
TEST_F (GridDisplay, GridLinesMarkBarsBeatsStepsAndRows)
{
    processor.currentScale = 0;
    const auto image = render();
    const auto y = rowY (2);

    EXPECT_TRUE (coloursMatch (image.getPixelAt (50 + 16 * 20, y), over (gridBackground, 0xb2ffffff)));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (50 + 4 * 20, y), juce::Colour (0xff555555)));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (50 + 1 * 20, y), over (gridBackground, 0x4c555555)));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (cellX (1), 2 * 20), over (gridBackground, 0x80555555)));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (cellX (1), y), gridBackground));
}

TEST_F (GridDisplay, OnlyTheSevenCRowsCarryALabel)
{
    const auto image = render();
    const auto labelArea = [] (int row) { return juce::Rectangle<int> (2, row * 20 + 2, 44, 16); };

    // Black-key rows are skipped because their label area is painted black, which isInk would
    // count as ink.
    for (int row = 0; row < 73; ++row)
    {
        const auto note = 84 - row;

        if (juce::MidiMessage::isMidiNoteBlack (note))
            continue;

        SCOPED_TRACE (note);
        const auto ink = inkPixelsIn (image, labelArea (row));

        // Only rows whose note is a multiple of 12 carry a label, from note 84 on row 0 down to
        // note 12 on row 72.
        if (note % 12 == 0)
            EXPECT_GT (ink, 10);
        else
            EXPECT_EQ (ink, 0);
    }

    // "C-1" on the bottom row runs further right than "C3" on row 24.
    EXPECT_GT (rightmostInkColumn (image, labelArea (72)), rightmostInkColumn (image, labelArea (24)) + 1);
}

// Rows topRow to bottomRow get the range band, and rows 53 and below (notes 31 and lower) get the
// base-area band, overlaid where both apply. Min 36 and max 54 give rows 84 - 54 = 30 to 84 - 36 =
// 48; a max of 127 is cut at row 0; and min 60 above max 40 still spans rows 24 to 44.
TEST_F (GridDisplay, BandsCoverTheMelodyRangeAndTheBaseArea)
{
    struct Case
    {
        int minNote, maxNote, topRow, bottomRow;
    };

    const Case cases[] = { { 36, 54, 30, 48 }, { 36, 127, 0, 48 }, { 60, 40, 24, 44 } };
    processor.currentScale = 0; // no shading, so each row shows its band alone

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.minNote) + ".." + juce::String (c.maxNote));
        processor.minMidiNote = c.minNote;
        processor.maxMidiNote = c.maxNote;
        const auto image = render();

        for (int row = 0; row < 73; ++row)
        {
            SCOPED_TRACE (row);
            auto expected = gridBackground;

            if (row >= c.topRow && row <= c.bottomRow)
                expected = over (expected, 0xe6323232);

            if (row >= 53)
                expected = over (expected, 0xe62d3d4a);

            EXPECT_TRUE (coloursMatch (image.getPixelAt (cellX (5), rowY (row)), expected));
        }
    }
}

TEST_F (GridDisplay, NotesArePlainSelectedOrBeingResized)
{
    processor.currentScale = 0;
    processor.notes = { { 70, 2, 4, 100.0f } }; // row 14, x 90, width 79
    const auto y = rowY (14);
    const auto plainFill = over (gridBackground, 0xb200ffff);

    // A plain note: fill at x 100, a lighter left edge at 90, the resize handle at 167 and
    // background at 171, past its end.
    auto image = render();
    EXPECT_TRUE (coloursMatch (image.getPixelAt (100, y), plainFill));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (90, y), over (plainFill, 0xe6ffffff)));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (167, y), over (plainFill, 0x80ffffff))); // handle
    EXPECT_TRUE (coloursMatch (image.getPixelAt (171, y), gridBackground));

    // Selecting step 3 turns notes overlapping it orange and tints that column blue on empty rows
    // too.
    grid.selectionStartStep = 3;
    grid.selectionEndStep = 3;
    image = render();
    const auto selectedFill = over (gridBackground, 0xccffa500);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (100, y), selectedFill));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (167, y), over (selectedFill, 0x80ffffff)));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (cellX (3), rowY (2)), over (gridBackground, 0x330000ff)));

    grid.selectionStartStep = grid.selectionEndStep = -1;
    // A press at x 168 lands on the handle and starts a resize, which draws the note yellow
    // without a handle; the mouseUp ends the resize.
    grid.mouseDown (guitest::mouseEventAt (grid, { 168, y }));
    ASSERT_TRUE (grid.isResizingNote);
    image = render();
    const auto resizingFill = over (gridBackground, 0xe6ffff00);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (100, y), resizingFill));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (167, y), resizingFill)); // no handle
    grid.mouseUp (guitest::mouseEventAt (grid, { 168, y }));
}

TEST_F (GridDisplay, NotesOutsideTheBandAreNotDrawnButStayInThePattern)
{
    const auto empty = render();
    // Notes 11 and 85 lie just outside the 73 rows and 107 lies far above them; every third pixel
    // must match the empty render, and the notes must stay in the pattern.
    processor.notes = { { 11, 0, 4, 100.0f }, { 85, 0, 4, 100.0f }, { 107, 2, 2, 100.0f } };
    const auto withHiddenNotes = render();

    for (int y = 0; y < empty.getHeight(); y += 3)
        for (int x = 0; x < empty.getWidth(); x += 3)
            ASSERT_EQ (empty.getPixelAt (x, y), withHiddenNotes.getPixelAt (x, y)) << x << ", " << y;

    EXPECT_EQ (processor.notes.size(), 3u);
}

TEST_F (GridDisplay, SelectionPastTheGridsWidthIsNotShown)
{
    // At 16 steps the grid is 50 + 320 = 370 wide.
    processor.totalSteps = 16;
    grid.resizeToContent();
    const auto y = rowY (2);
    const auto blueTint = over (gridBackground, 0x330000ff);

    grid.selectionStartStep = 10;
    grid.selectionEndStep = 15;
    EXPECT_TRUE (coloursMatch (render().getPixelAt (cellX (12), y), blueTint));

    // A selection reaching step 20, past the grid's width, is not drawn at all, not even its part
    // inside the grid.
    grid.selectionEndStep = 20;
    EXPECT_TRUE (coloursMatch (render().getPixelAt (cellX (12), y), gridBackground));
}

TEST_F (GridDisplay, PlayheadStandsAtThePlayPositionWithinTheLoop)
{
    const auto isYellow = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() < 80; };

    struct Case
    {
        double playStep;
        int x;
    };

    // 32 steps over 640 pixels; the position wraps into the loop.
    const Case cases[] = { { 8.0, 210 }, { 40.0, 210 }, { -8.0, 530 }, { 31.5, 680 }, { 3.3, 116 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.playStep);
        // A new component per case keeps speed measured in an earlier render from moving the line.
        SequencerComponent fresh { processor };
        fresh.setZoomFactor (1.0f);
        fresh.setVerticalZoomFactor (1.0f);
        processor.currentPlayStep = c.playStep;

        const auto image = fresh.createComponentSnapshot (fresh.getLocalBounds());
        const auto y = rowY (2);
        EXPECT_TRUE (isYellow (image.getPixelAt (c.x - 1, y)));
        EXPECT_TRUE (isYellow (image.getPixelAt (c.x, y)));
        EXPECT_FALSE (isYellow (image.getPixelAt (c.x - 4, y)));
        EXPECT_FALSE (isYellow (image.getPixelAt (c.x + 3, y)));
    }
}

TEST_F (GridDisplay, PlayheadHoldsItsPlaceWhileThePositionStandsStill)
{
    // Two renders at the same position leave a recorded history with speed 0, so the third render
    // draws the line at step 8, next to x 210.
    processor.currentPlayStep = 8.0;
    render();
    render();
    EXPECT_TRUE (grid.hasPlayheadHistory);
    EXPECT_EQ (grid.lastPlayheadStep, 8.0);
    EXPECT_EQ (grid.playheadStepsPerMs, 0.0);

    const auto image = render();
    EXPECT_GT (image.getPixelAt (209, rowY (2)).getRed(), 200);
}

TEST_F (GridDisplay, PlayheadExtrapolatesForAtMostAHundredMilliseconds)
{
    const auto firstYellowColumn = [] (const juce::Image& image, int y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() < 80)
                return x;

        return -1;
    };

    processor.currentPlayStep = 4.0;
    render();

    // A measured speed of 0.1 steps per millisecond, last seen at t = 1000 ms.
    grid.lastPlayheadStep = 4.0;
    grid.playheadStepsPerMs = 0.1;
    grid.lastPlayheadTimeMs = 1000.0;

    struct Case { double nowMs; double step; };
    // Under 100 ms the estimate is the last step plus speed × elapsed time, so 10 ms gives 4 + 1 =
    // 5 and 99 ms gives 13.9; from 100 ms on it returns the last measured step, 4.
    const Case cases[] { { 1010.0, 5.0 }, { 1099.0, 13.9 }, { 1100.0, 4.0 }, { 1500.0, 4.0 } };

    for (const auto& c : cases)
        EXPECT_NEAR (grid.estimatePlayheadStep (32, c.nowMs), c.step, 1e-9) << c.nowMs;

    // Past 100 ms the line drawn returns to the last measured position.
    grid.lastPlayheadTimeMs = juce::Time::getMillisecondCounterHiRes() - 150.0;
    // Step 4 at zoom 1 lies at x 130, and the two-pixel line starts one pixel before it.
    EXPECT_EQ (firstYellowColumn (render(), rowY (2)), 129);

    // Right after the position wrapped the speed is negative, and the line
    // runs backwards past step 0 to the loop's end.
    processor.currentPlayStep = 0.5;
    grid.lastPlayheadStep = 0.5;
    grid.playheadStepsPerMs = -0.1;
    grid.lastPlayheadTimeMs = 1000.0;
    // 0.5 - 0.1 × 10 = -0.5, which wraps to 31.5 in the 32-step loop.
    EXPECT_NEAR (grid.estimatePlayheadStep (32, 1010.0), 31.5, 1e-9);
}

// Stored notes with negative, zero or overflowing spans and with pitches outside 0..127, together
// with an unbounded range, an unknown scale and root, and loop lengths of 0, negative and two
// billion, must still draw, hit test and take mouse gestures. No gesture may leave a length under
// 1 on notes whose length started positive.
TEST_F (GridDisplay, StoredStateOddNotesAndLoopLengthsDrawAndHitTestSafely)
{
    const std::vector<SequencerNote> stored { { 60, 5, -3, 100.0f },
                                              { 61, 1000000, 2, 100.0f },
                                              { 62, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 100.0f },
                                              { 63, 2, 0, 100.0f },
                                              { 64, std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 100.0f },
                                              { 200, 3, 2, 100.0f },
                                              { -7, 3, 2, 100.0f } };
    processor.minMidiNote = std::numeric_limits<int>::min();
    processor.maxMidiNote = std::numeric_limits<int>::max();
    processor.currentScale = 99;
    processor.rootNote = -1000;

    for (const auto steps : { 0, -4, 1, 40, 2000000000 })
    {
        SCOPED_TRACE (steps);
        processor.notes = stored;
        processor.totalSteps = steps;
        grid.resizeToContent();
        grid.selectionStartStep = 0;
        // The selection runs to INT_MAX, so its right edge is as far out as an int allows.
        grid.selectionEndStep = std::numeric_limits<int>::max();

        // Pixel positions that would overflow must not wrap around into view:
        // the notes lying wholly before step 0 (62) or far beyond the view (61,
        // 64) leave their rows of the grid as an empty pattern leaves them.
        const juce::Rectangle<int> shown { 0, 0, juce::jmin (grid.getWidth(), 800), grid.getHeight() };
        const auto image = grid.createComponentSnapshot (shown);
        processor.notes.clear();
        const auto withoutNotes = grid.createComponentSnapshot (shown);
        processor.notes = stored;

        // Rows 20, 22 and 23 hold notes 64, 62 and 61; the compared area starts at x 50, past the
        // key column.
        for (const auto row : { 20, 22, 23 })
            EXPECT_EQ (differingPixels (image, withoutNotes, { 50, row * 20, shown.getWidth() - 50, 20 }), 0) << "row " << row;

        // Nor does the hit test find one of the odd notes 60 to 64 at a point
        // its span does not hold. Only note 62's end, held at the grid's left
        // edge, reaches one of these points.
        for (const auto row : { 20, 21, 22, 23, 24 })
            for (const auto x : { 50, 60, 100, 150, 700 })
                if (row != 22 || x != 50)
                    EXPECT_EQ (grid.findNoteAtPosition (x, rowY (row)), -1) << "row " << row << ", x " << x;

        // A press on three odd rows and one above the grid, each dragged far both ways, released
        // and double-clicked, so every mouse handler runs with the odd notes present.
        const juce::Point<int> points[] = { { 150, rowY (20) }, { 60, rowY (22) }, { 1000, rowY (23) }, { 60, -5 } };

        for (const auto point : points)
        {
            grid.mouseDown (guitest::mouseEventAt (grid, point));
            grid.mouseDrag (guitest::mouseEventAt (grid, point + juce::Point<int> (400, -300)));
            grid.mouseDrag (guitest::mouseEventAt (grid, point + juce::Point<int> (-400, 300)));
            grid.mouseUp (guitest::mouseEventAt (grid, point));
            grid.mouseDoubleClick (guitest::mouseEventAt (grid, point, guitest::leftButton, 2));
        }

        for (const auto& note : processor.notes)
            if (note.durationSteps != -3 && note.durationSteps != 0)
                EXPECT_GE (note.durationSteps, 1);
    }
}
