#include "PluginProcessor.h"

void SorveluneAudioProcessor::getStateInformation (juce::MemoryBlock&) {}

void SorveluneAudioProcessor::setStateInformation (const void*, int) {}
