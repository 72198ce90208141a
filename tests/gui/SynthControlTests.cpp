/*
 * Opens the editor through EditorFixture and works its envelope, waveform, pitch, volume and mute
 * controls with clicks and label drags. Each test then checks the values stored in the processor
 * and in every synth voice. A slider and its label must mirror each other without firing each
 * other's callbacks. countCallsOf measures this by wrapping a callback in a counter.
 */
#include "EditorFixture.h"

#include <functional>
#include <memory>
#include <vector>

namespace
{
// Counts the calls of a control's callback while still running it.
template <typename Callback>
std::shared_ptr<int> countCallsOf (Callback& callback)
{
    // The counter is shared between the wrapper and the caller, so the test can read it after the
    // wrapper is stored in the control.
    auto calls = std::make_shared<int> (0);
    // The old callback is captured by value before being replaced, so the wrapper still forwards
    // each call with its arguments.
    callback = [original = callback, calls] (auto... args)
    {
        ++*calls;
        original (args...);
    };
    return calls;
}
} // namespace

using SynthControls = EditorFixture;

TEST_F (SynthControls, DraggingAnEnvelopeLabelSetsTheTimeAndMovesTheSliderQuietly)
{
    auto& e = openEditor();
    // The label moves the slider, so a count of zero shows the slider's own callback never ran.
    const auto sliderCalls = countCallsOf (e.attackSlider.onValueChange);

    dragLabelTo (e.attackLabel, 1.5, 0.01);

    EXPECT_FLOAT_EQ (processor.attackTime, 1.5f);
    EXPECT_EQ (e.attackLabel.getText(), "1.50");
    EXPECT_NEAR (e.attackSlider.getValue(), 1.5, 1e-9);
    EXPECT_EQ (*sliderCalls, 0);

    // Every voice is checked, since each one holds its own attack time.
    for (int i = 0; i < processor.synth.getNumVoices(); ++i)
        EXPECT_FLOAT_EQ (dynamic_cast<SineWaveVoice*> (processor.synth.getVoice (i))->attackTime, 1.5f);
}

TEST_F (SynthControls, MovingAnEnvelopeSliderSetsTheLevelAndItsLabelQuietly)
{
    auto& e = openEditor();
    const auto labelCalls = countCallsOf (e.sustainLabel.onValueChange);

    // getPositionOfValue gives the x within the slider for 0.33; it is converted to editor
    // coordinates before the click.
    const auto x = e.sustainSlider.getPositionOfValue (0.33);
    clickAt (e.getLocalPoint (&e.sustainSlider, juce::Point<float> (x, 8.0f)));

    EXPECT_NEAR (e.sustainSlider.getValue(), 0.33, 1e-9);
    EXPECT_EQ (processor.sustainLevel, 0.33f);
    EXPECT_EQ (e.sustainLabel.getText(), "0.33");
    EXPECT_EQ (*labelCalls, 0);

    // A double click on the slider returns it to the default level.
    doubleClick (e.sustainSlider);
    EXPECT_NEAR (e.sustainSlider.getValue(), 0.7, 1e-9);
    EXPECT_EQ (processor.sustainLevel, 0.7f);
    EXPECT_EQ (e.sustainLabel.getText(), "0.70");
}

TEST_F (SynthControls, EachEnvelopeRowDrivesItsOwnSetting)
{
    auto& e = openEditor();

    dragLabelTo (e.decayLabel, 0.5, 0.01);
    dragLabelTo (e.releaseLabel, 1.25, 0.01);
    dragLabelTo (e.sustainLabel, 0.2, 0.01);

    EXPECT_FLOAT_EQ (processor.decayTime, 0.5f);
    EXPECT_FLOAT_EQ (processor.releaseTime, 1.25f);
    EXPECT_FLOAT_EQ (processor.sustainLevel, 0.2f);
    // Attack keeps its default of 0.01, which shows the other rows did not reach it.
    EXPECT_FLOAT_EQ (processor.attackTime, 0.01f);
    EXPECT_NEAR (e.decaySlider.getValue(), 0.5, 1e-9);
    EXPECT_NEAR (e.releaseSlider.getValue(), 1.25, 1e-9);
    EXPECT_NEAR (e.sustainSlider.getValue(), 0.2, 1e-9);
}

TEST_F (SynthControls, APlainClickOnAnEnvelopeLabelStoresItsValueAgain)
{
    auto& e = openEditor();
    processor.attackTime = 0.5f;
    // Processor and slider are set apart from the label, which still shows 0.01; a click with no
    // drag writes that value back to both.
    e.attackSlider.setValue (1.0, juce::dontSendNotification);

    click (e.attackLabel);

    EXPECT_FLOAT_EQ (processor.attackTime, 0.01f);
    EXPECT_NEAR (e.attackSlider.getValue(), 0.01, 1e-9);
}

TEST_F (SynthControls, WaveformChoiceReachesEveryVoice)
{
    auto& e = openEditor();

    struct Case
    {
        int itemId;
        int waveformType;
    };

    // Each item ID is one more than the waveform type it selects.
    for (const auto& c : std::vector<Case> { { 3, 2 }, { 4, 3 }, { 2, 1 }, { 1, 0 } })
    {
        pick (e.waveformComboBox, c.itemId);
        EXPECT_EQ (processor.waveformType, c.waveformType);

        for (int i = 0; i < processor.synth.getNumVoices(); ++i)
            EXPECT_EQ (dynamic_cast<SineWaveVoice*> (processor.synth.getVoice (i))->waveformType, c.waveformType);
    }
}

TEST_F (SynthControls, PitchShiftFollowsItsLabelAndResetsToTwoOctaves)
{
    auto& e = openEditor();

    dragLabelTo (e.pitchShiftLabel, -12);
    EXPECT_EQ (processor.pitchShiftSemitones, -12);
    EXPECT_EQ (dynamic_cast<SineWaveVoice*> (processor.synth.getVoice (0))->pitchShiftSemitones, -12);

    // −40 is held at the lower limit of −24 semitones.
    dragLabelTo (e.pitchShiftLabel, -40);
    EXPECT_EQ (processor.pitchShiftSemitones, -24);

    doubleClick (e.pitchShiftLabel);
    EXPECT_EQ (processor.pitchShiftSemitones, 24);
    EXPECT_EQ (e.pitchShiftLabel.getText(), "24");
}

TEST_F (SynthControls, VolumeLabelShowsTheGainTimesFifty)
{
    auto& e = openEditor();

    struct Case
    {
        double labelValue;
        float volumeLevel;
    };

    // The stored gain is the label value divided by 50, so 35 gives 0.7.
    for (const auto& c : std::vector<Case> { { 50, 1.0f }, { 100, 2.0f }, { 0, 0.0f }, { 35, 0.7f } })
    {
        dragLabelTo (e.volumeLabel, c.labelValue);
        EXPECT_FLOAT_EQ (processor.volumeLevel, c.volumeLevel) << "label " << c.labelValue;
    }

    // A double click resets the label to 20, which stores a gain of 0.4.
    doubleClick (e.volumeLabel);
    EXPECT_EQ (e.volumeLabel.getText(), "20");
    EXPECT_FLOAT_EQ (processor.volumeLevel, 0.4f);
    EXPECT_FLOAT_EQ (dynamic_cast<SineWaveVoice*> (processor.synth.getVoice (0))->volumeLevel, 0.4f);
}

TEST_F (SynthControls, MuteToggleSetsTheFlagOnly)
{
    auto& e = openEditor();

    // Each click flips the toggle and copies its state into isMuted.
    click (e.muteToggle);
    EXPECT_TRUE (e.muteToggle.getToggleState());
    EXPECT_TRUE (processor.isMuted);

    click (e.muteToggle);
    EXPECT_FALSE (processor.isMuted);
}
