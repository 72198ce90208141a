#include "SequencerComponent.h"

SequencerComponent::SequencerComponent (SorveluneAudioProcessor& processor)
    : audioProcessor (processor)
{
    startTimer (33);
}

SequencerComponent::~SequencerComponent() = default;

void SequencerComponent::mouseDown (const juce::MouseEvent&) {}
void SequencerComponent::mouseDrag (const juce::MouseEvent&) {}
void SequencerComponent::mouseUp (const juce::MouseEvent&) {}
void SequencerComponent::mouseDoubleClick (const juce::MouseEvent&) {}
void SequencerComponent::paint (juce::Graphics&) {}
void SequencerComponent::resized() {}
void SequencerComponent::timerCallback() { repaint(); }

void SequencerComponent::setZoomFactor (float newZoomFactor)
{
    zoomFactor = juce::jlimit (0.25f, 4.0f, newZoomFactor);
    resizeToContent();
    repaint();
}

void SequencerComponent::setVerticalZoomFactor (float newVerticalZoomFactor)
{
    verticalZoomFactor = juce::jlimit (0.25f, 4.0f, newVerticalZoomFactor);
    resizeToContent();
    repaint();
}

void SequencerComponent::resizeToContent() {}
float SequencerComponent::getStepWidth() const noexcept { return 20.0f * zoomFactor; }
float SequencerComponent::getRowHeight() const noexcept { return 7.0f; }
bool SequencerComponent::isNoteInScale (int note) const { return audioProcessor.isNoteInScale (note); }
int SequencerComponent::findNoteAtPosition (int, int) { return -1; }
