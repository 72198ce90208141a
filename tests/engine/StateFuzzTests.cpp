/*
 * Builds a corpus from a saved state with odd values, three hand-written documents and every
 * unusual block from StateBlockCases at a shallow depth, then draws 20000 test blocks from it with
 * one seeded generator. Each block is a byte-level mutation of a corpus block, a text-level
 * mutation of a corpus document, or up to 63 random bytes. A single processor loads them in turn
 * and is reset to the first corpus block every 50 iterations. isReadable decides which of the two
 * checks applies to each block.
 */
#include "StateBlockCases.h"

#include "engine/StateDocument.h"

namespace
{
constexpr int iterations = 20000;
// Used when the environment variable is unset or empty, so a plain run replays the same sequence
// each time.
constexpr juce::int64 defaultSeed = 0x5eed;

// The unusual blocks nest this deep in the corpus, so that mutating them stays quick.
constexpr int corpusNesting = 40;

// SORVELUNE_STATE_FUZZ_SEED in the environment replays or explores another sequence.
juce::int64 fuzzSeed()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("SORVELUNE_STATE_FUZZ_SEED", {});
    return fromEnvironment.isNotEmpty() ? fromEnvironment.getLargeIntValue() : defaultSeed;
}

// Pieces of the document's own vocabulary, so that mutations reach past the
// XML parser into the reading rules.
const juce::StringArray tokens { "<", ">", "/>", "</", "=\"", "\"", " ", "&amp;", "&#0;", "&#xFFFF;", "<!--", "-->",
                                 "<![CDATA[", "]]>", "<?xml version=\"1.0\"?>", "Notes", "notes", "Note", "Presets",
                                 "Preset", "index", "midiNote", "startStep", "durationSteps", "velocity", "totalSteps",
                                 "isMuted", "minMidiNote", "volumeLevel", "-", "0", "7", "8", "2147483648", "-2147483649",
                                 "1e308", "1e-320", "nan", "inf", "-inf", "e4294967297", "<?pi?>", "?>", "<?", "&#x", "&#x4",
                                 "<!DOCTYPE S [<!ENTITY a \"x&a;\">]>", "&a;", "\xc3\xa9", "\xf0\x9f\x8e\xb9", "\xff", "\xc3" };

// Whether the block holds a document the reader accepts, whatever it says.
bool isReadable (const juce::MemoryBlock& block)
{
    // Discards every element, so the result reflects only whether readStateDocument accepts the
    // block, not what the block holds.
    struct Ignoring final : StateElementReceiver
    {
        void root (const StateAttributes&) override {}
        void note (const StateAttributes&) override {}
        void preset (const StateAttributes&) override {}
        void presetNote (const StateAttributes&) override {}
    };

    Ignoring receiver;
    return readStateDocument (block.getData(), (int) block.getSize(), receiver);
}

juce::MemoryBlock mutateBytes (juce::MemoryBlock block, juce::Random& random, const std::vector<juce::MemoryBlock>& corpus)
{
    // One to six mutations, each at a position drawn from the current size; on an empty block the
    // position is 0 and the byte-level edits are skipped.
    const auto mutations = 1 + random.nextInt (6);

    for (int m = 0; m < mutations; ++m)
    {
        const auto size = (int) block.getSize();
        const auto at = size > 0 ? random.nextInt (size) : 0;

        switch (random.nextInt (6))
        {
            case 0: if (size > 0) block[(size_t) at] = (char) random.nextInt (256); break;
            case 1: if (size > 0) block[(size_t) at] = (char) (block[(size_t) at] ^ (1 << random.nextInt (8))); break;
            // Truncates at the drawn position; position 0 empties the block.
            case 2: block.setSize ((size_t) at); break;
            // Removes 0 to 64 bytes, never past the end, since at is below size.
            case 3: if (size > 0) block.removeSection ((size_t) at, (size_t) random.nextInt (juce::jmin (64, size - at) + 1)); break;
            case 4:
            {
                // Inserts 1 to 4 of these bytes: two random ones, then a zero and 0xff.
                const juce::uint8 bytes[] = { (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), 0, 0xff };
                block.insert (bytes, (size_t) 1 + (size_t) random.nextInt (4), (size_t) at);
                break;
            }
            default:
            {
                const auto& other = corpus[(size_t) random.nextInt ((int) corpus.size())];

                if (other.getSize() > 0)
                {
                    const auto from = random.nextInt ((int) other.getSize());
                    // Splices up to 200 bytes taken from a random point of any corpus block, which
                    // may be this block's own unmutated source.
                    const auto length = random.nextInt (juce::jmin (200, (int) other.getSize() - from) + 1);
                    block.insert (static_cast<const char*> (other.getData()) + from, (size_t) length, (size_t) at);
                }
                break;
            }
        }
    }

    return block;
}

juce::String mutateText (juce::String text, juce::Random& random)
{
    // One to eight edits: insert a vocabulary token, delete 1 to 16 characters, or copy up to 119
    // characters from elsewhere in the same text.
    const auto mutations = 1 + random.nextInt (8);

    for (int m = 0; m < mutations; ++m)
    {
        const auto length = text.length();
        const auto at = random.nextInt (length + 1);

        switch (random.nextInt (3))
        {
            case 0: text = text.substring (0, at) + tokens[random.nextInt (tokens.size())] + text.substring (at); break;
            case 1: text = text.substring (0, at) + text.substring (at + 1 + random.nextInt (16)); break;
            default:
            {
                const auto from = random.nextInt (length + 1);
                text = text.substring (0, at) + text.substring (from, from + random.nextInt (120)) + text.substring (at);
                break;
            }
        }
    }

    return text;
}

std::vector<juce::MemoryBlock> makeCorpus()
{
    SorveluneAudioProcessor source;
    // A note with a negative pitch and start and a zero length puts out-of-range values into the
    // saved document.
    source.notes.push_back ({ -4, -1, 0, 0.125f });

    // Fills slots 0, 3 and 6.
    for (size_t slot = 0; slot < 8; slot += 3)
        source.presets[slot] = filledPreset ((int) slot);

    std::vector<juce::MemoryBlock> corpus { stateOf (source) };

    // Documents with lower-case and unknown element names, a non-boolean isMuted, a padded
    // midiNote and a velocity beyond the double range.
    for (const auto* text : { "<SineSynthState/>",
                              "<x isMuted=\"5\"><NOTES><a/><b midiNote=\" 40x\"/></NOTES><presets><p index=\"7\"/></presets></x>",
                              "<S><Presets><Preset index=\"3\"><notes><Note velocity=\"1e400\"/></notes></Preset></Presets></S>" })
        corpus.push_back (blockOfText (text));

    for (const auto& unusual : stateblocks::cases())
        corpus.push_back (unusual.block (corpusNesting));

    return corpus;
}
} // namespace

// Random and mutated blocks never crash the reader; a block that does not
// unwrap into a document changes nothing; whatever a document loads is
// saved and read back stably.
TEST (StateFuzz, ArbitraryAndMutatedBlocksAreReadSafely)
{
    const auto corpus = makeCorpus();
    const auto seed = fuzzSeed();
    juce::Random random (seed);
    SCOPED_TRACE ("fuzz seed " + std::to_string (seed) + " (replay with SORVELUNE_STATE_FUZZ_SEED=" + std::to_string (seed) + ")");

    SorveluneAudioProcessor processor;
    int readable = 0;

    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        // Reloading the first corpus block every 50 iterations keeps the processor from drifting
        // into a state built only from earlier mutations.
        if (iteration % 50 == 0)
            loadState (processor, corpus.front());

        const auto& base = corpus[(size_t) random.nextInt ((int) corpus.size())];
        juce::MemoryBlock block;

        switch (random.nextInt (3))
        {
            case 0: block = mutateBytes (base, random, corpus); break;
            case 1: block = blockOfText (mutateText (documentTextOf (base), random)); break;
            default:
            {
                // 0 to 63 random bytes.
                block.setSize ((size_t) random.nextInt (64));
                for (size_t i = 0; i < block.getSize(); ++i)
                    block[i] = (char) random.nextInt (256);
                break;
            }
        }

        // Taken before loading, so that a refused block can be checked to have changed nothing.
        const auto before = stateOf (processor);
        loadState (processor, block);

        if (! isReadable (block))
        {
            ASSERT_EQ (stateOf (processor), before) << "iteration " << iteration;
            continue;
        }

        ++readable;
        // The state saved after this load is read into a fresh processor and must save back to the
        // same bytes.
        const auto written = stateOf (processor);
        SorveluneAudioProcessor reader;
        loadState (reader, written);
        ASSERT_EQ (stateOf (reader), written) << "iteration " << iteration;
    }

    // Fails if no block was readable, since the round-trip check would then never have run;
    // RecordProperty adds the count to the test report.
    EXPECT_GT (readable, 0);
    RecordProperty ("readable", readable);
}
