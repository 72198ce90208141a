#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string_view>

// Saved-state blocks as a host hands them to the plug-in: an XML document in
// the framework's wrapped form (magic number, declared length, UTF-8 text and
// a terminating zero).
namespace savedstate
{
// Adds a "Notes" element with one "Note" per note, in the attribute order the
// plug-in writes. Any note type with midiNote, startStep, durationSteps and
// velocity will do.
template <typename NoteList>
juce::XmlElement& addNotes (juce::XmlElement& owner, const NoteList& notes)
{
    auto* list = owner.createNewChildElement ("Notes");

    for (const auto& note : notes)
    {
        auto* element = list->createNewChildElement ("Note");
        element->setAttribute ("midiNote", note.midiNote);
        element->setAttribute ("startStep", note.startStep);
        element->setAttribute ("durationSteps", note.durationSteps);
        element->setAttribute ("velocity", static_cast<double> (note.velocity));
    }

    return *list;
}

inline juce::MemoryBlock blockOf (const juce::XmlElement& document)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (document, block);
    return block;
}

// Wraps document bytes the same way, whether or not they parse or are UTF-8 at all.
inline juce::MemoryBlock blockOfBytes (std::string_view text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return block;
}

inline juce::MemoryBlock blockOfText (const juce::String& text)
{
    return blockOfBytes ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
}
} // namespace savedstate
