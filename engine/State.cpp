#include "PluginProcessor.h"
#include "StateDocument.h"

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
int readInteger (const juce::String& text)
{
    auto character = text.getCharPointer();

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

void readValue (const juce::String& text, int& value)   { value = readInteger (text); }
void readValue (const juce::String& text, bool& value)  { value = readInteger (text) != 0; }

void readValue (const juce::String& text, float& value)
{
    auto character = text.getCharPointer();
    value = static_cast<float> (juce::CharacterFunctions::readDoubleValue (character));
}

template <typename Value>
Value attributeOr (const juce::XmlElement& element, const char* name, Value fallback)
{
    if (element.hasAttribute (name))
        readValue (element.getStringAttribute (name), fallback);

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
void readSettings (const juce::XmlElement& element, Preset& settings, const SettingAttributes& attributes)
{
    for (const auto& attribute : attributes)
        std::visit ([&] (auto field) { settings.*field = attributeOr (element, attribute.name, settings.*field); }, attribute.field);
}

void writeNotes (juce::XmlElement& owner, const std::vector<SequencerNote>& notes)
{
    auto* list = owner.createNewChildElement ("Notes");

    for (const auto& note : notes)
    {
        auto* element = list->createNewChildElement ("Note");
        writeValue (*element, "midiNote", note.midiNote);
        writeValue (*element, "startStep", note.startStep);
        writeValue (*element, "durationSteps", note.durationSteps);
        writeValue (*element, "velocity", note.velocity);
    }
}

// Hand-edited documents and other writers may spell the tags differently.
const juce::XmlElement* firstChildNamedIgnoringCase (const juce::XmlElement& parent, const char* tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;

    return nullptr;
}

// Every child element of the owner's "Notes" is a note, whatever its tag;
// stored values are taken as they are.
std::vector<SequencerNote> readNotes (const juce::XmlElement& owner)
{
    std::vector<SequencerNote> notes;

    if (auto* list = firstChildNamedIgnoringCase (owner, "Notes"))
    {
        for (auto* element : list->getChildIterator())
        {
            if (element->isTextElement())
                continue;

            notes.push_back ({ attributeOr (*element, "midiNote", 60),
                               attributeOr (*element, "startStep", 0),
                               attributeOr (*element, "durationSteps", 1),
                               attributeOr (*element, "velocity", 100.0f) });
        }
    }

    return notes;
}

// The slots the document names; a later element for the same slot wins.
std::array<std::optional<Preset>, numPresetSlots> readPresets (const juce::XmlElement& state)
{
    std::array<std::optional<Preset>, numPresetSlots> slots;

    if (auto* list = firstChildNamedIgnoringCase (state, "Presets"))
    {
        for (auto* element : list->getChildIterator())
        {
            const auto index = attributeOr (*element, "index", -1);

            if (index < 0 || index >= numPresetSlots)
                continue;

            auto preset = presetDefaults();
            readSettings (*element, preset, presetAttributes);
            preset.notes = readNotes (*element);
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

    if (state == nullptr)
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
