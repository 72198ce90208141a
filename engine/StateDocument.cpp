#include "StateDocument.h"

#include <juce_core/juce_core.h>

#include <expat.h>

#include <algorithm>
#include <memory>

namespace
{
// The framework's wrapped form: its magic number, the text's length, then the text.
constexpr juce::uint32 wrappedXmlMagic = 0x21324356;
constexpr int headerSize = 8;

// The root, "Notes" and "Presets", a "Note" or a "Preset", a preset's "Notes"
// and their "Note": the reader uses nothing nested deeper.
constexpr int deepestKeptLevel = 4;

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

// Keeps the elements down to the deepest level the reader uses while expat
// streams through the document. Expat keeps its own stack of open elements on
// the heap, so deeper nesting costs memory in proportion to the text, never
// the call stack; and since a document type is refused, no entity is ever
// declared, so none is expanded.
class DocumentCollector
{
public:
    std::optional<StateElement> collect (std::string_view text)
    {
        const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> owner (XML_ParserCreate ("UTF-8"), &XML_ParserFree);
        parser = owner.get();

        if (parser == nullptr)
            return {};

        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetStartDoctypeDeclHandler (parser, refuseDocumentType);
        XML_Parse (parser, text.data(), static_cast<int> (text.size()), XML_TRUE);

        if (! rootClosed)
            return {};

        return std::move (root);
    }

private:
    static DocumentCollector& of (void* userData) { return *static_cast<DocumentCollector*> (userData); }

    static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& collector = of (userData);

        if (collector.depth++ > deepestKeptLevel)
            return;

        auto& element = collector.openElements.empty() ? collector.root
                                                        : collector.openElements.back()->children.emplace_back();
        element.tag = name;

        for (auto* attribute = attributes; *attribute != nullptr; attribute += 2)
            element.attributes.emplace_back (attribute[0], attribute[1]);

        // Only the innermost open element gains children, so the pointers to
        // the ones around it stay valid.
        collector.openElements.push_back (&element);
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        auto& collector = of (userData);

        if (--collector.depth > deepestKeptLevel)
            return;

        collector.openElements.pop_back();

        // Whatever follows the root is not read.
        if (collector.depth == 0)
        {
            collector.rootClosed = true;
            XML_StopParser (collector.parser, XML_FALSE);
        }
    }

    // This plug-in never writes a document type.
    static void XMLCALL refuseDocumentType (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        XML_StopParser (of (userData).parser, XML_FALSE);
    }

    XML_Parser parser = nullptr;
    StateElement root;
    std::vector<StateElement*> openElements;
    int depth = 0;
    bool rootClosed = false;
};
} // namespace

const std::string* StateElement::findAttribute (std::string_view name) const
{
    for (const auto& [attributeName, value] : attributes)
        if (attributeName == name)
            return &value;

    return nullptr;
}

std::optional<StateElement> readStateDocument (const void* data, int sizeInBytes)
{
    const auto text = wrappedTextOf (data, sizeInBytes);

    if (! text.has_value())
        return {};

    return DocumentCollector().collect (*text);
}
