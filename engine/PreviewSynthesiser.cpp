/*
 * Picks the voice to steal for a new note without allocating. It ranks the usable voices in a
 * fixed array, oldest first, then tries a fixed order of rules.
 */
#include "PreviewSynthesiser.h"

#include <algorithm>
#include <array>

// The framework's rules (the oldest voice first, the lowest and highest held
// notes protected), over a fixed array: the framework's own list is freed and
// grown again on every steal.
juce::SynthesiserVoice* PreviewSynthesiser::findVoiceToSteal (juce::SynthesiserSound* soundToPlay,
                                                              int,
                                                              int midiNoteNumber) const
{
    // Holds at most 16 voices; any voices beyond that are skipped and never stolen.
    std::array<juce::SynthesiserVoice*, maxStealableVoices> usable {};
    size_t numUsable = 0;
    juce::SynthesiserVoice* low = nullptr;
    juce::SynthesiserVoice* top = nullptr;

    for (auto* voice : voices)
    {
        if (numUsable == usable.size() || ! voice->canPlaySound (soundToPlay))
            continue;

        usable[numUsable++] = voice;

        // Only voices outside their release phase count towards the lowest and highest note.
        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote();

            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;

            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    const auto begin = usable.begin();
    const auto end = usable.begin() + static_cast<std::ptrdiff_t> (numUsable);
    // Sorted oldest first, so each search below returns the oldest voice that matches.
    std::sort (begin, end, [] (const juce::SynthesiserVoice* a, const juce::SynthesiserVoice* b) { return a->wasStartedBefore (*b); });

    // With only one such voice, it is protected once, as low.
    if (top == low)
        top = nullptr;

    const auto oldestWhere = [&] (auto&& accepts) -> juce::SynthesiserVoice*
    {
        const auto found = std::find_if (begin, end, accepts);
        return found != end ? *found : nullptr;
    };

    const auto unprotected = [&] (const juce::SynthesiserVoice* voice) { return voice != low && voice != top; };

    // A voice already playing the same note is taken first, even when it is protected.
    if (auto* voice = oldestWhere ([&] (auto* v) { return v->getCurrentlyPlayingNote() == midiNoteNumber; }))
        return voice;

    if (auto* voice = oldestWhere ([&] (auto* v) { return unprotected (v) && v->isPlayingButReleased(); }))
        return voice;

    if (auto* voice = oldestWhere ([&] (auto* v) { return unprotected (v) && ! v->isKeyDown(); }))
        return voice;

    // For example, with held notes 40, 50 and 60 and every key down, the rules above find nothing
    // and the voice on 50 is returned.
    if (auto* voice = oldestWhere (unprotected))
        return voice;

    // Every usable voice is protected here, so the highest note gives way before the lowest; with
    // no usable voice the result is null.
    return top != nullptr ? top : low;
}
