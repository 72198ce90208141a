#include "PluginProcessor.h"

#include <cmath>

namespace
{
// A block that starts less than this many quarter notes before the loop end
// switches off every note that reaches the loop end.
constexpr double loopEndLead = 0.1;

// A host position more than this many quarter notes behind the previous
// block's is a jump back; a smaller step back is taken as jitter.
constexpr double jumpBackDistance = 1.0;

// A jump back that lands less than this many quarter notes past the pattern
// start still sounds the notes of step 0, which the block has just missed.
constexpr double stepZeroCatchUp = 0.1;

// How far, in samples, a block's position may lie from the previous block's
// end and still continue it. Hosts derive each block's position from their
// sample counter, so consecutive blocks almost never meet exactly.
constexpr double continuationTolerance = 0.5;

// Far below any fraction of a sample that a real position gives, far above
// the rounding error of the sample arithmetic.
constexpr double roundingHairInSamples = 1.0e-6;

double quarterNotesOf (int steps) { return steps * 0.25; }
double startOf (const SequencerNote& note) { return quarterNotesOf (note.startStep); }
double endOf (const SequencerNote& note) { return quarterNotesOf (note.startStep) + quarterNotesOf (note.durationSteps); }

// The key a note is sent on; stored pitches outside 0..127 share keys.
int midiKeyOf (int midiNote) { return midiNote & 0x7F; }

// Position within the loop; the result of fmod keeps the sign of x.
double wrapToLoop (double position, double loopLength)
{
    if (! std::isfinite (position) || ! (loopLength > 0.0))
        return 0.0;

    const auto wrapped = std::fmod (position, loopLength);
    return wrapped < 0.0 ? wrapped + loopLength : wrapped;
}

// How far position lies ahead of (or, negative, behind) reference, going
// whichever way round the loop is shorter.
double distanceWithinLoop (double position, double reference, double loopLength)
{
    const auto ahead = wrapToLoop (position - reference, loopLength);
    return ahead > 0.5 * loopLength ? ahead - loopLength : ahead;
}

// Limited before the conversion: a huge or infinite velocity converted first
// would come out as 0, which receivers take for a note-off.
juce::uint8 velocityByteOf (float velocity)
{
    return static_cast<juce::uint8> (limitedToRange (0.0f, 127.0f, velocity));
}

juce::MidiMessage noteOnFor (const SequencerNote& note)
{
    return juce::MidiMessage::noteOn (1, midiKeyOf (note.midiNote), velocityByteOf (note.velocity));
}

juce::MidiMessage noteOffFor (int key)
{
    return juce::MidiMessage::noteOff (1, midiKeyOf (key), static_cast<juce::uint8> (0));
}
} // namespace

// The span of pattern positions one block covers, in quarter notes: from
// start up to end, wrapping past the loop length into the next pass. Its
// samples run from positionAtSampleZero, the host's position for the block,
// which a block continuing the previous one may place up to half a sample
// away from start.
struct SorveluneAudioProcessor::BlockWindow
{
    int numSamples = 0;
    double loopLength = 0.0;
    double start = 0.0;
    double end = 0.0;
    double positionAtSampleZero = 0.0;
    double halfSample = 0.0;
    bool continuesPreviousBlock = false;

    bool wraps() const { return end > loopLength; }
    bool spansTime() const { return numSamples > 0 && std::isfinite (end) && end > start; }

    // The loop-end tests forgive an end that misses the loop end by less than
    // half a sample, the rounding of the host's position.
    bool reachesLoopEnd() const { return end >= loopLength - halfSample; }

    // In a wrapping block, the part after the loop end holds the start of the next pass.
    bool wrappedPartContains (double position) const { return wraps() && 0.0 <= position && position <= end - loopLength; }
    bool startsAfterLoopEnd (double startQ) const { return wraps() && startQ < start; }

    // Where a note starting at startQ starts in this block, or -1.
    int noteOnSampleOf (double startQ, bool isStepZeroAfterJumpBack) const
    {
        if (! wraps())
        {
            if (start <= startQ && startQ < end)
                return offsetOf (startQ);

            if (isStepZeroAfterJumpBack && 0.0 < start && start < stepZeroCatchUp)
                return 0;

            return -1;
        }

        if (start <= startQ && startQ < loopLength)
            return offsetOf (startQ);

        if (0.0 <= startQ && startQ < end - loopLength)
            return wrappedOffsetOf (startQ);

        return -1;
    }

    // Where a note of this pass that ends at endQ gets its note-off in this
    // block, or -1 while it sounds on. The first rule that matches decides.
    int noteOffSampleOf (double endQ, bool switchedOnInThisBlock) const
    {
        const auto leadStart = loopLength - loopEndLead;

        // Loop-end rule, for a block starting within the lead before the loop
        // end: a note reaching the loop end stops at its end or at the loop
        // end when this block gets there, and at once when it does not.
        if (endQ >= leadStart && start >= leadStart)
            return endQ <= end ? offsetOf (endQ) : (reachesLoopEnd() ? offsetOf (loopLength) : 0);

        // The note ends inside the block.
        if (start <= endQ && endQ <= end)
            return offsetOf (endQ);

        // The block wraps while the note reaches past the loop end: it stops
        // at once, or at the loop end when this block switched it on, so that
        // its note-off never comes before its note-on.
        if (endQ > start && wraps())
            return switchedOnInThisBlock ? offsetOf (loopLength) : 0;

        // The note ends in the part of a wrapping block after the loop end.
        if (wrappedPartContains (endQ))
            return wrappedOffsetOf (endQ);

        // The block ends on the loop end, with no block starting within the
        // lead before it: a note reaching past the loop end stops there.
        if (endQ >= loopLength && reachesLoopEnd())
            return offsetOf (loopLength);

        return -1;
    }

    int offsetOf (double position) const
    {
        return sampleAt (numSamples * (position - positionAtSampleZero) / (end - positionAtSampleZero));
    }

    // A position of the next pass, in the part of a wrapping block after the loop end.
    int wrappedOffsetOf (double position) const
    {
        const auto loopEndSample = numSamples * (loopLength - positionAtSampleZero) / (end - positionAtSampleZero);
        return sampleAt (loopEndSample + (numSamples - loopEndSample) * position / (end - loopLength));
    }

    // Truncated to its sample; a position that the host's rounding leaves a
    // hair short of a whole sample still falls on that sample.
    int sampleAt (double exactSample) const
    {
        const auto sample = exactSample + roundingHairInSamples;

        if (! (sample > 0.0))
            return 0;

        return static_cast<int> (juce::jmin (sample, numSamples - 1.0));
    }
};

void SorveluneAudioProcessor::BlockNoteOns::add (int key, size_t noteIndex, int sample)
{
    const auto index = static_cast<size_t> (key);
    const NoteOn noteOn { noteIndex, sample };

    if (! keys.test (index))
    {
        keys.set (index);
        first[index] = noteOn;
        last[index] = noteOn;
        return;
    }

    if (sample < first[index].sample)
        first[index] = noteOn;

    if (sample >= last[index].sample)
        last[index] = noteOn;
}

void SorveluneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    auto* hostPlayHead = getPlayHead();
    lastPositionInfo = hostPlayHead != nullptr ? hostPlayHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    const auto numSamples = buffer.getNumSamples();
    bool muted = false;

    {
        const juce::ScopedLock lock (patternLock);

        const auto loopLength = quarterNotesOf (totalSteps);
        const auto hostPpq = lastPositionInfo.hasValue() ? lastPositionInfo->getPpqPosition() : juce::Optional<double>();
        currentPlayStep = hostPpq.hasValue() ? wrapToLoop (*hostPpq, loopLength) * 4.0 : 0.0;

        // A block without samples has nowhere to put an event: all it would
        // schedule waits for the next block. The host's own MIDI in it still
        // reaches the keyboard state and the preview below.
        if (numSamples > 0)
            playPattern (midiMessages, numSamples, loopLength);

        muted = isMuted;
    }

    for (int channel = 0; channel < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, numSamples);

    keyboardState.processNextMidiBuffer (midiMessages, 0, numSamples, true);

    if (! muted)
        synth.renderNextBlock (buffer, midiMessages, 0, numSamples);
}

void SorveluneAudioProcessor::playPattern (juce::MidiBuffer& midiMessages, int numSamples, double loopLength)
{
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

    if (! playing)
    {
        previousBlockEnd.reset();
        return;
    }

    const auto ppq = lastPositionInfo->getPpqPosition().orFallback (0.0);
    const auto window = windowOfBlock (*lastPositionInfo, numSamples, loopLength);

    const auto jumpedBack = ! window.continuesPreviousBlock
                            && lastPpqPosition >= 0.0
                            && ppq < lastPpqPosition - jumpBackDistance;

    if (jumpedBack)
        addNoteOffsForAllSoundingNotes (midiMessages);

    lastPpqPosition = ppq;
    previousBlockEnd.reset();

    if (loopLength > 0.0 && window.spansTime())
    {
        addNoteOnPass (midiMessages, window, jumpedBack);
        addNoteOffPass (midiMessages, window);
        previousBlockEnd = window.end;
    }
}

// The pattern positions a playing block covers. A block that starts where the
// previous one ended, give or take half a sample, covers the pattern from
// exactly there, so that consecutive blocks tile the pattern and no note
// falls into two blocks or into none; its end and its samples stay where the
// host puts them, so the small differences never add up. A host that jumps
// by whole loops, as one looping over the pattern does, continues the pattern
// the same way.
SorveluneAudioProcessor::BlockWindow SorveluneAudioProcessor::windowOfBlock (const juce::AudioPlayHead::PositionInfo& position,
                                                                             int numSamples,
                                                                             double loopLength) const
{
    const auto samplesPerQuarter = 60.0 / *position.getBpm() * getSampleRate();
    const auto ppq = position.getPpqPosition().orFallback (0.0);
    const auto loopPoints = position.getLoopPoints();
    const auto hostLoopCounts = loopPoints.hasValue() && loopPoints->ppqEnd > 0.0;

    BlockWindow window;
    window.numSamples = numSamples;
    window.loopLength = loopLength;
    window.halfSample = continuationTolerance / samplesPerQuarter;
    window.start = wrapToLoop (hostLoopCounts ? ppq - loopPoints->ppqStart : ppq, loopLength);
    window.positionAtSampleZero = window.start;

    if (previousBlockEnd.has_value() && loopLength > 0.0)
    {
        const auto previousEnd = wrapToLoop (*previousBlockEnd, loopLength);
        const auto hostAhead = distanceWithinLoop (window.start, previousEnd, loopLength);
        window.continuesPreviousBlock = std::abs (hostAhead) <= window.halfSample;

        if (window.continuesPreviousBlock)
        {
            window.start = previousEnd;
            window.positionAtSampleZero = previousEnd + hostAhead;
        }
    }

    window.end = window.positionAtSampleZero + numSamples / samplesPerQuarter;
    return window;
}

void SorveluneAudioProcessor::addNoteOnPass (juce::MidiBuffer& midiMessages, const BlockWindow& window, bool jumpedBack)
{
    // Every note is tested in every block: a copy of the window that nothing
    // else can write lets the compiler keep it in registers for the pass.
    const auto block = window;

    const auto noteOnSampleOf = [&block, jumpedBack] (const SequencerNote& note)
    {
        return block.noteOnSampleOf (startOf (note), jumpedBack && note.startStep == 0);
    };

    blockNoteOns.keys.reset();

    for (size_t i = 0, numNotes = notes.size(); i < numNotes; ++i)
        if (const auto sample = noteOnSampleOf (notes[i]); sample >= 0)
            blockNoteOns.add (midiKeyOf (notes[i].midiNote), i, sample);

    if (blockNoteOns.keys.none())
        return;

    // In pattern order, the order of note-ons at one sample. A key still held
    // gets a note-off before its note-on, and so does every note-on of a key
    // after the key's first one in time, so that each key's note-ons and
    // note-offs alternate whatever order the pattern lists its notes in.
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto sample = noteOnSampleOf (notes[i]);

        if (sample < 0)
            continue;

        const auto key = midiKeyOf (notes[i].midiNote);

        if (i != blockNoteOns.first[static_cast<size_t> (key)].noteIndex || soundingNotes.count (key) != 0)
            midiMessages.addEvent (noteOffFor (key), sample);

        midiMessages.addEvent (noteOnFor (notes[i]), sample);
    }

    // Each key sounds on with the note that started last.
    for (int key = 0; key < midiKeyCount; ++key)
        if (blockNoteOns.includes (key))
            startSoundingNote (key, endOf (notes[blockNoteOns.last[static_cast<size_t> (key)].noteIndex]));
}

void SorveluneAudioProcessor::addNoteOffPass (juce::MidiBuffer& midiMessages, const BlockWindow& window)
{
    for (auto entry = soundingNotes.begin(); entry != soundingNotes.end();)
    {
        const auto sample = noteOffSampleOf (entry->first, entry->second, window);

        if (sample < 0)
        {
            ++entry;
            continue;
        }

        midiMessages.addEvent (noteOffFor (entry->first), sample);
        entry = stopSoundingNote (entry);
    }
}

int SorveluneAudioProcessor::noteOffSampleOf (int key, double endQ, const BlockWindow& window) const
{
    if (! blockNoteOns.includes (key))
        return window.noteOffSampleOf (endQ, false);

    const auto startQ = startOf (notes[blockNoteOns.last[static_cast<size_t> (key)].noteIndex]);

    // A note never stops before its own start: an end before it (a negative
    // length) lies in a later pass.
    if (endQ < startQ)
        return -1;

    // A note switched on after the loop end belongs to the next pass, of
    // which this block holds only the beginning.
    if (window.startsAfterLoopEnd (startQ))
        return window.wrappedPartContains (endQ) ? window.wrappedOffsetOf (endQ) : -1;

    return window.noteOffSampleOf (endQ, true);
}

void SorveluneAudioProcessor::addNoteOffsForAllSoundingNotes (juce::MidiBuffer& midiMessages)
{
    for (const auto& [key, endQ] : soundingNotes)
        midiMessages.addEvent (noteOffFor (key), 0);

    emptySoundingNotes();
}

void SorveluneAudioProcessor::handOverSoundingNotes()
{
    const juce::ScopedLock lock (patternLock);

    for (const auto& entry : soundingNotes)
        handedOverNoteOffs.set (static_cast<size_t> (midiKeyOf (entry.first)));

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

    for (int key = 0; key < midiKeyCount; ++key)
        if (handedOverNoteOffs.test (static_cast<size_t> (key)))
            midiMessages.addEvent (noteOffFor (key), 0);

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

        // Processing resumes from the host's position, wherever it is then.
        previousBlockEnd.reset();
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

void SorveluneAudioProcessor::startSoundingNote (int key, double endQ)
{
    if (auto existing = soundingNotes.find (key); existing != soundingNotes.end())
    {
        existing->second = endQ;
        return;
    }

    if (spareSoundingNodes.empty())
    {
        soundingNotes.emplace (key, endQ);
        return;
    }

    auto node = std::move (spareSoundingNodes.back());
    spareSoundingNodes.pop_back();
    node.key() = key;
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
