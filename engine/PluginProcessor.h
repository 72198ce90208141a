#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "PreviewSynthesiser.h"
#include "SineWaveVoice.h"

#include <array>
#include <atomic>
#include <bitset>
#include <map>
#include <optional>
#include <vector>

struct SequencerNote
{
    int midiNote = 60;
    int startStep = 0;
    int durationSteps = 1;
    float velocity = 100.0f;
};

// Limits value to lowest .. highest. A NaN, which fails every comparison and
// so passes through juce::jlimit, takes the lowest value.
inline float limitedToRange (float lowest, float highest, float value)
{
    return value > lowest ? juce::jmin (value, highest) : lowest;
}

class SorveluneAudioProcessor : public juce::AudioProcessor
{
public:
    struct PresetData
    {
        std::vector<SequencerNote> notes;
        int currentScale = 1;
        int rootNote = 60;
        int totalSteps = 32;
        int waveformType = SoundDefaults::waveformType;
        float attackTime = SoundDefaults::attackTime;
        float decayTime = SoundDefaults::decayTime;
        float sustainLevel = SoundDefaults::sustainLevel;
        float releaseTime = SoundDefaults::releaseTime;
        int pitchShiftSemitones = SoundDefaults::pitchShiftSemitones;
        float volumeLevel = SoundDefaults::volumeLevel;
        bool isMuted = false;
        int minMidiNote = 36;
        int maxMidiNote = 54;
        bool hasData = false;
    };

    enum class ExportFilter
    {
        baseAreaNotes = 1,
        mainNotes = 2
    };

    SorveluneAudioProcessor();
    ~SorveluneAudioProcessor() override;

    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // A downstream instrument would hold the sounding notes forever if the
    // host bypassed us without their note-offs.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    // Pattern model, scales and undo history.
    static constexpr size_t maxUndoLevels = 20;
    static const juce::StringArray& getScaleNames();
    static int pitchClassOf (int midiNote, int root);
    bool isNoteInScale (int midiNote) const;
    std::vector<int> getScaleDegrees() const;
    int getScaleDegree (int midiNote, int root, int& octave) const;
    void toggleNote (int midiNote, int startStep);
    void saveStateForUndo();
    void undo();
    void redo();

    // Random melody generation. Each call draws from its own system-seeded
    // generator; the overloads taking a juce::Random draw from that one instead.
    void generateRandomSequence (int rangeStart, int rangeEnd, int noteCount, int noteLength, bool mono);
    void generateRandomSequence (int rangeStart, int rangeEnd, int noteCount, int noteLength, bool mono, juce::Random&);
    void generateRandomSequenceAdd (int rangeStart, int rangeEnd, int noteCount, int noteLength, bool mono);
    void generateRandomSequenceAdd (int rangeStart, int rangeEnd, int noteCount, int noteLength, bool mono, juce::Random&);
    void randomizeNotePitchesInScale (int rangeStart, int rangeEnd);
    void randomizeNotePitchesInScale (int rangeStart, int rangeEnd, juce::Random&);
    void randomizeBaseAreaPitchesInScale (int rangeStart, int rangeEnd);
    void randomizeBaseAreaPitchesInScale (int rangeStart, int rangeEnd, juce::Random&);

    // Range edits, shifting and thinning.
    void duplicateNotesInRange (int rangeStart, int rangeEnd, int offsetSteps);
    void clearNotesInRange (int rangeStart, int rangeEnd);
    void clearBaseAreaNotes (int rangeStart, int rangeEnd);
    void shiftAllNotes (int delta);
    void thinDuplicateNotes (int rangeStart, int rangeEnd);
    void thinDuplicateNotes (int rangeStart, int rangeEnd, juce::Random&);

    // Bass-line fills of the base area.
    void fillPatternNotes (int rangeStart, int rangeEnd);
    void fillPatternNotes (int rangeStart, int rangeEnd, juce::Random&);
    void fillPatternNotesVariation1 (int rangeStart, int rangeEnd);
    void fillPatternNotesVariation1 (int rangeStart, int rangeEnd, juce::Random&);
    void fillPatternNotesVariation2 (int rangeStart, int rangeEnd);
    void fillPatternNotesVariation2 (int rangeStart, int rangeEnd, juce::Random&);
    void fillPatternNotesVariation3 (int rangeStart, int rangeEnd);
    void fillPatternNotesVariation3 (int rangeStart, int rangeEnd, juce::Random&);
    void fillPatternNotesVariation4 (int rangeStart, int rangeEnd);
    void fillPatternNotesVariation4 (int rangeStart, int rangeEnd, juce::Random&);

    // Groove timing.
    void applyTimingGaps (int rangeStart, int rangeEnd);
    void applyTimingGaps (int rangeStart, int rangeEnd, juce::Random&);
    void applyTimingGapsForBaseArea (int rangeStart, int rangeEnd);
    void applyTimingGapsForBaseArea (int rangeStart, int rangeEnd, juce::Random&);

    // The settings as a preset slot holds them, without notes; the state
    // document and the preset slots both move them in one piece.
    PresetData getSettings() const;
    void setSettings (const PresetData&);

    // Sound settings of the preview synthesiser. Each is limited to 0 and
    // the maximum here.
    static constexpr float maxEnvelopeTime = 5.0f;
    static constexpr float maxSustainLevel = 1.0f;
    static constexpr float maxVolumeLevel = 2.0f;
    void updateVoiceParameters();
    void setAttackTime (float seconds);
    void setDecayTime (float seconds);
    void setSustainLevel (float level);
    void setReleaseTime (float seconds);
    void setVolumeLevel (float level);

    // Empties soundingNotes off the audio thread; the next block sends their
    // note-offs at its first sample. Takes patternLock itself.
    void handOverSoundingNotes();

    PreviewSynthesiser synth;
    juce::MidiKeyboardState keyboardState;
    std::vector<SequencerNote> notes;
    juce::Optional<juce::AudioPlayHead::PositionInfo> lastPositionInfo;
    std::atomic<double> currentPlayStep { 0.0 };
    // One entry per MIDI key that playback holds on (the stored pitch & 0x7F):
    // the end, in pattern quarter notes, of the note last switched on on it.
    std::map<int, double> soundingNotes;
    bool wasPlaying = false;
    double lastPpqPosition = -1.0;

    int totalSteps = 32;
    int currentScale = 1;
    int rootNote = 60;
    int minMidiNote = 36;
    int maxMidiNote = 54;
    int waveformType = SoundDefaults::waveformType;
    float attackTime = SoundDefaults::attackTime;
    float decayTime = SoundDefaults::decayTime;
    float sustainLevel = SoundDefaults::sustainLevel;
    float releaseTime = SoundDefaults::releaseTime;
    int pitchShiftSemitones = SoundDefaults::pitchShiftSemitones;
    float volumeLevel = SoundDefaults::volumeLevel;
    bool isMuted = false;

    std::vector<std::vector<SequencerNote>> undoStack;
    std::vector<std::vector<SequencerNote>> redoStack;
    std::array<PresetData, 8> presets;

    juce::CriticalSection patternLock;

private:
    static constexpr int midiKeyCount = 128;

    struct BlockWindow;

    // The note-ons a block sends, per MIDI key: the first and the last in
    // time (pattern order among notes at one sample).
    struct BlockNoteOns
    {
        struct NoteOn
        {
            size_t noteIndex = 0;
            int sample = 0;

            // In time: by sample, then in pattern order.
            bool comesBefore (NoteOn other) const { return sample < other.sample || (sample == other.sample && noteIndex < other.noteIndex); }
        };

        void add (int key, size_t noteIndex, int sample);
        bool includes (int key) const { return 0 <= key && key < midiKeyCount && keys.test (static_cast<size_t> (key)); }

        std::bitset<midiKeyCount> keys;
        std::array<NoteOn, midiKeyCount> first, last;

        // The notes from firstNoteIndex to lastNoteIndex hold every note-on of the block.
        size_t firstNoteIndex = 0, lastNoteIndex = 0;
    };

    using NoteOn = BlockNoteOns::NoteOn;

    // The last block that played the pattern: where it ended, in pattern
    // positions and on the pattern's own timeline (not wrapped), the loop
    // length it played and the host position its step 0 fell on, and how
    // long it was.
    struct PlayedBlock
    {
        double end = 0.0;
        double timelineEnd = 0.0;
        double loopLength = 0.0;
        double patternOrigin = 0.0;
        int numSamples = 0;
        double spanInQuarterNotes = 0.0;
    };

    // How the pattern moved from where the previous block ended, `from` (a
    // position in the loop of that block or, where the new loop places it
    // alike, of this one), to where this block starts: `distance` quarter
    // notes forward, or back when negative. `ahead` is the same move the
    // short way round the loop, all that a host's rounding or a tempo change
    // leaves between consecutive blocks. `byTheLoop`: the loop, not the
    // host's timing, moved the pattern, by whole loops or by a new length.
    // `byLoopChange`: the pattern's loop start or loop length changed and
    // moved it under the host.
    struct PatternMove
    {
        double from = 0.0;
        double distance = 0.0;
        double ahead = 0.0;
        bool byTheLoop = false;
        bool byLoopChange = false;
    };

    int randomPitchInScale (juce::Random&) const;
    int randomBasePitchInScale (juce::Random&) const;
    void appendRandomMelodyNotes (juce::int64 first, juce::int64 last, int noteCount, int noteLength, bool mono, juce::Random&);
    void fillBassLine (size_t rhythm, int rangeStart, int rangeEnd, juce::Random&);
    void applyGroove (bool (*affects) (const SequencerNote&), int rangeStart, int rangeEnd, juce::Random&);

    void playPattern (juce::MidiBuffer&, int numSamples, double loopLength);
    BlockWindow windowOfBlock (const juce::AudioPlayHead::PositionInfo&, int numSamples, double loopLength) const;
    void followPreviousBlock (BlockWindow&) const;
    PatternMove patternMoveTo (const BlockWindow&) const;
    void addNoteOnPass (juce::MidiBuffer&, const BlockWindow&);
    void addNoteOffPass (juce::MidiBuffer&, const BlockWindow&);
    bool keySoundsAt (int key, NoteOn, const BlockWindow&) const;
    std::optional<double> stopNotesOfKeyPlayedInBlock (juce::MidiBuffer&, int key, std::optional<double> earlierEnd, const BlockWindow&) const;
    NoteOn neighbourNoteOnOfKey (int key, NoteOn, bool later, const BlockWindow&) const;
    int ownNoteOffSampleOf (NoteOn, const BlockWindow&) const;
    std::map<int, double>::iterator stopIfEnded (juce::MidiBuffer&, std::map<int, double>::iterator, const BlockWindow&);
    void addNoteOffsForAllSoundingNotes (juce::MidiBuffer&);
    void addNoteOffsForSkippedEnds (juce::MidiBuffer&, const BlockWindow&);
    void addHandedOverNoteOffs (juce::MidiBuffer&);
    void startSoundingNote (int key, double endQ);
    std::map<int, double>::iterator stopSoundingNote (std::map<int, double>::iterator);
    void emptySoundingNotes();
    void reserveSoundingNoteStock();
    void setSoundSetting (float& setting, float value, float maximum);

    // soundingNotes changes on the audio thread; its nodes are recycled
    // through this stock so that playback never allocates. The table holds
    // at most one entry per MIDI key, so the stock never runs out.
    std::vector<std::map<int, double>::node_type> spareSoundingNodes;

    std::optional<PlayedBlock> previousBlock;
    BlockNoteOns blockNoteOns;

    std::bitset<midiKeyCount> handedOverNoteOffs;
    juce::MidiBuffer incomingMidiCopy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SorveluneAudioProcessor)
};
