// Plays the freshly built bundle in Ardour, a DAW written by others, without a
// sound card or a display: Ardour's Lua session tool always runs its
// "None (Dummy)" audio backend. The suite scans the bundle, builds a session
// with two MIDI tracks playing Sorvelune (the second one muted), gives both a
// known pattern through the plug-in state that Ardour keeps in the session
// file, rolls the transport over two and a half loops, saves, and plays the
// saved session again in a fresh Ardour process. A third track plays a note on
// every step, rolled a second time over eight loops in short blocks, where the
// position Ardour reports (rounded down to its tick) lags the samples played.
//
// Ardour itself runs in child processes; the Lua scripts beside this file drive
// it, and a small Lua DSP probe placed after the instrument records every MIDI
// event and the peak of every audio block. Everything Ardour writes goes to a
// temporary folder (XDG_CONFIG_HOME, XDG_CACHE_HOME and HOME point into it).

#include "tests/SavedStateBuilders.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <tuple>
#include <vector>

namespace
{
const juce::File builtBundle { SORVELUNE_DAW_TEST_BUNDLE };
const juce::File scriptFolder { SORVELUNE_DAW_TEST_SCRIPTS };
const juce::String ardourLua { SORVELUNE_ARDOUR_LUA };
const juce::String vst3Scanner { SORVELUNE_ARDOUR_VST3_SCANNER };

const juce::String pluginClassId { "ABCDEF019182FAEB517A7266517A7249" };
const juce::String sessionName { "sorvelune" };
const juce::String reloadedSnapshot { "reloaded" };
const juce::String playingTrack { "Sorvelune" };
const juce::String mutedTrack { "Sorvelune muted" };
const juce::String everyStepTrack { "Sorvelune every step" };
const juce::StringArray sessionTracks { playingTrack, mutedTrack, everyStepTrack };

//==============================================================================
// The known content every instance gets.

struct PatternNote
{
    int midiNote, startStep, durationSteps;
    float velocity;
};

constexpr int loopSteps = 16;
constexpr int fullLoopsPlayed = 2;
constexpr double stopStepInLastLoop = 10.5;

const std::vector<PatternNote> knownPattern {
    { 60, 0, 2, 100.0f },  // on the loop's first step
    { 24, 2, 1, 100.0f },  // in the base area
    { 64, 4, 2, 100.0f },
    { 67, 6, 1, 90.6f },   // the host gets the velocity truncated, 90
    { 72, 7, 9, 100.0f },  // held to the loop end, and sounding when the transport stops
    { 96, 10, 2, 100.0f }, // above the grid, plays all the same; sounding at the stop too
    { 55, 12, 3, 100.0f }, // starts after the stop in the last loop
};

// A note on every step of the loop, for the roll in short blocks.
const std::vector<PatternNote> everyStepPattern {
    { 48, 0, 16, 100.0f }, // held for the whole loop
    { 60, 0, 1, 100.0f },
    { 61, 1, 1, 100.0f },
    { 62, 2, 1, 100.0f },
    { 63, 3, 1, 100.0f },
    { 64, 4, 1, 100.0f },
    { 64, 5, 2, 100.0f },  // the same key again where the last one ends
    { 66, 6, 1, 100.0f },
    { 67, 7, 1, 100.0f },
    { 68, 8, 1, 100.0f },
    { 69, 9, 1, 100.0f },
    { 70, 10, 1, 100.0f },
    { 71, 11, 1, 100.0f },
    { 72, 12, 1, 100.0f },
    { 73, 13, 1, 100.0f },
    { 74, 14, 4, 100.0f }, // reaches past the loop end
    { 75, 15, 1, 100.0f },
};

constexpr int longBlockSamples = 1024;
constexpr int shortBlockSamples = 256;
constexpr int shortBlockLoopsPlayed = 8;
constexpr int shortBlockTimesRealTime = 50;

const std::vector<PatternNote> presetSlotPattern { { 40, 0, 4, 100.0f }, { 43, 8, 2, 100.0f } };

// Settings away from the defaults, so that a state the instance never got
// cannot pass for the known one.
std::unique_ptr<juce::XmlElement> knownState (bool muted, const std::vector<PatternNote>& pattern = knownPattern)
{
    auto state = std::make_unique<juce::XmlElement> ("SineSynthState");
    state->setAttribute ("totalSteps", loopSteps);
    state->setAttribute ("currentScale", 4);
    state->setAttribute ("rootNote", 62);
    state->setAttribute ("minMidiNote", 40);
    state->setAttribute ("maxMidiNote", 70);
    state->setAttribute ("waveformType", 2);
    state->setAttribute ("attackTime", (double) 0.005f);
    state->setAttribute ("decayTime", (double) 0.15f);
    state->setAttribute ("sustainLevel", (double) 0.6f);
    state->setAttribute ("releaseTime", (double) 0.05f);
    state->setAttribute ("pitchShiftSemitones", 12);
    state->setAttribute ("volumeLevel", (double) 0.8f);
    state->setAttribute ("isMuted", muted ? 1 : 0);
    savedstate::addNotes (*state, pattern);

    auto* slot = state->createNewChildElement ("Presets")->createNewChildElement ("Preset");
    slot->setAttribute ("index", 3);
    slot->setAttribute ("currentScale", 2);
    slot->setAttribute ("rootNote", 65);
    slot->setAttribute ("totalSteps", 32);
    slot->setAttribute ("waveformType", 3);
    slot->setAttribute ("attackTime", (double) 0.02f);
    slot->setAttribute ("decayTime", (double) 0.3f);
    slot->setAttribute ("sustainLevel", (double) 0.5f);
    slot->setAttribute ("releaseTime", (double) 0.4f);
    slot->setAttribute ("pitchShiftSemitones", 0);
    slot->setAttribute ("volumeLevel", (double) 1.2f);
    slot->setAttribute ("isMuted", 1);
    slot->setAttribute ("minMidiNote", 30);
    slot->setAttribute ("maxMidiNote", 60);
    savedstate::addNotes (*slot, presetSlotPattern);
    return state;
}

//==============================================================================
// Ardour keeps a VST3 plug-in's state in the session file as a base64-encoded
// VST3 preset: "VST3", a version, the class ID in hex, the offset of the chunk
// list; the chunks; then "List" with the id, offset and size of each chunk.
// The component's chunk ("Comp") holds what the plug-in's getState wrote.

constexpr juce::int64 presetHeaderSize = 4 + 4 + 32 + 8;

juce::String base64PresetHolding (const juce::MemoryBlock& componentState)
{
    juce::MemoryOutputStream preset;
    preset.write ("VST3", 4);
    preset.writeInt (1);
    preset.write (pluginClassId.toRawUTF8(), 32);
    preset.writeInt64 (presetHeaderSize + (juce::int64) componentState.getSize());
    preset << componentState;
    preset.write ("List", 4);
    preset.writeInt (1);
    preset.write ("Comp", 4);
    preset.writeInt64 (presetHeaderSize);
    preset.writeInt64 ((juce::int64) componentState.getSize());
    return juce::Base64::toBase64 (preset.getData(), preset.getDataSize());
}

std::optional<juce::MemoryBlock> componentStateIn (const juce::String& base64Preset)
{
    juce::MemoryOutputStream decoded;

    if (! juce::Base64::convertFromBase64 (decoded, base64Preset.trim()))
        return std::nullopt;

    const auto preset = decoded.getMemoryBlock();
    juce::MemoryInputStream in (preset, false);
    const auto readTag = [&in] { char tag[4] {}; in.read (tag, 4); return juce::String (tag, 4); };

    if (readTag() != "VST3")
        return std::nullopt;

    in.readInt();
    juce::MemoryBlock classId;
    in.readIntoMemoryBlock (classId, 32);

    if (classId.toString() != pluginClassId || ! in.setPosition (in.readInt64()) || readTag() != "List")
        return std::nullopt;

    for (auto entries = in.readInt(); entries > 0 && ! in.isExhausted(); --entries)
    {
        const auto id = readTag();
        const auto offset = in.readInt64();
        const auto size = in.readInt64();

        if (id == "Comp" && offset >= 0 && size >= 0 && offset + size <= (juce::int64) preset.getSize())
            return juce::MemoryBlock (static_cast<const char*> (preset.getData()) + offset, (size_t) size);
    }

    return std::nullopt;
}

juce::XmlElement* stateChunkOf (juce::XmlElement& session, const juce::String& trackName)
{
    if (auto* routes = session.getChildByName ("Routes"))
        for (auto* route : routes->getChildWithTagNameIterator ("Route"))
            if (route->getStringAttribute ("name") == trackName)
                for (auto* processor : route->getChildWithTagNameIterator ("Processor"))
                    if (processor->getStringAttribute ("type") == "vst3")
                        if (auto* vst3 = processor->getChildByName ("vst3"))
                            return vst3->getChildByName ("chunk");

    return nullptr;
}

// The plug-in's own document, as Ardour saved it for the track, or null.
std::unique_ptr<juce::XmlElement> savedStateOf (const juce::File& sessionFile, const juce::String& trackName)
{
    const auto session = juce::parseXML (sessionFile);
    auto* chunk = session != nullptr ? stateChunkOf (*session, trackName) : nullptr;

    if (chunk == nullptr)
        return nullptr;

    if (const auto component = componentStateIn (chunk->getAllSubText()))
        return juce::AudioProcessor::getXmlFromBinary (component->getData(), (int) component->getSize());

    return nullptr;
}

//==============================================================================
// Child processes and what the Lua scripts print.

struct ToolRun
{
    int exitCode = -1;
    juce::String output;

    bool succeeded() const { return exitCode == 0; }
    juce::StringArray linesTagged (const juce::String& tag) const
    {
        juce::StringArray found;

        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith (tag + "\t"))
                found.add (line);

        return found;
    }

    // The play script heads what it prints of each roll with "ROLL <samples per block>".
    ToolRun rollIn (int samplesPerBlock) const
    {
        juce::StringArray lines;
        bool inRoll = false;

        for (const auto& line : juce::StringArray::fromLines (output))
        {
            if (line.startsWith ("ROLL\t"))
                inRoll = line.fromFirstOccurrenceOf ("\t", false, false).getIntValue() == samplesPerBlock;
            else if (inRoll)
                lines.add (line);
        }

        return { exitCode, lines.joinIntoString ("\n") };
    }
};

// Ardour never gets to hang the test run: the scan, two session creations and
// the two plays, each stopped after 50 s (and killed 5 s later), stay within
// the test's 300 s.
ToolRun runTool (const juce::StringArray& tool)
{
    juce::StringArray command { "timeout", "--kill-after=5", "50" };
    command.addArray (tool);

    juce::ChildProcess process;

    if (! process.start (command))
        return { -1, "could not start: " + command.joinIntoString (" ") };

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return { (int) process.getExitCode(), output };
}

juce::StringArray fieldsOf (const juce::String& line)
{
    return juce::StringArray::fromTokens (line, "\t", {});
}

struct MidiEvent
{
    juce::int64 sample;
    int status, data1, data2;
};

struct Block
{
    juce::int64 sample;
    bool rolling;
    double peak;
};

struct Recording
{
    std::vector<MidiEvent> events;
    std::vector<Block> blocks;
};

struct Playback
{
    juce::int64 stoppedAt = -1;
    std::map<juce::String, Recording> tracks;

    // The stop's note-offs come with the first stopped block; two blocks either
    // side allow for where the probe and the plug-in read the position.
    bool isAtStop (juce::int64 sample) const { return std::abs (sample - stoppedAt) <= 2048; }
};

Playback playbackFrom (const ToolRun& run)
{
    Playback playback;

    for (const auto& line : run.linesTagged ("STOPPED"))
        playback.stoppedAt = fieldsOf (line)[1].getLargeIntValue();

    for (const auto& line : run.linesTagged ("EVENT"))
    {
        const auto f = fieldsOf (line);
        playback.tracks[f[1]].events.push_back ({ f[2].getLargeIntValue(), f[3].getIntValue(), f[4].getIntValue(), f[5].getIntValue() });
    }

    for (const auto& line : run.linesTagged ("BLOCK"))
    {
        const auto f = fieldsOf (line);
        playback.tracks[f[1]].blocks.push_back ({ f[2].getLargeIntValue(), f[3].getIntValue() != 0, f[4].getIntValue() / 1.0e6 });
    }

    return playback;
}

//==============================================================================
// Reading the recorded MIDI as pattern steps.

bool isNoteOn (const MidiEvent& e)  { return (e.status & 0xf0) == 0x90 && e.data2 > 0; }
bool isNoteOff (const MidiEvent& e) { return (e.status & 0xf0) == 0x80 || ((e.status & 0xf0) == 0x90 && e.data2 == 0); }

// The plug-in sends its note-offs with velocity 0. When the transport stops,
// Ardour also switches off, with velocity 64, the notes it saw the instrument
// start; they come ahead of the plug-in's own note-offs at the same sample, as
// the instrument's MIDI input passes through to its output.
bool isHostNoteOff (const MidiEvent& e) { return isNoteOff (e) && e.data2 != 0; }

struct PlayedNote
{
    int loop, step, midiNote, velocity;

    bool operator== (const PlayedNote& other) const
    {
        return std::tie (loop, step, midiNote, velocity) == std::tie (other.loop, other.step, other.midiNote, other.velocity);
    }
    bool operator< (const PlayedNote& other) const
    {
        return std::tie (loop, step, midiNote, velocity) < std::tie (other.loop, other.step, other.midiNote, other.velocity);
    }
};

std::ostream& operator<< (std::ostream& os, const PlayedNote& n)
{
    return os << "{loop " << n.loop << " step " << n.step << " note " << n.midiNote << " velocity " << n.velocity << "}";
}

struct SessionTiming
{
    double samplesPerStep = 0;

    double stepAt (juce::int64 sample) const { return (double) sample / samplesPerStep; }
    juce::int64 sampleAt (double step) const { return juce::roundToInt (step * samplesPerStep); }

    // Ardour 7.3 starts rolling a little before position 0 (about -750 samples),
    // in a short first block that reaches a couple of samples past 0, and then
    // processes again from 0. Both blocks hold the pattern's first step, so the
    // notes on step 0 of the first loop sound twice, a few samples apart, with a
    // note-off between them in Ardour's MIDI stream; the probe, which reads the
    // transport position as 0 for both blocks, places them within this window.
    bool inStartRepeat (juce::int64 sample) const { return stepAt (sample) < 0.25; }
};

std::vector<PlayedNote> playedNotes (const Recording& recording, const SessionTiming& timing)
{
    std::vector<PlayedNote> played;

    for (const auto& e : recording.events)
    {
        if (! isNoteOn (e))
            continue;

        const auto step = (int) std::lround (timing.stepAt (e.sample));
        played.push_back ({ step / loopSteps, step % loopSteps, e.data1, e.data2 });
    }

    std::sort (played.begin(), played.end());
    return played;
}

// The notes played, with the start's repeat of the first step counted once.
std::vector<PlayedNote> playedNotesCountingTheStartOnce (const Recording& recording, const SessionTiming& timing)
{
    auto played = playedNotes (recording, timing);
    const auto repeatAtStart = [] (const PlayedNote& a, const PlayedNote& b) { return a == b && a.loop == 0 && a.step == 0; };
    played.erase (std::unique (played.begin(), played.end(), repeatAtStart), played.end());
    return played;
}

// What the pattern should have played from the start up to a stop position.
std::vector<PlayedNote> expectedNotes (double stoppedAtStep, const std::vector<PatternNote>& pattern = knownPattern)
{
    std::vector<PlayedNote> expected;

    for (int loop = 0; loop * loopSteps < stoppedAtStep; ++loop)
        for (const auto& note : pattern)
            if (loop * loopSteps + note.startStep < stoppedAtStep)
                expected.push_back ({ loop, note.startStep, note.midiNote & 0x7f, (int) note.velocity });

    std::sort (expected.begin(), expected.end());
    return expected;
}

std::vector<PlayedNote> inLoopsBefore (int loops, std::vector<PlayedNote> notes)
{
    notes.erase (std::remove_if (notes.begin(), notes.end(), [loops] (const PlayedNote& n) { return n.loop >= loops; }), notes.end());
    return notes;
}

// What a sorted list holds more often than another.
std::vector<PlayedNote> surplusOf (const std::vector<PlayedNote>& notes, const std::vector<PlayedNote>& others)
{
    std::vector<PlayedNote> surplus;
    std::set_difference (notes.begin(), notes.end(), others.begin(), others.end(), std::back_inserter (surplus));
    return surplus;
}

// How far the transport moved from one rolling block to the next.
std::set<juce::int64> rollingBlockSizes (const std::vector<Block>& blocks)
{
    std::set<juce::int64> sizes;

    for (size_t i = 1; i < blocks.size(); ++i)
        if (blocks[i - 1].rolling && blocks[i].rolling && blocks[i].sample > blocks[i - 1].sample)
            sizes.insert (blocks[i].sample - blocks[i - 1].sample);

    return sizes;
}

double maxPeak (const std::vector<Block>& blocks)
{
    double peak = 0;

    for (const auto& block : blocks)
        peak = std::max (peak, block.peak);

    return peak;
}

//==============================================================================
// The whole session, run once for the suite.

struct SessionRun
{
    juce::String error;
    juce::File folder, sessionFolder;
    SessionTiming timing;

    ToolRun scan, create;
    juce::String scanCache;
    std::unique_ptr<juce::XmlElement> freshState;
    Playback firstPlay, shortBlockPlay, reloadedPlay;

    juce::File sessionFile() const { return sessionFolder.getChildFile (sessionName + ".ardour"); }
    juce::File reloadedFile() const { return sessionFolder.getChildFile (reloadedSnapshot + ".ardour"); }
    double stoppedAtStep (const Playback& p) const { return timing.stepAt (p.stoppedAt); }
};

// Ardour takes a scanned plug-in from its cache only while the module is
// older than the cache file in whole seconds, so the copy gets an old date.
void copyBundleForArdour (const juce::File& destination)
{
    builtBundle.copyDirectoryTo (destination);
    const juce::Time longAgo (2020, 0, 1, 0, 0);

    for (const auto& entry : juce::RangedDirectoryIterator (destination, true, "*", juce::File::findFilesAndDirectories))
        entry.getFile().setLastModificationTime (longAgo);

    destination.setLastModificationTime (longAgo);
}

void pointArdourAt (const juce::File& folder)
{
    setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", folder.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
    setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("VST3_PATH", folder.getChildFile ("vst3").getFullPathName().toRawUTF8(), 1);
}

ToolRun runLua (const juce::String& script, const juce::StringArray& arguments)
{
    juce::StringArray command { ardourLua, scriptFolder.getChildFile (script).getFullPathName() };
    command.addArray (arguments);
    return runTool (command);
}

juce::String failureOf (const juce::String& what, const ToolRun& run)
{
    return what + " failed (exit code " + juce::String (run.exitCode) + "):\n" + run.output;
}

// Now and then Ardour saves a new session without the tracks its script has
// just added and reported, a fault of Ardour's and not of the plug-in: the
// session is made afresh, once.
constexpr int sessionCreationAttempts = 2;

juce::StringArray tracksMissingFrom (const juce::File& sessionFile)
{
    const auto session = juce::parseXML (sessionFile);
    const auto* routes = session != nullptr ? session->getChildByName ("Routes") : nullptr;
    juce::StringArray missing;

    for (const auto& track : sessionTracks)
        if (routes == nullptr || routes->getChildByAttribute ("name", track) == nullptr)
            missing.add (track);

    return missing;
}

juce::String createSession (SessionRun& s)
{
    for (int attempt = 1;; ++attempt)
    {
        juce::StringArray arguments { s.sessionFolder.getFullPathName(), sessionName };
        arguments.addArray (sessionTracks);
        s.create = runLua ("create_session.lua", arguments);

        if (! s.create.succeeded())
            return failureOf ("creating the session", s.create);

        const auto missing = tracksMissingFrom (s.sessionFile());

        if (missing.isEmpty())
            return {};

        const auto symptom = "Ardour saved the new session without the tracks its script added (" + missing.joinIntoString (", ") + ")";

        if (attempt == sessionCreationAttempts)
            return symptom + " on every attempt\nThe session script printed:\n" + s.create.output;

        std::cout << "[ RETRY    ] " << symptom << ", a fault of Ardour's: creating the session again" << std::endl;
        s.sessionFolder.deleteRecursively();
    }
}

std::unique_ptr<juce::XmlElement> stateGivenTo (const juce::String& track)
{
    if (track == everyStepTrack)
        return knownState (false, everyStepPattern);

    return knownState (track == mutedTrack);
}

juce::String giveKnownStates (const juce::File& sessionFile)
{
    const auto session = juce::parseXML (sessionFile);

    if (session == nullptr)
        return "cannot read " + sessionFile.getFullPathName();

    for (const auto& track : sessionTracks)
    {
        auto* chunk = stateChunkOf (*session, track);

        if (chunk == nullptr)
            return "no VST3 state chunk for track " + track + " in " + sessionFile.getFullPathName();

        chunk->deleteAllChildElements();
        chunk->addTextElement (base64PresetHolding (savedstate::blockOf (*stateGivenTo (track))));
    }

    return session->writeTo (sessionFile) ? juce::String() : "cannot write " + sessionFile.getFullPathName();
}

SessionTiming timingOf (const juce::File& sessionFile)
{
    const auto session = juce::parseXML (sessionFile);
    double sampleRate = 0, beatsPerMinute = 0;

    if (session != nullptr)
    {
        sampleRate = session->getDoubleAttribute ("sample-rate");

        if (auto* tempoMap = session->getChildByName ("TempoMap"))
            if (auto* tempos = tempoMap->getChildByName ("Tempos"))
                if (auto* tempo = tempos->getChildByName ("Tempo"))
                    beatsPerMinute = tempo->getDoubleAttribute ("npm");
    }

    return { beatsPerMinute > 0 ? sampleRate * 60.0 / beatsPerMinute / 4.0 : 0.0 };
}

juce::String runSession (SessionRun& s)
{
    if (ardourLua.isEmpty() || vst3Scanner.isEmpty() || ! juce::File (vst3Scanner).existsAsFile())
        return "Ardour is not installed (ardour7-lua or ardour-vst3-scanner missing): ./setup.sh installs the ardour package";

    s.folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("sorvelune-daw-session", {}, false);
    s.sessionFolder = s.folder.getChildFile ("sessions").getChildFile (sessionName);
    const auto bundle = s.folder.getChildFile ("vst3").getChildFile (builtBundle.getFileName());

    if (! builtBundle.isDirectory())
        return "the built bundle is missing: " + builtBundle.getFullPathName();

    copyBundleForArdour (bundle);
    pointArdourAt (s.folder);
    const auto userScripts = s.folder.getChildFile ("config/ardour7/scripts");
    userScripts.createDirectory();
    scriptFolder.getChildFile ("probe.lua").copyFileTo (userScripts.getChildFile ("probe.lua"));
    s.folder.getChildFile ("home").createDirectory();

    const auto ardourLibraries = juce::File (vst3Scanner).getParentDirectory().getFullPathName();
    s.scan = runTool ({ "env", "LD_LIBRARY_PATH=" + ardourLibraries, vst3Scanner, "-f", bundle.getFullPathName() });

    if (! s.scan.succeeded())
        return failureOf ("scanning the bundle", s.scan);

    for (const auto& entry : juce::RangedDirectoryIterator (s.folder.getChildFile ("cache"), true, "*.v3i"))
        s.scanCache += entry.getFile().loadFileAsString();

    if (const auto error = createSession (s); error.isNotEmpty())
        return error;

    s.timing = timingOf (s.sessionFile());

    if (s.timing.samplesPerStep <= 0)
        return "no sample rate or tempo in " + s.sessionFile().getFullPathName();

    s.freshState = savedStateOf (s.sessionFile(), playingTrack);

    if (const auto error = giveKnownStates (s.sessionFile()); error.isNotEmpty())
        return error + "\nThe session script printed:\n" + s.create.output;

    // Ardour takes some milliseconds to act on the probe's stop request; in
    // real time that stays within the step the stop's checks expect, so the
    // long-block rolls keep it. The short-block roll is checked only in the
    // loops before its stop and goes faster.
    const auto roll = [&s] (int samplesPerBlock, int loops, int timesRealTime)
    {
        return juce::StringArray { juce::String (samplesPerBlock),
                                   juce::String (s.timing.sampleAt (loops * loopSteps + stopStepInLastLoop)),
                                   juce::String (timesRealTime) }.joinIntoString (":");
    };
    const auto longBlockRoll = roll (longBlockSamples, fullLoopsPlayed, 1);

    const auto firstRun = runLua ("play_session.lua", { s.sessionFolder.getFullPathName(), sessionName, sessionName,
                                                        longBlockRoll, roll (shortBlockSamples, shortBlockLoopsPlayed, shortBlockTimesRealTime) });

    if (! firstRun.succeeded())
        return failureOf ("playing the session", firstRun);

    s.firstPlay = playbackFrom (firstRun.rollIn (longBlockSamples));
    s.shortBlockPlay = playbackFrom (firstRun.rollIn (shortBlockSamples));

    const auto reloadedRun = runLua ("play_session.lua", { s.sessionFolder.getFullPathName(), sessionName, reloadedSnapshot, longBlockRoll });

    if (! reloadedRun.succeeded())
        return failureOf ("playing the reloaded session", reloadedRun);

    s.reloadedPlay = playbackFrom (reloadedRun.rollIn (longBlockSamples));
    return {};
}

//==============================================================================

class DawSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        run = new SessionRun();
        run->error = runSession (*run);
    }

    static void TearDownTestSuite()
    {
        // A failed run leaves its session behind for a look in Ardour.
        if (run->error.isEmpty() && ::testing::UnitTest::GetInstance()->current_test_suite()->Passed())
            run->folder.deleteRecursively();
        else if (run->folder != juce::File())
            std::cout << "The Ardour session is kept in " << run->folder.getFullPathName() << std::endl;

        delete run;
        run = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE (run->error.isEmpty()) << run->error;
    }

    static const SessionRun& session() { return *run; }

    static SessionRun* run;
};

SessionRun* DawSession::run = nullptr;

void expectPlaysKnownPattern (const Playback& playback, const SessionTiming& timing, const juce::String& track)
{
    SCOPED_TRACE (track.toStdString());
    const auto& recording = playback.tracks.at (track);

    for (const auto& e : recording.events)
    {
        EXPECT_TRUE (isNoteOn (e) || isNoteOff (e)) << "unexpected MIDI status " << e.status << " at sample " << e.sample;
        EXPECT_EQ (e.status & 0x0f, 0) << "MIDI channel " << (e.status & 0x0f) + 1 << " at sample " << e.sample;

        if (isHostNoteOff (e))
            EXPECT_TRUE (playback.isAtStop (e.sample)) << "note-off with velocity " << e.data2 << " away from the stop, at sample " << e.sample;
    }

    for (const auto& e : recording.events)
        if (isNoteOn (e) && ! timing.inStartRepeat (e.sample))
            EXPECT_NEAR (timing.stepAt (e.sample), std::round (timing.stepAt (e.sample)), 0.1)
                << "note " << e.data1 << " starts off its step, at sample " << e.sample;

    EXPECT_EQ (playedNotesCountingTheStartOnce (recording, timing), expectedNotes (timing.stepAt (playback.stoppedAt)));
}

TEST_F (DawSession, ScanIndexesTheBundleAsAnInstrumentWithMidiInAndOut)
{
    EXPECT_TRUE (session().scan.output.contains ("Found Plugin: Sorvelune")) << session().scan.output;

    const auto cache = juce::parseXML (session().scanCache);
    ASSERT_NE (cache, nullptr) << "no readable plug-in cache after the scan:\n" << session().scanCache;
    const auto* info = cache->getChildByName ("VST3Info");
    ASSERT_NE (info, nullptr) << session().scanCache;

    EXPECT_EQ (info->getStringAttribute ("uid"), pluginClassId);
    EXPECT_EQ (info->getStringAttribute ("name"), "Sorvelune");
    EXPECT_EQ (info->getStringAttribute ("vendor"), "tarvesk");
    EXPECT_EQ (info->getStringAttribute ("category"), "Instrument|Synth");
    EXPECT_EQ (info->getStringAttribute ("version"), "1.0.0");
    EXPECT_EQ (info->getIntAttribute ("n_outputs"), 2);
    EXPECT_EQ (info->getIntAttribute ("n_midi_inputs"), 1);
    EXPECT_EQ (info->getIntAttribute ("n_midi_outputs"), 1);
}

TEST_F (DawSession, TrackShowsTheInstrumentByNameWithOnlyTheBypassParameter)
{
    const auto& create = session().create;

    for (const auto& track : { playingTrack, mutedTrack })
    {
        SCOPED_TRACE (track.toStdString());
        EXPECT_TRUE (create.linesTagged ("PLUGIN").contains ("PLUGIN\t" + track + "\tSorvelune\ttarvesk")) << create.output;
        EXPECT_TRUE (create.linesTagged ("AFTER").contains ("AFTER\t" + track + "\tSorvelune Test Probe")) << create.output;
        EXPECT_TRUE (create.linesTagged ("PARAMS").contains ("PARAMS\t" + track + "\t1")) << create.output;
        EXPECT_TRUE (create.linesTagged ("PARAM").contains ("PARAM\t" + track + "\t0\tBypass\ttrue\ttrue")) << create.output;
        // Two audio channels and the instrument's MIDI output leave the track.
        EXPECT_TRUE (create.linesTagged ("PORTS").contains ("PORTS\t" + track + "\t2\t1")) << create.output;
    }
}

TEST_F (DawSession, NewInstanceSavesItsRandomPatternIntoTheSessionFile)
{
    const auto& state = session().freshState;
    ASSERT_NE (state, nullptr) << "the state Ardour saved for a new instance does not read back";

    EXPECT_TRUE (state->hasTagName ("SineSynthState"));
    EXPECT_EQ (state->getIntAttribute ("totalSteps"), 32);
    const auto* notes = state->getChildByName ("Notes");
    ASSERT_NE (notes, nullptr);
    EXPECT_EQ (notes->getNumChildElements(), 5);
}

TEST_F (DawSession, PlaysTheKnownPatternEveryLoopOnChannelOne)
{
    const auto& play = session().firstPlay;
    ASSERT_GE (session().stoppedAtStep (play), fullLoopsPlayed * loopSteps + stopStepInLastLoop);

    for (const auto& track : { playingTrack, mutedTrack })
        expectPlaysKnownPattern (play, session().timing, track);
}

TEST_F (DawSession, EveryNoteOnIsFollowedByItsNoteOffAtTheNoteEnd)
{
    const auto& timing = session().timing;
    const auto& play = session().firstPlay;
    const auto& events = play.tracks.at (playingTrack).events;
    std::map<int, juce::int64> sounding; // note -> sample of its note-on
    int noteOns = 0, noteOffs = 0;

    for (const auto& e : events)
    {
        if (isNoteOn (e))
        {
            EXPECT_EQ (sounding.count (e.data1), 0u) << "note " << e.data1 << " starts again at sample " << e.sample << " before its note-off";
            sounding[e.data1] = e.sample;
            ++noteOns;
            continue;
        }

        if (isHostNoteOff (e))
            continue;

        const auto on = sounding.find (e.data1);
        ASSERT_NE (on, sounding.end()) << "note-off without note-on for note " << e.data1 << " at sample " << e.sample;

        const auto startStep = (int) std::lround (timing.stepAt (on->second));
        const auto pattern = std::find_if (knownPattern.begin(), knownPattern.end(),
                                           [&] (const PatternNote& n) { return n.midiNote == e.data1 && n.startStep == startStep % loopSteps; });
        ASSERT_NE (pattern, knownPattern.end());

        // Ends on its step, or up to a tenth of a quarter note early at the loop end,
        // or at the stop.
        const auto endStep = std::min (startStep + pattern->durationSteps, (startStep / loopSteps + 1) * loopSteps);
        const auto offStep = timing.stepAt (e.sample);
        const bool atStop = play.isAtStop (e.sample);
        const bool endsStartRepeat = timing.inStartRepeat (on->second) && timing.inStartRepeat (e.sample);

        if (! atStop && ! endsStartRepeat)
        {
            EXPECT_LE (offStep, endStep + 0.1) << "note " << e.data1 << " from step " << startStep;
            EXPECT_GE (offStep, endStep - 0.45) << "note " << e.data1 << " from step " << startStep;
        }

        sounding.erase (on);
        ++noteOffs;
    }

    EXPECT_TRUE (sounding.empty()) << sounding.size() << " notes left on, the first " << sounding.begin()->first;
    EXPECT_GE (noteOns, (int) expectedNotes (session().stoppedAtStep (play)).size());
    EXPECT_EQ (noteOffs, noteOns);
}

TEST_F (DawSession, StopSwitchesOffTheSoundingNotesAndSilencesThePreview)
{
    const auto& play = session().firstPlay;
    const auto stopStep = session().stoppedAtStep (play) - fullLoopsPlayed * loopSteps;
    ASSERT_GE (stopStep, 10.0) << "the transport stopped outside the steps the test expects";
    ASSERT_LT (stopStep, 12.0) << "the transport stopped outside the steps the test expects";

    for (const auto& track : { playingTrack, mutedTrack })
    {
        SCOPED_TRACE (track.toStdString());
        const auto& recording = play.tracks.at (track);

        // Notes 72 and 96 sound at the stop: the plug-in's own note-offs, in ascending note order.
        std::vector<int> offsAtStop;

        for (const auto& e : recording.events)
            if (isNoteOff (e) && ! isHostNoteOff (e) && play.isAtStop (e.sample))
                offsAtStop.push_back (e.data1);

        EXPECT_EQ (offsAtStop, (std::vector<int> { 72, 96 }));

        // Nothing comes after the stop's note-offs.
        const auto last = std::find_if (recording.events.rbegin(), recording.events.rend(),
                                        [] (const MidiEvent& e) { return ! isNoteOff (e); });
        ASSERT_NE (last, recording.events.rend());
        EXPECT_LT (last->sample, play.stoppedAt);

        // From the first stopped block on, every block is silent.
        const auto firstStopped = std::find_if (recording.blocks.begin(), recording.blocks.end(),
                                                [&] (const Block& b) { return ! b.rolling && b.sample >= play.stoppedAt; });
        ASSERT_GE (std::distance (firstStopped, recording.blocks.end()), 3) << "too few blocks recorded after the stop";
        EXPECT_EQ (maxPeak ({ firstStopped, recording.blocks.end() }), 0.0);
    }
}

TEST_F (DawSession, PreviewSoundsAndMutingSilencesItWhileTheMidiGoesOn)
{
    for (const auto* play : { &session().firstPlay, &session().reloadedPlay })
    {
        const auto& playing = play->tracks.at (playingTrack);
        const auto& muted = play->tracks.at (mutedTrack);

        EXPECT_GT (maxPeak (playing.blocks), 0.05);
        EXPECT_EQ (maxPeak (muted.blocks), 0.0);

        // Both instances run in the same engine cycles: the same events at the same samples.
        ASSERT_EQ (muted.events.size(), playing.events.size());

        for (size_t i = 0; i < playing.events.size(); ++i)
            EXPECT_TRUE (std::tie (muted.events[i].sample, muted.events[i].status, muted.events[i].data1, muted.events[i].data2)
                         == std::tie (playing.events[i].sample, playing.events[i].status, playing.events[i].data1, playing.events[i].data2))
                << "event " << i;
    }
}

TEST_F (DawSession, ReloadedSessionPlaysTheSamePatternWithTheSameSettings)
{
    const auto& reloaded = session().reloadedPlay;
    ASSERT_GE (session().stoppedAtStep (reloaded), fullLoopsPlayed * loopSteps + stopStepInLastLoop);

    for (const auto& track : { playingTrack, mutedTrack })
        expectPlaysKnownPattern (reloaded, session().timing, track);

    // The full loops sound the same before and after the reload.
    EXPECT_EQ (inLoopsBefore (fullLoopsPlayed, playedNotesCountingTheStartOnce (reloaded.tracks.at (playingTrack), session().timing)),
               inLoopsBefore (fullLoopsPlayed, playedNotesCountingTheStartOnce (session().firstPlay.tracks.at (playingTrack), session().timing)));

    // The same sound settings give the same preview level.
    const auto levelBefore = maxPeak (session().firstPlay.tracks.at (playingTrack).blocks);
    EXPECT_NEAR (maxPeak (reloaded.tracks.at (playingTrack).blocks), levelBefore, 0.01 * levelBefore);

    // What the instance hands Ardour after each save is the state it was given.
    for (const auto& [file, track, muted] : { std::tuple { session().sessionFile(), playingTrack, false },
                                              std::tuple { session().sessionFile(), mutedTrack, true },
                                              std::tuple { session().reloadedFile(), playingTrack, false },
                                              std::tuple { session().reloadedFile(), mutedTrack, true } })
    {
        SCOPED_TRACE ((file.getFileName() + " " + track).toStdString());
        const auto saved = savedStateOf (file, track);
        ASSERT_NE (saved, nullptr);
        const auto known = knownState (muted);
        EXPECT_TRUE (saved->isEquivalentTo (known.get(), true))
            << "saved:\n" << saved->toString() << "\nexpected:\n" << known->toString();
    }
}

// Ardour hands the plug-in its position rounded down to a tick (1/1920 quarter
// note, 12.5 samples here) while its sample counter runs on, so in 256-sample
// blocks a block's position mostly lies a little before the end of the block
// before it. With a note on every step, some note falls in that overlap in
// every loop.
TEST_F (DawSession, ShortBlocksPlayEveryNoteOncePerLoopNearItsStep)
{
    const auto& timing = session().timing;
    const auto& play = session().shortBlockPlay;
    ASSERT_GE (session().stoppedAtStep (play), shortBlockLoopsPlayed * loopSteps + stopStepInLastLoop);
    const auto& recording = play.tracks.at (everyStepTrack);
    ASSERT_EQ (rollingBlockSizes (recording.blocks), std::set<juce::int64> { shortBlockSamples });

    // The probe reads a transport position up to a few hundred samples behind
    // the one the plug-in gets, by an amount that differs from run to run: the
    // note-ons keep one distance to their steps, within a block.
    std::vector<juce::int64> lags;

    for (const auto& e : recording.events)
        if (isNoteOn (e) && ! timing.inStartRepeat (e.sample))
            lags.push_back (e.sample - timing.sampleAt (std::round (timing.stepAt (e.sample))));

    ASSERT_FALSE (lags.empty());
    const auto [earliest, latest] = std::minmax_element (lags.begin(), lags.end());
    EXPECT_LT (*latest - *earliest, shortBlockSamples) << "note-ons from " << *earliest << " to " << *latest << " samples off their steps";
    EXPECT_LE (std::max (std::abs (*earliest), std::abs (*latest)), timing.sampleAt (0.1)) << "note-ons off their steps";

    // Where in the last loop the transport stopped depends on Ardour's pace; the full loops before it are certain.
    const auto played = inLoopsBefore (shortBlockLoopsPlayed, playedNotesCountingTheStartOnce (recording, timing));
    const auto due = expectedNotes (shortBlockLoopsPlayed * loopSteps, everyStepPattern);
    EXPECT_TRUE (surplusOf (played, due).empty()) << "played again or off the pattern: " << ::testing::PrintToString (surplusOf (played, due));
    EXPECT_TRUE (surplusOf (due, played).empty()) << "not played: " << ::testing::PrintToString (surplusOf (due, played));
}

TEST_F (DawSession, ShortBlocksSwitchEachKeyOffBeforeItsNextNoteOnAndLeaveNothingOn)
{
    const auto& play = session().shortBlockPlay;
    std::set<int> sounding;

    for (const auto& e : play.tracks.at (everyStepTrack).events)
    {
        if (isHostNoteOff (e))
            EXPECT_TRUE (play.isAtStop (e.sample)) << "note-off with velocity " << e.data2 << " away from the stop, at sample " << e.sample;
        else if (isNoteOn (e))
            EXPECT_TRUE (sounding.insert (e.data1).second) << "note " << e.data1 << " starts again at sample " << e.sample << " before its note-off";
        else
            EXPECT_EQ (sounding.erase (e.data1), 1u) << "note-off without note-on for note " << e.data1 << " at sample " << e.sample;
    }

    EXPECT_TRUE (sounding.empty()) << "left on: " << ::testing::PrintToString (sounding);
}

} // namespace
