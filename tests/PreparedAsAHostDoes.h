#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Prepares a processor as a host's plug-in wrapper does: it sets the rate and
// the block size, which getSampleRate then reports, before prepareToPlay.
inline void prepareAsAHostDoes (juce::AudioProcessor& processor, double sampleRate, int maximumBlockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    processor.prepareToPlay (sampleRate, maximumBlockSize);
}
