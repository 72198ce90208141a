#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A label showing one number that the user changes by dragging vertically
// (4 pixels per step) and resets with a double click.
class DraggableNumberLabel : public juce::Label
{
public:
    DraggableNumberLabel();
    ~DraggableNumberLabel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void setRange (double minimum, double maximum, double step);
    void setValue (double newValue, bool notify);
    double getValue() const noexcept;
    void setDoubleClickValue (double newDoubleClickValue);
    void setShowAsNoteName (bool shouldShowAsNoteName);
    void setFontHeight (float newFontHeight);
    void setCaption (const juce::String& newCaption);

    void updateText();

private:
    double clampToRange (double candidate) const noexcept;
    void changeValue (double newValue);

    double value = 0.0;
    double minValue = 0.0;
    double maxValue = 100.0;
    double stepSize = 1.0;
    double dragStartValue = 0.0;
    juce::int32 dragStartScreenY = 0;
    bool isDragging = false;
    bool showAsNoteName = false;
    double doubleClickValue = 0.0;
    float fontHeight = 14.0f;
    juce::String caption;

public:
    // Called with the new value on every change by a drag, on release, on a
    // double click and on setValue with notification.
    std::function<void (double)> onValueChange;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggableNumberLabel)
};
