/*
 * Tests the processor's saved state. A save and a load must round-trip every setting, the pattern
 * in order and the filled preset slots. The written document must keep a fixed attribute order and
 * fixed number forms. The tests pin the reader's rules for tag and attribute names, defaults,
 * unclamped values, preset indices, number parsing, and refused blocks, which must change nothing.
 * currentOf flattens the processor into a preset so that one field-by-field comparison serves both
 * settings and slots. Blocks that might crash and loads that run out of memory run in child
 * processes through death tests.
 */
#include "StateBlockCases.h"
#include "tests/PreparedAsAHostDoes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#if defined (__SANITIZE_ADDRESS__)
 // This is set under GCC's AddressSanitizer macro or Clang's feature test; OutOfMemory skips its
 // tests when it is set.
 #define SORVELUNE_ADDRESS_SANITIZER 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define SORVELUNE_ADDRESS_SANITIZER 1
 #endif
#endif

namespace
{
using Preset = SorveluneAudioProcessor::PresetData;

// The processor's settings and pattern in the shape of a preset slot, to compare them in one go.
Preset currentOf (const SorveluneAudioProcessor& p)
{
    Preset s;
    s.notes = p.notes;
    s.currentScale = p.currentScale;
    s.rootNote = p.rootNote;
    s.totalSteps = p.totalSteps;
    s.waveformType = p.waveformType;
    s.attackTime = p.attackTime;
    s.decayTime = p.decayTime;
    s.sustainLevel = p.sustainLevel;
    s.releaseTime = p.releaseTime;
    s.pitchShiftSemitones = p.pitchShiftSemitones;
    s.volumeLevel = p.volumeLevel;
    s.isMuted = p.isMuted;
    s.minMidiNote = p.minMidiNote;
    s.maxMidiNote = p.maxMidiNote;
    // hasData is true so that a comparison against a filled slot does not differ in that flag
    // alone.
    s.hasData = true;
    return s;
}

const SineWaveVoice& voiceOf (SorveluneAudioProcessor& p, int index)
{
    // The reference is taken without a null check; these tests expect every voice of the synth to
    // be a SineWaveVoice.
    return *dynamic_cast<SineWaveVoice*> (p.synth.getVoice (index));
}

// A root with no attributes and no children: loading it keeps every setting and clears the
// pattern.
const juce::String minimalDocument = "<SineSynthState/>";
} // namespace

using SavedState = EngineTest;

TEST_F (SavedState, RoundTripRestoresEverySettingThePatternInOrderAndTheFilledSlots)
{
    makeRich (processor);
    const auto saved = stateOf (processor);

    SorveluneAudioProcessor restored;
    // A fresh processor reads the block, so any field the save left out shows up as a default.
    loadState (restored, saved);

    expectSamePreset (currentOf (restored), currentOf (processor));

    // All eight slots are checked, empty ones included, although makeRich fills only 0, 3 and 7.
    for (size_t slot = 0; slot < 8; ++slot)
        expectSamePreset (restored.presets[slot], processor.presets[slot]);
}

TEST_F (SavedState, WritingReadingAndWritingAgainGivesIdenticalBytes)
{
    makeRich (processor);
    // The extreme floats (largest, most negative, smallest subnormal, and tiny and huge slot
    // values) show that the written decimal text keeps every bit.
    processor.decayTime = std::numeric_limits<float>::max();
    processor.releaseTime = std::numeric_limits<float>::lowest();
    processor.sustainLevel = std::numeric_limits<float>::denorm_min();
    processor.presets[3].attackTime = 1.0e-30f;
    processor.presets[3].volumeLevel = 3.0e38f;
    const auto first = stateOf (processor);

    SorveluneAudioProcessor restored;
    loadState (restored, first);

    // Byte equality proves that the numbers read back exactly and that the attribute order is the
    // same on every write.
    EXPECT_EQ (stateOf (restored), first);
    EXPECT_EQ (restored.sustainLevel, std::numeric_limits<float>::denorm_min());
}

TEST_F (SavedState, DocumentListsAttributesInOrderWithTheirNumberForms)
{
    setNotes ({ note (60, 4, 2) });
    processor.isMuted = true;
    // Slot 2 cut to one note, so the expected document stays short.
    processor.presets[2] = filledPreset (0);
    processor.presets[2].notes.resize (1);

    const auto text = documentTextOf (stateOf (processor));

    // The expected text pins the declaration, a root attribute order that differs from the Preset
    // order, 1 for the muted flag, and only filled slots listed. A float is written as its double
    // value with enough digits to read back: 0.01f becomes 0.009999999776482582 and 0.0f becomes
    // 0.0.
    EXPECT_EQ (text,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <SineSynthState totalSteps=\"32\" currentScale=\"1\" rootNote=\"60\" "
               "minMidiNote=\"36\" maxMidiNote=\"54\" waveformType=\"0\" attackTime=\"0.009999999776482582\" "
               "decayTime=\"0.1000000014901161\" sustainLevel=\"0.699999988079071\" releaseTime=\"0.2000000029802322\" "
               "pitchShiftSemitones=\"24\" volumeLevel=\"0.4000000059604645\" isMuted=\"1\">"
               "<Notes><Note midiNote=\"60\" startStep=\"4\" durationSteps=\"2\" velocity=\"100.0\"/></Notes>"
               "<Presets><Preset index=\"2\" currentScale=\"0\" rootNote=\"60\" totalSteps=\"16\" waveformType=\"0\" "
               "attackTime=\"0.0\" decayTime=\"0.699999988079071\" sustainLevel=\"0.3300000131130219\" releaseTime=\"1.100000023841858\" "
               "pitchShiftSemitones=\"12\" volumeLevel=\"1.700000047683716\" isMuted=\"0\" minMidiNote=\"30\" maxMidiNote=\"70\">"
               "<Notes><Note midiNote=\"40\" startStep=\"0\" durationSteps=\"2\" velocity=\"100.0\"/></Notes></Preset></Presets>"
               "</SineSynthState>");
}

TEST_F (SavedState, AnEmptyPatternWithoutFilledSlotsStillWritesNotesAndPresets)
{
    // A default processor with no notes and no filled slots still writes both elements, each
    // empty.
    const auto document = juce::parseXML (documentTextOf (stateOf (processor)));

    ASSERT_NE (document, nullptr);
    ASSERT_EQ (document->getNumChildElements(), 2);
    EXPECT_EQ (document->getChildElement (0)->getTagName(), "Notes");
    EXPECT_EQ (document->getChildElement (0)->getNumChildElements(), 0);
    EXPECT_EQ (document->getChildElement (1)->getTagName(), "Presets");
    EXPECT_EQ (document->getChildElement (1)->getNumChildElements(), 0);
}

TEST_F (SavedState, ARootWithoutAttributesOrChildrenEmptiesOnlyThePattern)
{
    makeRich (processor);
    // Missing attributes keep their values, while a missing Notes element empties the pattern.
    auto expected = currentOf (processor);
    expected.notes.clear();
    // A copy of all eight slots, to show that a document without Presets leaves them untouched.
    const auto slots = processor.presets;

    loadText (processor, minimalDocument);

    expectSamePreset (currentOf (processor), expected);

    for (size_t slot = 0; slot < 8; ++slot)
        expectSamePreset (processor.presets[slot], slots[slot]);
}

TEST_F (SavedState, TagsAreReadWhateverTheRootNameAndTheCaseOfNotesAndPresets)
{
    // The root name is ignored and Notes and Presets match in any case. A child of any name reads
    // as a note, and text between notes is skipped. Only the first notes element counts, so the
    // note 99 in NOTES does not appear.
    loadText (processor, "<Other totalSteps=\"48\"><notes><Note midiNote=\"61\" startStep=\"2\"/><Beat midiNote=\"62\"/>"
                         "some text</notes><NOTES><Note midiNote=\"99\"/></NOTES>"
                         "<pReSeTs><Anything index=\"4\" rootNote=\"65\"><nOtEs><X startStep=\"7\"/></nOtEs></Anything></pReSeTs></Other>");

    EXPECT_EQ (processor.totalSteps, 48);
    // Missing note attributes default to pitch 60 and start 0, as note 62 shows.
    EXPECT_EQ (processor.notes, (Notes { note (61, 2), note (62, 0) }));
    EXPECT_TRUE (processor.presets[4].hasData);
    EXPECT_EQ (processor.presets[4].rootNote, 65);
    // The preset's note, written with only startStep 7, also gets the default pitch of 60.
    EXPECT_EQ (processor.presets[4].notes, (Notes { note (60, 7) }));
}

TEST_F (SavedState, AttributeNamesAreCaseSensitive)
{
    // Wrongly cased names count as missing: totalSteps keeps 32, rootNote keeps 60, and the note
    // takes the default pitch of 60.
    loadText (processor, "<SineSynthState TotalSteps=\"48\" ROOTNOTE=\"62\"><Notes><Note MIDINOTE=\"70\"/></Notes></SineSynthState>");

    EXPECT_EQ (processor.totalSteps, 32);
    EXPECT_EQ (processor.rootNote, 60);
    EXPECT_EQ (processor.notes, (Notes { note (60, 0) }));
}

TEST_F (SavedState, MissingNoteAttributesTakeDefaultsAndStoredValuesAreNotValidated)
{
    loadText (processor, "<S><Notes><Note/><Note midiNote=\"300\" startStep=\"-5\" durationSteps=\"0\" velocity=\"-2.5\"/>"
                         "<Note durationSteps=\"-3\"/></Notes></S>");

    // Pitch 300, a negative start, zero or negative durations and a negative velocity are all
    // stored as written.
    EXPECT_EQ (processor.notes, (Notes { note (60, 0), { 300, -5, 0, -2.5f }, note (60, 0, -3) }));
}

TEST_F (SavedState, SettingsAreStoredUnclampedWhileTheVoicesGetLimitedCopies)
{
    loadText (processor, "<S totalSteps=\"200\" currentScale=\"40\" volumeLevel=\"3\" sustainLevel=\"1.5\" "
                         "pitchShiftSemitones=\"-100\" attackTime=\"-1\" waveformType=\"9\"/>");

    EXPECT_EQ (processor.totalSteps, 200);
    EXPECT_EQ (processor.currentScale, 40);
    EXPECT_EQ (processor.volumeLevel, 3.0f);
    EXPECT_EQ (processor.sustainLevel, 1.5f);
    EXPECT_EQ (processor.attackTime, -1.0f);

    // Each voice gets a limited copy: volume at most 2 and sustain at most 1. The shift of -100
    // and waveform 9 reach the voices as stored.
    for (int i = 0; i < processor.synth.getNumVoices(); ++i)
    {
        EXPECT_EQ (voiceOf (processor, i).volumeLevel, 2.0f);
        EXPECT_EQ (voiceOf (processor, i).sustainLevel, 1.0f);
        EXPECT_EQ (voiceOf (processor, i).pitchShiftSemitones, -100);
        EXPECT_EQ (voiceOf (processor, i).waveformType, 9);
    }
}

TEST_F (SavedState, VoicesTakeTheSettingsEvenWhenTheDocumentChangesNone)
{
    // This is set without a setter, so only the update that a load performs can carry it to the
    // voices.
    processor.volumeLevel = 1.25f;
    loadText (processor, minimalDocument);
    EXPECT_EQ (voiceOf (processor, 0).volumeLevel, 1.25f);
}

// One row of the number table: the attribute text, the value rootNote must read as, and the value
// volumeLevel must read as.
struct NumberCase
{
    std::string text;
    int integer;

    // No value: the text counts as a missing attribute, so the setting keeps its value.
    std::optional<float> decimal;
};

// gtest finds this overload by argument lookup to name rows; it keeps 400-digit texts to 40
// characters in the output.
void PrintTo (const NumberCase& c, std::ostream* out) { *out << "text \"" << c.text.substr (0, 40) << (c.text.size() > 40 ? "...\"" : "\""); }

class NumberForms : public SavedState, public ::testing::WithParamInterface<NumberCase> {};

TEST_P (NumberForms, IntegersReadLikeAtoiAndDecimalsLikeTheFramework)
{
    const auto& c = GetParam();
    // The & has to be escaped first, or the & of each &quot; would be escaped a second time.
    const auto value = juce::String (c.text).replace ("&", "&amp;").replace ("\"", "&quot;");
    const auto volumeBefore = processor.volumeLevel;
    loadText (processor, "<S rootNote=\"" + value + "\" volumeLevel=\"" + value + "\"/>");

    EXPECT_EQ (processor.rootNote, c.integer);
    EXPECT_EQ (processor.volumeLevel, c.decimal.value_or (volumeBefore));
    // EXPECT_EQ counts 0.0 and -0.0 as equal, so the sign is checked separately; the table expects
    // "-0" to read as positive zero.
    EXPECT_EQ (std::signbit (processor.volumeLevel), std::signbit (c.decimal.value_or (volumeBefore))) << "the sign of a zero";
}

// An empty optional marks rows whose text counts as a missing attribute.
constexpr std::optional<float> missing;

// 400 digits is past both an int and the range of a double.
const std::string manyNines (400, '9');
const std::string manyZeros (400, '0');

// Integers skip leading spaces, take a sign, stop at the first non-digit and saturate, so
// 99999999999 gives 2147483647. Decimals read a full float form and count as missing when the
// value is infinite or not a number; underflow gives 0. Digits and exponent combine before the
// range check: 1 followed by 400 zeros, times 1e-399, gives 10.
INSTANTIATE_TEST_SUITE_P (Table, NumberForms, ::testing::Values (
    NumberCase { "42", 42, 42.0f },
    NumberCase { "  42abc", 42, 42.0f },
    NumberCase { "-7", -7, -7.0f },
    NumberCase { "+5", 5, 5.0f },
    NumberCase { "abc", 0, 0.0f },
    NumberCase { "-0", 0, 0.0f },
    NumberCase { "0e400", 0, 0.0f },
    NumberCase { "", 0, 0.0f },
    NumberCase { "-3.9", -3, -3.9f },
    NumberCase { "1e-2", 1, 0.01f },
    NumberCase { "32.0", 32, 32.0f },
    NumberCase { " 62", 62, 62.0f },
    NumberCase { "+1", 1, 1.0f },
    NumberCase { "1e2", 1, 100.0f },
    NumberCase { "2,5", 2, 2.0f },
    NumberCase { "0.9", 0, 0.9f },
    NumberCase { "99999999999", 2147483647, 99999999999.0f },
    NumberCase { "-99999999999", -2147483647 - 1, -99999999999.0f },
    NumberCase { "2147483648", 2147483647, 2147483648.0f },
    NumberCase { "-2147483648", -2147483647 - 1, -2147483648.0f },

    // Where the number ends: hexadecimal is not read, an exponent needs digits.
    NumberCase { "0x10", 0, 0.0f },
    NumberCase { ".5e1", 0, 5.0f },
    NumberCase { "5.e-1x", 5, 0.5f },
    NumberCase { "1e+", 1, 1.0f },
    NumberCase { "2E3.5", 2, 2000.0f },
    NumberCase { "infinity", 0, missing },
    NumberCase { "-nan", 0, missing },

    // Exponents too long for an int: the value they denote.
    NumberCase { "1e4294967296", 1, missing },
    NumberCase { "1e4294967297", 1, missing },
    NumberCase { "1e2147483648", 1, missing },
    NumberCase { "-1e2147483648", -1, missing },
    NumberCase { "1e-4294967296", 1, 0.0f },
    NumberCase { "1e-2147483649", 1, 0.0f },
    NumberCase { "1e" + manyNines, 1, missing },
    NumberCase { "1e0000000000000000000002", 1, 100.0f },
    NumberCase { "1e-" + manyZeros + "2", 1, 0.01f },

    // Digit strings too long for a double's precision or range.
    NumberCase { manyNines, 2147483647, missing },
    NumberCase { "-" + manyNines, -2147483647 - 1, missing },
    NumberCase { "1" + manyZeros + "e-399", 2147483647, 10.0f },
    NumberCase { "0." + manyZeros + "1", 0, 0.0f },
    NumberCase { "0." + manyZeros + "1e401", 0, 1.0f }));

TEST_F (SavedState, IsMutedIsTrueForAnyNonZeroInteger)
{
    // The flag reads as an integer, so "true" gives 0 and is false, while " -1" skips the space
    // and is true.
    loadText (processor, "<S isMuted=\"2\"/>");
    EXPECT_TRUE (processor.isMuted);

    loadText (processor, "<S isMuted=\"true\"/>");
    EXPECT_FALSE (processor.isMuted);

    loadText (processor, "<S isMuted=\" -1\"/>");
    EXPECT_TRUE (processor.isMuted);
}

TEST_F (SavedState, PresetsOutsideTheEightSlotsAreIgnoredAndLaterOnesWin)
{
    // Index 8, index -1 and a missing index fill no slot. The second index-3 element replaces the
    // first whole, giving root 65 and one default note.
    loadText (processor, "<S><Presets><Preset index=\"8\" rootNote=\"61\"/><Preset index=\"-1\" rootNote=\"62\"/>"
                         "<Preset rootNote=\"63\"/><Preset index=\"3\" rootNote=\"64\"/>"
                         "<Preset index=\"3\" rootNote=\"65\"><Notes><Note/></Notes></Preset></Presets></S>");

    for (size_t slot = 0; slot < 8; ++slot)
        EXPECT_EQ (processor.presets[slot].hasData, slot == 3) << slot;

    EXPECT_EQ (processor.presets[3].rootNote, 65);
    EXPECT_EQ (processor.presets[3].notes, (Notes { note (60, 0) }));
}

TEST_F (SavedState, APresetsMissingAttributesTakeTheSlotDefaultsWithLowestNote24)
{
    // Slot 5 starts full, so each default the element falls back to has to overwrite a value.
    processor.presets[5] = filledPreset (5);
    loadText (processor, "<S><Presets><Preset index=\"5\"/></Presets></S>");

    Preset expected;
    expected.minMidiNote = 24;
    expected.hasData = true;
    // An element with only its index resets the slot to PresetData's defaults, except that the
    // lowest note is 24.
    expectSamePreset (processor.presets[5], expected);
}

TEST_F (SavedState, SlotsTheDocumentDoesNotNameKeepTheirContents)
{
    // Slots 0, 2, 4 and 6 are filled, each with its index as seed.
    for (size_t slot = 0; slot < 8; slot += 2)
        processor.presets[slot] = filledPreset ((int) slot);

    const auto before = processor.presets;
    loadText (processor, "<S><Presets><Preset index=\"2\" totalSteps=\"64\"/></Presets></S>");

    for (size_t slot = 0; slot < 8; ++slot)
        if (slot != 2)
            expectSamePreset (processor.presets[slot], before[slot]);

    EXPECT_EQ (processor.presets[2].totalSteps, 64);
    // The named slot is rebuilt from its element alone: with no Notes child its pattern is empty,
    // though seed 2 had notes.
    EXPECT_TRUE (processor.presets[2].notes.empty());
}

// The notes sounding belong to the pattern a load replaces: the next block
// stops them at its first sample.
TEST_F (SavedState, LoadingKeepsTheHistoriesAndStopsTheSoundingNotes)
{
    setNotes ({ note (60, 0) });
    processor.toggleNote (62, 1);
    processor.toggleNote (64, 2);
    // This leaves one undo entry, from before the 62 toggle, and one redo entry, for the 64
    // toggle.
    processor.undo();
    processor.soundingNotes[70] = 3.0;

    loadText (processor, "<S><Notes><Note midiNote=\"50\"/></Notes></S>");

    EXPECT_EQ (processor.undoStack.size(), 1u);
    EXPECT_EQ (processor.redoStack.size(), 1u);
    // soundingNotes is empty at once, yet the next block is still expected to send the note-off
    // for 70.
    EXPECT_TRUE (processor.soundingNotes.empty());

    prepareAsAHostDoes (processor, 48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).samplePosition, 0);
    EXPECT_TRUE ((*midi.begin()).getMessage().isNoteOff());
    EXPECT_EQ ((*midi.begin()).getMessage().getNoteNumber(), 70);

    // Undo after the load returns to the pattern before the 62 toggle, which is only note 60.
    processor.undo();
    EXPECT_EQ (processor.notes, (Notes { note (60, 0) }));
}

TEST_F (SavedState, UnreadableBlocksChangeNothing)
{
    makeRich (processor);
    processor.toggleNote (70, 1);
    processor.soundingNotes[70] = 3.0;
    const auto before = stateOf (processor);
    const auto notesBefore = processor.notes;

    juce::MemoryBlock notWrapped;
    // Raw document text with no header.
    notWrapped.append ("<SineSynthState/>", 17);

    // A header-sized block with only its first byte set and no text after it.
    juce::MemoryBlock shortHeader (8, true);
    shortHeader[0] = 0x56;

    auto badLength = blockOfText (minimalDocument);
    // Sets the header's second 32-bit word, the declared length, to 0.
    static_cast<juce::uint32*> (badLength.getData())[1] = 0;

    // Seven blocks: empty, unwrapped, header only, zero length, not XML, an unclosed element, and
    // empty text.
    const std::vector<juce::MemoryBlock> blocks { juce::MemoryBlock(), notWrapped, shortHeader, badLength,
                                                  blockOfText ("not xml at all"), blockOfText ("<S><Notes></S>"),
                                                  blockOfText ("") };

    for (const auto& block : blocks)
    {
        loadState (processor, block);
        EXPECT_EQ (processor.notes, notesBefore);
        EXPECT_EQ (stateOf (processor), before);
        // A refused block must not even silence the sounding note.
        EXPECT_EQ (processor.soundingNotes.size(), 1u);
    }

    // A null pointer with size 0 is refused like an empty block.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (stateOf (processor), before);
    // The toggle made before all the loads is still the only undo entry.
    EXPECT_EQ (processor.undoStack.size(), 1u);
}

// A document type, a cut-off character reference and broken UTF-8 are each
// refused by the parser.
TEST_F (SavedState, DocumentsThatAreNotWellFormedChangeNothing)
{
    makeRich (processor);
    const auto before = stateOf (processor);

    for (const auto* text : { "<!DOCTYPE S [<!ENTITY a \"x&a;\">]><S totalSteps=\"20\">&a;</S>",
                              "<S totalSteps=\"20\" rootNote=\"&#x", "<S totalSteps=\"20\">&#X4a" })
    {
        loadText (processor, text);
        EXPECT_EQ (stateOf (processor), before) << text;
    }

    // A six-byte UTF-8 lead byte, in a block that also declares more than it holds.
    juce::MemoryBlock brokenUtf8;
    brokenUtf8.append ("VC2!\x11\x00\x00\x01<SineState\xfc>\x00", 21);
    loadState (processor, brokenUtf8);
    EXPECT_EQ (stateOf (processor), before);

    // The same lead byte in a document that is otherwise well-formed.
    loadState (processor, savedstate::blockOfBytes ("<S totalSteps=\"20\" a=\"\xfc\"/>"));
    EXPECT_EQ (stateOf (processor), before);

    // The declared length cuts the text inside a reference that the bytes beyond it would close.
    auto cut = blockOfText ("<S totalSteps=\"20\">&#x41;</S>");
    // 23 bytes end the text right after "&#x4", so the reference is cut off although the bytes
    // after it would close it.
    static_cast<juce::uint32*> (cut.getData())[1] = 23;
    loadState (processor, cut);
    EXPECT_EQ (stateOf (processor), before);
}

TEST_F (SavedState, InstructionsFollowedByTagsAreStillRead)
{
    loadText (processor, "<?xml version=\"1.0\"?>\n<?app data?><S totalSteps=\"20\"><?x?> <!-- c --><Notes><?y?><Note/></Notes>"
                         "<?z unclosed");
    EXPECT_EQ (processor.totalSteps, 32); // unclosed at the end: the framework refuses the document

    // The declaration, processing instructions and comments, before the root and inside elements,
    // are skipped.
    loadText (processor, "<?xml version=\"1.0\"?>\n<?app data?><S totalSteps=\"20\"><?x?> <!-- c --><Notes><?y?><Note/></Notes></S>");
    EXPECT_EQ (processor.totalSteps, 20);
    EXPECT_EQ (processor.notes, (Notes { note (60, 0) }));
}

// Each block loads in a child process of its own, so a crash fails its row
// and nothing else.
class UnusualBlocks : public SavedState, public ::testing::WithParamInterface<stateblocks::Case> {};

TEST_P (UnusualBlocks, AreReadAsExpectedOrChangeNothingAndNeverCrash)
{
    // The threadsafe style re-runs the test binary for the child instead of forking a process that
    // has threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    makeRich (processor);
    const auto before = stateOf (processor);
    const auto block = GetParam().block (stateblocks::crashingNesting);

    // The child checks the processor against the saved bytes and prints any problems. _Exit skips
    // destructors and exit handlers, so the exit code alone reports the result.
    EXPECT_EXIT (
        {
            loadState (processor, block);
            const auto problems = GetParam().expected (processor, before);
            std::fputs (problems.c_str(), stderr);
            std::_Exit (problems.empty() ? EXIT_SUCCESS : EXIT_FAILURE);
        },
        ::testing::ExitedWithCode (EXIT_SUCCESS), "");
}

// Each row is named after its case, so the output shows which block failed.
INSTANTIATE_TEST_SUITE_P (Table, UnusualBlocks, ::testing::ValuesIn (stateblocks::cases()),
                          [] (const auto& info) { return std::string (info.param.name); });

// While it lives, the process may map only this many bytes beyond what it has
// mapped already, so that allocating more fails as when a host runs out of memory.
class AddressSpaceLimit
{
public:
    // Keeps the old limit to restore it later, and sets the soft limit to the bytes mapped now
    // plus extraBytes; with 100 MB mapped and 20 MB extra, the limit is 120 MB.
    explicit AddressSpaceLimit (rlim_t extraBytes)
    {
        getrlimit (RLIMIT_AS, &previous);
        auto limited = previous;
        limited.rlim_cur = mappedBytes() + extraBytes;
        setrlimit (RLIMIT_AS, &limited);
    }

    ~AddressSpaceLimit() { setrlimit (RLIMIT_AS, &previous); }

private:
    static rlim_t mappedBytes()
    {
        // The first field of /proc/self/statm is the total program size in pages; multiplying by
        // the page size gives bytes.
        std::ifstream statm ("/proc/self/statm");
        rlim_t pages = 0;
        statm >> pages;
        return pages * static_cast<rlim_t> (sysconf (_SC_PAGESIZE));
    }

    rlimit previous {};
};

// Each test runs out of memory in a child process of its own.
class OutOfMemory : public SavedState
{
protected:
    // A skip in SetUp ends the test before its body runs, so no child is started on other
    // platforms or sanitizer builds.
    void SetUp() override
    {
       #if ! JUCE_LINUX
        GTEST_SKIP() << "The address-space limit that stages a lack of memory here is Linux's.";
       #elif SORVELUNE_ADDRESS_SANITIZER
        GTEST_SKIP() << "AddressSanitizer's operator new reports running out of memory and aborts instead of "
                        "throwing std::bad_alloc, so a lack of memory cannot be staged in this build.";
       #endif

        GTEST_FLAG_SET (death_test_style, "threadsafe");
    }

    // 20 shifted left by 20 is 20,971,520 bytes, or 20 MiB.
    static constexpr rlim_t memoryLeft = 20 << 20;
};

// 8 MB of text that reads into 32 MB of notes: a document that needs more
// memory than is left is unreadable like any other, and nothing is thrown at
// the host; with memory enough, the same block reads.
TEST_F (OutOfMemory, ALoadThatRunsOutChangesNothing)
{
    // 2,097,152 notes of 4 bytes each ("<a/>") make 8,388,608 bytes of text.
    constexpr size_t noteCount = 1 << 21;
    makeRich (processor);
    const auto before = stateOf (processor);
    const auto block = blockOfText ("<S totalSteps=\"20\"><Notes>" + stateblocks::repeated ("<a/>", (int) noteCount) + "</Notes></S>");

    // The limit lives only during the first load. Once it is restored, the same block must read in
    // full, which shows the failure came from memory and not from the block.
    EXPECT_EXIT (
        {
            {
                const AddressSpaceLimit limit (memoryLeft);
                loadState (processor, block);
            }

            const auto problems = stateblocks::nothingChanges (processor, before);
            loadState (processor, block);
            const auto readsWithMemory = processor.notes.size() == noteCount;

            std::fputs (problems.c_str(), stderr);
            std::fputs (readsWithMemory ? "" : "the block did not read with memory enough", stderr);
            std::_Exit (problems.empty() && readsWithMemory ? EXIT_SUCCESS : EXIT_FAILURE);
        },
        ::testing::ExitedWithCode (EXIT_SUCCESS), "");
}

// The host has no way to hear of a failed save: it gets an empty block,
// which reads back as no change, rather than an exception or part of a document.
TEST_F (OutOfMemory, ASaveThatRunsOutGivesAnEmptyBlock)
{
    // 262,144 notes, so many that writing them is expected to go past the 20 MiB left.
    processor.notes.assign (1 << 18, note (60, 0));

    EXPECT_EXIT (
        {
            juce::MemoryBlock block;

            {
                const AddressSpaceLimit limit (memoryLeft);
                processor.getStateInformation (block);
            }

            std::fputs (block.isEmpty() ? "" : "the block is not empty", stderr);
            std::_Exit (block.isEmpty() ? EXIT_SUCCESS : EXIT_FAILURE);
        },
        ::testing::ExitedWithCode (EXIT_SUCCESS), "");
}
