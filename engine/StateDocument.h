#pragma once

#include <string_view>

// The attributes of one element of a saved-state document, as the parser
// hands them over: valid only during the call that receives them.
class StateAttributes
{
public:
    // Names and values take turns; a null pointer ends the list.
    explicit StateAttributes (const char* const* list) : namesAndValues (list) {}

    // The value of the attribute of exactly this name, or nullptr.
    const char* find (std::string_view name) const;

private:
    const char* const* namesAndValues;
};

// Receives the elements of a document that the state reader uses, in
// document order, as the parser reaches them. Nothing else of the document is
// kept, so reading costs memory for what is read, not for what is skipped.
class StateElementReceiver
{
public:
    virtual ~StateElementReceiver() = default;

    // The root element, whatever its tag.
    virtual void root (const StateAttributes&) = 0;

    // A child of the root's first "Notes" (its tag compared ignoring case),
    // whatever the child's own tag.
    virtual void note (const StateAttributes&) = 0;

    // A child of the root's first "Presets" (ignoring case), whatever its tag.
    virtual void preset (const StateAttributes&) = 0;

    // A child of the first "Notes" (ignoring case) of the preset received last.
    virtual void presetNote (const StateAttributes&) = 0;
};

// Unwraps a saved-state block and streams its document to the receiver.
// Returns whether the block held a readable document; when it did not, the
// receiver may have received part of it, which the caller discards.
//
// The block is read as the framework's getXmlFromBinary reads it (its magic
// number, the declared length of the text, the text up to a first zero byte),
// with these differences, none of which affects a block this plug-in wrote
// while memory lasts:
// - refused: a block shorter than the length it declares;
//            a document type declaration, even one without entities;
//            text that is not UTF-8;
//            a document that is not well-formed XML, such as mismatched end
//            tags, a duplicate attribute, an attribute value holding '<' or
//            without quotes, an undeclared entity, "]]>" in text, or blanks
//            before the XML declaration;
//            a document that does not fit into the memory left;
// - read:    a processing instruction followed by text, a byte-order mark,
//            and elements nested deeper than the framework's recursive parser
//            can go;
// - as before, anything after the root's end is not looked at.
bool readStateDocument (const void* data, int sizeInBytes, StateElementReceiver&);
