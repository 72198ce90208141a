/*
 * Tests writePatternMidiFile by writing SequencerNote lists into a memory stream and checking the
 * bytes it produces. writeFile collects the output. trackOf checks the fixed header and the track
 * chunk framing, then returns the track body. eventsOf decodes that body into FileEvent values
 * with absolute ticks, following running status. Some tests pin every byte and others compare
 * decoded events, while the last reads the file back with juce::MidiFile; together they show 240
 * ticks per step, note-offs with velocity 0, per-filter pitch selection, velocity and pitch
 * limits, and ticks bounded by what a delta can hold.
 */
#include "editor/PatternMidiFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Filter = SorveluneAudioProcessor::ExportFilter;
using Bytes = std::vector<juce::uint8>;

// One decoded channel event at an absolute tick; status holds the full status byte as read, such
// as 0x90 or 0x80, and tick is the running sum of all deltas before it.
struct FileEvent
{
    juce::int64 tick;
    int status;
    int note;
    int velocity;

    // Compares all four fields so that EXPECT_EQ can compare whole event vectors.
    bool operator== (const FileEvent& other) const
    {
        return tick == other.tick && status == other.status && note == other.note && velocity == other.velocity;
    }
};

// Lets gtest print a failing event as the status in hex, then note/velocity and tick, so on (60,
// 0) prints as "90 60/100 @0".
std::ostream& operator<< (std::ostream& out, const FileEvent& e)
{
    return out << std::hex << e.status << std::dec << " " << e.note << "/" << e.velocity << " @" << e.tick;
}

// Note-ons default to velocity 100, the velocity the note helper below gives; note-offs always
// carry velocity 0, the form the writer is checked to produce.
FileEvent on (int note, juce::int64 tick, int velocity = 100) { return { tick, 0x90, note, velocity }; }
FileEvent off (int note, juce::int64 tick) { return { tick, 0x80, note, 0 }; }

// Copies the whole stream contents into a byte vector so tests can compare and index the file
// directly.
Bytes writeFile (const std::vector<SequencerNote>& notes, Filter filter)
{
    juce::MemoryOutputStream out;
    writePatternMidiFile (notes, filter, out);
    const auto* data = static_cast<const juce::uint8*> (out.getData());
    return { data, data + out.getDataSize() };
}

// Velocity is a float; the writer truncates and clamps it when it writes the note-on, as
// VelocityIsTruncatedIntoTheMidiRange pins.
SequencerNote note (int midiNote, int startStep, int durationSteps, float velocity = 100.0f)
{
    return { midiNote, startStep, durationSteps, velocity };
}

// Reads four bytes from index at as an unsigned big-endian integer, the byte order of chunk
// lengths; shifts bind tighter than |, so each byte lands in its own eight bits, and at + 3 must
// be in range.
juce::uint32 bigEndian32 (const Bytes& bytes, size_t at)
{
    return (juce::uint32) bytes[at] << 24 | (juce::uint32) bytes[at + 1] << 16 | (juce::uint32) bytes[at + 2] << 8 | bytes[at + 3];
}

// The exact 14 bytes every written file must begin with; JuceReadsTheFileBack confirms through
// juce::MidiFile that they give a time format of 960 and a single track.
const Bytes expectedHeader { 0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0 };

// The track's bytes, after checking the header and the chunk framing.
Bytes trackOf (const Bytes& file)
{
    // 22 is the 14-byte header plus the 4-byte chunk tag and the 4-byte length that follow it.
    EXPECT_GE (file.size(), 22u);
    EXPECT_EQ (Bytes (file.begin(), file.begin() + 14), expectedHeader);
    EXPECT_EQ (Bytes (file.begin() + 14, file.begin() + 18), (Bytes { 'M', 'T', 'r', 'k' }));
    // The length field must count exactly the bytes after the 22-byte prefix, so the file holds
    // one track and nothing after it.
    EXPECT_EQ (bigEndian32 (file, 18), file.size() - 22);
    return { file.begin() + 22, file.end() };
}

// Decodes a track of note events written with running status; the track must
// end with end-of-track and hold nothing else after it.
std::vector<FileEvent> eventsOf (const Bytes& file)
{
    const auto track = trackOf (file);
    std::vector<FileEvent> events;
    size_t at = 0;
    juce::int64 tick = 0;
    // Stays 0 until the first status byte, so a data byte arriving before any status is caught by
    // the check below.
    int runningStatus = 0;

    while (at < track.size())
    {
        juce::uint32 delta = 0;
        int lengthBytes = 0;

        // Decodes a variable-length delta: each byte adds its low seven bits, and a set top bit
        // means another byte follows, so 83 60 gives (3 << 7) | 0x60 = 480; a delta longer than
        // four bytes is reported.
        for (;;)
        {
            const auto byte = track.at (at++);
            delta = (delta << 7) | (byte & 0x7F);
            EXPECT_LE (++lengthBytes, 4);

            if ((byte & 0x80) == 0)
                break;
        }

        tick += delta;

        // A 0xFF in status position must be the end-of-track meta event and the last three bytes
        // of the track; decoding stops there.
        if (track.at (at) == 0xFF)
        {
            EXPECT_EQ (Bytes (track.begin() + (long) at, track.end()), (Bytes { 0xFF, 0x2F, 0x00 }));
            return events;
        }

        // A set top bit marks a new status byte; otherwise the previous status is reused and this
        // byte is already the note number.
        if ((track.at (at) & 0x80) != 0)
            runningStatus = track.at (at++);
        else
            EXPECT_NE (runningStatus, 0) << "running status without a status byte before it";

        // Every event is read as one status and two data bytes, which matches only the note-on and
        // note-off messages these tests expect.
        events.push_back ({ tick, runningStatus, track.at (at), track.at (at + 1) });
        at += 2;
    }

    // Running out of bytes without meeting 0xFF means the track never ended.
    ADD_FAILURE() << "the track has no end-of-track event";
    return events;
}
} // namespace

// Pins every byte of the file for one note at step 0 lasting one step, so any change to the
// header, the chunk length, the delta encoding or running status shows up here.
TEST (PatternMidiFile, OneNoteIsWrittenByteForByte)
{
    const auto file = writeFile ({ note (60, 0, 1) }, Filter::mainNotes);

    Bytes expected = expectedHeader;
    expected.insert (expected.end(), { 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x0D,
                                       0x00, 0x90, 0x3C, 0x64, 0x81, 0x70, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00 });
    EXPECT_EQ (file, expected);
}

TEST (PatternMidiFile, NotesOnTheSameStepShareTheStatusByte)
{
    const auto file = writeFile ({ note (60, 2, 1), note (64, 2, 1) }, Filter::mainNotes);

    // Both note-ons at tick 480 (83 60), then both note-offs 240 ticks later,
    // each pair with one status byte.
    const Bytes expectedTrack { 0x83, 0x60, 0x90, 0x3C, 0x64, 0x00, 0x40, 0x64,
                                0x81, 0x70, 0x80, 0x3C, 0x00, 0x00, 0x40, 0x00,
                                0x00, 0xFF, 0x2F, 0x00 };
    EXPECT_EQ (trackOf (file), expectedTrack);
}

TEST (PatternMidiFile, AlternatingStatusesAreEachWritten)
{
    // on 60, off 60, on 62, off 62: every event changes the status byte.
    const auto file = writeFile ({ note (60, 0, 1), note (62, 2, 1) }, Filter::mainNotes);

    EXPECT_EQ (trackOf (file), (Bytes { 0x00, 0x90, 0x3C, 0x64, 0x81, 0x70, 0x80, 0x3C, 0x00,
                                        0x81, 0x70, 0x90, 0x3E, 0x64, 0x81, 0x70, 0x80, 0x3E, 0x00,
                                        0x00, 0xFF, 0x2F, 0x00 }));
}

// Pitch 5 lies outside what either filter keeps (see EachFilterTakesItsNotes), so a list holding
// only that note writes the same 26 bytes as an empty list: the 22-byte prefix plus a zero delta
// and end-of-track.
TEST (PatternMidiFile, NothingToWriteGivesOnlyTheEndOfTrack)
{
    for (const auto filter : { Filter::mainNotes, Filter::baseAreaNotes })
    {
        for (const auto& notes : { std::vector<SequencerNote> {}, std::vector<SequencerNote> { note (5, 0, 1) } })
        {
            const auto file = writeFile (notes, filter);
            EXPECT_EQ (file.size(), 26u);
            EXPECT_EQ (trackOf (file), (Bytes { 0x00, 0xFF, 0x2F, 0x00 }));
        }
    }
}

// Pins which pitches each filter keeps and where it writes them: the main export keeps 30 and
// above unchanged, and the base-area export keeps 12 to 31 raised by 24, so 12 becomes 36 and 31
// becomes 55.
TEST (PatternMidiFile, EachFilterTakesItsNotes)
{
    struct Case
    {
        int pitch;
        int mainPitch; // -1: left out
        int bassPitch;
    };

    const Case cases[] { { 5, -1, -1 }, { 11, -1, -1 }, { 12, -1, 36 }, { 29, -1, 53 },
                         { 30, 30, 54 }, { 31, 31, 55 }, { 32, 32, -1 }, { 96, 96, -1 }, { 127, 127, -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pitch);

        const auto expectedEvents = [] (int pitch)
        {
            // A note on step 3 lasting one step sounds from tick 3 × 240 = 720 to 960; a pitch of
            // -1 expects no events at all.
            return pitch < 0 ? std::vector<FileEvent> {} : std::vector<FileEvent> { on (pitch, 720), off (pitch, 960) };
        };

        EXPECT_EQ (eventsOf (writeFile ({ note (c.pitch, 3, 1) }, Filter::mainNotes)), expectedEvents (c.mainPitch));
        EXPECT_EQ (eventsOf (writeFile ({ note (c.pitch, 3, 1) }, Filter::baseAreaNotes)), expectedEvents (c.bassPitch));
    }
}

// Events on one tick keep the order of the note list, a note's note-on before
// its own note-off; the whole track is pinned, running status included.
TEST (PatternMidiFile, EventsOnOneTickKeepTheOrderOfTheNoteList)
{
    // The same pitch, one note ending where the other starts.
    const auto earlier = note (60, 0, 2);
    const auto later = note (60, 2, 2);

    // Listed out of time order, with notes starting and ending together on
    // several ticks; 20 and 12 go only into the bass export, 30 and 31 into both.
    const std::vector<SequencerNote> crowded { note (64, 4, 2), note (60, 0, 4), note (62, 4, 4), note (20, 2, 2),
                                               note (30, 4, 2), note (60, 0, 2), note (31, 6, 2), note (12, 0, 6) };

    struct Case
    {
        const char* name;
        std::vector<SequencerNote> notes;
        Filter filter;
        Bytes track;
    };

    // In the two same-pitch cases the off of 'earlier' and the on of 'later' both fall on tick 480
    // and come out in list order; in the bass cases the pitches are raised by 24, so 12 becomes 36
    // and 20 becomes 44, while 60, 62 and 64 are left out.
    const Case cases[] {
        { "earlier note listed first", { earlier, later }, Filter::mainNotes,
          { 0x00, 0x90, 0x3C, 0x64,       // on 60 @0
            0x83, 0x60, 0x80, 0x3C, 0x00, // off 60 @480
            0x00, 0x90, 0x3C, 0x64,       // on 60 @480
            0x83, 0x60, 0x80, 0x3C, 0x00, // off 60 @960
            0x00, 0xFF, 0x2F, 0x00 } },
        { "later note listed first", { later, earlier }, Filter::mainNotes,
          { 0x00, 0x90, 0x3C, 0x64, // on 60 @0
            0x83, 0x60, 0x3C, 0x64, // on 60 @480
            0x00, 0x80, 0x3C, 0x00, // off 60 @480
            0x83, 0x60, 0x3C, 0x00, // off 60 @960
            0x00, 0xFF, 0x2F, 0x00 } },
        { "crowded, main", crowded, Filter::mainNotes,
          { 0x00, 0x90, 0x3C, 0x64,       // on 60 @0 (second in the list)
            0x00, 0x3C, 0x64,             // on 60 @0 (sixth)
            0x83, 0x60, 0x80, 0x3C, 0x00, // off 60 @480 (sixth)
            0x83, 0x60, 0x90, 0x40, 0x64, // on 64 @960
            0x00, 0x80, 0x3C, 0x00,       // off 60 @960 (second)
            0x00, 0x90, 0x3E, 0x64,       // on 62 @960
            0x00, 0x1E, 0x64,             // on 30 @960
            0x83, 0x60, 0x80, 0x40, 0x00, // off 64 @1440
            0x00, 0x1E, 0x00,             // off 30 @1440
            0x00, 0x90, 0x1F, 0x64,       // on 31 @1440
            0x83, 0x60, 0x80, 0x3E, 0x00, // off 62 @1920
            0x00, 0x1F, 0x00,             // off 31 @1920
            0x00, 0xFF, 0x2F, 0x00 } },
        { "crowded, bass", crowded, Filter::baseAreaNotes,
          { 0x00, 0x90, 0x24, 0x64,       // on 36 @0
            0x83, 0x60, 0x2C, 0x64,       // on 44 @480
            0x83, 0x60, 0x80, 0x2C, 0x00, // off 44 @960
            0x00, 0x90, 0x36, 0x64,       // on 54 @960
            0x83, 0x60, 0x80, 0x36, 0x00, // off 54 @1440
            0x00, 0x90, 0x37, 0x64,       // on 55 @1440
            0x00, 0x80, 0x24, 0x00,       // off 36 @1440
            0x83, 0x60, 0x37, 0x00,       // off 55 @1920
            0x00, 0xFF, 0x2F, 0x00 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (trackOf (writeFile (c.notes, c.filter)), c.track);
    }
}

// More events on one tick than a sort puts in place one by one, where only a
// stable sort keeps the list order.
TEST (PatternMidiFile, ManyNotesOnOneStepKeepTheOrderOfTheNoteList)
{
    // Twenty pitches in no sorted order, all on step 1 for one step, so every note-on shares tick
    // 240 and every note-off shares tick 480, and each group must keep this list order.
    const int pitches[] { 67, 40, 72, 55, 31, 90, 48, 63, 36, 81, 59, 44, 70, 52, 33, 77, 61, 38, 85, 46 };
    std::vector<SequencerNote> notes;
    std::vector<FileEvent> noteOns;
    std::vector<FileEvent> noteOffs;

    for (const auto pitch : pitches)
    {
        notes.push_back (note (pitch, 1, 1));
        noteOns.push_back (on (pitch, 240));
        noteOffs.push_back (off (pitch, 480));
    }

    auto expected = noteOns;
    expected.insert (expected.end(), noteOffs.begin(), noteOffs.end());
    EXPECT_EQ (eventsOf (writeFile (notes, Filter::mainNotes)), expected);
}

TEST (PatternMidiFile, EventsAreOrderedByTickWhateverTheListOrder)
{
    // Listed out of time order: 40 spans steps 0 to 16 (ticks 0 to 3840), 50 spans steps 4 to 5,
    // and 70 spans steps 8 to 12, so the off of 40 comes last.
    const auto file = writeFile ({ note (70, 8, 4), note (40, 0, 16), note (50, 4, 1) }, Filter::mainNotes);

    EXPECT_EQ (eventsOf (file), (std::vector<FileEvent> { on (40, 0), on (50, 960), off (50, 1200),
                                                          on (70, 1920), off (70, 2880), off (40, 3840) }));
}

TEST (PatternMidiFile, VelocityIsTruncatedIntoTheMidiRange)
{
    struct Case
    {
        float velocity;
        int written;
    };

    // Velocity is truncated toward zero and then clamped to 0..127: 100.9 gives 100 and 0.5 gives
    // 0, anything above 127 including infinity gives 127, and negatives and NaN give 0.
    const Case cases[] { { 100.0f, 100 }, { 100.9f, 100 }, { 0.5f, 0 }, { 127.0f, 127 }, { 200.0f, 127 },
                         { 255.0f, 127 }, { 1.0e9f, 127 }, { -3.0f, 0 },
                         { std::numeric_limits<float>::quiet_NaN(), 0 }, { std::numeric_limits<float>::infinity(), 127 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.velocity);
        EXPECT_EQ (eventsOf (writeFile ({ note (60, 0, 1, c.velocity) }, Filter::mainNotes)),
                   (std::vector<FileEvent> { on (60, 0, c.written), off (60, 240) }));
    }
}

TEST (PatternMidiFile, PitchesAboveTheMidiRangeKeepTheirLowSevenBits)
{
    // 200 & 0x7F is 72, so a pitch of 200 is written as 72 rather than clamped to 127.
    EXPECT_EQ (eventsOf (writeFile ({ note (200, 0, 1) }, Filter::mainNotes)),
               (std::vector<FileEvent> { on (200 & 0x7F, 0), off (200 & 0x7F, 240) }));
}

// A loaded state may hold steps far outside the loop; the file must still be
// one a reader can parse, so every tick lies between 0 and the largest a delta
// time can hold.
TEST (PatternMidiFile, StepsOutsideWhatAFileCanHoldAreKeptWithinIt)
{
    // Four delta bytes of seven bits each hold 28 bits, so 0x0FFFFFFF is the last tick a file can
    // reach.
    constexpr juce::int64 lastTick = 0x0FFFFFFF;
    const auto intMax = std::numeric_limits<int>::max();

    // A start at step -2 is held at tick 0, while the end stays at step -2 + 4 = 2, tick 480.
    EXPECT_EQ (eventsOf (writeFile ({ note (60, -2, 4) }, Filter::mainNotes)),
               (std::vector<FileEvent> { on (60, 0), off (60, 480) }));

    // Both ends of note 62 lie past the last tick and are held at it; note 60 keeps its ticks 240
    // to 480.
    EXPECT_EQ (eventsOf (writeFile ({ note (60, 1, 1), note (62, intMax - 1, 5) }, Filter::mainNotes)),
               (std::vector<FileEvent> { on (60, 240), off (60, 480), on (62, lastTick), off (62, lastTick) }));

    // The start is in range (step 4, tick 960), but start plus INT_MAX steps is not, so only the
    // note-off is held at the last tick.
    EXPECT_EQ (eventsOf (writeFile ({ note (60, 4, intMax) }, Filter::mainNotes)),
               (std::vector<FileEvent> { on (60, 960), off (60, lastTick) }));
}

// Checks the file against JUCE's own reader: one track holding six note events and an end-of-track
// at index 6, ending at 2880, which is the off of note 67 at step 4 + 8 = 12, times 240.
TEST (PatternMidiFile, JuceReadsTheFileBack)
{
    const auto bytes = writeFile ({ note (60, 0, 4), note (64, 4, 4), note (67, 4, 8) }, Filter::mainNotes);

    // With false the stream reads bytes in place rather than copying them, so bytes must outlive
    // it, which it does within this scope.
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    juce::MidiFile file;
    ASSERT_TRUE (file.readFrom (in));
    EXPECT_EQ (file.getTimeFormat(), 960);
    ASSERT_EQ (file.getNumTracks(), 1);

    const auto& track = *file.getTrack (0);
    ASSERT_EQ (track.getNumEvents(), 7);
    EXPECT_TRUE (track.getEventPointer (6)->message.isEndOfTrackMetaEvent());
    EXPECT_EQ (track.getEndTime(), 2880.0);
}
