#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The processor's preview synthesiser: the framework's synthesiser with its
// voice lock reachable, so the processor can change the voices' settings
// without a voice rendering halfway through, and with voice stealing that
// never allocates on the audio thread.
class PreviewSynthesiser : public juce::Synthesiser
{
public:
    const juce::CriticalSection& getVoiceLock() const noexcept { return lock; }

    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay,
                                              int midiChannel,
                                              int midiNoteNumber) const override;

private:
    static constexpr size_t maxStealableVoices = 16;
};
