#include "PluginProcessor.h"
#include "StateDocument.h"

// strtod_l and newlocale.
#include <locale.h>
#include <stdlib.h>
#if JUCE_MAC
 #include <xlocale.h>
#endif

#include <bitset>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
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
int readInteger (const char* text)
{
    juce::CharPointer_UTF8 character (text);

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

const char* skipDigits (const char* text)
{
    while (*text >= '0' && *text <= '9')
        ++text;

    return text;
}

bool startsWithIgnoringCase (const char* text, const char* word)
{
    return juce::CharPointer_UTF8 (text).compareIgnoreCaseUpTo (juce::CharPointer_ASCII (word), (int) std::strlen (word)) == 0;
}

// The end of the number that starts the text, as the framework's decimal
// reader delimits it: one optional sign, then "nan" or "inf" in any case, or
// digits with at most one point followed by an exponent that has digits.
// Text without digits there reads as 0, as the C library reads it.
const char* endOfDecimal (const char* text)
{
    if (*text == '-' || *text == '+')
        ++text;

    if (startsWithIgnoringCase (text, "nan") || startsWithIgnoringCase (text, "inf"))
        return text + 3;

    text = skipDigits (text);

    if (*text == '.')
        text = skipDigits (text + 1);

    if (*text == 'e' || *text == 'E')
    {
        const auto* exponent = text + 1;

        if (*exponent == '-' || *exponent == '+')
            ++exponent;

        if (const auto* end = skipDigits (exponent); end != exponent)
            text = end;
    }

    return text;
}

// Decimals are read as the framework's reader (readDoubleValue) reads them,
// which the documents saved so far were read with; but that reader sums an
// exponent's digits in an int without a limit, so a long exponent overflows
// it. The number it would take is converted by the C library instead, in the
// "C" locale as the framework does, to the value the text denotes however
// long it is: an exponent too large gives infinity, one too small 0, and
// digits beyond a double's precision round rather than being cut off.
double readDecimal (const char* text)
{
    static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);

    const auto* start = juce::CharPointer_UTF8 (text).findEndOfWhitespace().getAddress();
    const std::string number (start, endOfDecimal (start));
    return strtod_l (number.c_str(), nullptr, cLocale);
}

// Each reads the text into value and says whether it did: a value that is not
// finite, as stored or once narrowed, counts as absent, since a NaN level or
// time would silence or break every voice.
bool readValue (const char* text, int& value)   { value = readInteger (text); return true; }
bool readValue (const char* text, bool& value)  { value = readInteger (text) != 0; return true; }

bool readValue (const char* text, float& value)
{
    const auto number = static_cast<float> (readDecimal (text));

    if (! std::isfinite (number))
        return false;

    // Adding zero turns -0 into 0, which the framework's reader gave for "-0"
    // and which saves again as "0.0".
    value = number + 0.0f;
    return true;
}

// Whether the element gives this attribute; if so, value takes it.
template <typename Value>
bool readAttribute (const StateAttributes& element, const char* name, Value& value)
{
    const auto* text = element.find (name);
    return text != nullptr && readValue (text, value);
}

template <typename Value>
Value attributeOr (const StateAttributes& element, const char* name, Value fallback)
{
    readAttribute (element, name, fallback);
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

// Which settings of a table an element gives.
using GivenSettings = std::bitset<std::tuple_size_v<SettingAttributes>>;

// Each setting the element gives replaces its field; the others stay as they
// were. A loop longer than longestReadLoop (65,536 steps) reads as that long.
GivenSettings readSettings (const StateAttributes& element, Preset& settings, const SettingAttributes& attributes)
{
    GivenSettings given;

    for (size_t index = 0; index < attributes.size(); ++index)
        std::visit ([&] (auto field) { given[index] = readAttribute (element, attributes[index].name, settings.*field); },
                    attributes[index].field);

    settings.totalSteps = std::min (settings.totalSteps, longestReadLoop);
    return given;
}

void copyGivenSettings (const Preset& from, Preset& to, GivenSettings given, const SettingAttributes& attributes)
{
    for (size_t index = 0; index < attributes.size(); ++index)
        if (given[index])
            std::visit ([&] (auto field) { to.*field = from.*field; }, attributes[index].field);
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

juce::XmlElement documentOf (const Preset& current, const std::array<Preset, numPresetSlots>& slots)
{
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

    return state;
}

// Every child of a "Notes" is a note, whatever its tag; stored values are
// taken as they are.
SequencerNote noteOf (const StateAttributes& element)
{
    return { attributeOr (element, "midiNote", 60),
             attributeOr (element, "startStep", 0),
             attributeOr (element, "durationSteps", 1),
             attributeOr (element, "velocity", 100.0f) };
}

// The state a document holds, built while the parser streams through it, so
// that nothing the reader does not use is ever kept. The root's settings are
// kept with the list of those it gives: the others keep the values current
// when the state is taken over.
struct LoadedState final : StateElementReceiver
{
    void root (const StateAttributes& element) override
    {
        givenRootSettings = readSettings (element, rootSettings, rootAttributes);
    }

    void note (const StateAttributes& element) override
    {
        notes.push_back (noteOf (element));
    }

    // A later element for the same slot wins; one without a slot is skipped
    // with its notes.
    void preset (const StateAttributes& element) override
    {
        const auto index = attributeOr (element, "index", -1);
        presetBeingRead = nullptr;

        if (index < 0 || index >= numPresetSlots)
            return;

        auto& slot = presets[static_cast<size_t> (index)];
        slot = presetDefaults();
        readSettings (element, *slot, presetAttributes);
        slot->hasData = true;
        presetBeingRead = &*slot;
    }

    void presetNote (const StateAttributes& element) override
    {
        if (presetBeingRead != nullptr)
            presetBeingRead->notes.push_back (noteOf (element));
    }

    Preset rootSettings;
    GivenSettings givenRootSettings;
    std::vector<SequencerNote> notes;
    std::array<std::optional<Preset>, numPresetSlots> presets;
    Preset* presetBeingRead = nullptr;
};
} // namespace

// The system's own code throws no exceptions, but copying the state and
// building its document throw std::bad_alloc when memory runs out. That must
// not reach the host, which has no way to hear of a failure here: it gets an
// empty block, which reads back as no change, rather than part of a document.
void SorveluneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    try
    {
        Preset current;
        std::array<PresetData, numPresetSlots> slots;

        {
            const juce::ScopedLock lock (patternLock);
            current = getSettings();
            current.notes = notes;
            slots = presets;
        }

        copyXmlToBinary (documentOf (current, slots), destData);
    }
    catch (const std::bad_alloc&)
    {
        destData.reset();
    }
}

void SorveluneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Everything that does not depend on the current state is read before
    // the lock, so the audio thread waits only for the exchange.
    LoadedState loaded;

    if (! readStateDocument (data, sizeInBytes, loaded))
        return;

    {
        const juce::ScopedLock lock (patternLock);

        auto settings = getSettings();
        copyGivenSettings (loaded.rootSettings, settings, loaded.givenRootSettings, rootAttributes);
        setSettings (settings);
        updateVoiceParameters();

        std::swap (notes, loaded.notes);

        for (size_t index = 0; index < presets.size(); ++index)
            if (loaded.presets[index].has_value())
                std::swap (presets[index], *loaded.presets[index]);

        // The notes sounding belong to the pattern just replaced, whose ends
        // the loaded one knows nothing of: they stop at the start of the next
        // block, before its note-ons, as at a preset recall.
        handOverSoundingNotes();
    }

    // The replaced pattern and slots are freed here, after the lock is released.
}
