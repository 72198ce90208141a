#include "PluginProcessor.h"

#include <cmath>

namespace
{
// Position within the loop; the result of fmod keeps the sign of x.
double wrapToLoop (double position, double loopLength)
{
    if (! std::isfinite (position) || ! (loopLength > 0.0))
        return 0.0;

    const auto wrapped = std::fmod (position, loopLength);
    return wrapped < 0.0 ? wrapped + loopLength : wrapped;
}

juce::MidiMessage noteOnFor (const SequencerNote& note)
{
    const auto velocity = note.velocity >= 0.0f ? juce::jmin (127, static_cast<int> (note.velocity)) : 0;
    return juce::MidiMessage::noteOn (1, note.midiNote & 0x7F, static_cast<juce::uint8> (velocity));
}

juce::MidiMessage noteOffFor (int midiNote)
{
    return juce::MidiMessage::noteOff (1, midiNote & 0x7F, static_cast<juce::uint8> (0));
}
} // namespace

// The span of pattern positions one block covers, in quarter notes.
struct SorveluneAudioProcessor::BlockWindow
{
    int numSamples = 0;
    double loopLength = 0.0;
    double start = 0.0;
    double end = 0.0;

    bool wraps() const { return end > loopLength; }
    bool spansTime() const { return numSamples > 0 && std::isfinite (end) && end > start; }

    int offsetOf (double position) const
    {
        return sampleAt (numSamples * (position - start) / (end - start));
    }

    // A position of the next pass, in the part of a wrapping block after the loop end.
    int wrappedOffsetOf (double position) const
    {
        const auto loopEndSample = numSamples * (loopLength - start) / (end - start);
        return sampleAt (loopEndSample + (numSamples - loopEndSample) * position / (end - loopLength));
    }

    int sampleAt (double exactSample) const
    {
        if (! (exactSample > 0.0))
            return 0;

        return static_cast<int> (juce::jmin (exactSample, numSamples - 1.0));
    }
};

void SorveluneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    auto* hostPlayHead = getPlayHead();
    lastPositionInfo = hostPlayHead != nullptr ? hostPlayHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    const auto numSamples = buffer.getNumSamples();
    bool muted = false;

    {
        const juce::ScopedLock lock (patternLock);

        const auto loopLength = totalSteps * 0.25;
        const auto hostPpq = lastPositionInfo.hasValue() ? lastPositionInfo->getPpqPosition() : juce::Optional<double>();
        currentPlayStep = hostPpq.hasValue() ? wrapToLoop (*hostPpq, loopLength) * 4.0 : 0.0;

        // A block without samples has nowhere to put an event: everything waits for the next one.
        if (numSamples == 0)
            return;

        addHandedOverNoteOffs (midiMessages);

        const auto playing = lastPositionInfo.hasValue()
                             && lastPositionInfo->getIsPlaying()
                             && lastPositionInfo->getBpm().hasValue();

        if (! playing && wasPlaying)
        {
            addNoteOffsForAllSoundingNotes (midiMessages);
            synth.allNotesOff (0, false);
        }

        wasPlaying = playing;

        for (int channel = 0; channel < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
            buffer.clear (channel, 0, numSamples);

        if (playing)
        {
            const auto& position = *lastPositionInfo;
            const auto samplesPerQuarter = 60.0 / *position.getBpm() * getSampleRate();
            const auto ppq = position.getPpqPosition().orFallback (0.0);
            const auto loopPoints = position.getLoopPoints();
            const auto hostLoopCounts = loopPoints.hasValue() && loopPoints->ppqEnd > 0.0;

            const auto jumpedBack = lastPpqPosition >= 0.0 && ppq < lastPpqPosition - 1.0;

            if (jumpedBack)
                addNoteOffsForAllSoundingNotes (midiMessages);

            lastPpqPosition = ppq;

            BlockWindow window;
            window.numSamples = numSamples;
            window.loopLength = loopLength;
            window.start = wrapToLoop (hostLoopCounts ? ppq - loopPoints->ppqStart : ppq, loopLength);
            window.end = window.start + numSamples / samplesPerQuarter;

            if (loopLength > 0.0 && window.spansTime())
            {
                addNoteOnPass (midiMessages, window, jumpedBack);
                addNoteOffPass (midiMessages, window);
            }
        }

        muted = isMuted;
    }

    keyboardState.processNextMidiBuffer (midiMessages, 0, numSamples, true);

    if (! muted)
        synth.renderNextBlock (buffer, midiMessages, 0, numSamples);
}

void SorveluneAudioProcessor::addNoteOnPass (juce::MidiBuffer& midiMessages, const BlockWindow& window, bool jumpedBack)
{
    const auto s = window.start;
    const auto e = window.end;
    const auto L = window.loopLength;

    for (const auto& note : notes)
    {
        const auto startQ = note.startStep * 0.25;
        int sample = -1;

        if (! window.wraps())
        {
            if (s <= startQ && startQ < e)
                sample = window.offsetOf (startQ);
            else if (note.startStep == 0 && jumpedBack && 0.0 < s && s < 0.1)
                sample = 0; // a jump back that lands just past the pattern start still sounds step 0
        }
        else
        {
            if (s <= startQ && startQ < L)
                sample = window.offsetOf (startQ);
            else if (0.0 <= startQ && startQ < e - L)
                sample = window.wrappedOffsetOf (startQ);
        }

        if (sample < 0)
            continue;

        // A second note-on for a key already held would leave a stacked voice without its note-off.
        if (soundingNotes.count (note.midiNote) != 0)
            midiMessages.addEvent (noteOffFor (note.midiNote), sample);

        midiMessages.addEvent (noteOnFor (note), sample);
        startSoundingNote (note.midiNote, startQ + note.durationSteps * 0.25);
    }
}

void SorveluneAudioProcessor::addNoteOffPass (juce::MidiBuffer& midiMessages, const BlockWindow& window)
{
    const auto s = window.start;
    const auto e = window.end;
    const auto L = window.loopLength;
    const auto T = L - 0.1;

    const auto noteOffSample = [&] (double endQ) -> int
    {
        if (endQ >= T && s >= T)
            return endQ <= e ? window.offsetOf (endQ) : (e >= L ? window.offsetOf (L) : 0);

        if (s <= endQ && endQ <= e)
            return window.offsetOf (endQ);

        if (endQ > s && e > L)
            return 0;

        // A note that starts and ends after the loop end of a wrapping block.
        if (e > L && 0.0 <= endQ && endQ <= e - L)
            return window.wrappedOffsetOf (endQ);

        // A block that ends exactly on the loop end, with no block starting just before it.
        if (endQ >= L && e >= L)
            return window.offsetOf (L);

        return -1;
    };

    for (auto entry = soundingNotes.begin(); entry != soundingNotes.end();)
    {
        const auto sample = noteOffSample (entry->second);

        if (sample < 0)
        {
            ++entry;
            continue;
        }

        midiMessages.addEvent (noteOffFor (entry->first), sample);
        entry = stopSoundingNote (entry);
    }
}

void SorveluneAudioProcessor::addNoteOffsForAllSoundingNotes (juce::MidiBuffer& midiMessages)
{
    for (const auto& [midiNote, endQ] : soundingNotes)
        midiMessages.addEvent (noteOffFor (midiNote), 0);

    emptySoundingNotes();
}

void SorveluneAudioProcessor::handOverSoundingNotes()
{
    const juce::ScopedLock lock (patternLock);

    for (const auto& entry : soundingNotes)
        handedOverNoteOffs.set (static_cast<size_t> (entry.first & 0x7F));

    emptySoundingNotes();
}

// The handed-over note-offs go before everything else of the block, the
// host's own events at sample 0 included.
void SorveluneAudioProcessor::addHandedOverNoteOffs (juce::MidiBuffer& midiMessages)
{
    if (handedOverNoteOffs.none())
        return;

    incomingMidiCopy.clear();
    incomingMidiCopy.addEvents (midiMessages, 0, -1, 0);
    midiMessages.clear();

    for (int midiNote = 0; midiNote < 128; ++midiNote)
        if (handedOverNoteOffs.test (static_cast<size_t> (midiNote)))
            midiMessages.addEvent (noteOffFor (midiNote), 0);

    midiMessages.addEvents (incomingMidiCopy, 0, -1, 0);
    incomingMidiCopy.clear();
    handedOverNoteOffs.reset();
}

void SorveluneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    if (buffer.getNumSamples() > 0)
    {
        const juce::ScopedLock lock (patternLock);
        addHandedOverNoteOffs (midiMessages);
        addNoteOffsForAllSoundingNotes (midiMessages);

        // The preview does not render while bypassed, so it never hears these
        // note-offs; without this its voices would hold their notes after the
        // bypass ends.
        synth.allNotesOff (0, false);
    }

    AudioProcessor::processBlockBypassed (buffer, midiMessages);
}

void SorveluneAudioProcessor::reserveSoundingNoteStock()
{
    spareSoundingNodes.reserve (soundingNoteStock);
    incomingMidiCopy.ensureSize (4096);

    std::map<int, double> stock;

    for (int key = 0; key < static_cast<int> (soundingNoteStock); ++key)
        stock.emplace (key, 0.0);

    while (! stock.empty())
        spareSoundingNodes.push_back (stock.extract (stock.begin()));
}

void SorveluneAudioProcessor::startSoundingNote (int midiNote, double endQ)
{
    if (auto existing = soundingNotes.find (midiNote); existing != soundingNotes.end())
    {
        existing->second = endQ;
        return;
    }

    if (spareSoundingNodes.empty())
    {
        soundingNotes.emplace (midiNote, endQ);
        return;
    }

    auto node = std::move (spareSoundingNodes.back());
    spareSoundingNodes.pop_back();
    node.key() = midiNote;
    node.mapped() = endQ;
    soundingNotes.insert (std::move (node));
}

std::map<int, double>::iterator SorveluneAudioProcessor::stopSoundingNote (std::map<int, double>::iterator entry)
{
    const auto next = std::next (entry);

    if (spareSoundingNodes.size() < soundingNoteStock)
        spareSoundingNodes.push_back (soundingNotes.extract (entry));
    else
        soundingNotes.erase (entry);

    return next;
}

void SorveluneAudioProcessor::emptySoundingNotes()
{
    for (auto entry = soundingNotes.begin(); entry != soundingNotes.end();)
        entry = stopSoundingNote (entry);
}
