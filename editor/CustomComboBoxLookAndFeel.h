#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The small combo-box font and the rounded group outline with a white title
// in a gap of the top edge; everything else is LookAndFeel_V4's.
class CustomComboBoxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomComboBoxLookAndFeel() = default;
    ~CustomComboBoxLookAndFeel() override;

    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawGroupComponentOutline (juce::Graphics&, int width, int height, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomComboBoxLookAndFeel)
};
