#include "StateDocument.h"

#include <juce_core/juce_core.h>

#include <expat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>

namespace
{
// The framework's wrapped form: its magic number, the text's length, then the text.
constexpr juce::uint32 wrappedXmlMagic = 0x21324356;
constexpr int headerSize = 8;

// Expat gets the text piece by piece, so that it never holds a copy of all of it.
constexpr size_t parsedPieceSize = 1 << 16;

// The document text of a wrapped block, read as the framework reads it: the
// declared length, up to a first zero byte.
std::optional<std::string_view> wrappedTextOf (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != wrappedXmlMagic)
        return {};

    const auto* text = static_cast<const char*> (data) + headerSize;
    const auto declaredLength = static_cast<int> (juce::ByteOrder::littleEndianInt (text - 4));

    // A block cut short of its declared length lost part of its document.
    // Bytes beyond that length are the host's: the VST3 layer appends its own.
    if (declaredLength <= 0 || declaredLength > sizeInBytes - headerSize)
        return {};

    return std::string_view (text, static_cast<size_t> (std::find (text, text + declaredLength, '\0') - text));
}

bool isNamedIgnoringCase (const XML_Char* tag, const char* name)
{
    return juce::CharPointer_UTF8 (tag).compareIgnoreCase (juce::CharPointer_ASCII (name)) == 0;
}

// Whether the tag names the first child of that name (ignoring case) that its
// parent holds; found records that the parent has one now.
bool isFirstNamedIgnoringCase (const XML_Char* tag, const char* name, bool& found)
{
    if (found || ! isNamedIgnoringCase (tag, name))
        return false;

    found = true;
    return true;
}

// Where an element the reader uses stands in the document.
enum class Place
{
    root,
    notes,
    note,
    presets,
    preset,
    presetNotes,
    presetNote
};

// The root, "Presets", a "Preset", its "Notes" and one of their notes: the
// reader uses nothing nested deeper.
constexpr size_t deepestUsedLevel = 5;

// Hands the elements the reader uses to the receiver while expat streams
// through the document, and counts the others only to know when they end.
// Expat keeps its own stack of open elements on the heap, so deeper nesting
// costs memory in proportion to the text, never the call stack; and since a
// document type is refused, no entity is ever declared, so none is expanded.
class DocumentCollector
{
public:
    explicit DocumentCollector (StateElementReceiver& receiverToUse) : receiver (receiverToUse) {}

    // A document is accepted only once its root has closed. XML_Parse's
    // result cannot tell that stop from the others (a document type, a lack
    // of memory), which it reports alike, so it only ends the feeding and the
    // outcome the handlers recorded decides. That holds only because
    // XML_StopParser keeps expat from calling further handlers, but for the
    // end of an empty element it stopped in (see stop). Whatever follows the
    // root is deliberately never parsed, as the framework never read it.
    bool collect (std::string_view text)
    {
        const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> owner (XML_ParserCreate ("UTF-8"), &XML_ParserFree);
        parser = owner.get();

        if (parser == nullptr)
            return false;

        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetStartDoctypeDeclHandler (parser, refuseDocumentType);

        for (size_t offset = 0;; offset += parsedPieceSize)
        {
            const auto pieceSize = std::min (parsedPieceSize, text.size() - offset);
            const auto isLastPiece = offset + pieceSize == text.size();

            if (XML_Parse (parser, text.data() + offset, static_cast<int> (pieceSize), isLastPiece) != XML_STATUS_OK || isLastPiece)
                break;
        }

        return outcome == Outcome::complete;
    }

private:
    enum class Outcome
    {
        reading,
        complete,
        refused
    };

    static DocumentCollector& of (void* userData) { return *static_cast<DocumentCollector*> (userData); }

    static void XMLCALL startElement (void* userData, const XML_Char* tag, const XML_Char** attributes)
    {
        auto& collector = of (userData);

        // The system's own code throws no exceptions, but the receiver's
        // containers throw std::bad_alloc when memory runs out. That must not
        // unwind through expat's C code or reach the host: a document too big
        // for the memory left is unreadable, like any other.
        try
        {
            collector.open (tag, StateAttributes (attributes));
        }
        catch (const std::bad_alloc&)
        {
            collector.stop (Outcome::refused);
        }
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        of (userData).close();
    }

    // This plug-in never writes a document type.
    static void XMLCALL refuseDocumentType (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        of (userData).stop (Outcome::refused);
    }

    void open (const XML_Char* tag, const StateAttributes& attributes)
    {
        const auto place = placeOfNext (tag);

        if (! place.has_value())
        {
            ++unusedDepth;
            return;
        }

        openPlaces[usedDepth++] = *place;

        switch (*place)
        {
            case Place::root:       receiver.root (attributes); break;
            case Place::note:       receiver.note (attributes); break;
            case Place::preset:     receiver.preset (attributes); break;
            case Place::presetNote: receiver.presetNote (attributes); break;
            case Place::notes:
            case Place::presets:
            case Place::presetNotes: break;
        }
    }

    void close()
    {
        if (unusedDepth > 0)
            --unusedDepth;
        else if (--usedDepth == 0)
            stop (Outcome::complete);
    }

    // Where an element opening now stands, if the reader uses it: only the
    // first "Notes" and "Presets" of the root and the first "Notes" of each
    // preset are used, and nothing inside an element that is not.
    std::optional<Place> placeOfNext (const XML_Char* tag)
    {
        if (unusedDepth > 0)
            return {};

        if (usedDepth == 0)
            return Place::root;

        switch (openPlaces[usedDepth - 1])
        {
            case Place::root:
                if (isFirstNamedIgnoringCase (tag, "Notes", notesFound))
                    return Place::notes;

                if (isFirstNamedIgnoringCase (tag, "Presets", presetsFound))
                    return Place::presets;

                break;

            case Place::notes:
                return Place::note;

            case Place::presets:
                presetNotesFound = false;
                return Place::preset;

            case Place::preset:
                if (isFirstNamedIgnoringCase (tag, "Notes", presetNotesFound))
                    return Place::presetNotes;

                break;

            case Place::presetNotes:
                return Place::presetNote;

            case Place::note:
            case Place::presetNote:
                break;
        }

        return {};
    }

    // A stopped parser still ends an empty element it stopped in, which may
    // be the root: the first outcome stands.
    void stop (Outcome reached)
    {
        if (outcome == Outcome::reading)
            outcome = reached;

        XML_StopParser (parser, XML_FALSE);
    }

    StateElementReceiver& receiver;
    XML_Parser parser = nullptr;
    Outcome outcome = Outcome::reading;
    std::array<Place, deepestUsedLevel> openPlaces {};
    size_t usedDepth = 0;
    size_t unusedDepth = 0;
    bool notesFound = false;
    bool presetsFound = false;
    bool presetNotesFound = false;
};
} // namespace

const char* StateAttributes::find (std::string_view name) const
{
    for (auto* attribute = namesAndValues; *attribute != nullptr; attribute += 2)
        if (name == attribute[0])
            return attribute[1];

    return nullptr;
}

bool readStateDocument (const void* data, int sizeInBytes, StateElementReceiver& receiver)
{
    const auto text = wrappedTextOf (data, sizeInBytes);
    return text.has_value() && DocumentCollector (receiver).collect (*text);
}
