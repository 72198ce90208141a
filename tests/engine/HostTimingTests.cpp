#include "tests/engine/EngineTestSupport.h"
#include "tests/PreparedAsAHostDoes.h"
#include "tests/SavedStateBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>

// Playback driven as hosts drive it: each block's position computed from the
// host's sample counter through its tempo map, so that block boundaries
// almost never fall on exact positions; optionally rounded down to the host's
// tick grid, with the tempo reported as it stands at the block's first sample.
// The checks are invariants of what comes out, not pinned lists.
namespace
{
enum class HostLoop
{
    none,             // no loop points
    reported,         // loop points reported, the transport runs straight on
    cycling,          // the host plays its loop over and over, cutting blocks at its end
    cyclingUnreported // cycling as above, without reporting loop points
};

const char* nameOf (HostLoop loop)
{
    constexpr const char* names[] { "none", "reported", "cycling", "cycling unreported" };
    return names[static_cast<size_t> (loop)];
}

// From its sample on, the host's tempo map holds this tempo, or with
// rampsToNext changes it evenly to the next point's tempo.
struct TempoPoint
{
    juce::int64 sample;
    double bpm;
    bool rampsToNext = false;
};

struct HostSetting
{
    double sampleRate;
    double bpm; // at sample 0
    std::vector<int> blockSizes; // used in turn
    int totalSteps;
    HostLoop loop;
    double loopStartQuarters = 4.0; // two passes of a 32-step pattern from bar 2
    double loopEndQuarters = 20.0;
    int ticksPerQuarter = 0; // the grid the host rounds its positions down to; 0: exact
    std::vector<TempoPoint> tempoChanges;
    double timelineStartQuarters = 0.0; // the position the host reports for its sample 0

    HostSetting withHostLoop (double startQuarters, double endQuarters) const
    {
        auto setting = *this;
        setting.loopStartQuarters = startQuarters;
        setting.loopEndQuarters = endQuarters;
        return setting;
    }

    // A loop of about lengthQuarters that holds a whole number of the first
    // block size at the starting tempo, so that the block before each jump
    // back is a full one.
    HostSetting withHostLoopOfWholeBlocks (double startQuarters, double lengthQuarters) const
    {
        const auto blockQuarters = blockSizes.front() / (60.0 / bpm * sampleRate);
        return withHostLoop (startQuarters, startQuarters + std::round (lengthQuarters / blockQuarters) * blockQuarters);
    }

    HostSetting roundedDownTo (int ticks) const
    {
        auto setting = *this;
        setting.ticksPerQuarter = ticks;
        return setting;
    }

    HostSetting withTempoChanges (std::vector<TempoPoint> changes) const
    {
        auto setting = *this;
        setting.tempoChanges = std::move (changes);
        return setting;
    }

    HostSetting withTimelineStartingAt (double quarterNotes) const
    {
        auto setting = *this;
        setting.timelineStartQuarters = quarterNotes;
        return setting;
    }
};

std::ostream& operator<< (std::ostream& out, const HostSetting& setting)
{
    out << setting.sampleRate << " Hz, " << setting.bpm << " bpm, " << setting.totalSteps << " steps, blocks";
    for (auto size : setting.blockSizes)
        out << " " << size;

    out << ", host loop " << nameOf (setting.loop);
    if (setting.loop != HostLoop::none)
        out << " " << setting.loopStartQuarters << ".." << setting.loopEndQuarters;

    if (setting.ticksPerQuarter > 0)
        out << ", positions rounded down to 1/" << setting.ticksPerQuarter;

    for (const auto& change : setting.tempoChanges)
        out << ", " << (change.rampsToNext ? "ramp from " : "") << change.bpm << " bpm at " << change.sample;

    if (setting.timelineStartQuarters != 0.0)
        out << ", timeline from " << std::fixed << setting.timelineStartQuarters << std::defaultfloat;

    return out;
}

// One note of each kind that has gone wrong under real host timing.
std::vector<SequencerNote> hostTimingPattern (int totalSteps)
{
    std::vector<SequencerNote> notes;

    for (int step = 0; step < totalSteps; ++step)
        notes.push_back ({ 84 + step, step, 1, 100.0f });          // one note per step

    notes.push_back ({ 60, 0, totalSteps, 100.0f });              // as long as the loop
    notes.push_back ({ 72, totalSteps - 2, 4, 100.0f });          // past the loop end
    notes.push_back ({ 73, totalSteps - 1, 3, 100.0f });
    notes.push_back ({ 64, 4, 2, 100.0f });                       // one key, touching
    notes.push_back ({ 64, 6, 2, 100.0f });
    notes.push_back ({ 65, 8, 4, 100.0f });                       // one key, overlapping
    notes.push_back ({ 65, 10, 4, 100.0f });
    notes.push_back ({ 67, 13, 1, 100.0f });                      // listed out of time order
    notes.push_back ({ 67, 12, 1, 100.0f });
    notes.push_back ({ 62, 1, 1, 100.0f });                       // one key, a step apart
    notes.push_back ({ 62, 3, 1, 100.0f });
    return notes;
}

// Long notes a relocation forward can land in or skip the end of, in a 32-step pattern.
std::vector<SequencerNote> longNotesPattern()
{
    return { { 60, 0, 16, 100.0f },   // 0 .. 4
             { 64, 20, 4, 100.0f },   // 5 .. 6
             { 67, 10, 1, 100.0f },   // 2.5 .. 2.75
             { 69, 28, 2, 100.0f } }; // 7 .. 7.5
}

// The host's musical position of each of its samples: its tempo map
// integrated from sample 0.
class TempoMap
{
public:
    TempoMap (double rate, double startBpm, const std::vector<TempoPoint>& changes) : sampleRate (rate)
    {
        points.push_back ({ 0, startBpm });
        points.insert (points.end(), changes.begin(), changes.end());
    }

    double bpmAt (juce::int64 sample) const
    {
        const auto i = pointIndexAt (sample);
        return bpmInto (i, sample - points[i].sample);
    }

    double quarterNotesAt (juce::int64 sample) const
    {
        auto quarterNotes = 0.0;

        for (size_t i = 0; i < points.size() && points[i].sample < sample; ++i)
        {
            const auto until = i + 1 < points.size() ? juce::jmin (sample, points[i + 1].sample) : sample;
            quarterNotes += quarterNotesInto (i, until - points[i].sample);
        }

        return quarterNotes;
    }

    // The sample whose position lies nearest, as a host places a start or a
    // loop point given in quarter notes.
    juce::int64 sampleNearest (double quarterNotes) const
    {
        juce::int64 before = 0, atOrAfter = 1;

        while (quarterNotesAt (atOrAfter) < quarterNotes)
            atOrAfter *= 2;

        while (atOrAfter - before > 1)
        {
            const auto middle = before + (atOrAfter - before) / 2;
            (quarterNotesAt (middle) < quarterNotes ? before : atOrAfter) = middle;
        }

        const auto sample = atOrAfter - 1;
        return quarterNotes - quarterNotesAt (sample) < quarterNotesAt (atOrAfter) - quarterNotes ? sample : atOrAfter;
    }

private:
    size_t pointIndexAt (juce::int64 sample) const
    {
        size_t i = 0;

        while (i + 1 < points.size() && points[i + 1].sample <= sample)
            ++i;

        return i;
    }

    double rampFraction (size_t i, juce::int64 samplesIn) const
    {
        if (! points[i].rampsToNext || i + 1 == points.size())
            return 0.0;

        return static_cast<double> (samplesIn) / static_cast<double> (points[i + 1].sample - points[i].sample);
    }

    double bpmInto (size_t i, juce::int64 samplesIn) const
    {
        const auto change = i + 1 < points.size() ? points[i + 1].bpm - points[i].bpm : 0.0;
        return points[i].bpm + change * rampFraction (i, samplesIn);
    }

    // Over a ramp the tempo's mean is its value halfway.
    double quarterNotesInto (size_t i, juce::int64 samplesIn) const
    {
        const auto meanBpm = (points[i].bpm + bpmInto (i, samplesIn)) / 2.0;
        return static_cast<double> (samplesIn) / sampleRate * meanBpm / 60.0;
    }

    double sampleRate;
    std::vector<TempoPoint> points;
};

// A stretch of the host's timeline played without a jump or a change of the
// pattern, and the blocks it was played in.
struct Stretch
{
    juce::int64 firstSample; // transport samples
    juce::int64 endSample;
    juce::int64 elapsedAtStart; // samples processed before it
    size_t firstBlock, endBlock;
    double patternOrigin; // the host position the pattern's step 0 falls on
    double loopLength;    // the pattern's, in quarter notes
    std::vector<SequencerNote> notes;
    bool afterStateLoad; // a state was loaded just before it
};

// What the host reported for one playing block.
struct PlayedBlock
{
    juce::int64 elapsed; // samples processed before it
    int numSamples;
    double reportedPpq;
    double patternPosition;   // on the pattern's own timeline: the reported position less the pattern's origin
    double samplesPerQuarter; // at the reported tempo
};

struct PlayedNoteEvent
{
    juce::int64 elapsed; // samples processed before the event
    bool on;
    int key;

    bool operator== (const PlayedNoteEvent& other) const { return elapsed == other.elapsed && on == other.on && key == other.key; }
};

std::ostream& operator<< (std::ostream& out, const PlayedNoteEvent& event)
{
    return out << (event.on ? "+" : "-") << event.key << "@" << event.elapsed;
}

class HostSimulation
{
public:
    // The length of a stopped or bypassed block.
    static constexpr int idleBlockSize = 256;

    HostSimulation (SorveluneAudioProcessor& p, HostSetting s)
        : processor (p), setting (std::move (s)), tempoMap (setting.sampleRate, setting.bpm, setting.tempoChanges)
    {
        processor.setPlayHead (&playHead);
        prepareAsAHostDoes (processor, setting.sampleRate, 4096);
        processor.isMuted = true; // the MIDI is what counts here, and rendering costs time
        midi.ensureSize (8192);
        placeLoop();
    }

    // The host's loop changes while its transport stands or runs on, as when
    // the user drags the loop range or switches the loop on or off; the
    // next play starts a stretch of its own.
    void changeLoop (HostLoop loop, double startQuarters, double endQuarters)
    {
        setting.loop = loop;
        setting.loopStartQuarters = startQuarters;
        setting.loopEndQuarters = endQuarters;
        placeLoop();
    }

    // A state loaded while the transport stands or runs on, as a host's
    // preset browser or its undo does; the next play starts a stretch of its own.
    void loadState (const juce::MemoryBlock& state)
    {
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        stateLoaded = true;
    }

    // At the starting tempo, of the pattern as it is now.
    double samplesPerQuarter() const { return 60.0 / setting.bpm * setting.sampleRate; }
    juce::int64 samplesPerPass() const { return std::llround (loopLength() * samplesPerQuarter()); }

    // The host's exact musical position of one of its samples.
    double quarterNotesAt (juce::int64 sample) const { return setting.timelineStartQuarters + tempoMap.quarterNotesAt (sample); }
    double loopLength() const { return processor.totalSteps * 0.25; }
    bool reportsLoopPoints() const { return setting.loop == HostLoop::reported || setting.loop == HostLoop::cycling; }
    bool cycles() const { return setting.loop == HostLoop::cycling || setting.loop == HostLoop::cyclingUnreported; }

    // Where the pattern's step 0 falls in the host positions the plug-in is told.
    double patternOrigin() const { return reportsLoopPoints() ? reportedAt (loopStart) : 0.0; }

    // The sample nearest a host position.
    juce::int64 sampleAtHostPosition (double quarterNotes) const { return tempoMap.sampleNearest (quarterNotes - setting.timelineStartQuarters); }

    // The sample of a pattern position on the pattern's first pass from the
    // timeline's start, which lies on a loop start of the pattern.
    juce::int64 samplesAt (double quarterNotes) const
    {
        const auto origin = reportsLoopPoints() ? tempoMap.quarterNotesAt (loopStart) : 0.0;
        return tempoMap.sampleNearest (origin + quarterNotes);
    }

    // Plays numSamples from the transport position, as one or more stretches.
    void play (juce::int64 from, juce::int64 numSamples)
    {
        auto position = from;
        startStretch (position);

        for (juce::int64 done = 0; done < numSamples;)
        {
            auto size = static_cast<juce::int64> (setting.blockSizes[nextBlock++ % setting.blockSizes.size()]);
            size = juce::jmin (size, numSamples - done);

            if (cycles() && position < loopEnd)
                size = juce::jmin (size, loopEnd - position);

            processBlock (position, static_cast<int> (size), true);
            position += size;
            done += size;
            stretches.back().endSample = position;

            if (cycles() && position == loopEnd)
            {
                position = loopStart;
                startStretch (position);
            }
        }
    }

    void stop() { processBlock (stretches.back().endSample, idleBlockSize, false); }

    void bypass()
    {
        juce::AudioBuffer<float> audio (2, idleBlockSize);
        midi.clear();
        processor.processBlockBypassed (audio, midi);
        collect (idleBlockSize);
    }

    std::set<int> keysLeftOn() const
    {
        std::set<int> on;

        for (const auto& event : events)
        {
            if (event.on)
                on.insert (event.key);
            else
                on.erase (event.key);
        }

        return on;
    }

    SorveluneAudioProcessor& processor;
    HostSetting setting;
    std::vector<Stretch> stretches;
    std::vector<PlayedBlock> blocks;
    std::vector<PlayedNoteEvent> events;
    juce::int64 loopStart = 0, loopEnd = 0;

private:
    // The host keeps its loop in whole samples.
    void placeLoop()
    {
        if (setting.loop == HostLoop::none)
            return;

        loopStart = tempoMap.sampleNearest (setting.loopStartQuarters);
        loopEnd = tempoMap.sampleNearest (setting.loopEndQuarters);
    }

    // The position the host reports for one of its samples. Hosts that
    // count in ticks report the tick at or before the position, counting
    // from the timeline's start. A position within a millionth of a tick of
    // a tick is on it: such hosts count in whole numbers, without the double
    // arithmetic's error.
    double reportedAt (juce::int64 sample) const
    {
        const auto sinceTimelineStart = tempoMap.quarterNotesAt (sample);

        if (setting.ticksPerQuarter <= 0)
            return setting.timelineStartQuarters + sinceTimelineStart;

        const auto ticks = static_cast<double> (setting.ticksPerQuarter);
        return setting.timelineStartQuarters + std::floor (sinceTimelineStart * ticks + 1.0e-6) / ticks;
    }

    void startStretch (juce::int64 position)
    {
        stretches.push_back ({ position, position, elapsed, blocks.size(), blocks.size(), patternOrigin(), loopLength(),
                               processor.notes, stateLoaded });
        stateLoaded = false;
    }

    void processBlock (juce::int64 transportSample, int numSamples, bool playing)
    {
        const auto bpm = tempoMap.bpmAt (transportSample);
        const auto ppq = reportedAt (transportSample);

        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying (playing);
        position.setBpm (bpm);
        position.setTimeInSamples (transportSample);
        position.setPpqPosition (ppq);

        if (reportsLoopPoints())
            position.setLoopPoints (juce::AudioPlayHead::LoopPoints { reportedAt (loopStart), reportedAt (loopEnd) });

        if (playing)
        {
            blocks.push_back ({ elapsed, numSamples, ppq, ppq - patternOrigin(), 60.0 / bpm * setting.sampleRate });
            stretches.back().endBlock = blocks.size();
        }

        playHead.position = position;
        audio.setSize (2, numSamples, false, false, true);
        midi.clear();
        processor.processBlock (audio, midi);
        collect (numSamples);
    }

    void collect (int numSamples)
    {
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            ASSERT_GE (metadata.samplePosition, 0);
            ASSERT_LT (metadata.samplePosition, juce::jmax (1, numSamples));

            if (message.isNoteOnOrOff())
                events.push_back ({ elapsed + metadata.samplePosition, message.isNoteOn(), message.getNoteNumber() });
        }

        elapsed += numSamples;
    }

    TempoMap tempoMap;
    TestPlayHead playHead;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    juce::int64 elapsed = 0;
    size_t nextBlock = 0;
    bool stateLoaded = false;
};

// A block that starts less than this many quarter notes before the loop end
// may switch off every note that reaches the loop end.
constexpr double loopEndLead = 0.1;

// Far below any fraction of a sample that a real position gives, far above
// the rounding error of the double arithmetic: a position this close to a
// bound may fall either side of it.
constexpr double roundingHairInSamples = 1.0e-3;

// How far a host may report a position off the musical position its blocks
// tile: hosts round positions to their ticks, this grid at the coarsest, and
// a position computed from a sample counter misses a musical position by up
// to half a sample.
constexpr double coarsestHostTickInQuarterNotes = 1.0 / 960.0;
constexpr double positionRoundingInSamples = 0.5;

// A host position more than this far behind the previous block's is a jump back.
constexpr double jumpBackInQuarterNotes = 1.0;

double wrapToLoop (double position, double loopLength)
{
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

// How the plug-in takes the host's move from one stretch to the next.
enum class Arrival
{
    afterAStop, // the first stretch, or one after a stop or a bypass
    continuing, // the pattern plays on from where the previous stretch's reports ended
    jumpBack,   // every sounding note stops at once: the host jumped back, or a loop change moved the pattern back as far
    forward,    // the sounding notes whose ends the move skipped stop at once
    stepBack    // sounding notes stop at their ends as the pattern reaches them again
};

// One stretch as the host's reports tell it: each block covers the positions
// from its reported position onwards at its reported tempo, and the host
// played the stretch's positions up to where its transport stopped, jumped or
// wrapped. Where the two disagree (a position rounded down, a tempo that
// changed inside a block) the plug-in can only go by the reports. Positions
// lie on the pattern's own timeline: the host's less the pattern's origin.
// Each stretch plays the pattern as it stood when the stretch began.
class ReportedStretch
{
public:
    ReportedStretch (const HostSimulation& host, const Stretch& stretch, const ReportedStretch* previous)
        : played (&stretch),
          startElapsed (static_cast<double> (stretch.elapsedAtStart)),
          endElapsed (static_cast<double> (stretch.elapsedAtStart + stretch.endSample - stretch.firstSample)),
          hostEnd (host.quarterNotesAt (stretch.endSample) - stretch.patternOrigin)
    {
        // The plug-in passes a block without samples by.
        std::copy_if (host.blocks.begin() + static_cast<std::ptrdiff_t> (stretch.firstBlock),
                      host.blocks.begin() + static_cast<std::ptrdiff_t> (stretch.endBlock),
                      std::back_inserter (blocks), [] (const PlayedBlock& block) { return block.numSamples > 0; });

        if (blocks.empty())
            return;

        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const auto blockEnd = blocks[i].patternPosition + blocks[i].numSamples / blocks[i].samplesPerQuarter;

            if (reportedUntil.empty() || blockEnd > reportedUntil.back())
                furthestBlock = i;

            reportedUntil.push_back (reportedUntil.empty() ? blockEnd : juce::jmax (reportedUntil.back(), blockEnd));
        }

        const auto& first = blocks.front();
        reportedEnd = reportedUntil.back();
        hairAtStart = roundingHairInSamples / first.samplesPerQuarter;
        hairAtEnd = roundingHairInSamples / blocks.back().samplesPerQuarter;
        from = first.patternPosition - positionRoundingInSamples / first.samplesPerQuarter;

        if (previous != nullptr && previous->endElapsed == startElapsed)
            arriveFrom (*previous);
    }

    bool isEmpty() const { return blocks.empty(); }
    double loopLength() const { return played->loopLength; }
    const std::vector<SequencerNote>& notes() const { return played->notes; }

    // Where the reports put a position among the samples processed: in the
    // first block that covers it; a position the reports skipped between two
    // blocks at the start of the later one; one past them all at the end.
    struct Place
    {
        double sample;
        double blockStart; // of the block it is due in
        double dueBy;      // the start of the block after that
    };

    Place placeOf (double position) const
    {
        return placeIn (std::upper_bound (reportedUntil.begin(), reportedUntil.end(), position), position);
    }

    // As placeOf, but a position a rounding hair or less from where a block's
    // reports end is that block's too: a note ending on a block's end stops
    // at its last sample, even when the next block's rounded position lies
    // behind it.
    Place placeOfEnd (double position) const
    {
        return placeIn (std::lower_bound (reportedUntil.begin(), reportedUntil.end(), position - hairAtEnd), position);
    }

    enum class Hearing
    {
        none,
        optional,
        required
    };

    // A note is due from half a sample before the first reported position (a
    // host starts on the sample nearest a position), or from exactly where
    // the previous stretch's reports ended when this one continues the
    // pattern there; up to the host's end as far as the reports reach; at or
    // past the host's end never, as the host never plays that position.
    // Positions the host played without reporting them, or reported without
    // playing them, may go either way, and so may a rounding hair around
    // each bound.
    Hearing hearingAt (double position) const
    {
        if (position < from - hairAtStart || position >= juce::jmax (hostEnd, reportedEnd - hairAtEnd))
            return Hearing::none;

        const auto pastTheStart = arrival == Arrival::continuing || position >= from + hairAtStart;
        return pastTheStart && position < playedAndReportedEnd() - hairAtEnd ? Hearing::required : Hearing::optional;
    }

    // Whether the reports reach the position, so that the plug-in plays it in this stretch.
    bool reaches (double position) const { return position <= reportedEnd + hairAtEnd; }

    // Whether the move here stops at once a note still sounding where the
    // previous stretch ended, one that ends patternEnd into its pass of the
    // pattern: every such note after a stop, a jump back or a state load;
    // after a move forward the notes whose ends lie in the part of the pattern
    // the move skipped, from where the previous stretch's reports ended up to
    // this stretch's first position, or all when the move spans a loop. A
    // note reaching past the loop end would stop there.
    bool stopsAtOnce (double patternEnd) const
    {
        if (played->afterStateLoad || arrival == Arrival::afterAStop || arrival == Arrival::jumpBack)
            return true;

        return arrival == Arrival::forward && wrapToLoop (juce::jmin (patternEnd, loopLength()) - skippedFrom, loopLength()) < skippedLength;
    }

    // Where on this stretch's timeline the pass starts in which the pattern
    // next comes to a position that the previous stretch has not passed.
    double passStartReaching (double patternPosition) const
    {
        return from + wrapToLoop (patternPosition - from, loopLength()) - patternPosition;
    }

    double firstPosition() const { return blocks.front().patternPosition; }

    // Where hearing may begin; a position past it that is not heard lies past
    // the stretch's end. A stretch that continues the previous one may begin
    // past its first reported position.
    double hearingFrom() const { return from + hairAtStart; }
    double elapsedAtEnd() const { return endElapsed; }

private:
    // How the pattern moved from where the previous stretch's reports ended
    // to this stretch's first position: distance quarter notes forward, or
    // back when negative, from a position in the loop. ahead is the same move
    // the short way round the loop. The move is on the pattern's own
    // timeline, so that a host loop start that moves while the host plays on
    // moves the pattern too. A new loop length moves the pattern from its
    // position in the old loop to its position in the new one, unless both
    // loops place the previous stretch's end or this one's start alike: then
    // the pattern plays on, over a seam both loops share where one lies
    // between the two.
    struct PatternMove
    {
        double from, distance, ahead;
        bool byTheLoop, byLoopChange;
    };

    PatternMove moveFrom (const ReportedStretch& previous) const
    {
        const auto position = firstPosition();
        const auto previousEnd = previous.reportedEnd;
        const auto loop = loopLength();
        const auto previousLoop = previous.loopLength();
        const auto bothLoopsPlaceAlike = [&] (double at) { return wrapToLoop (at, loop) == wrapToLoop (at, previousLoop); };

        if (previousLoop != loop && ! bothLoopsPlaceAlike (previousEnd) && ! bothLoopsPlaceAlike (position))
        {
            const auto from = wrapToLoop (previousEnd, previousLoop);
            const auto distance = wrapToLoop (position, loop) - from;
            return { from, distance, distance, true, true };
        }

        const auto distance = position - previousEnd;
        const auto ahead = distanceWithinLoop (position, previousEnd, loop);
        return { wrapToLoop (previousEnd, loop), distance, ahead, std::round ((distance - ahead) / loop) != 0.0,
                 previous.played->patternOrigin != played->patternOrigin };
    }

    // The continuation rule. The first block continues the previous stretch
    // where the pattern lies less than a block from where that stretch's
    // reports ended, that block counted at either tempo, as the tempo may
    // have changed inside it; and where the pattern's move holds no whole
    // pattern loop, or misses the pattern's position by no more than the
    // host's rounding: a host loop of whole pattern loops continues, any
    // other host loop jumps. "The block before" is the last one that moved
    // the pattern on; one that a tempo fall left behind moves nothing.
    // Otherwise the host's own jump back is one on its positions; a change of
    // the loop start or the loop length that moves the pattern back by more
    // than a jump back and the host's rounding is one too. A move forward must
    // pass the host's rounding.
    void arriveFrom (const ReportedStretch& previous)
    {
        const auto& first = blocks.front();
        const auto& blockBefore = previous.blocks[previous.furthestBlock];
        const auto move = moveFrom (previous);
        const auto hostRounding = juce::jmax (coarsestHostTickInQuarterNotes, positionRoundingInSamples / first.samplesPerQuarter);
        const auto blockBeforeLength = juce::jmax (blockBefore.numSamples / blockBefore.samplesPerQuarter,
                                                   blockBefore.numSamples / first.samplesPerQuarter,
                                                   coarsestHostTickInQuarterNotes);

        if (std::abs (move.ahead) < blockBeforeLength && (! move.byTheLoop || std::abs (move.ahead) <= hostRounding))
        {
            arrival = Arrival::continuing;
            from = first.patternPosition - move.ahead;
        }
        else if (first.reportedPpq < previous.blocks.back().reportedPpq - jumpBackInQuarterNotes
                 || (move.byLoopChange && move.distance < -(jumpBackInQuarterNotes + hostRounding)))
        {
            arrival = Arrival::jumpBack;
        }
        else if (move.distance > hostRounding)
        {
            arrival = Arrival::forward;
            skippedFrom = move.from;
            skippedLength = move.distance >= loopLength() ? loopLength() : wrapToLoop (first.patternPosition - move.from, loopLength());
        }
        else
        {
            arrival = Arrival::stepBack;
        }
    }

    Place placeIn (std::vector<double>::const_iterator covering, double position) const
    {
        if (covering == reportedUntil.end())
            return { endElapsed, endElapsed, endElapsed };

        const auto& block = blocks[static_cast<size_t> (covering - reportedUntil.begin())];
        const auto blockStart = static_cast<double> (block.elapsed);

        if (position < block.patternPosition)
            return { blockStart, blockStart, blockStart };

        return { blockStart + (position - block.patternPosition) * block.samplesPerQuarter, blockStart,
                 blockStart + block.numSamples };
    }

    double playedAndReportedEnd() const { return juce::jmin (hostEnd, reportedEnd); }

    const Stretch* played;
    std::vector<PlayedBlock> blocks;
    std::vector<double> reportedUntil; // the furthest position reported up to each block
    size_t furthestBlock = 0;          // the last block that reported a position further than all before it
    double startElapsed, endElapsed;
    double hostEnd; // where the host stopped playing the stretch, on the pattern's timeline
    double reportedEnd = 0.0;
    double hairAtStart = 0.0, hairAtEnd = 0.0; // roundingHairInSamples in quarter notes
    double from = 0.0;
    Arrival arrival = Arrival::afterAStop;
    double skippedFrom = 0.0, skippedLength = 0.0; // of a move forward, in pattern positions of this stretch's loop
};

// The host's stretches with blocks, as reported.
std::vector<ReportedStretch> reportedStretchesOf (const HostSimulation& host)
{
    std::vector<ReportedStretch> reported;
    reported.reserve (host.stretches.size());

    for (const auto& stretch : host.stretches)
    {
        ReportedStretch next (host, stretch, reported.empty() ? nullptr : &reported.back());

        if (! next.isEmpty())
            reported.push_back (std::move (next));
    }

    return reported;
}

// Per key, note-ons and note-offs alternate, beginning with a note-on.
void expectEachKeyAlternates (const std::vector<PlayedNoteEvent>& events)
{
    std::set<int> on;

    for (const auto& event : events)
    {
        const auto wasOn = on.count (event.key) != 0;
        EXPECT_NE (wasOn, event.on) << (event.on ? "second note-on" : "note-off without note-on") << " for key " << event.key << " at " << event.elapsed;

        if (event.on)
            on.insert (event.key);
        else
            on.erase (event.key);
    }
}

// One hearing of a note in the stretches played, in samples processed.
struct ExpectedNoteOn
{
    double elapsed;
    double dueBy;
    SequencerNote note;
    size_t noteIndex; // in its stretch's pattern
    size_t stretch;
    double passStart; // where the note's pass of the pattern starts, on the pattern's own timeline
    bool required;

    // The same note of the pattern: a pattern change between stretches keeps
    // the notes it leaves as they were, not where they were in the list.
    bool isOfTheSameNoteAs (const ExpectedNoteOn& other) const
    {
        return note == other.note && (stretch != other.stretch || noteIndex == other.noteIndex);
    }
};

std::vector<ExpectedNoteOn> expectedNoteOns (const std::vector<ReportedStretch>& reported)
{
    std::vector<ExpectedNoteOn> expected;

    for (size_t s = 0; s < reported.size(); ++s)
    {
        const auto loopLength = reported[s].loopLength();
        const auto& notes = reported[s].notes();
        const auto firstPosition = reported[s].firstPosition();
        const auto firstPass = std::floor (firstPosition / loopLength) - 1.0;

        for (size_t i = 0; i < notes.size(); ++i)
        {
            // A note outside the loop, as a shorter loop leaves it, never sounds.
            if (notes[i].startStep < 0 || notes[i].startStep * 0.25 >= loopLength)
                continue;

            for (auto pass = firstPass;; pass += 1.0)
            {
                const auto position = pass * loopLength + notes[i].startStep * 0.25;
                const auto hearing = reported[s].hearingAt (position);

                if (hearing == ReportedStretch::Hearing::none && position > reported[s].hearingFrom())
                    break;

                if (hearing == ReportedStretch::Hearing::none)
                    continue;

                const auto place = reported[s].placeOf (position);
                expected.push_back ({ place.sample, place.dueBy, notes[i], i, s, pass * loopLength,
                                      hearing == ReportedStretch::Hearing::required });
            }
        }
    }

    std::sort (expected.begin(), expected.end(), [] (const auto& a, const auto& b) { return a.elapsed < b.elapsed; });

    // One note heard at a seam between stretches counts once. The later
    // stretch's first block plays it, so its end lies on that stretch's
    // timeline.
    std::vector<ExpectedNoteOn> merged;
    for (const auto& e : expected)
    {
        const auto sameHearing = std::find_if (merged.rbegin(), merged.rend(), [&] (const ExpectedNoteOn& m)
        {
            return m.isOfTheSameNoteAs (e) && e.elapsed - m.elapsed <= 1.0;
        });

        if (sameHearing == merged.rend())
        {
            merged.push_back (e);
            continue;
        }

        const auto earliest = sameHearing->elapsed;
        const auto required = sameHearing->required || e.required;

        if (e.stretch > sameHearing->stretch)
            *sameHearing = e;

        sameHearing->elapsed = earliest;
        sameHearing->required = required;
    }

    return merged;
}

// The next event of the same key after events[index], or none.
const PlayedNoteEvent* nextEventOfKey (const std::vector<PlayedNoteEvent>& events, size_t index)
{
    const auto next = std::find_if (events.begin() + static_cast<std::ptrdiff_t> (index) + 1, events.end(),
                                    [key = events[index].key] (const PlayedNoteEvent& later) { return later.key == key; });
    return next == events.end() ? nullptr : &*next;
}

// No note sounds past its end on the host's timeline. A note heard in
// stretch s, on the pass of the pattern that starts at passStart, that ends
// patternEnd into the pass gets its note-off within a sample of its end where
// the reports reach it. One reaching past the loop end stops at the loop end
// or, where the block that wraps there reaches its own end too, at its end;
// a move that skips the loop end skips its end.
// Where the reports do not reach its end, the note is still sounding where
// the stretch ends. It stops there when the host stops, or when the next
// stretch stops it at once (ReportedStretch::stopsAtOnce); otherwise its end
// lies where the next stretch's timeline comes to the same pattern position,
// at the next stretch's loop end at the latest.
double latestNoteOffAt (const std::vector<ReportedStretch>& reported, size_t s, double passStart, double patternEnd)
{
    for (;; ++s)
    {
        const auto& stretch = reported[s];
        const auto end = passStart + patternEnd;
        const auto stopsBy = passStart + juce::jmin (patternEnd, stretch.loopLength());

        if (stretch.reaches (stopsBy))
            return stretch.placeOf (stretch.reaches (end) ? end : stopsBy).sample + 1.0 + roundingHairInSamples;

        if (s + 1 == reported.size() || reported[s + 1].stopsAtOnce (patternEnd))
            return stretch.elapsedAtEnd() + roundingHairInSamples;

        passStart = reported[s + 1].passStartReaching (juce::jmin (patternEnd, reported[s + 1].loopLength()));
    }
}

// A note stops in time (above). Nor does it stop more than a sample before
// its end, unless the key's next note-on comes first and it stops there, or
// it reaches the loop end and stops from the start of the block in which the
// loop-end lead begins. A note still sounding where the host's reports of
// its stretch end (a stop, a jump, the host's loop end) may stop from there on.
void expectNoteOffInTime (const HostSimulation& host, const std::vector<ReportedStretch>& reported,
                          const ExpectedNoteOn& hearing, size_t onIndex)
{
    const auto* off = nextEventOfKey (host.events, onIndex);

    if (off == nullptr || off->on)
        return; // left on, or a second note-on: the other checks report these

    const auto at = static_cast<double> (off->elapsed);
    const auto offIndex = static_cast<size_t> (off - host.events.data());
    const auto* nextOn = nextEventOfKey (host.events, offIndex);
    const auto& stretch = reported[hearing.stretch];
    const auto& note = hearing.note;

    const auto patternEnd = (note.startStep + note.durationSteps) * 0.25;
    const auto end = hearing.passStart + patternEnd;
    const auto passEnd = hearing.passStart + stretch.loopLength();
    const auto reachesLoopEnd = patternEnd >= stretch.loopLength();
    const auto latest = latestNoteOffAt (reported, hearing.stretch, hearing.passStart, patternEnd);

    EXPECT_LE (at, latest) << "note " << off->key << " (note-on at " << host.events[onIndex].elapsed
                           << ") sounds past its end: note-off at " << off->elapsed << ", due by " << latest;

    const auto atItsEnd = stretch.placeOfEnd (end).sample - 1.0 - roundingHairInSamples <= at;
    const auto atTheKeysNextNoteOn = nextOn != nullptr && nextOn->elapsed == off->elapsed;
    const auto leadBegins = stretch.placeOf (passEnd - loopEndLead).blockStart;
    const auto withinTheLoopEndLead = reachesLoopEnd && leadBegins - 1.0 - roundingHairInSamples <= at;

    EXPECT_TRUE (atItsEnd || atTheKeysNextNoteOn || withinTheLoopEndLead)
        << "note-off " << off->key << " at " << off->elapsed << " (note-on at " << host.events[onIndex].elapsed
        << "), before its end due at " << stretch.placeOf (end).sample
        << (reachesLoopEnd ? ", the loop-end lead beginning at " + std::to_string (leadBegins) : std::string());
}

// Every note sounds exactly once per pass, its note-on no earlier than one
// sample before where the host's reports put it and no later than the start
// of the block after the one it is due in; no note-on comes from anywhere
// else, so none for a position at or past the host's loop end or stop point.
// Each note-off comes in time (above).
void expectEveryNoteOncePerPass (const HostSimulation& host)
{
    const auto reported = reportedStretchesOf (host);
    const auto expected = expectedNoteOns (reported);
    std::vector<bool> heard (expected.size(), false);

    for (size_t e = 0; e < host.events.size(); ++e)
    {
        const auto& event = host.events[e];

        if (! event.on)
            continue;

        const auto at = static_cast<double> (event.elapsed);
        const auto match = std::find_if (expected.begin(), expected.end(), [&] (const ExpectedNoteOn& x)
        {
            return ! heard[static_cast<size_t> (&x - expected.data())]
                   && (x.note.midiNote & 0x7F) == event.key
                   && x.elapsed - 1.0 - roundingHairInSamples <= at && at <= x.dueBy + roundingHairInSamples;
        });

        if (match == expected.end())
        {
            ADD_FAILURE() << "note-on " << event.key << " at " << event.elapsed << " belongs to no note";
            continue;
        }

        heard[static_cast<size_t> (match - expected.begin())] = true;
        expectNoteOffInTime (host, reported, *match, e);
    }

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE (heard[i] || ! expected[i].required)
            << "note " << expected[i].note.midiNote << " due at " << expected[i].elapsed << " never sounded";
}

void expectPlayedAsReported (const HostSimulation& host)
{
    expectEachKeyAlternates (host.events);
    expectEveryNoteOncePerPass (host);
    EXPECT_TRUE (host.keysLeftOn().empty()) << "after the stop";
}

class HostTiming : public ::testing::Test
{
protected:
    HostTiming() { processor.notes.clear(); }

    // As if the transport had never played, with the pattern of host timing
    // or the one given.
    void startAfresh (const HostSetting& setting) { startAfresh (setting, hostTimingPattern (setting.totalSteps)); }

    void startAfresh (const HostSetting& setting, std::vector<SequencerNote> notes)
    {
        processor.notes = std::move (notes);
        processor.totalSteps = setting.totalSteps;
        processor.lastPpqPosition = -1.0;
        processor.wasPlaying = false;
    }

    // Two passes, a jump back to 1.3 quarter notes into the pattern, two more
    // passes and a stop, checking every invariant.
    void playAndCheck (const HostSetting& setting)
    {
        SCOPED_TRACE (::testing::Message() << setting);
        startAfresh (setting);

        HostSimulation host (processor, setting);
        const auto passSamples = host.samplesPerPass();

        host.play (host.samplesAt (0.0), passSamples * 2 + passSamples * 3 / 5);
        host.play (host.samplesAt (1.3), passSamples * 2);
        host.stop();

        expectPlayedAsReported (host);
        EXPECT_TRUE (processor.soundingNotes.empty());
    }

    // Three cycles of the host's loop from its start and a stop, checking
    // every invariant.
    std::vector<PlayedNoteEvent> cycleHostLoopThreeTimes (const HostSetting& setting)
    {
        SCOPED_TRACE (::testing::Message() << setting);
        startAfresh (setting);

        HostSimulation host (processor, setting);
        host.play (host.loopStart, 3 * (host.loopEnd - host.loopStart));
        host.stop();

        expectPlayedAsReported (host);
        return host.events;
    }

    SorveluneAudioProcessor processor;
};

// Sixty tempo steps at irregular samples between 60 and 200 bpm, always the same.
std::vector<TempoPoint> sixtyTempoSteps()
{
    juce::Random random (1103);
    std::vector<TempoPoint> steps;
    juce::int64 sample = 0;

    for (int i = 0; i < 60; ++i)
    {
        sample += 1000 + random.nextInt (12000);
        steps.push_back ({ sample, 60.0 + random.nextInt (1401) * 0.1 });
    }

    return steps;
}

// Five times up from 60 to 200 bpm over 2 s and down again over 2 s, from
// half a second on; 22.5 s in all.
std::vector<TempoPoint> tempoRampsUpAndDown (double sampleRate)
{
    const auto twoSeconds = std::llround (2.0 * sampleRate);
    auto sample = std::llround (0.5 * sampleRate);
    std::vector<TempoPoint> points;

    for (int i = 0; i < 5; ++i)
    {
        points.push_back ({ sample, 60.0, true });
        points.push_back ({ sample + twoSeconds, 200.0, true });
        sample += 2 * twoSeconds;
    }

    points.push_back ({ sample, 60.0 });
    return points;
}

// A change of the host's loop while the host plays on, at a host position,
// with loop points one 32-step pattern long.
struct LoopChange
{
    HostLoop loopBefore;
    double loopStartBefore;
    HostLoop loopAfter;
    double loopStartAfter;
    double atHostPosition;
    const char* what;

    static constexpr double hostLoopLengthQuarters = 8.0;

    // The host as it plays before the change.
    HostSetting appliedTo (HostSetting setting) const
    {
        setting.loop = loopBefore;
        return setting.withHostLoop (loopStartBefore, loopStartBefore + hostLoopLengthQuarters);
    }

    // Plays from the host's position 0 up to the change and makes it there.
    void playUpTo (HostSimulation& host) const
    {
        host.play (0, host.sampleAtHostPosition (atHostPosition));
        host.changeLoop (loopAfter, loopStartAfter, loopStartAfter + hostLoopLengthQuarters);
    }
};

std::ostream& operator<< (std::ostream& out, const LoopChange& change)
{
    const auto loopOut = [&out] (HostLoop loop, double start) -> std::ostream&
    {
        return loop == HostLoop::none ? out << "no loop points" : out << "loop start " << start;
    };

    loopOut (change.loopBefore, change.loopStartBefore) << " -> ";
    return loopOut (change.loopAfter, change.loopStartAfter) << " at " << change.atHostPosition << ", " << change.what;
}

// The hosts a move of the pattern while playing is tried on: 32 steps,
// without loop points.
std::vector<HostSetting> relocatingHosts()
{
    std::vector<HostSetting> hosts;

    for (const auto rate : { 44100.0, 48000.0 })
        for (const auto bpm : { 97.3, 120.0 })
            for (const auto blockSize : { 256, 1024 })
                hosts.push_back ({ rate, bpm, { blockSize }, 32, HostLoop::none });

    return hosts;
}

// The events of the host's last stretch, counted from its first sample.
std::vector<PlayedNoteEvent> eventsOfLastStretch (const HostSimulation& host)
{
    const auto stretchStart = host.stretches.back().elapsedAtStart;
    std::vector<PlayedNoteEvent> events;

    for (const auto& event : host.events)
        if (event.elapsed >= stretchStart)
            events.push_back ({ event.elapsed - stretchStart, event.on, event.key });

    return events;
}

const std::vector<int> varyingBlocks { 512, 1, 4096, 37, 441, 0, 2048, 64, 3, 1000, 480, 129, 4095 };

// The keys that get a note-off at one sample.
std::set<int> keysStoppedAt (const HostSimulation& host, juce::int64 elapsed)
{
    std::set<int> keys;

    for (const auto& event : host.events)
        if (! event.on && event.elapsed == elapsed)
            keys.insert (event.key);

    return keys;
}

// The first event of a key at or after a sample, or none.
std::optional<PlayedNoteEvent> firstEventOfKeyFrom (const HostSimulation& host, int key, juce::int64 elapsed)
{
    for (const auto& event : host.events)
        if (event.key == key && event.elapsed >= elapsed)
            return event;

    return {};
}

// Where a key first falls silent at or after a sample: its first note-off
// there that no note-on of it follows at the same sample; or none.
std::optional<juce::int64> keyFallsSilentFrom (const HostSimulation& host, int key, juce::int64 elapsed)
{
    for (auto event = host.events.begin(); event != host.events.end(); ++event)
    {
        if (event->key != key || event->on || event->elapsed < elapsed)
            continue;

        const auto struckAgain = std::any_of (std::next (event), host.events.end(), [&] (const PlayedNoteEvent& later)
        {
            return later.key == key && later.on && later.elapsed == event->elapsed;
        });

        if (! struckAgain)
            return event->elapsed;
    }

    return {};
}

// The state a host keeps of a session or a preset with this pattern.
juce::MemoryBlock savedStateOf (const std::vector<SequencerNote>& notes, int totalSteps)
{
    juce::XmlElement document ("SineSynthState");
    document.setAttribute ("totalSteps", totalSteps);
    savedstate::addNotes (document, notes);
    return savedstate::blockOf (document);
}

// The notes given, and one note on every step of the loop on keys of its own
// from 70 up.
std::vector<SequencerNote> withANoteOnEveryStep (std::vector<SequencerNote> notes, int totalSteps)
{
    for (int step = 0; step < totalSteps; ++step)
        notes.push_back ({ 70 + step, step, 1, 100.0f });

    return notes;
}

// What the ×2 button does to the engine: the loop doubles, its notes copied
// into the new half (these notes all end inside the loop).
void doubleTheLoop (SorveluneAudioProcessor& processor)
{
    const auto steps = processor.totalSteps;

    for (auto copy : std::vector<SequencerNote> (processor.notes))
    {
        copy.startStep += steps;
        processor.notes.push_back (copy);
    }

    processor.totalSteps = 2 * steps;
}
} // namespace

TEST_F (HostTiming, EveryNoteSoundsOncePerPassAtCommonRatesAndTempos)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto bpm : { 60.0, 97.3, 120.0, 125.0, 128.0, 140.0, 150.0, 174.0, 200.0 })
            for (const auto& blocks : { std::vector<int> { 512 }, std::vector<int> { 64 }, std::vector<int> { 2048 }, varyingBlocks })
                playAndCheck ({ rate, bpm, blocks, bpm < 130.0 ? 32 : 16, HostLoop::none });
}

TEST_F (HostTiming, EveryNoteSoundsOncePerPassWithHostLoopPoints)
{
    for (const auto loop : { HostLoop::reported, HostLoop::cycling })
        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
            for (const auto bpm : { 66.6, 120.0, 133.0, 165.0, 190.0 })
                for (const auto& blocks : { std::vector<int> { 441 }, varyingBlocks })
                    playAndCheck ({ rate, bpm, blocks, 32, loop });
}

TEST_F (HostTiming, SingleSampleBlocksPlayEveryNoteOnce)
{
    playAndCheck ({ 44100.0, 200.0, { 1 }, 16, HostLoop::none });
}

// Ardour reports each block's position rounded down to 1/1920 quarter note
// while its sample counter runs on, so a block often starts up to a tick
// before the previous one ended; other hosts round to 1/960.
TEST_F (HostTiming, PositionsRoundedDownToTheHostsTicksPlayEveryNoteOnce)
{
    for (const auto ticks : { 1920, 960 })
    {
        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
            for (const auto bpm : { 97.3, 120.0, 133.0, 174.0 })
                for (const auto& blocks : { std::vector<int> { 512 }, std::vector<int> { 64 }, varyingBlocks })
                    for (const auto loop : { HostLoop::none, HostLoop::cycling })
                        playAndCheck (HostSetting { rate, bpm, blocks, 32, loop }.roundedDownTo (ticks));

        playAndCheck (HostSetting { 44100.0, 200.0, { 1 }, 16, HostLoop::none }.roundedDownTo (ticks));
    }
}

// A host reports the tempo at a block's first sample; when the tempo changes
// inside the block, the next block's position lies ahead of or behind where
// the reported tempo said this one ends.
TEST_F (HostTiming, TempoChangesInsideBlocksPlayEveryNoteOnce)
{
    struct TempoCase
    {
        HostSetting setting;
        juce::int64 from;
        double seconds;
    };

    const HostSetting at48k { 48000.0, 120.0, { 512 }, 32, HostLoop::none };
    const HostSetting at44k { 44100.0, 120.0, { 512 }, 32, HostLoop::none };
    const HostSetting varyingBlocksAt96k { 96000.0, 97.3, varyingBlocks, 32, HostLoop::none };

    std::vector<TempoCase> cases {
        { at48k.withTempoChanges ({ { 11436, 140.0 } }), 11424, 2.0 }, // the note at 0.5 falls between two blocks
        { at48k.withTempoChanges ({ { 11510, 100.0 } }), 11500, 2.0 }, // the note at 0.5 falls into two blocks
        { at44k.withTempoChanges (sixtyTempoSteps()), 0, 11.0 },
        { HostSetting { 44100.0, 60.0, { 2048 }, 32, HostLoop::none }.withTempoChanges (sixtyTempoSteps()), 0, 11.0 },
        { HostSetting { 48000.0, 60.0, { 2048 }, 32, HostLoop::none }.withTempoChanges (sixtyTempoSteps()), 0, 11.0 },
        { varyingBlocksAt96k.withTempoChanges (sixtyTempoSteps()), 3000, 7.0 },
        { HostSetting { 44100.0, 60.0, { 1024 }, 32, HostLoop::none }.withTempoChanges (tempoRampsUpAndDown (44100.0)), 0, 22.5 },
        { HostSetting { 44100.0, 60.0, { 4096 }, 32, HostLoop::none }.withTempoChanges (tempoRampsUpAndDown (44100.0)), 0, 22.5 },
        { HostSetting { 48000.0, 60.0, { 1024 }, 32, HostLoop::none }.withTempoChanges (tempoRampsUpAndDown (48000.0)), 0, 22.5 },
        { HostSetting { 48000.0, 60.0, { 4096 }, 32, HostLoop::none }.withTempoChanges (tempoRampsUpAndDown (48000.0)), 0, 22.5 },
        // A host loop of one pattern loop played at over 500 bpm: its loop end
        // lies past a note that the next cycle's first block does not play again.
        { HostSetting { 48000.0, 174.0, { 512 }, 32, HostLoop::cyclingUnreported }.withHostLoop (4.0, 12.0)
              .withTempoChanges ({ { 20011, 174.0 * 3.2 }, { 90001, 174.0 * 0.9 } }), 0, 3.0 },
        // A block that ends exactly on a note's end, the next block's rounded
        // position lying behind it.
        { HostSetting { 96000.0, 174.0, { 1000 }, 32, HostLoop::none }.withTimelineStartingAt (0.37)
              .withTempoChanges ({ { 20011, 174.0 * 3.2 }, { 90001, 174.0 * 0.9 }, { 150007, 174.0 / 3.3 } }), 0, 3.0 },
    };

    // The tempo steps to 2.5 to 3.5 times itself, or down as far, 12 samples
    // into the first block, which at its reported tempo ends a sample before
    // the note at 0.5. Stepped up, the host passes that note inside the
    // block, and the next block lies further past the first's reported end
    // than the first's own span.
    struct TempoStep
    {
        double bpm, steppedBpm;
    };

    for (const auto step : { TempoStep { 70.0, 193.0 }, TempoStep { 60.0, 150.0 }, TempoStep { 64.0, 192.0 }, TempoStep { 56.0, 196.0 } })
        for (const auto& [bpm, steppedBpm] : { step, TempoStep { step.steppedBpm, step.bpm } })
            for (const auto rate : { 44100.0, 48000.0 })
                for (const auto blockSize : { 512, 2048 })
                {
                    const auto from = std::llround (0.5 * 60.0 / bpm * rate) - blockSize - 1;
                    const HostSetting setting { rate, bpm, { blockSize }, 32, HostLoop::none };
                    cases.push_back ({ setting.withTempoChanges ({ { from + 12, steppedBpm } }), from, 1.0 });
                }

    for (const auto ticks : { 0, 1920 })
    {
        for (const auto& tempoCase : cases)
        {
            const auto setting = tempoCase.setting.roundedDownTo (ticks);
            SCOPED_TRACE (::testing::Message() << setting << ", from sample " << tempoCase.from);
            startAfresh (setting);

            HostSimulation host (processor, setting);
            host.play (tempoCase.from, std::llround (tempoCase.seconds * setting.sampleRate));
            host.stop();

            expectPlayedAsReported (host);
        }
    }
}

// Hosts start on the sample nearest a bar line, so the reported position may
// lie a hair past the bar; the bar's note must sound all the same, at the
// start and when the transport starts there again after a stop.
TEST_F (HostTiming, StartsAndRestartsOnABarLinePlayItsNote)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto bpm : { 97.3, 120.0, 126.0, 133.0, 140.0, 174.0, 190.0 })
        {
            for (int bar = 1; bar <= 4; ++bar)
            {
                const HostSetting setting { rate, bpm, { 512 }, 32, HostLoop::none };
                SCOPED_TRACE (::testing::Message() << setting << ", start at bar line " << bar);
                startAfresh (setting);

                HostSimulation host (processor, setting);
                const auto barSample = host.samplesAt (4.0 * bar);
                const auto played = std::llround (2.1 * host.samplesPerQuarter()); // stops between notes

                host.play (barSample, played);
                host.stop();
                host.play (barSample, played);
                host.stop();

                expectPlayedAsReported (host);
            }
        }
    }
}

// The host never plays its loop end's position, so a note there must not
// sound at the end of each cycle; a note on the loop start sounds on every
// cycle. The pattern has a note on every step.
TEST_F (HostTiming, HostLoopsEndingOnANoteNeverPlayItThere)
{
    struct LoopRange
    {
        double start, end;
    };

    for (const auto loop : { HostLoop::cycling, HostLoop::cyclingUnreported })
        for (const auto range : { LoopRange { 0.0, 1.0 }, LoopRange { 0.0, 4.0 }, LoopRange { 4.0, 8.0 }, LoopRange { 4.0, 12.0 } })
            for (const auto rate : { 44100.0, 48000.0, 96000.0 })
                for (const auto bpm : { 97.3, 120.0, 128.0, 133.0, 174.0 })
                    for (const auto blockSize : { 512, 1024 })
                        cycleHostLoopThreeTimes (HostSetting { rate, bpm, { blockSize }, 32, loop }.withHostLoop (range.start, range.end));
}

// A host that stops or bypasses the plug-in on the sample nearest a note
// never plays that note's position. At these tempos the steps lie on whole
// samples, where the arithmetic of a block's end most often lands a hair off.
TEST_F (HostTiming, StopOrBypassExactlyOnANoteNeverPlaysIt)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto bpm : { 120.0, 125.0, 126.0, 150.0 })
            for (const auto step : { 3, 11, 22, 29 })
                for (const auto bypass : { false, true })
                {
                    const HostSetting setting { rate, bpm, { 512 }, 32, HostLoop::none };
                    SCOPED_TRACE (::testing::Message() << setting << (bypass ? ", bypass" : ", stop") << " on step " << step);
                    startAfresh (setting);

                    HostSimulation host (processor, setting);
                    const auto onTheNote = host.samplesAt (step * 0.25);
                    host.play (0, onTheNote);

                    if (bypass)
                    {
                        host.bypass();
                        EXPECT_TRUE (host.keysLeftOn().empty()) << "after the bypass";
                        host.play (onTheNote + HostSimulation::idleBlockSize, std::llround (host.samplesPerQuarter()));
                    }

                    host.stop();
                    expectPlayedAsReported (host);
                }
}

// Where a block holds more than a step, one key's notes a step apart or
// touching each stop at their own ends, not at the key's next note-on.
TEST_F (HostTiming, BlocksLongerThanAStepStopEachNoteAtItsEnd)
{
    for (const auto bpm : { 120.0, 150.0, 174.0, 200.0 })
        for (const auto& blocks : { std::vector<int> { 4096 }, varyingBlocks })
            playAndCheck ({ 22050.0, bpm, blocks, 32, HostLoop::none });

    playAndCheck ({ 44100.0, 300.0, { 4096 }, 32, HostLoop::none });
    playAndCheck ({ 44100.0, 300.0, { 4096 }, 32, HostLoop::cycling });
    playAndCheck (HostSetting { 22050.0, 174.0, { 4096 }, 32, HostLoop::none }.roundedDownTo (1920));
}

TEST_F (HostTiming, NoKeyIsLeftOnAfterABypassOrARecall)
{
    for (const auto& setting : { HostSetting { 44100.0, 174.0, varyingBlocks, 16, HostLoop::none },
                                 HostSetting { 48000.0, 120.0, { 512 }, 32, HostLoop::cycling } })
    {
        SCOPED_TRACE (::testing::Message() << setting);
        startAfresh (setting);

        HostSimulation host (processor, setting);
        const auto passSamples = host.samplesPerPass();

        host.play (host.samplesAt (0.0), passSamples * 7 / 5);
        ASSERT_FALSE (host.keysLeftOn().empty());
        host.bypass();
        EXPECT_TRUE (host.keysLeftOn().empty()) << "after the bypass";

        host.play (host.stretches.back().endSample, passSamples);
        ASSERT_FALSE (processor.soundingNotes.empty());
        processor.handOverSoundingNotes(); // a preset recall on the message thread
        host.play (host.stretches.back().endSample, 1);

        std::set<int> tableKeys;
        for (const auto& entry : processor.soundingNotes)
            tableKeys.insert (entry.first);
        EXPECT_EQ (host.keysLeftOn(), tableKeys) << "after the recall";

        host.play (host.stretches.back().endSample, passSamples);
        host.stop();

        expectPlayedAsReported (host);
    }
}

// Where every step starts on a whole sample, a note starts and ends on exactly
// that sample, though the host's positions reach it with rounding errors. On
// a block boundary the rounding may put it on the last sample of the block
// before, as for an end exactly at a block's end. (The last step's note-off
// falls to the loop-end rule instead.)
TEST_F (HostTiming, NotesOnWholeSamplesLandExactlyOnThem)
{
    for (const auto& setting : { HostSetting { 48000.0, 120.0, { 512 }, 32, HostLoop::none },
                                 HostSetting { 44100.0, 126.0, { 441 }, 32, HostLoop::none },
                                 HostSetting { 96000.0, 150.0, { 500 }, 16, HostLoop::none } })
    {
        SCOPED_TRACE (::testing::Message() << setting);
        processor.notes.clear();

        for (int step = 0; step < setting.totalSteps; ++step)
            processor.notes.push_back ({ 40 + step, step, 1, 100.0f });

        processor.totalSteps = setting.totalSteps;
        HostSimulation host (processor, setting);
        const auto samplesPerStep = std::llround (host.samplesPerQuarter() / 4.0);
        const auto passSamples = samplesPerStep * setting.totalSteps;
        const auto blockSize = setting.blockSizes.front();
        const auto played = passSamples * 3;
        host.play (0, played);

        for (const auto& event : host.events)
        {
            const auto step = event.key - 40;

            if (! event.on && step + 1 == setting.totalSteps)
                continue;

            const auto pass = (event.elapsed + 1) / passSamples; // one sample early may be the next pass
            const auto due = pass * passSamples + (event.on ? step : step + 1) * samplesPerStep;
            const auto early = due - event.elapsed;

            const auto onBlockBoundary = due % blockSize == 0 || due == played;

            EXPECT_TRUE (early == 0 || (early == 1 && onBlockBoundary))
                << (event.on ? "note-on " : "note-off ") << event.key << " at " << event.elapsed << ", due at " << due;
        }
    }
}

// A host loop that holds no whole number of pattern loops jumps back to its
// start, where the pattern starts afresh: the notes of its loop start sound
// on every cycle and the notes sounding at the jump stop there. A host loop
// of whole pattern loops plays the pattern straight on. A loop of whole
// blocks puts a full block before every jump, a jump that the pattern lands
// less than that block's span away from where the block ended.
TEST_F (HostTiming, HostLoopsRestartThePatternUnlessTheyHoldWholePatternLoops)
{
    struct HostLoopLength
    {
        double patternLoops, quarterNotes;
        bool ofWholeBlocks;
    };

    const HostLoopLength lengths[] { { 0.0, 4.25, true }, { 0.0, 3.7, true }, { 0.0, 8.15, true }, { 1.0, -0.08, true },
                                     { 1.0, 0.0, false }, { 2.0, 0.0, false } };

    struct RateAndTempo
    {
        double sampleRate, bpm;
    };

    const RateAndTempo ratesAndTempos[] { { 22050.0, 120.0 }, { 22050.0, 174.0 }, { 44100.0, 97.3 },
                                          { 44100.0, 200.0 }, { 48000.0, 128.0 }, { 48000.0, 150.0 } };

    for (const auto totalSteps : { 16, 32 })
        for (const auto& length : lengths)
            for (const auto& [sampleRate, bpm] : ratesAndTempos)
                for (const auto blockSize : { 4096, 2048 })
                    for (const auto loop : { HostLoop::cycling, HostLoop::cyclingUnreported })
                        for (const auto ticks : { 0, 1920 })
                        {
                            const auto cycling = HostSetting { sampleRate, bpm, { blockSize }, totalSteps, loop }.roundedDownTo (ticks);
                            const auto loopLength = length.patternLoops * totalSteps * 0.25 + length.quarterNotes;
                            cycleHostLoopThreeTimes (length.ofWholeBlocks ? cycling.withHostLoopOfWholeBlocks (4.0, loopLength)
                                                                           : cycling.withHostLoop (4.0, 4.0 + loopLength));
                        }
}

// A host that relocates forward while playing never plays the part of the
// pattern it skipped: a note sounding there whose end it skipped stops at
// once, one whose end lies ahead stops at that end, and from the new position
// on every note plays as due. Positions in pattern quarter notes of a
// 32-step pattern.
TEST_F (HostTiming, RelocationsForwardLeaveNoNoteSoundingPastItsEnd)
{
    struct Relocation
    {
        double playedTo, relocatedTo;
        const char* what;
    };

    const Relocation relocations[] {
        { 1.0, 6.0, "past a sounding note's end" },
        { 5.3, 7.1, "past a sounding note's end, into a note not yet started" },
        { 3.9, 4.2, "just past a sounding note's end" },
        { 0.5, 2.6, "into a sounding note and one not yet started" },
        { 2.0, 5.5, "into the middle of a note not yet started" },
        { 6.5, 9.2, "round the loop end" },
        { 7.6, 8.0, "onto the loop start" }, // at 120 bpm on exactly the loop start
        { 1.0, 11.3, "by more than a loop" },
        { 6.2, 14.7, "by more than a loop, landing just ahead in the pattern" },
    };

    for (const auto& notes : { longNotesPattern(), hostTimingPattern (32) })
        for (const auto& relocation : relocations)
            for (const auto& relocatingHost : relocatingHosts())
                for (const auto timelineStart : { 0.0, 1.0e7 })
                {
                    const auto setting = relocatingHost.withTimelineStartingAt (timelineStart);
                    SCOPED_TRACE (::testing::Message() << setting << ", " << notes.size() << " notes, played to " << relocation.playedTo
                                                       << ", relocated " << relocation.what << " to " << relocation.relocatedTo);
                    startAfresh (setting, notes);

                    HostSimulation host (processor, setting);
                    const auto start = host.samplesAt (0.0);
                    host.play (start, host.samplesAt (relocation.playedTo) - start);
                    host.play (host.samplesAt (relocation.relocatedTo), host.samplesPerPass());
                    host.stop();

                    expectPlayedAsReported (host);
                }
}

// The first block after a relocation forward, with 256-sample blocks at
// 44.1 kHz and 97.3 bpm, stops the note whose end the move skipped at its
// first sample, and starts no note the move skipped.
TEST_F (HostTiming, ARelocationForwardStopsTheNotesWhoseEndsItSkippedAtOnce)
{
    struct Case
    {
        double playedTo, relocatedTo;
        PlayedNoteEvent expected;
    };

    const Case cases[] {
        { 1.0, 6.0, { 0, false, 60 } }, // 0 .. 4
        { 5.3, 7.1, { 0, false, 64 } }, // 5 .. 6, while the note from 7 does not start
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "played to " << c.playedTo << ", relocated to " << c.relocatedTo);
        const HostSetting setting { 44100.0, 97.3, { 256 }, 32, HostLoop::none };
        startAfresh (setting, longNotesPattern());

        HostSimulation host (processor, setting);
        host.play (0, host.samplesAt (c.playedTo));
        host.play (host.samplesAt (c.relocatedTo), 256);

        EXPECT_EQ (eventsOfLastStretch (host), std::vector<PlayedNoteEvent> { c.expected });
    }
}

// With host loop points the pattern's step 0 falls on the host's loop start,
// so a loop start that moves while the host plays on moves the pattern: the
// user drags the loop range, or the host starts or stops reporting loop
// points as its loop is switched on or off. A move forward stops at once the
// sounding notes whose ends it skipped; one whose end lies ahead stops there;
// a move back stops nothing at once, and the notes it passes again play
// again; a move by a whole pattern loop changes nothing.
TEST_F (HostTiming, AHostLoopStartMovingWhilePlayingLeavesNoNoteSoundingPastItsEnd)
{
    const LoopChange changes[] {
        { HostLoop::reported, 1.0, HostLoop::reported, 0.0, 6.5, "note 64's end skipped" },
        { HostLoop::reported, 1.0, HostLoop::none, 0.0, 6.5, "note 64's end skipped" },
        { HostLoop::reported, 7.0, HostLoop::reported, 0.0, 9.0, "7 quarter notes forward, note 60's end skipped" },
        { HostLoop::reported, 0.5, HostLoop::reported, 0.0, 5.8, "note 64's end ahead" },
        { HostLoop::reported, 0.0, HostLoop::reported, 1.0, 5.5, "the pattern moves back" },
        { HostLoop::none, 0.0, HostLoop::reported, 0.25, 3.3, "the pattern moves back" },
        { HostLoop::reported, 1.0, HostLoop::reported, 9.0, 6.5, "by a whole pattern loop" },
    };

    for (const auto& notes : { longNotesPattern(), hostTimingPattern (32) })
        for (const auto& change : changes)
            for (const auto& relocatingHost : relocatingHosts())
                for (const auto ticks : { 0, 1920 })
                {
                    const auto setting = change.appliedTo (relocatingHost).roundedDownTo (ticks);
                    SCOPED_TRACE (::testing::Message() << setting << ", " << notes.size() << " notes, " << change);
                    startAfresh (setting, notes);

                    HostSimulation host (processor, setting);
                    change.playUpTo (host);
                    host.play (host.stretches.back().endSample, host.samplesPerPass());
                    host.stop();

                    expectPlayedAsReported (host);
                }
}

// The first block after the loop start moved, with 256-sample blocks at
// 44.1 kHz and 97.3 bpm, stops the note whose end the move skipped at its
// first sample.
TEST_F (HostTiming, AHostLoopStartMovedForwardStopsTheNotesWhoseEndsItSkippedAtOnce)
{
    struct Case
    {
        LoopChange change;
        PlayedNoteEvent expected;
    };

    const Case cases[] {
        { { HostLoop::reported, 1.0, HostLoop::reported, 0.0, 6.5, "the pattern from 5.5 to 6.5" }, { 0, false, 64 } },
        { { HostLoop::reported, 1.0, HostLoop::none, 0.0, 6.5, "the pattern from 5.5 to 6.5" }, { 0, false, 64 } },
        { { HostLoop::reported, 7.0, HostLoop::reported, 0.0, 9.0, "the pattern from 2 to 9" }, { 0, false, 60 } },
    };

    for (const auto& [change, expected] : cases)
    {
        SCOPED_TRACE (::testing::Message() << change);
        const auto setting = change.appliedTo ({ 44100.0, 97.3, { 256 }, 32, HostLoop::none });
        startAfresh (setting, longNotesPattern());

        HostSimulation host (processor, setting);
        change.playUpTo (host);
        host.play (host.stretches.back().endSample, 256);

        EXPECT_EQ (eventsOfLastStretch (host), std::vector<PlayedNoteEvent> { expected });
    }
}

// Far into a host's timeline a position's double keeps fewer digits after
// the point; the pattern still plays on the same samples. The timeline
// starts on a loop start of the 16- and 32-step patterns. At 22.05 kHz and
// 120 or 125 bpm, and at 96 kHz and 125 bpm, blocks start and end exactly
// on the loop end, the start of its lead and a note's end, where a position
// a hair off would cross the bound.
TEST_F (HostTiming, PositionsFarIntoTheTimelinePlayOnTheSameSamples)
{
    for (const auto& setting : { HostSetting { 44100.0, 97.3, { 4096 }, 16, HostLoop::cycling }.withHostLoopOfWholeBlocks (4.0, 4.25),
                                 HostSetting { 44100.0, 97.3, { 4096 }, 16, HostLoop::cyclingUnreported }.withHostLoopOfWholeBlocks (4.0, 4.25),
                                 HostSetting { 44100.0, 133.0, { 2048 }, 32, HostLoop::cycling }.withHostLoopOfWholeBlocks (4.0, 8.15),
                                 HostSetting { 44100.0, 97.3, { 512 }, 32, HostLoop::cyclingUnreported }.withHostLoop (4.0, 12.0).roundedDownTo (1920),
                                 HostSetting { 48000.0, 120.0, { 2048 }, 32, HostLoop::cycling }.withHostLoopOfWholeBlocks (4.0, 8.15),
                                 HostSetting { 48000.0, 120.0, { 512 }, 32, HostLoop::cyclingUnreported }.withHostLoop (4.0, 12.0).roundedDownTo (1920),
                                 HostSetting { 22050.0, 120.0, { 4096 }, 32, HostLoop::cycling }.withHostLoop (4.0, 12.0),
                                 HostSetting { 22050.0, 125.0, { 4096 }, 32, HostLoop::cyclingUnreported }.withHostLoop (4.0, 8.25),
                                 HostSetting { 96000.0, 125.0, { 512 }, 32, HostLoop::cycling }.withHostLoop (4.0, 12.0),
                                 HostSetting { 22050.0, 120.0, { 333 }, 32, HostLoop::cycling }.withHostLoop (4.0, 12.0)
                                     .withTempoChanges ({ { 20011, 384.0 }, { 90001, 108.0 } }) })
        EXPECT_EQ (cycleHostLoopThreeTimes (setting), cycleHostLoopThreeTimes (setting.withTimelineStartingAt (1.0e7))) << setting;
}

// A loop-length edit or a state load while the transport plays takes effect
// in the next block. An edit that leaves the pattern where it was stops
// nothing at once. One that moves it back by more than a quarter note, or
// forward past the ends of the notes sounding, stops them at the first sample
// after it, and so does every state load. The edits fall between steps,
// where no note ends.
TEST_F (HostTiming, LoopLengthChangesAndStateLoadsWhilePlayingStopAtOnceOnlyWhatTheyMoveAway)
{
    struct Change
    {
        int fromSteps, toSteps;
        double atQuarterNotes;
        bool byStateLoad;
        bool stopsTheNotesSounding;
    };

    const Change changes[] { { 32, 16, 6.3, false, true },   // back from 6.3 to 2.3
                             { 16, 32, 10.3, false, false }, // stays at 2.3
                             { 16, 32, 14.3, false, true },  // forward from 2.3 to 6.3, past every sounding note's end
                             { 32, 20, 7.1, false, true },   // back from 7.1 to 2.1
                             { 20, 64, 3.2, false, false },  // stays at 3.2, on the first pass
                             { 32, 16, 6.3, true, true },
                             { 16, 48, 14.3, true, true } };

    for (const auto& change : changes)
        for (const auto rate : { 44100.0, 48000.0 })
            for (const auto blockSize : { 512, 4096 })
            {
                const HostSetting setting { rate, 120.0, { blockSize }, change.fromSteps, HostLoop::none };
                SCOPED_TRACE (::testing::Message() << setting << ", " << change.toSteps << " steps from " << change.atQuarterNotes
                                                   << (change.byStateLoad ? " by a state load" : " by an edit"));
                startAfresh (setting);

                HostSimulation host (processor, setting);
                const auto changedAt = host.samplesAt (change.atQuarterNotes);
                host.play (0, changedAt);
                const auto sounding = host.keysLeftOn();
                ASSERT_FALSE (sounding.empty());

                if (change.byStateLoad)
                    host.loadState (savedStateOf (hostTimingPattern (change.toSteps), change.toSteps));
                else
                    processor.totalSteps = change.toSteps;

                host.play (changedAt, 2 * host.samplesPerPass());
                host.stop();

                EXPECT_EQ (keysStoppedAt (host, changedAt), change.stopsTheNotesSounding ? sounding : std::set<int>())
                    << "note-offs at the change";
                expectPlayedAsReported (host);
            }
}

// A note sounding when the pattern moves under a host that plays straight
// on: the user changes the loop length with its label or the ×2 button, or
// the host's loop start, or the host loads a state. A move forward that skips
// the note's end stops it at the first sample after the change; so does a
// move back of more than a quarter note, and every state load. A smaller
// move back, or none, leaves it sounding to its end on the pattern's new
// timeline, struck again where the move back passes its start again. Host
// positions in quarter notes; loop start changes on a host that reports loop
// points 0 .. 100.
TEST_F (HostTiming, APatternMovedUnderAPlayingHostLeavesNoNoteSoundingPastItsEnd)
{
    struct PatternChange
    {
        const char* what;
        int fromSteps;
        HostLoop loop;
        double atHostPosition;
        SequencerNote sounding;
        std::function<void (HostSimulation&)> change;
        std::optional<double> endsAtHostPosition; // none: stops at once
    };

    const auto newLoopLength = [] (int steps) { return [steps] (HostSimulation& host) { host.processor.totalSteps = steps; }; };
    const auto newLoopStart = [] (double start) { return [start] (HostSimulation& host) { host.changeLoop (HostLoop::reported, start, 100.0); }; };
    const auto loadedState = [] (std::vector<SequencerNote> notes, int steps)
    {
        return [state = savedStateOf (withANoteOnEveryStep (std::move (notes), steps), steps)] (HostSimulation& host) { host.loadState (state); };
    };

    const PatternChange changes[] {
        { "16 -> 32 steps: forward from 2 to 6", 16, HostLoop::none, 6.0, { 60, 6, 4 }, newLoopLength (32), {} },
        { "x2: forward from 2 to 6", 16, HostLoop::none, 6.0, { 60, 6, 4 }, [] (HostSimulation& host) { doubleTheLoop (host.processor); }, {} },
        { "16 -> 32 steps on the first pass: stays at 2", 16, HostLoop::none, 2.0, { 60, 6, 4 }, newLoopLength (32), 2.5 },
        { "16 -> 24 steps: back from 3 to 1", 16, HostLoop::none, 7.0, { 60, 10, 4 }, newLoopLength (24), {} },
        { "16 -> 17 steps: back from 0.3 to 0.05", 16, HostLoop::none, 4.3, { 64, 0, 2 }, newLoopLength (17), 4.75 },
        { "32 -> 16 steps: back from 6.3 to 2.3", 32, HostLoop::none, 6.3, { 60, 24, 4 }, newLoopLength (16), {} },
        { "32 -> 20 steps: back from 7.1 to 2.1", 32, HostLoop::none, 7.1, { 60, 28, 2 }, newLoopLength (20), {} },
        { "loop start 0 -> 3: back from 5.5 to 2.5", 32, HostLoop::reported, 5.5, { 60, 20, 4 }, newLoopStart (3.0), {} },
        { "loop start 0 -> 0.5: back from 5.5 to 5", 32, HostLoop::reported, 5.5, { 60, 20, 4 }, newLoopStart (0.5), 6.5 },
        { "a state of 16 steps loaded", 32, HostLoop::none, 5.5, { 60, 20, 4 }, loadedState ({ { 60, 6, 4 } }, 16), {} },
        { "a state of 48 steps loaded", 16, HostLoop::none, 14.3, { 60, 6, 4 }, loadedState ({ { 60, 6, 4 } }, 48), {} },
    };

    for (const auto& change : changes)
        for (const auto& relocatingHost : relocatingHosts())
            for (const auto ticks : { 0, 1920 })
            {
                auto setting = relocatingHost.withHostLoop (0.0, 100.0).roundedDownTo (ticks);
                setting.totalSteps = change.fromSteps;
                setting.loop = change.loop;
                SCOPED_TRACE (::testing::Message() << setting << ", " << change.what << " at " << change.atHostPosition);
                startAfresh (setting, withANoteOnEveryStep ({ change.sounding }, change.fromSteps));

                HostSimulation host (processor, setting);
                const auto changedAt = host.sampleAtHostPosition (change.atHostPosition);
                const auto key = change.sounding.midiNote;
                host.play (0, changedAt);
                ASSERT_EQ (host.keysLeftOn().count (key), 1u);

                change.change (host);
                host.play (changedAt, host.samplesPerPass());
                host.stop();

                if (change.endsAtHostPosition.has_value())
                {
                    // Within a sample, or a host's tick where it rounds its positions.
                    const auto tickSamples = ticks > 0 ? host.samplesPerQuarter() / ticks : 0.0;
                    const auto silentFrom = keyFallsSilentFrom (host, key, changedAt);
                    ASSERT_TRUE (silentFrom.has_value());
                    EXPECT_NEAR (static_cast<double> (*silentFrom), static_cast<double> (host.sampleAtHostPosition (*change.endsAtHostPosition)),
                                 1.0 + tickSamples);
                }
                else
                {
                    const auto next = firstEventOfKeyFrom (host, key, changedAt);
                    ASSERT_TRUE (next.has_value());
                    EXPECT_EQ (*next, (PlayedNoteEvent { changedAt, false, key })) << "stops at the first sample after the change";
                }

                expectPlayedAsReported (host);
            }
}

// Dragging the loop-length label while the host plays changes the loop
// length once per value, here one value per block from 16 to 32 steps at
// host position 6: each value moves the pattern a step back, until the loop
// grows past the host's position and the pattern moves forward to it.
TEST_F (HostTiming, DraggingTheLoopLengthWhilePlayingLeavesNoNoteSoundingPastItsEnd)
{
    for (const auto& relocatingHost : relocatingHosts())
        for (const auto ticks : { 0, 1920 })
        {
            auto setting = relocatingHost.roundedDownTo (ticks);
            setting.totalSteps = 16;
            SCOPED_TRACE (::testing::Message() << setting);
            startAfresh (setting, withANoteOnEveryStep ({ { 60, 6, 4 } }, 16));

            HostSimulation host (processor, setting);
            host.play (0, host.sampleAtHostPosition (6.0));

            for (int steps = 17; steps <= 32; ++steps)
            {
                processor.totalSteps = steps;
                host.play (host.stretches.back().endSample, setting.blockSizes.front());
            }

            host.play (host.stretches.back().endSample, host.samplesPerPass());
            host.stop();

            expectPlayedAsReported (host);
        }
}

// A block can span more than the move a new loop length makes: at 22.05 kHz
// and 200 bpm a 4096-sample block spans 0.62 quarter notes, and 17 -> 16
// steps at the end of the seventh block, host position 4.33, moves the
// pattern 0.25 forward, from 0.08 to 0.33. That is still a move, not a
// block continuing the last: the note sounding since 0, whose end at 0.25 it
// skipped, stops at once, and the note at 0.25 does not sound.
TEST_F (HostTiming, ALoopLengthChangeMovesThePatternByLessThanABlock)
{
    for (const auto ticks : { 0, 1920 })
    {
        const auto setting = HostSetting { 22050.0, 200.0, { 4096 }, 17, HostLoop::none }.roundedDownTo (ticks);
        SCOPED_TRACE (::testing::Message() << setting);
        startAfresh (setting, { { 60, 0, 1, 100.0f }, { 62, 1, 1, 100.0f } });

        HostSimulation host (processor, setting);
        const juce::int64 changedAt = 7 * 4096;
        host.play (0, changedAt);
        ASSERT_EQ (host.keysLeftOn(), std::set<int> { 60 });

        processor.totalSteps = 16;
        host.play (changedAt, 4096);
        EXPECT_EQ (eventsOfLastStretch (host), (std::vector<PlayedNoteEvent> { { 0, false, 60 } }));

        host.play (host.stretches.back().endSample, host.samplesPerPass());
        host.stop();
        expectPlayedAsReported (host);
    }
}

// The pattern moved under hosts of every kind while they play on: a bar-line
// start, odd and large blocks, 96 kHz, tempo steps to over three times the
// tempo inside a block, positions rounded to ticks, a timeline near
// 10,000,000 quarter notes, and cycling host loops of no whole number of
// pattern loops. A new loop length moves the pattern forward or back, a
// state loads, a host loop start moves; a host that plays straight on then
// relocates forward. Every note sounds once per pass and none past its end.
// Each key has one note, so that the reports tell every note-on apart.
TEST_F (HostTiming, PatternMovesUnderEveryKindOfHostPlayAsReported)
{
    const std::vector<HostSetting> hosts {
        { 96000.0, 174.0, varyingBlocks, 32, HostLoop::none },
        HostSetting { 22050.0, 200.0, { 4096 }, 32, HostLoop::none }.roundedDownTo (1920),
        HostSetting { 48000.0, 120.0, { 512 }, 32, HostLoop::none }.withTempoChanges ({ { 20011, 384.0 }, { 90001, 108.0 } }).roundedDownTo (1920),
        HostSetting { 44100.0, 97.3, { 441 }, 32, HostLoop::reported }.withHostLoop (4.0, 1000.0).withTimelineStartingAt (1.0e7),
        HostSetting { 48000.0, 133.0, { 1000 }, 32, HostLoop::cycling }.withHostLoop (4.0, 14.0).roundedDownTo (960),
        HostSetting { 44100.0, 126.0, { 333 }, 32, HostLoop::cyclingUnreported }.withHostLoop (4.0, 14.15),
    };

    struct Move
    {
        const char* what;
        double atQuarterNotesIn;
        std::function<void (HostSimulation&)> change;
        bool needsReportedLoopPoints = false;
    };

    const auto pattern = [] (int steps) { return withANoteOnEveryStep ({ { 60, 6, 4 }, { 61, 0, steps } }, steps); };
    const Move moves[] {
        { "32 -> 48 steps: forward from 1.3 to 9.3", 9.3, [] (HostSimulation& host) { host.processor.totalSteps = 48; } },
        { "32 -> 20 steps: back from 6.3 to 1.3", 6.3, [] (HostSimulation& host) { host.processor.totalSteps = 20; } },
        { "32 -> 16 steps at 9.3: both loops at 1.3", 9.3, [] (HostSimulation& host) { host.processor.totalSteps = 16; } },
        { "a state of 24 steps loaded", 9.3, [&pattern] (HostSimulation& host) { host.loadState (savedStateOf (pattern (24), 24)); } },
        { "the loop start 3 later: back by 3", 9.3,
          [] (HostSimulation& host) { host.changeLoop (HostLoop::reported, host.setting.loopStartQuarters + 3.0, 1000.0); }, true },
    };

    for (const auto& setting : hosts)
        for (const auto& move : moves)
        {
            if (move.needsReportedLoopPoints && setting.loop != HostLoop::reported)
                continue;

            SCOPED_TRACE (::testing::Message() << setting << ", " << move.what);
            startAfresh (setting, pattern (setting.totalSteps));

            HostSimulation host (processor, setting);
            const auto start = host.cycles() ? host.loopStart : host.samplesAt (0.0);
            const auto changedAt = host.sampleAtHostPosition (host.quarterNotesAt (start) + move.atQuarterNotesIn);
            host.play (start, changedAt - start);

            move.change (host);
            host.play (changedAt, host.samplesPerPass());

            if (! host.cycles())
                host.play (host.stretches.back().endSample + host.samplesPerPass() / 2, host.samplesPerPass());

            host.stop();
            expectPlayedAsReported (host);
        }
}
