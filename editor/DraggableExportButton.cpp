#include "DraggableExportButton.h"

DraggableExportButton::DraggableExportButton (const juce::String& buttonText)
    : juce::TextButton (buttonText)
{
}

DraggableExportButton::~DraggableExportButton() = default;

void DraggableExportButton::mouseDown (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDown (e);
    dragStarted = false;
}

void DraggableExportButton::mouseDrag (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDrag (e);

    if (onDragStart && e.mouseWasDraggedSinceMouseDown() && ! dragStarted)
    {
        dragStarted = true;
        onDragStart();
    }
}

void DraggableExportButton::mouseUp (const juce::MouseEvent& e)
{
    // The base button delivers the click first, so a drag's owner can tell
    // a click that ends a drag from a plain one.
    juce::TextButton::mouseUp (e);
    dragStarted = false;

    if (onMouseReleased)
        onMouseReleased();
}
