#include "PluginProcessor.h"
#include "ExactlyEqual.h"

#include <cmath>
#include <limits>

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

// The coarsest grid a host rounds the positions it reports to. A block whose
// position lies closer than this, or than the previous block's own span, to
// where the previous block ended continues it: hosts round positions to their
// ticks and report each block's starting tempo, so consecutive blocks almost
// never meet exactly.
constexpr double coarsestHostTickInQuarterNotes = 1.0 / 960.0;

// A host position is its sample counter converted to quarter notes, so it can
// miss a musical position, such as a bar line it starts on or a loop end it
// stops at, by up to half a sample either way.
constexpr double positionRoundingInSamples = 0.5;

// Far below any fraction of a sample that a real position gives, far above
// the rounding error of the sample arithmetic. A position this short of a
// whole sample falls on that sample, and so a note due this short of a
// block's end falls on the next block's first sample.
constexpr double roundingHairInSamples = 1.0e-6;

// A double holds a position to a few parts in 1e16 of its size, so far along
// the host's timeline a position can miss its sample by more than the hair
// above; there the hair grows with the position.
constexpr double positionPrecision = 8.0 * std::numeric_limits<double>::epsilon();

double quarterNotesOf (int steps) { return steps * 0.25; }
double startOf (const SequencerNote& note) { return quarterNotesOf (note.startStep); }
double endOf (const SequencerNote& note) { return quarterNotesOf (note.startStep) + quarterNotesOf (note.durationSteps); }

// The key a note is sent on; stored pitches outside 0..127 share keys.
int midiKeyOf (int midiNote) { return midiNote & 0x7F; }

// Position within the loop; the result of fmod keeps the sign of x. Most
// positions a block wraps lie in the loop already, as fmod would leave them,
// and every block wraps several: those skip its call.
double wrapToLoop (double position, double loopLength)
{
    if (0.0 <= position && position < loopLength)
        return position;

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
// samples are measured from positionAtSampleZero, the host's position for the
// block, which lies a little away from start when the block continues the
// previous one or starts afresh.
struct SorveluneAudioProcessor::BlockWindow
{
    int numSamples = 0;
    double loopLength = 0.0;
    double samplesPerQuarter = 0.0;
    double start = 0.0;
    double end = 0.0;
    double positionAtSampleZero = 0.0;
    bool continuesPreviousBlock = false;

    // The host position the pattern's step 0 falls on (the host's loop start
    // where its loop counts), and the host's position less it, not wrapped:
    // the pattern's own timeline, on which the pattern moves where the host
    // does, and also where the host's loop start moves under a host that
    // stands still.
    double patternOrigin = 0.0;
    double timelinePosition = 0.0;

    // Note-ons come from the span shifted back by a rounding hair: a note due
    // a hair before the block's end is the next block's, whose first sample
    // is where the host plays it. Both ends move, so blocks still tile. The
    // span falls into the part of this pass, from noteOnStart up to
    // thisPassNoteOnEnd, and, where it wraps, the part of the next pass from 0
    // up to nextPassNoteOnEnd (not above 0 when it does not wrap).
    double noteOnStart = 0.0;
    double thisPassNoteOnEnd = 0.0;
    double nextPassNoteOnEnd = 0.0;

    // Note-offs take an end up to a rounding hair past the block's end as
    // this block's: where the host stops or loops back there, no later block
    // reaches it.
    double noteOffEnd = 0.0;

    // A jump back landing just past the pattern start sounds step 0 at once.
    bool catchesUpStepZero = false;

    // The pattern moved back by more than a jump back while the host played
    // on: its loop start or its loop length moved it, not the host.
    bool patternJumpedBack = false;

    // What a block that does not continue the previous one, the pattern having
    // moved forward, skipped of it: skippedLength quarter notes from
    // skippedFrom on, round the loop; 0 when nothing, the loop length when all,
    // which holds every position within the loop.
    double skippedFrom = 0.0;
    double skippedLength = 0.0;

    // A hair in quarter notes: roundingHairInSamples, or more far along the
    // host's timeline.
    double roundingHair = 0.0;

    double quarterNotesOfSamples (double samples) const { return samples / samplesPerQuarter; }

    bool spansHostTime() const { return numSamples > 0 && std::isfinite (end) && end > positionAtSampleZero; }
    bool coversPattern() const { return end > start; }
    // A block whose end lies no more than a rounding hair past the loop end
    // ends on it: the hair is all the position's rounding can say.
    bool wraps() const { return end - roundingHair > loopLength; }

    // The loop-end tests forgive an end that misses the loop end by the
    // rounding of the host's position, give or take a rounding hair.
    bool reachesLoopEnd() const { return noteOffEnd >= loopLength - quarterNotesOfSamples (positionRoundingInSamples); }

    // Whether a sounding note that ends at endQ would have stopped in the
    // skipped part, up to the new position itself: the block starts afresh
    // there, and where that is the loop start it never reaches the loop end.
    // A note reaching past the loop end stops at the loop end.
    bool skippedEndOf (double endQ) const
    {
        return wrapToLoop (juce::jmin (endQ, loopLength) - skippedFrom, loopLength) <= skippedLength;
    }

    // In a wrapping block, the part after the loop end holds the start of the
    // next pass; an end up to a rounding hair past the block's end is in it.
    bool wrappedPartContains (double position) const { return wraps() && 0.0 <= position && position <= noteOffEnd - loopLength; }
    bool startsAfterLoopEnd (double startQ) const { return wraps() && startQ < start; }

    // Where the note starts in this block, or -1.
    int noteOnSampleOf (const SequencerNote& note) const
    {
        const auto startQ = startOf (note);

        if (noteOnStart <= startQ && startQ < thisPassNoteOnEnd)
            return offsetOf (startQ);

        if (startQ < nextPassNoteOnEnd && 0.0 <= startQ)
            return wrappedOffsetOf (startQ);

        if (catchesUpStepZero && note.startStep == 0)
            return 0;

        return -1;
    }

    // Where a note that ends at endQ gets its note-off in this block, or -1
    // while it sounds on. switchedOnAt is its start when this block switched
    // it on. The first rule that matches decides.
    int noteOffSampleOf (double endQ, std::optional<double> switchedOnAt) const
    {
        const auto leadStart = loopLength - loopEndLead;

        // A note never stops before its own start: an end before it (a
        // negative length) lies in a later pass.
        if (switchedOnAt.has_value() && endQ < *switchedOnAt)
            return -1;

        // A note switched on after the loop end belongs to the next pass, of
        // which this block holds only the beginning.
        if (switchedOnAt.has_value() && startsAfterLoopEnd (*switchedOnAt))
            return wrappedPartContains (endQ) ? wrappedOffsetOf (endQ) : -1;

        // Loop-end rule, for a block starting within the lead before the loop
        // end, or a rounding hair short of it: a note reaching the loop end
        // stops at its end or at the loop end when this block gets there, and
        // at once when it does not.
        if (endQ >= leadStart && start >= leadStart - roundingHair)
            return endQ <= noteOffEnd ? offsetOf (endQ) : (reachesLoopEnd() ? offsetOf (loopLength) : 0);

        // The note ends inside the block. A note switched on here may start,
        // and so end, up to a rounding hair before the block's start.
        if (noteOnStart <= endQ && endQ <= noteOffEnd)
            return offsetOf (endQ);

        // The block wraps while the note reaches past the loop end: it stops
        // at once, or at the loop end when this block switched it on, so that
        // its note-off never comes before its note-on.
        if (endQ > start && wraps())
            return switchedOnAt.has_value() ? offsetOf (loopLength) : 0;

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
        const auto sample = exactSample + roundingHair * samplesPerQuarter;

        if (! (sample > 0.0))
            return 0;

        return static_cast<int> (juce::jmin (sample, numSamples - 1.0));
    }
};

void SorveluneAudioProcessor::BlockNoteOns::add (int key, size_t noteIndex, int sample)
{
    const auto index = static_cast<size_t> (key);
    const NoteOn noteOn { noteIndex, sample };

    if (keys.none())
        firstNoteIndex = noteIndex;

    lastNoteIndex = noteIndex;

    if (! keys.test (index))
    {
        keys.set (index);
        first[index] = noteOn;
        last[index] = noteOn;
        return;
    }

    if (noteOn.comesBefore (first[index]))
        first[index] = noteOn;

    if (last[index].comesBefore (noteOn))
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
        previousBlock.reset();
        return;
    }

    const auto ppq = lastPositionInfo->getPpqPosition().orFallback (0.0);
    auto window = windowOfBlock (*lastPositionInfo, numSamples, loopLength);

    const auto hostJumpedBack = lastPpqPosition >= 0.0 && ppq < lastPpqPosition - jumpBackDistance;
    const auto jumpedBack = ! window.continuesPreviousBlock && (window.patternJumpedBack || hostJumpedBack);

    window.catchesUpStepZero = jumpedBack
                               && window.nextPassNoteOnEnd <= 0.0
                               && 0.0 < window.positionAtSampleZero && window.positionAtSampleZero < stepZeroCatchUp;

    // A loop of no length plays nothing, so nothing it switched on may stay on.
    if (jumpedBack || ! (loopLength > 0.0))
        addNoteOffsForAllSoundingNotes (midiMessages);
    else if (window.skippedLength > 0.0)
        addNoteOffsForSkippedEnds (midiMessages, window);

    lastPpqPosition = ppq;

    if (! (loopLength > 0.0) || ! window.spansHostTime())
    {
        previousBlock.reset();
        return;
    }

    // A host position behind the part of the pattern already played (the
    // tempo fell during the previous block) leaves nothing new to play; the
    // next block continues from the same place.
    if (! window.coversPattern())
        return;

    addNoteOnPass (midiMessages, window);
    addNoteOffPass (midiMessages, window);

    const auto span = window.end - window.positionAtSampleZero;
    previousBlock = PlayedBlock { window.end, window.timelinePosition + span, loopLength, window.patternOrigin, numSamples, span };
}

// The pattern positions a playing block covers. A block that starts near
// where the previous one ended covers the pattern from exactly there, so that
// consecutive blocks tile the pattern and no note falls into two blocks or
// into none; its samples stay measured from the host's position, so the
// differences never add up. A host that jumps by whole loops, as one looping
// over the pattern does, continues the pattern the same way. Any other block
// starts at the host's position, less the rounding of that position.
SorveluneAudioProcessor::BlockWindow SorveluneAudioProcessor::windowOfBlock (const juce::AudioPlayHead::PositionInfo& position,
                                                                             int numSamples,
                                                                             double loopLength) const
{
    const auto ppq = position.getPpqPosition().orFallback (0.0);
    const auto loopPoints = position.getLoopPoints();
    const auto hostLoopCounts = loopPoints.hasValue() && loopPoints->ppqEnd > 0.0;

    BlockWindow window;
    window.numSamples = numSamples;
    window.loopLength = loopLength;
    window.samplesPerQuarter = 60.0 / *position.getBpm() * getSampleRate();
    window.patternOrigin = hostLoopCounts ? loopPoints->ppqStart : 0.0;
    window.timelinePosition = ppq - window.patternOrigin;
    window.positionAtSampleZero = wrapToLoop (window.timelinePosition, loopLength);
    window.start = window.positionAtSampleZero - window.quarterNotesOfSamples (positionRoundingInSamples);

    const auto hostPositionPrecision = std::isfinite (ppq) ? std::abs (ppq) * positionPrecision : 0.0;
    window.roundingHair = juce::jmax (window.quarterNotesOfSamples (roundingHairInSamples), hostPositionPrecision);

    if (previousBlock.has_value())
        followPreviousBlock (window);

    window.end = window.positionAtSampleZero + window.quarterNotesOfSamples (numSamples);

    const auto noteOnEnd = window.end - window.roundingHair;
    window.noteOnStart = window.start - window.roundingHair;
    window.thisPassNoteOnEnd = juce::jmin (noteOnEnd, loopLength);
    window.nextPassNoteOnEnd = noteOnEnd - loopLength;
    window.noteOffEnd = window.end + window.roundingHair;
    return window;
}

// Whether the block continues the previous one that played, and if not, how
// the pattern moved: forward, skipping part of it, or back. A difference of a
// whole block or more, give or take a rounding hair, is a move; so is a move
// that the loop made, by whole loops or by a new length, and that lands the
// pattern further than the host's rounding from where it was, as a host loop
// of no whole number of pattern loops does. A move back that a loop change
// made is a jump as a host's is, past the same distance; the host's own moves
// back keep their rule on host positions. The host's rounding is forgiven
// either way: a move forward must pass it, a move back the jump-back distance
// by it.
void SorveluneAudioProcessor::followPreviousBlock (BlockWindow& window) const
{
    const auto move = patternMoveTo (window);
    const auto hostRounding = juce::jmax (coarsestHostTickInQuarterNotes, window.quarterNotesOfSamples (positionRoundingInSamples));

    // The previous block's samples may have played at its own tempo or,
    // where the tempo changed inside it, at this block's.
    const auto continuationLimit = juce::jmax (previousBlock->spanInQuarterNotes,
                                                window.quarterNotesOfSamples (previousBlock->numSamples),
                                                coarsestHostTickInQuarterNotes) - window.roundingHair;
    window.continuesPreviousBlock = std::abs (move.ahead) < continuationLimit
                                    && (! move.byTheLoop || std::abs (move.ahead) <= hostRounding);

    if (window.continuesPreviousBlock)
    {
        window.start = move.from;
        window.positionAtSampleZero = move.from + move.ahead;
    }
    else if (move.distance > hostRounding)
    {
        window.skippedFrom = move.from;
        window.skippedLength = move.distance >= window.loopLength ? window.loopLength
                                                                  : wrapToLoop (window.positionAtSampleZero - move.from, window.loopLength);
    }
    else
    {
        window.patternJumpedBack = move.byLoopChange && move.distance < -(jumpBackDistance + hostRounding);
    }
}

// The move is measured on the pattern's own timeline, so that a host loop
// start moving while the host plays on moves the pattern as a relocation
// does; only whether it moved by whole loops, and how far, come from
// unwrapped positions. A new loop length moves the pattern from where it was
// in the old loop to where the host's position falls in the new one, unless
// both loops put the previous block's end, or this block's start, at one
// position: the pattern then plays on, over a seam the two loops share where
// one lies between the two. Runs for every block; inlined, the move stays in
// registers.
forcedinline SorveluneAudioProcessor::PatternMove SorveluneAudioProcessor::patternMoveTo (const BlockWindow& window) const
{
    const auto loopLength = window.loopLength;
    const auto previousLoopLength = previousBlock->loopLength;
    const auto timelineEnd = previousBlock->timelineEnd;
    const auto position = window.positionAtSampleZero;
    const auto sameLoopLength = exactlyEqual (previousLoopLength, loopLength);

    const auto bothLoopsPlaceAlike = [&] (double timelinePosition)
    {
        return exactlyEqual (wrapToLoop (timelinePosition, loopLength), wrapToLoop (timelinePosition, previousLoopLength));
    };

    if (! sameLoopLength && ! bothLoopsPlaceAlike (timelineEnd) && ! bothLoopsPlaceAlike (window.timelinePosition))
    {
        const auto from = wrapToLoop (timelineEnd, previousLoopLength);
        const auto distance = position - from;
        return { from, distance, distance, true, true };
    }

    PatternMove move;
    move.from = sameLoopLength ? wrapToLoop (previousBlock->end, loopLength) : wrapToLoop (timelineEnd, loopLength);
    move.distance = window.timelinePosition - timelineEnd;
    move.ahead = distanceWithinLoop (position, move.from, loopLength);
    move.byTheLoop = std::abs (move.distance - move.ahead) >= 0.5 * loopLength;
    move.byLoopChange = ! exactlyEqual (window.patternOrigin, previousBlock->patternOrigin);
    return move;
}

// Note-ons in pattern order, the order of note-ons at one sample. A key that
// still sounds where a note-on of it lands gets a note-off there first, so
// that each key's note-ons and note-offs alternate whatever order the pattern
// lists its notes in.
void SorveluneAudioProcessor::addNoteOnPass (juce::MidiBuffer& midiMessages, const BlockWindow& window)
{
    // Every note is tested in every block: a copy of the window that nothing
    // else can write lets the compiler keep it in registers for the pass.
    const auto block = window;

    blockNoteOns.keys.reset();

    for (const auto& note : notes)
        if (const auto sample = block.noteOnSampleOf (note); sample >= 0)
            blockNoteOns.add (midiKeyOf (note.midiNote), static_cast<size_t> (&note - notes.data()), sample);

    if (blockNoteOns.keys.none())
        return;

    for (auto i = blockNoteOns.firstNoteIndex; i <= blockNoteOns.lastNoteIndex; ++i)
    {
        const auto sample = block.noteOnSampleOf (notes[i]);

        if (sample < 0)
            continue;

        const auto key = midiKeyOf (notes[i].midiNote);

        if (keySoundsAt (key, { i, sample }, block))
            midiMessages.addEvent (noteOffFor (key), sample);

        midiMessages.addEvent (noteOnFor (notes[i]), sample);
    }
}

// Whether the key sounds just before one of its note-ons in this block: the
// note before it in time has not reached its own end by then.
bool SorveluneAudioProcessor::keySoundsAt (int key, NoteOn noteOn, const BlockWindow& window) const
{
    const auto stopsBefore = [&noteOn] (int noteOffSample) { return 0 <= noteOffSample && noteOffSample < noteOn.sample; };

    if (noteOn.noteIndex == blockNoteOns.first[static_cast<size_t> (key)].noteIndex)
    {
        const auto entry = soundingNotes.find (key);
        return entry != soundingNotes.end() && ! stopsBefore (window.noteOffSampleOf (entry->second, {}));
    }

    return ! stopsBefore (ownNoteOffSampleOf (neighbourNoteOnOfKey (key, noteOn, false, window), window));
}

// Note-offs in ascending key order, after the note-ons at the same sample.
void SorveluneAudioProcessor::addNoteOffPass (juce::MidiBuffer& midiMessages, const BlockWindow& window)
{
    auto entry = soundingNotes.begin();

    if (blockNoteOns.keys.none())
    {
        while (entry != soundingNotes.end())
            entry = stopIfEnded (midiMessages, entry, window);

        return;
    }

    for (int key = 0; key < midiKeyCount; ++key)
    {
        const auto sounding = entry != soundingNotes.end() && entry->first == key;

        if (! blockNoteOns.includes (key))
        {
            if (sounding)
                entry = stopIfEnded (midiMessages, entry, window);

            continue;
        }

        const auto laterEnd = stopNotesOfKeyPlayedInBlock (midiMessages, key, sounding ? std::optional<double> (entry->second) : std::nullopt, window);

        if (sounding && laterEnd.has_value())
            (entry++)->second = *laterEnd;
        else if (sounding)
            entry = stopSoundingNote (entry);
        else if (laterEnd.has_value())
            startSoundingNote (key, *laterEnd);
    }
}

// Runs for every sounding note in every block; inlined, a note that sounds
// on costs no call.
forcedinline std::map<int, double>::iterator SorveluneAudioProcessor::stopIfEnded (juce::MidiBuffer& midiMessages,
                                                                                  std::map<int, double>::iterator entry,
                                                                                  const BlockWindow& window)
{
    const auto sample = window.noteOffSampleOf (entry->second, {});

    if (sample < 0)
        return std::next (entry);

    midiMessages.addEvent (noteOffFor (entry->first), sample);
    return stopSoundingNote (entry);
}

// A key with note-ons in this block: the note sounding before them, and each
// of them but the last, stops at its own end where that comes before the
// key's next note-on (the note-on pass switched it off at that note-on
// otherwise). Gives the end of the note the key sounds on with, if any.
std::optional<double> SorveluneAudioProcessor::stopNotesOfKeyPlayedInBlock (juce::MidiBuffer& midiMessages,
                                                                            int key,
                                                                            std::optional<double> earlierEnd,
                                                                            const BlockWindow& window) const
{
    const auto stopBefore = [&] (int noteOffSample, NoteOn next)
    {
        if (0 <= noteOffSample && noteOffSample < next.sample)
            midiMessages.addEvent (noteOffFor (key), noteOffSample);
    };

    auto noteOn = blockNoteOns.first[static_cast<size_t> (key)];

    if (earlierEnd.has_value())
        stopBefore (window.noteOffSampleOf (*earlierEnd, {}), noteOn);

    for (const auto last = blockNoteOns.last[static_cast<size_t> (key)]; noteOn.noteIndex != last.noteIndex;)
    {
        const auto next = neighbourNoteOnOfKey (key, noteOn, true, window);
        stopBefore (ownNoteOffSampleOf (noteOn, window), next);
        noteOn = next;
    }

    if (const auto sample = ownNoteOffSampleOf (noteOn, window); sample >= 0)
    {
        midiMessages.addEvent (noteOffFor (key), sample);
        return {};
    }

    return endOf (notes[noteOn.noteIndex]);
}

// The key's note-on in this block that comes next after noteOn in time
// (later) or just before it; there must be one.
SorveluneAudioProcessor::NoteOn SorveluneAudioProcessor::neighbourNoteOnOfKey (int key, NoteOn noteOn, bool later, const BlockWindow& window) const
{
    auto neighbour = later ? blockNoteOns.last[static_cast<size_t> (key)] : blockNoteOns.first[static_cast<size_t> (key)];

    for (auto i = blockNoteOns.firstNoteIndex; i <= blockNoteOns.lastNoteIndex; ++i)
    {
        if (midiKeyOf (notes[i].midiNote) != key)
            continue;

        const NoteOn candidate { i, window.noteOnSampleOf (notes[i]) };

        if (candidate.sample < 0)
            continue;

        if (later ? noteOn.comesBefore (candidate) && candidate.comesBefore (neighbour)
                  : candidate.comesBefore (noteOn) && neighbour.comesBefore (candidate))
            neighbour = candidate;
    }

    return neighbour;
}

// Where a note switched on in this block reaches its own end here, or -1.
int SorveluneAudioProcessor::ownNoteOffSampleOf (NoteOn noteOn, const BlockWindow& window) const
{
    const auto& note = notes[noteOn.noteIndex];
    return window.noteOffSampleOf (endOf (note), startOf (note));
}

void SorveluneAudioProcessor::addNoteOffsForAllSoundingNotes (juce::MidiBuffer& midiMessages)
{
    for (const auto& [key, endQ] : soundingNotes)
        midiMessages.addEvent (noteOffFor (key), 0);

    emptySoundingNotes();
}

// A pattern that moved forward never plays the ends the move skipped; the
// notes that would have stopped there stop at once, the others at their own
// ends.
void SorveluneAudioProcessor::addNoteOffsForSkippedEnds (juce::MidiBuffer& midiMessages, const BlockWindow& window)
{
    for (auto entry = soundingNotes.begin(); entry != soundingNotes.end();)
    {
        if (! window.skippedEndOf (entry->second))
        {
            ++entry;
            continue;
        }

        midiMessages.addEvent (noteOffFor (entry->first), 0);
        entry = stopSoundingNote (entry);
    }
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
        previousBlock.reset();
    }

    AudioProcessor::processBlockBypassed (buffer, midiMessages);
}

void SorveluneAudioProcessor::reserveSoundingNoteStock()
{
    spareSoundingNodes.reserve (midiKeyCount);
    incomingMidiCopy.ensureSize (4096);

    std::map<int, double> stock;

    for (int key = 0; key < midiKeyCount; ++key)
        stock.emplace (key, 0.0);

    while (! stock.empty())
        spareSoundingNodes.push_back (stock.extract (stock.begin()));
}

// Only for a key not in the table: one entry per key keeps a spare node for it.
void SorveluneAudioProcessor::startSoundingNote (int key, double endQ)
{
    jassert (soundingNotes.count (key) == 0 && ! spareSoundingNodes.empty());

    auto node = std::move (spareSoundingNodes.back());
    spareSoundingNodes.pop_back();
    node.key() = key;
    node.mapped() = endQ;
    soundingNotes.insert (std::move (node));
}

std::map<int, double>::iterator SorveluneAudioProcessor::stopSoundingNote (std::map<int, double>::iterator entry)
{
    const auto next = std::next (entry);
    spareSoundingNodes.push_back (soundingNotes.extract (entry));
    return next;
}

void SorveluneAudioProcessor::emptySoundingNotes()
{
    for (auto entry = soundingNotes.begin(); entry != soundingNotes.end();)
        entry = stopSoundingNote (entry);
}
