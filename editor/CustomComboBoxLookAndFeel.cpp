/*
 * Supplies a 10-pixel plain combo-box font and draws each group outline as one stroked rounded
 * rectangle. The top edge sits at half the title's height, and a gap in it holds the title, drawn
 * in white. Left, centred or right placement of the title comes from the group's justification.
 */
#include "CustomComboBoxLookAndFeel.h"

#include "JuceCompatibility.h"

CustomComboBoxLookAndFeel::~CustomComboBoxLookAndFeel() = default;

juce::Font CustomComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return plainFont (10.0f);
}

void CustomComboBoxLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int width, int height,
                                                           const juce::String& text,
                                                           const juce::Justification& position,
                                                           juce::GroupComponent& group)
{
    const auto titleFont = plainFont (14.0f);
    const auto titleHeight = titleFont.getHeight();

    // The top edge runs through the middle of the title's line, which is drawn from y 0.
    const auto y = titleHeight * 0.5f;
    const auto w = static_cast<float> (width) - 6.0f;
    const auto h = static_cast<float> (height) - titleHeight;
    const auto x0 = 3.0f;
    const auto xr = x0 + w;
    const auto yb = y + h;
    // The corner size is capped at half the box's width and height, so the two curves of a small
    // box never cross.
    const auto cs = juce::jmin (5.0f, w * 0.5f, h * 0.5f);

    juce::GlyphArrangement title;
    title.addLineOfText (titleFont, text, 0.0f, 0.0f);
    // The title width is cut to whole pixels before it places the gap.
    const auto tw = static_cast<float> (static_cast<int> (title.getBoundingBox (0, -1, true).getWidth()));

    // Measured from x0. By default the title starts 4 pixels past the top-left curve. Centred puts
    // it mid-way along the straight top edge. Right ends it 4 pixels before the top-right curve.
    auto tx = cs + 4.0f;

    if (position.testFlags (juce::Justification::horizontallyCentred))
        tx = cs + (w - 2.0f * cs) * 0.5f - tw * 0.5f;
    else if (position.testFlags (juce::Justification::right))
        tx = w - cs - 4.0f - tw;

    const auto gx = x0 + tx;

    // One open path running anticlockwise from the title gap round to its
    // other side, so the gap stays open.
    juce::Path outline;
    outline.startNewSubPath (gx, y);
    outline.lineTo (x0 + cs, y);
    outline.quadraticTo (x0, y, x0, y + cs);
    outline.lineTo (x0, yb - cs);
    outline.quadraticTo (x0, yb, x0 + cs, yb);
    outline.lineTo (xr - cs, yb);
    outline.quadraticTo (xr, yb, xr, yb - cs);
    outline.lineTo (xr, y + cs);
    outline.quadraticTo (xr, y, xr - cs, y);
    // The gap spans from the title's start to 4 pixels past its end, matching the 4-pixel margin
    // on the left side.
    outline.lineTo (gx + tw + 4.0f, y);

    g.setColour (group.findColour (juce::GroupComponent::outlineColourId));
    // Butt ends stop the stroke exactly at the gap instead of reaching into the title.
    g.strokePath (outline, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour (juce::Colour (0xffffffff));
    g.setFont (titleFont);
    g.drawText (text, juce::roundToInt (gx), 0, juce::roundToInt (tw + 8.0f), juce::roundToInt (titleHeight),
                juce::Justification::centredLeft, false);
}
