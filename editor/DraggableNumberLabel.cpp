/*
 * Keeps one double clamped to a range and shown as an integer, a two-decimal number or a MIDI note
 * name. A vertical drag recomputes the value from the one held at the press, and a double click
 * resets it to a set value. Every change goes through changeValue, which refreshes the text and
 * calls onValueChange. Release reports the value once more.
 */
#include "DraggableNumberLabel.h"

#include "JuceCompatibility.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

DraggableNumberLabel::DraggableNumberLabel()
    : juce::Label ({}, {})
{
    // Not editable, so the text comes only from updateText and no typed value bypasses the clamp.
    setEditable (false, false, false);
    setJustificationType (juce::Justification::centred);
    setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    updateText();
}

DraggableNumberLabel::~DraggableNumberLabel() = default;

void DraggableNumberLabel::mouseDown (const juce::MouseEvent& e)
{
    // A press with any other button leaves isDragging unset, so the drag and release that follow
    // are ignored.
    if (! isEnabled() || ! e.mods.isLeftButtonDown())
        return;

    dragStartValue = value;
    dragStartScreenY = e.getScreenY();
    isDragging = true;
}

void DraggableNumberLabel::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! isDragging)
        return;

    // Computed from the press every time, so the value never drifts with the
    // number of drag events: 4 pixels up make one step.
    const auto dy = static_cast<double> (dragStartScreenY - e.getScreenY());
    auto candidate = 0.0;

    if (showAsNoteName)
    {
        // In note-name mode the step size is ignored: one semitone per 4 pixels. From 60, 10
        // pixels up gives 62.5, which rounds to 63.
        candidate = std::round (dragStartValue + dy * 0.25);
    }
    else
    {
        // With step 0.5 from 1.0, 10 pixels up gives 2.25, round(4.5) = 5, so 2.5. A zero step
        // moves nothing and skips the division.
        candidate = dragStartValue + dy * (0.25 * stepSize);

        if (stepSize > 0.0)
            candidate = std::round (candidate / stepSize) * stepSize;
    }

    // Clamped after snapping, so an off-grid bound still wins.
    candidate = clampToRange (candidate);

    // Both sides are snapped to the step grid or clamped to a bound, so a drag
    // that stays on the same step gives exactly the same number.
    if (! exactlyEqual (candidate, value))
        changeValue (candidate);
}

void DraggableNumberLabel::mouseUp (const juce::MouseEvent&)
{
    if (! isDragging)
        return;

    isDragging = false;

    // Called even when the drag left the value where it was.
    if (onValueChange)
        onValueChange (value);
}

void DraggableNumberLabel::mouseDoubleClick (const juce::MouseEvent&)
{
    // With both at zero nothing happens. Any other double click notifies, even when the value
    // already equals the reset value.
    if (exactlyEqual (doubleClickValue, 0.0) && exactlyEqual (value, 0.0))
        return;

    changeValue (clampToRange (doubleClickValue));
}

void DraggableNumberLabel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x4cffffff));
    g.drawRect (getLocalBounds(), 1);

    auto content = getLocalBounds().reduced (2);

    // The caption takes at most 14 pixels at the top, and the number is centred in what remains.
    if (caption.isNotEmpty())
    {
        g.setColour (juce::Colour (0xccffffff));
        g.setFont (10.0f);
        g.drawText (caption, content.removeFromTop (juce::jmin (14, content.getHeight())),
                    juce::Justification::centred, false);
    }

    g.setColour (juce::Colour (0xffffffff));
    g.setFont (fontHeight);
    g.drawText (getText(), content, juce::Justification::centred, false);
}

void DraggableNumberLabel::setRange (double minimum, double maximum, double step)
{
    minValue = minimum;
    maxValue = maximum;
    stepSize = step;
    // The current value is re-clamped to the new range without notification; it is not snapped to
    // the new step.
    value = clampToRange (value);
    updateText();
}

void DraggableNumberLabel::setValue (double newValue, bool notify)
{
    // Clamped but not snapped to the step.
    value = clampToRange (newValue);
    updateText();

    if (notify && onValueChange)
        onValueChange (value);
}

double DraggableNumberLabel::getValue() const noexcept
{
    return value;
}

void DraggableNumberLabel::setDoubleClickValue (double newDoubleClickValue)
{
    doubleClickValue = newDoubleClickValue;
}

void DraggableNumberLabel::setShowAsNoteName (bool shouldShowAsNoteName)
{
    showAsNoteName = shouldShowAsNoteName;
    updateText();
    repaint();
}

void DraggableNumberLabel::setFontHeight (float newFontHeight)
{
    fontHeight = newFontHeight;
    repaint();
}

void DraggableNumberLabel::setCaption (const juce::String& newCaption)
{
    caption = newCaption;
    repaint();
}

void DraggableNumberLabel::updateText()
{
    juce::String text;
    const auto rounded = std::round (value);

    if (showAsNoteName)
    {
        // Tested before the conversion, so a huge value cannot overflow the int.
        if (rounded >= 0.0 && rounded <= 127.0)
            text = juce::MidiMessage::getMidiNoteName (static_cast<int> (rounded), true, true, 3);
    }
    else if (stepSize >= 1.0 && std::abs (value - rounded) < 0.001)
    {
        text = juce::String (static_cast<juce::int64> (rounded));
    }
    else
    {
        text = juce::String (value, 2);
    }

    setText (text, juce::dontSendNotification);
}

double DraggableNumberLabel::clampToRange (double candidate) const noexcept
{
    if (candidate < minValue)
        return minValue;

    return candidate > maxValue ? maxValue : candidate;
}

void DraggableNumberLabel::changeValue (double newValue)
{
    // No clamp here: every caller clamps first.
    value = newValue;
    updateText();

    if (onValueChange)
        onValueChange (value);
}
