#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// A host transport at 120 bpm that the test moves on block by block. The
// audio thread reads it, so its fields are atomic.
class RunningTransport : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing.load());
        info.setBpm (120.0);
        info.setPpqPosition (ppq.load());
        return info;
    }

    void moveOn (double quarterNotes) { ppq = ppq.load() + quarterNotes; }

    std::atomic<double> ppq { 0.0 };
    std::atomic<bool> playing { true };
};
