#include "StateDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string_view>

namespace
{
bool isXmlWhitespace (char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool opensWith (std::string_view text, size_t position, std::string_view opener)
{
    return text.compare (position, opener.size(), opener) == 0;
}

// Just past the closer of a construct that opens at the position; npos when it is never closed.
size_t endOfConstruct (std::string_view text, size_t position, std::string_view opener, std::string_view closer)
{
    const auto close = text.find (closer, position + opener.size());
    return close == std::string_view::npos ? close : close + closer.size();
}

// The parser skips processing instructions between elements, but when text
// follows one inside an element it rewinds to the instruction, skips it
// again and never returns (for example <a><?x?>text</a>). This finds an
// instruction followed, past what the parser skips along with it (blanks,
// comments, more instructions), by anything but a tag.
bool hasInstructionBeforeText (std::string_view text)
{
    for (auto position = text.find ("<?"); position != std::string_view::npos; position = text.find ("<?", position))
    {
        position = endOfConstruct (text, position, "<?", "?>");

        while (position < text.size())
        {
            if (isXmlWhitespace (text[position]))
                ++position;
            else if (opensWith (text, position, "<!--"))
                position = endOfConstruct (text, position, "<!--", "-->");
            else if (opensWith (text, position, "<?"))
                position = endOfConstruct (text, position, "<?", "?>");
            else if (text[position] != '<')
                return true;
            else
                break;
        }

        // The parser stops at an unclosed construct or the end of the text.
        if (position >= text.size())
            return false;
    }

    return false;
}

// The parser expands entities declared in a document type without limit, so
// one that refers to itself recurses until the stack overflows.
bool hasDocumentType (std::string_view text)
{
    return text.find ("<!DOCTYPE") != std::string_view::npos;
}

// A hexadecimal character reference cut off by the end of the text makes the
// parser step over the terminating zero and read on past the text.
bool endsInsideHexReference (std::string_view text)
{
    const auto lastNonDigit = text.find_last_not_of ("0123456789abcdefABCDEF");

    return lastNonDigit != std::string_view::npos && lastNonDigit >= 2
           && text.size() - lastNonDigit - 1 <= 8
           && (text[lastNonDigit] == 'x' || text[lastNonDigit] == 'X')
           && text.compare (lastNonDigit - 2, 2, "&#") == 0;
}

// The parser steps over the bytes of a multi-byte character without looking
// at them, so a broken sequence near the end takes it past the text. The
// framework expects valid UTF-8 here in any case.
bool isBrokenUtf8 (std::string_view text)
{
    return ! juce::CharPointer_UTF8::isValidString (text.data(), static_cast<int> (text.size()));
}

// The parser reads nested elements recursively, so a crafted document
// nested some thousands deep overflows the stack. Ours nest four deep.
bool nestsDeeperThan (std::string_view text, int maxDepth)
{
    int depth = 0;

    for (auto position = text.find ('<'); position != std::string_view::npos; position = text.find ('<', position))
    {
        if (opensWith (text, position, "<!--"))
        {
            position = endOfConstruct (text, position, "<!--", "-->");
            continue;
        }

        if (opensWith (text, position, "<![CDATA["))
        {
            position = endOfConstruct (text, position, "<![CDATA[", "]]>");
            continue;
        }

        const auto tagEnd = text.find ('>', position);

        if (tagEnd == std::string_view::npos)
            return false;

        const auto marker = text[position + 1];

        if (marker == '/')
            --depth;
        else if (marker != '?' && marker != '!' && text[tagEnd - 1] != '/' && ++depth > maxDepth)
            return true;

        position = tagEnd + 1;
    }

    return false;
}

// No document this plug-in writes holds any of these.
bool trapsTheXmlParser (std::string_view text)
{
    return isBrokenUtf8 (text) || hasInstructionBeforeText (text) || hasDocumentType (text) || endsInsideHexReference (text)
           || nestsDeeperThan (text, 256);
}
} // namespace

std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes)
{
    // The block is a magic number, the text's length and the text itself.
    constexpr int headerSize = 8;

    if (data != nullptr && sizeInBytes > headerSize)
    {
        const auto* text = static_cast<const char*> (data) + headerSize;
        const auto declaredLength = static_cast<int> (juce::ByteOrder::littleEndianInt (text - 4));
        const auto length = juce::jmin (sizeInBytes - headerSize, declaredLength);

        // The parser reads the text that both lengths cover, up to its first zero byte.
        if (length > 0 && trapsTheXmlParser ({ text, static_cast<size_t> (std::find (text, text + length, '\0') - text) }))
            return {};
    }

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
