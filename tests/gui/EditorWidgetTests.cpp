/*
 * Tests DraggableExportButton's gestures and CustomComboBoxLookAndFeel's drawing. The gesture
 * tests put the button in a real desktop window and feed mouse events through that window's peer.
 * Callbacks append their names in order, so each test compares the sequence of click, dragStart
 * and released. The look-and-feel tests check the combo box font, then render a GroupComponent
 * into an image and probe single pixels for outline, title gap and colour.
 */
#include "GuiTestHelpers.h"

#include "editor/CustomComboBoxLookAndFeel.h"
#include "editor/DraggableExportButton.h"

#include <gtest/gtest.h>

namespace
{
// The button sits in a real desktop window and the mouse events enter through
// its peer, so the base button sees the pointer over it or not as it would be.
class ExportButtonGestures : public ::testing::Test
{
protected:
    // The window must be on the desktop before anything is sent, since send goes through
    // getPeer(). Each callback records a name so the order of the calls can be checked.
    ExportButtonGestures()
    {
        guitest::tolerateMissingX11Atoms();
        window.setBounds (100, 100, 300, 200);
        button.setBounds (20, 20, 100, 40);
        window.addAndMakeVisible (button);
        window.addToDesktop (0);
        window.setVisible (true);

        button.onClick = [this] { calls.emplace_back ("click"); };
        button.onDragStart = [this] { calls.emplace_back ("dragStart"); };
        button.onMouseReleased = [this] { calls.emplace_back ("released"); };
    }

    // Moves the pointer, with no button held, to a spot in the window outside the button before
    // the window leaves the desktop. This way the shared mouse source ends each test released and
    // away from the button.
    ~ExportButtonGestures() override
    {
        send ({ 250.0f, 180.0f }, {});
        window.removeFromDesktop();
    }

    void send (juce::Point<float> position, juce::ModifierKeys mods)
    {
        // The base button asks where the pointer really is, so it goes there too.
        juce::Desktop::setMousePosition (window.localPointToGlobal (position).roundToInt());
        // Event times only increase, by 40 ms per event, across every gesture of a test.
        eventTime += 40;
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, eventTime);
    }

    // Each gesture arrives at (30, 30) with no button held, presses there, follows dragPath with
    // the button held and releases at releaseAt. (30, 30) lies inside the button's (20, 20, 100,
    // 40) bounds.
    void gesture (std::initializer_list<juce::Point<float>> dragPath, juce::Point<float> releaseAt)
    {
        send ({ 30.0f, 30.0f }, {});
        send ({ 30.0f, 30.0f }, guitest::leftButton);

        for (const auto point : dragPath)
            send (point, guitest::leftButton);

        send (releaseAt, {});
    }

    juce::Component window;
    DraggableExportButton button { "main midi" };
    std::vector<std::string> calls;
    juce::int64 eventTime = juce::Time::currentTimeMillis();
};

using Calls = std::vector<std::string>;
} // namespace

TEST_F (ExportButtonGestures, ClickReportsTheClickThenTheRelease)
{
    gesture ({}, { 30.0f, 30.0f });
    EXPECT_EQ (calls, (Calls { "click", "released" }));
}

TEST_F (ExportButtonGestures, DragReleasedOverTheButtonStartsOnceThenClicks)
{
    // Every point stays within the button's 20..120 by 20..60 area, so the release over the button
    // still counts as a click after the drag started.
    gesture ({ { 50.0f, 35.0f }, { 80.0f, 40.0f }, { 100.0f, 45.0f } }, { 100.0f, 45.0f });
    EXPECT_EQ (calls, (Calls { "dragStart", "click", "released" }));
}

TEST_F (ExportButtonGestures, DragReleasedOutsideTheButtonDoesNotClick)
{
    // (200, 150) is outside the button but still inside the 300 x 200 window, so the window's peer
    // receives the release.
    gesture ({ { 60.0f, 50.0f }, { 200.0f, 150.0f } }, { 200.0f, 150.0f });
    EXPECT_EQ (calls, (Calls { "dragStart", "released" }));
}

TEST_F (ExportButtonGestures, EveryPressMayStartADragAgain)
{
    gesture ({ { 80.0f, 40.0f } }, { 80.0f, 40.0f });
    gesture ({ { 80.0f, 40.0f } }, { 80.0f, 40.0f });
    EXPECT_EQ (calls, (Calls { "dragStart", "click", "released", "dragStart", "click", "released" }));
}

TEST_F (ExportButtonGestures, WithoutADragCallbackItIsAPlainButtonThatReportsReleases)
{
    button.onDragStart = nullptr;
    // With no drag callback, a move inside the button still ends in a click. The second gesture,
    // released outside, reports only the release.
    gesture ({ { 80.0f, 40.0f } }, { 80.0f, 40.0f });
    gesture ({ { 200.0f, 150.0f } }, { 200.0f, 150.0f });
    EXPECT_EQ (calls, (Calls { "click", "released", "released" }));
}

TEST (CustomLookAndFeel, ComboBoxFontIsTenPixelsHighWhateverTheBox)
{
    CustomComboBoxLookAndFeel lookAndFeel;
    juce::ComboBox small, tall;
    small.setSize (60, 12);
    tall.setSize (200, 80);

    // Both a 12-pixel and an 80-pixel box get the same 10-pixel font.
    EXPECT_EQ (lookAndFeel.getComboBoxFont (small).getHeight(), 10.0f);
    EXPECT_EQ (lookAndFeel.getComboBoxFont (tall).getHeight(), 10.0f);
    EXPECT_FALSE (lookAndFeel.getComboBoxFont (tall).isBold());
}

namespace
{
// The snapshot is taken while the local look-and-feel is attached, and it is detached again before
// lookAndFeel and group go out of scope.
juce::Image renderGroup (const juce::String& title, juce::Justification position, bool enabled = true)
{
    CustomComboBoxLookAndFeel lookAndFeel;
    juce::GroupComponent group ({}, title);
    group.setLookAndFeel (&lookAndFeel);
    group.setTextLabelPosition (position);
    group.setEnabled (enabled);
    group.setSize (200, 102);
    auto image = group.createComponentSnapshot (group.getLocalBounds());
    group.setLookAndFeel (nullptr);
    return image;
}

// Only a strongly opaque pixel counts as a drawn line, so faint antialiased edges count as empty.
bool isOutline (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha() > 200;
}
} // namespace

TEST (CustomLookAndFeel, GroupOutlineLeavesAGapForTheTitle)
{
    struct Case
    {
        juce::Justification position;
        int gapStart;
    };

    // Width 200: w = 194, corners of 5; an empty title leaves a 4-pixel gap.
    const Case cases[] = { { juce::Justification::left, 12 },
                           { juce::Justification::centredTop, 100 },
                           { juce::Justification::right, 188 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gapStart);
        const auto image = renderGroup ({}, c.position);
        // All probes are on row 7: three pixels before gapStart there is line, the next two after
        // it are clear, and six after it the line resumes.
        EXPECT_TRUE (isOutline (image, c.gapStart - 3, 7));
        EXPECT_FALSE (isOutline (image, c.gapStart + 1, 7));
        EXPECT_FALSE (isOutline (image, c.gapStart + 2, 7));
        EXPECT_TRUE (isOutline (image, c.gapStart + 6, 7));
    }
}

TEST (CustomLookAndFeel, GroupOutlineHasRoundedCornersAndAWhiteTitle)
{
    const auto image = renderGroup ("inner synthe", juce::Justification::left);

    EXPECT_TRUE (isOutline (image, 3, 50));    // left edge
    EXPECT_TRUE (isOutline (image, 196, 50));  // right edge
    EXPECT_TRUE (isOutline (image, 100, 95));  // bottom edge, y = 102 − 7
    EXPECT_FALSE (isOutline (image, 2, 6));    // the corners are cut
    EXPECT_FALSE (isOutline (image, 197, 96));

    auto whiteInk = 0;

    // Counts opaque, near-white and almost unsaturated pixels in the top 14 rows from x 12 to 99,
    // where a left-placed title is drawn.
    for (int y = 0; y < 14; ++y)
        for (int x = 12; x < 100; ++x)
            if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() > 200 && pixel.getBrightness() > 0.95f && pixel.getSaturation() < 0.05f)
                ++whiteInk;

    EXPECT_GT (whiteInk, 20);
    EXPECT_FALSE (isOutline (image, 11, 1)); // nothing left of the title
}

TEST (CustomLookAndFeel, DisabledGroupDrawsAtFullOpacity)
{
    const auto enabled = renderGroup ("inner synthe", juce::Justification::left, true);
    const auto disabled = renderGroup ("inner synthe", juce::Justification::left, false);

    // ASSERT stops at the first pixel that differs and reports its coordinates. Any fading of the
    // disabled group fails here.
    for (int y = 0; y < enabled.getHeight(); ++y)
        for (int x = 0; x < enabled.getWidth(); ++x)
            ASSERT_EQ (enabled.getPixelAt (x, y), disabled.getPixelAt (x, y)) << x << ", " << y;
}
