#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One element of a saved-state document as the reader sees it: its tag, its
// attributes in document order and its child elements. Text, comments and
// processing instructions are not kept.
struct StateElement
{
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<StateElement> children;

    // The value of the attribute of exactly this name, or nullptr.
    const std::string* findAttribute (std::string_view name) const;
};

// Unwraps a saved-state block (the framework's magic number, the declared
// length of the text and the UTF-8 text) and parses its document, or gives
// nothing when the block is not one: not wrapped, shorter than it declares,
// not well-formed XML, or carrying a document type. Elements nested deeper
// than the state's own layout are parsed but not kept.
std::optional<StateElement> readStateDocument (const void* data, int sizeInBytes);
