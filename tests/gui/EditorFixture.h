#pragma once

#include "GuiTestHelpers.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <memory>

// A real editor on a real processor, placed on the (Xvfb) desktop so that
// mouse input reaches it through its window peer exactly as the operating
// system's events would: hit testing, mouse-over state, click counting and
// drags all run through the framework's own MouseInputSource.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override { guitest::tolerateMissingX11Atoms(); }
    void TearDown() override { editor.reset(); }

    SorveluneAudioProcessorEditor& openEditor()
    {
        editor = std::make_unique<SorveluneAudioProcessorEditor> (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        return *editor;
    }

    juce::Point<float> centreOf (juce::Component& component) const
    {
        return editor->getLocalPoint (&component, component.getLocalBounds().getCentre()).toFloat();
    }

    void click (juce::Component& component) { clickAt (centreOf (component)); }

    void clickAt (juce::Point<float> position)
    {
        startGesture (position);
        press (position);
        release (position);
    }

    void doubleClick (juce::Component& component)
    {
        const auto position = centreOf (component);
        startGesture (position);
        press (position);
        release (position);
        press (position);
        release (position);
    }

    // Presses on the component's centre, moves the mouse vertically by dy
    // pixels (negative is up) in a few steps, and releases it there.
    void dragVertically (juce::Component& component, int dy)
    {
        const auto start = centreOf (component);
        startGesture (start);
        press (start);

        constexpr int steps = 4;
        for (int i = 1; i <= steps; ++i)
            moveWithButton (start.translated (0.0f, static_cast<float> (dy * i / steps)));

        release (start.translated (0.0f, static_cast<float> (dy)));
    }

    // Drags a number label until it shows the target value; a label moves one
    // step (or semitone) per 4 pixels.
    void dragLabelTo (DraggableNumberLabel& label, double target, double step = 1.0)
    {
        const auto steps = juce::roundToInt ((target - label.getValue()) / step);
        dragVertically (label, -4 * steps);
    }

    // The change callback a user's pick in the drop-down list triggers.
    static void pick (juce::ComboBox& comboBox, int itemId)
    {
        comboBox.setSelectedId (itemId, juce::sendNotificationSync);
    }

    void press (juce::Point<float> position) { send (position, juce::ModifierKeys::leftButtonModifier); }
    void moveWithButton (juce::Point<float> position) { send (position, juce::ModifierKeys::leftButtonModifier); }
    void release (juce::Point<float> position) { send (position, 0); }

    SorveluneAudioProcessor processor;
    std::unique_ptr<SorveluneAudioProcessorEditor> editor;

private:
    // Each gesture starts well after the last one, so two separate clicks
    // never count as a double click.
    void startGesture (juce::Point<float> position)
    {
        eventTime += 1000;
        send (position, 0);
    }

    void send (juce::Point<float> position, int buttons)
    {
        eventTime += 20;
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                             juce::ModifierKeys (buttons), juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation, eventTime);
    }

    juce::int64 eventTime = juce::Time::currentTimeMillis();
};
