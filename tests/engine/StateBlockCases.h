/*
 * Defines the corpus of unusual saved-state blocks shared by a table test and the fuzz test. Each
 * Case pairs a name, a builder that takes a nesting depth, and an Expectation that inspects the
 * processor after loading. An Expectation returns an empty string on success and a message
 * otherwise; differenceIn ends each message with "; " so that several checks join into one report.
 * Builders either wrap raw document text with blockOfText or take another processor's full saved
 * state and damage its framing or append to it.
 */
#pragma once

#include "StateTestSupport.h"

#include <functional>
#include <string>

// Hostile and unusual saved-state blocks, each with what loading it must do
// to a processor that holds the rich state (makeRich). The table test loads
// each one in a child process; the fuzz test mutates them.
namespace stateblocks
{
// What went wrong after loading, or the empty string when the outcome is the expected one.
using Expectation = std::function<std::string (SorveluneAudioProcessor& loaded, const juce::MemoryBlock& stateBefore)>;

struct Case
{
    const char* name;

    // nesting: how deep the nesting cases nest; the table uses depths that
    // overflowed the stack of a recursive parser, the fuzz corpus shallow ones.
    juce::MemoryBlock (*block) (int nesting);
    Expectation expected;
};

inline void PrintTo (const Case& unusual, std::ostream* out) { *out << unusual.name; }

// The nesting depth for the table test; the builders repeat their opening snippet this many times
// in one block.
constexpr int crashingNesting = 200000;

inline juce::String repeated (const char* text, int times) { return juce::String::repeatedString (text, times); }

// Compares the saved blocks byte for byte, so a change to any saved field, not only the pattern,
// is caught.
inline std::string nothingChanges (SorveluneAudioProcessor& loaded, const juce::MemoryBlock& stateBefore)
{
    return stateOf (loaded) == stateBefore ? std::string() : "the state changed";
}

template <typename Value>
std::string differenceIn (const char* what, const Value& actual, const Value& expected)
{
    // PrintToString gives gtest's printed form, so notes and sizes read the same as in assertion
    // failures.
    return actual == expected ? std::string()
                              : std::string (what) + " is " + ::testing::PrintToString (actual) + " instead of "
                                    + ::testing::PrintToString (expected) + "; ";
}

// The document was read: the loop length and the pattern are the ones it holds.
inline Expectation reads (int totalSteps, Notes notes)
{
    // The lambda captures the expected length and notes by value, so the Expectation outlives this
    // call.
    return [=] (SorveluneAudioProcessor& loaded, const juce::MemoryBlock&)
    {
        return differenceIn ("totalSteps", loaded.totalSteps, totalSteps) + differenceIn ("the pattern", loaded.notes, notes);
    };
}

// Another processor's complete state, so that a block that loads only partly shows.
inline juce::MemoryBlock otherState()
{
    SorveluneAudioProcessor source;
    source.notes = { note (70, 3, 2), note (22, 0, 16) };
    source.totalSteps = 48;
    source.presets[1] = filledPreset (1);
    source.presets[6] = filledPreset (6);
    return stateOf (source);
}

inline void declareLength (juce::MemoryBlock& block, juce::uint32 length)
{
    // Overwrites the second 32-bit word of the block, bytes 4 to 7, with the length in
    // little-endian order; all other bytes stay as written.
    static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
}

// The block size less 9, used as the baseline length the framing declares; the framing cases set
// lengths relative to it.
inline juce::uint32 textLengthOf (const juce::MemoryBlock& block) { return (juce::uint32) block.getSize() - 9; }

inline std::string readsTheOtherState (SorveluneAudioProcessor& loaded, const juce::MemoryBlock&)
{
    // Loading the other state over a rich processor gives the expected result, so either a partial
    // read or a change made by the trailing bytes shows as a difference.
    SorveluneAudioProcessor reference;
    makeRich (reference);
    loadState (reference, otherState());
    return stateOf (loaded) == stateOf (reference) ? std::string() : "the other state was not read whole";
}

inline std::vector<Case> cases()
{
    const auto noteAt61 = Notes { note (61, 0) };

    return {
        // Nesting hidden from a scan for tags: the values hold '<', so none of these is well-formed.
        { "CloseTagsInsideAttributeValues",
          [] (int n) { return blockOfText ("<S totalSteps=\"20\">" + repeated ("<a x=\"></b>\">", n) + repeated ("</a>", n) + "</S>"); },
          nothingChanges },
        { "CommentOpenedInsideAnAttributeValue",
          [] (int n) { return blockOfText ("<S a=\"><!--\">" + repeated ("<a>", n) + "<b c=\"-->\"/>"); },
          nothingChanges },

        // Deep nesting that is well-formed is parsed and skipped.
        { "SelfClosingLookalikesInsideAttributeValues",
          [] (int n) { return blockOfText ("<S totalSteps=\"20\">" + repeated ("<a x=\"/>\">", n) + repeated ("</a>", n) + "</S>"); },
          reads (20, {}) },
        { "CommentsInsideDeepNesting",
          [] (int n) { return blockOfText ("<S totalSteps=\"20\">" + repeated ("<a><!-- <b> --><c/>", n) + repeated ("</a>", n) + "</S>"); },
          reads (20, {}) },
        { "DeepPlainNesting",
          [] (int n) { return blockOfText ("<S totalSteps=\"20\">" + repeated ("<a>", n) + repeated ("</a>", n) + "</S>"); },
          reads (20, {}) },
        { "DeepNestingInsideANote",
          [] (int n)
          {
              // The children nested inside the first Note must be skipped while its attributes are
              // still read, and the second Note must still follow.
              return blockOfText ("<S totalSteps=\"20\"><Notes><Note midiNote=\"61\">" + repeated ("<a>", n) + repeated ("</a>", n)
                                  + "</Note><Note midiNote=\"62\"/></Notes></S>");
          },
          reads (20, { note (61, 0), note (62, 0) }) },

        // Well-formed documents that look like something else to a scan.
        { "CommentHoldingAnXmlDeclaration",
          [] (int) { return blockOfText ("<S totalSteps=\"20\"><!-- <?xml version=\"1.0\"?> --><Notes><Note midiNote=\"61\"/></Notes></S>"); },
          reads (20, noteAt61) },
        { "CommentHoldingADocumentType",
          [] (int) { return blockOfText ("<S totalSteps=\"20\"><!-- <!DOCTYPE S> --><Notes><Note midiNote=\"61\"/></Notes></S>"); },
          reads (20, noteAt61) },
        { "CdataHoldingAnInstruction",
          [] (int) { return blockOfText ("<S totalSteps=\"20\"><![CDATA[<?x?>]]><Notes><Note midiNote=\"61\"/></Notes></S>"); },
          reads (20, noteAt61) },
        { "ArrowsInAttributeValues",
          [] (int) { return blockOfText ("<S totalSteps=\"20\"><Notes>" + repeated ("<Note comment=\"a->b\" midiNote=\"61\"/>", 300) + "</Notes></S>"); },
          reads (20, Notes (300, note (61, 0))) },
        { "InstructionFollowedByText",
          [] (int) { return blockOfText ("<S totalSteps=\"20\"><?x?>t<Notes>\n<?y?>\n9<Note midiNote=\"61\"/></Notes></S>"); },
          reads (20, noteAt61) },
        { "TextBeforeTheRoot",
          [] (int) { return blockOfText ("<?xml version=\"1.0\"?> junk <S totalSteps=\"20\"/>"); },
          nothingChanges },
        { "TextAfterTheRoot",
          [] (int) { return blockOfText ("<S totalSteps=\"20\"/> and then <anything"); },
          reads (20, {}) },

        // A document type is refused, so no entity can be declared or expanded.
        { "SelfReferringEntity",
          [] (int) { return blockOfText ("<!DOCTYPE S [<!ENTITY a \"x&a;\">]><S totalSteps=\"20\">&a;</S>"); },
          nothingChanges },
        { "PlainDocumentType",
          [] (int) { return blockOfText ("<!DOCTYPE S><S totalSteps=\"20\"/>"); },
          nothingChanges },

        // The block's framing.
        { "CutAfterThePattern",
          [] (int)
          {
              const auto full = otherState();
              const auto text = documentTextOf (full);
              // The first 8 skips the framing ahead of the text, and the second is the length of
              // "</Notes>", so the block ends right after the pattern and loses the presets and
              // the closing tag.
              const auto cut = 8 + text.indexOf ("</Notes>") + 8;
              return juce::MemoryBlock (full.getData(), (size_t) cut);
          },
          nothingChanges },
        { "DeclaringMoreThanItHolds",
          [] (int)
          {
              auto block = otherState();
              // The declared length runs 2 bytes past the end of the block; loading must change
              // nothing.
              declareLength (block, textLengthOf (block) + 2);
              return block;
          },
          nothingChanges },
        { "DeclaringLessThanTheDocument",
          [] (int)
          {
              auto block = otherState();
              // Declares 10 bytes less than the text holds.
              declareLength (block, textLengthOf (block) - 10);
              return block;
          },
          nothingChanges },
        { "DeclaringANegativeLength",
          [] (int)
          {
              auto block = otherState();
              // Read as a signed 32-bit number, this length is negative.
              declareLength (block, 0x80000000u);
              return block;
          },
          nothingChanges },
        { "HostDataAfterTheDocument",
          [] (int)
          {
              auto block = otherState();
              // Sixteen bytes are appended after the document; the expectation needs them ignored
              // and the document read in full.
              block.append ("VstW\0\0\0\x08\0\0\0\x01\0\0\0\0", 16);
              return block;
          },
          readsTheOtherState },

        // Numbers.
        { "NonFiniteNumbers",
          [] (int)
          {
              // releaseTime 1e39 is beyond the float range while 3e38 fits, so of the two
              // velocities only the second may be kept.
              return blockOfText ("<S totalSteps=\"48\" attackTime=\"-inf\" decayTime=\"NaN\" sustainLevel=\"nan\" releaseTime=\"1e39\" "
                                  "volumeLevel=\"inf\"><Notes><Note velocity=\"nan\"/><Note velocity=\"3e38\"/></Notes>"
                                  "<Presets><Preset index=\"2\" sustainLevel=\"inf\" volumeLevel=\"-nan\" attackTime=\"0.5\"/></Presets></S>");
          },
          [] (SorveluneAudioProcessor& loaded, const juce::MemoryBlock&)
          {
              // The settings the processor had stay; a slot and a note take their defaults.
              const auto previous = richSettings();
              // A default-built PresetData gives the values a slot must take when its stored
              // number is rejected.
              const SorveluneAudioProcessor::PresetData slotDefaults;
              const auto& slot = loaded.presets[2];

              // The note with a nan velocity must load with the same values as note (60, 0), and
              // 3e38 is kept as 3.0e38f.
              return differenceIn ("the pattern", loaded.notes, Notes { note (60, 0), { 60, 0, 1, 3.0e38f } })
                     + differenceIn ("totalSteps", loaded.totalSteps, 48)
                     + differenceIn ("attackTime", loaded.attackTime, previous.attackTime)
                     + differenceIn ("decayTime", loaded.decayTime, previous.decayTime)
                     + differenceIn ("sustainLevel", loaded.sustainLevel, previous.sustainLevel)
                     + differenceIn ("releaseTime", loaded.releaseTime, previous.releaseTime)
                     + differenceIn ("volumeLevel", loaded.volumeLevel, previous.volumeLevel)
                     + differenceIn ("the slot's sustainLevel", slot.sustainLevel, slotDefaults.sustainLevel)
                     + differenceIn ("the slot's volumeLevel", slot.volumeLevel, slotDefaults.volumeLevel)
                     + differenceIn ("the slot's attackTime", slot.attackTime, 0.5f);
          } },
        { "HugeLoopLengthThenWholePatternOperations",
          [] (int)
          {
              // The loop length 2147483647 and the slot lengths 99999 and 65536 must all come out
              // as 65536.
              return blockOfText ("<S totalSteps=\"2147483647\" currentScale=\"0\"><Presets><Preset index=\"4\" totalSteps=\"99999\"/>"
                                  "<Preset index=\"5\" totalSteps=\"65536\"/></Presets></S>");
          },
          [] (SorveluneAudioProcessor& loaded, const juce::MemoryBlock&)
          {
              auto problems = differenceIn ("totalSteps", loaded.totalSteps, 65536)
                              + differenceIn ("slot 4's totalSteps", loaded.presets[4].totalSteps, 65536)
                              + differenceIn ("slot 5's totalSteps", loaded.presets[5].totalSteps, 65536);

              // After a whole-pattern "New", the pattern must hold 65536 notes, as many as the
              // clamped loop has steps.
              loaded.generateRandomSequence (-1, -1, 1, 1, true);
              problems += differenceIn ("the notes of a mono \"New\"", loaded.notes.size(), (size_t) 65536);

              // "bass note" must add 4096 notes (65536 / 16) and "var1" another 4 × 4096; because
              // these run on the clamped loop, the counts stay bounded.
              loaded.fillPatternNotes (-1, -1);
              problems += differenceIn ("the notes after \"bass note\"", loaded.notes.size(), (size_t) 65536 + 4096);

              loaded.fillPatternNotesVariation1 (-1, -1);
              problems += differenceIn ("the notes after \"var1\"", loaded.notes.size(), (size_t) 65536 + 5 * 4096);
              return problems;
          } },
    };
}
} // namespace stateblocks
