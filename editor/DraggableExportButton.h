#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A text button that also reports the start of a drag (once per press) and
// every release, so a drag from it can hand a file to the system's file drag.
class DraggableExportButton : public juce::TextButton
{
public:
    explicit DraggableExportButton (const juce::String& buttonText);
    ~DraggableExportButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void()> onDragStart;
    std::function<void()> onMouseReleased;

private:
    bool dragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggableExportButton)
};
