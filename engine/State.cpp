#include "PluginProcessor.h"
#include "StateDocument.h"

#include <cmath>
#include <optional>
#include <variant>

namespace
{
using Preset = SorveluneAudioProcessor::PresetData;

// One setting of the document: its attribute name and the field of a
// PresetData that carries it. The processor's own settings travel in a
// PresetData as well, so the root and the preset slots share one reader and one writer.
struct SettingAttribute
{
    const char* name;
    std::variant<int Preset::*, float Preset::*, bool Preset::*> field;
};

using SettingAttributes = std::array<SettingAttribute, 13>;

// The root's attributes, in the order they are written.
const SettingAttributes rootAttributes {{
    { "totalSteps", &Preset::totalSteps },
    { "currentScale", &Preset::currentScale },
    { "rootNote", &Preset::rootNote },
    { "minMidiNote", &Preset::minMidiNote },
    { "maxMidiNote", &Preset::maxMidiNote },
    { "waveformType", &Preset::waveformType },
    { "attackTime", &Preset::attackTime },
    { "decayTime", &Preset::decayTime },
    { "sustainLevel", &Preset::sustainLevel },
    { "releaseTime", &Preset::releaseTime },
    { "pitchShiftSemitones", &Preset::pitchShiftSemitones },
    { "volumeLevel", &Preset::volumeLevel },
    { "isMuted", &Preset::isMuted },
}};

// A preset's attributes after its "index", in the order they are written.
const SettingAttributes presetAttributes {{
    { "currentScale", &Preset::currentScale },
    { "rootNote", &Preset::rootNote },
    { "totalSteps", &Preset::totalSteps },
    { "waveformType", &Preset::waveformType },
    { "attackTime", &Preset::attackTime },
    { "decayTime", &Preset::decayTime },
    { "sustainLevel", &Preset::sustainLevel },
    { "releaseTime", &Preset::releaseTime },
    { "pitchShiftSemitones", &Preset::pitchShiftSemitones },
    { "volumeLevel", &Preset::volumeLevel },
    { "isMuted", &Preset::isMuted },
    { "minMidiNote", &Preset::minMidiNote },
    { "maxMidiNote", &Preset::maxMidiNote },
}};

constexpr int numPresetSlots = 8;

// The window never makes a loop longer than 128 steps; a stored one may be
// longer, up to this many. A whole-pattern generator or fill creates at most
// one note per step, so one click then adds at most 65,536 notes (1 MB), and
// every step of such a loop still fits a MIDI file's delta times.
constexpr int longestReadLoop = 65536;

// What a preset element without some attribute stands for. Older documents
// left out the lowest note, which then meant 24.
Preset presetDefaults()
{
    Preset preset;
    preset.minMidiNote = 24;
    return preset;
}

// Read the way C's atoi reads: leading blanks, an optional sign and digits;
// text without a number is 0. Numbers beyond the int range saturate.
int readInteger (const std::string& text)
{
    juce::CharPointer_UTF8 character (text.c_str());

    while (*character == ' ' || (*character >= '\t' && *character <= '\r'))
        ++character;

    const auto negative = *character == '-';

    if (*character == '-' || *character == '+')
        ++character;

    constexpr auto limit = static_cast<juce::int64> (std::numeric_limits<int>::max()) + 1;
    juce::int64 magnitude = 0;

    for (; *character >= '0' && *character <= '9'; ++character)
        magnitude = std::min (magnitude * 10 + (*character - '0'), limit);

    return static_cast<int> (juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                                        negative ? -magnitude : magnitude));
}

void readValue (const std::string& text, int& value)   { value = readInteger (text); }
void readValue (const std::string& text, bool& value)  { value = readInteger (text) != 0; }

// A value that is not finite, as stored or once narrowed, counts as absent:
// a NaN level or time would silence or break every voice.
void readValue (const std::string& text, float& value)
{
    juce::CharPointer_UTF8 character (text.c_str());
    const auto number = static_cast<float> (juce::CharacterFunctions::readDoubleValue (character));

    if (std::isfinite (number))
        value = number;
}

template <typename Value>
Value attributeOr (const StateElement& element, const char* name, Value fallback)
{
    if (const auto* text = element.findAttribute (name))
        readValue (*text, fallback);

    return fallback;
}

// Floats go through the double form, whose text reads back to the same value.
void writeValue (juce::XmlElement& element, const char* name, int value)   { element.setAttribute (name, value); }
void writeValue (juce::XmlElement& element, const char* name, float value) { element.setAttribute (name, static_cast<double> (value)); }
void writeValue (juce::XmlElement& element, const char* name, bool value)  { element.setAttribute (name, value ? 1 : 0); }

void writeSettings (juce::XmlElement& element, const Preset& settings, const SettingAttributes& attributes)
{
    for (const auto& attribute : attributes)
        std::visit ([&] (auto field) { writeValue (element, attribute.name, settings.*field); }, attribute.field);
}

// Attributes the element lacks leave the field as it was.
void readSettings (const StateElement& element, Preset& settings, const SettingAttributes& attributes)
{
    for (const auto& attribute : attributes)
        std::visit ([&] (auto field) { settings.*field = attributeOr (element, attribute.name, settings.*field); }, attribute.field);

    settings.totalSteps = std::min (settings.totalSteps, longestReadLoop);
}

// Appending a child walks the whole child list, prepending does not; so the
// list is built from its last note back, in time linear in the pattern.
void writeNotes (juce::XmlElement& owner, const std::vector<SequencerNote>& notes)
{
    auto* list = owner.createNewChildElement ("Notes");

    for (auto note = notes.rbegin(); note != notes.rend(); ++note)
    {
        auto element = std::make_unique<juce::XmlElement> ("Note");
        writeValue (*element, "midiNote", note->midiNote);
        writeValue (*element, "startStep", note->startStep);
        writeValue (*element, "durationSteps", note->durationSteps);
        writeValue (*element, "velocity", note->velocity);
        list->prependChildElement (element.release());
    }
}

// Hand-edited documents and other writers may spell the tags differently.
const StateElement* firstChildNamedIgnoringCase (const StateElement& parent, const char* tag)
{
    for (const auto& child : parent.children)
        if (juce::CharPointer_UTF8 (child.tag.c_str()).compareIgnoreCase (juce::CharPointer_ASCII (tag)) == 0)
            return &child;

    return nullptr;
}

// Every child element of the owner's "Notes" is a note, whatever its tag;
// stored values are taken as they are.
std::vector<SequencerNote> readNotes (const StateElement& owner)
{
    std::vector<SequencerNote> notes;

    if (auto* list = firstChildNamedIgnoringCase (owner, "Notes"))
    {
        notes.reserve (list->children.size());

        for (const auto& element : list->children)
            notes.push_back ({ attributeOr (element, "midiNote", 60),
                               attributeOr (element, "startStep", 0),
                               attributeOr (element, "durationSteps", 1),
                               attributeOr (element, "velocity", 100.0f) });
    }

    return notes;
}

// The slots the document names; a later element for the same slot wins.
std::array<std::optional<Preset>, numPresetSlots> readPresets (const StateElement& state)
{
    std::array<std::optional<Preset>, numPresetSlots> slots;

    if (auto* list = firstChildNamedIgnoringCase (state, "Presets"))
    {
        for (const auto& element : list->children)
        {
            const auto index = attributeOr (element, "index", -1);

            if (index < 0 || index >= numPresetSlots)
                continue;

            auto preset = presetDefaults();
            readSettings (element, preset, presetAttributes);
            preset.notes = readNotes (element);
            preset.hasData = true;
            slots[static_cast<size_t> (index)] = std::move (preset);
        }
    }

    return slots;
}
} // namespace

void SorveluneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    Preset current;
    std::array<PresetData, numPresetSlots> slots;

    {
        const juce::ScopedLock lock (patternLock);
        current = getSettings();
        current.notes = notes;
        slots = presets;
    }

    juce::XmlElement state ("SineSynthState");
    writeSettings (state, current, rootAttributes);
    writeNotes (state, current.notes);

    auto* presetList = state.createNewChildElement ("Presets");

    for (int index = 0; index < numPresetSlots; ++index)
    {
        const auto& slot = slots[static_cast<size_t> (index)];

        if (! slot.hasData)
            continue;

        auto* element = presetList->createNewChildElement ("Preset");
        element->setAttribute ("index", index);
        writeSettings (*element, slot, presetAttributes);
        writeNotes (*element, slot.notes);
    }

    copyXmlToBinary (state, destData);
}

void SorveluneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto state = readStateDocument (data, sizeInBytes);

    if (! state.has_value())
        return;

    // Everything that does not depend on the current state is read before
    // the lock, so the audio thread waits only for the exchange.
    auto loadedNotes = readNotes (*state);
    auto loadedPresets = readPresets (*state);

    {
        const juce::ScopedLock lock (patternLock);

        auto settings = getSettings();
        readSettings (*state, settings, rootAttributes);
        setSettings (settings);
        updateVoiceParameters();

        std::swap (notes, loadedNotes);

        for (size_t index = 0; index < presets.size(); ++index)
            if (loadedPresets[index].has_value())
                std::swap (presets[index], *loadedPresets[index]);
    }

    // The replaced pattern and slots are freed here, after the lock is released.
}
