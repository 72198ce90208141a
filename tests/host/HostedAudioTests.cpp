// The audio output stays clean whatever rate and block sizes the host uses.

#include "HostTestSupport.h"
#include "tests/PreparedAsAHostDoes.h"
#include "engine/PluginProcessor.h"

namespace
{
using namespace sorvelune;
using namespace sorvelune::hosttest;

// Four or more notes sounding at every moment, so that every voice works.
std::vector<PatternNote> densePattern()
{
    std::vector<PatternNote> notes;

    for (int step = 0; step < 32; ++step)
        notes.push_back ({ 40 + (step * 7) % 36, step, 1 + step % 5 });

    return notes;
}

void expectCleanAudio (const Performance& performance)
{
    EXPECT_EQ (performance.numNonFiniteValues, 0);
    EXPECT_EQ (performance.numDenormalValues, 0);
    EXPECT_GT (performance.getRms(), 0.0);
    EXPECT_LT (performance.getRms(), 2.0);
}
} // namespace

TEST (HostedAudio, OutputIsFiniteAndNormalAtEveryRateAndBlockSize)
{
    auto host = hostPlaying (32, densePattern());
    ASSERT_NE (host, nullptr);

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        host->prepare (rate, 1024);

        for (const auto blockSize : { 1, 2, 3, 31, 64, 100, 256, 441, 512, 1000, 1023, 1024 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockSize));
            const auto performance = host->play (static_cast<juce::int64> (rate / 4), blockSize);
            expectCleanAudio (performance);
            EXPECT_FALSE (performance.noteEvents().empty());
        }
    }
}

// A VST3 host promises in setupProcessing the longest block it will send.
// JUCE 7.0.5's VST3 wrapper sizes its channel buffers by that promise and
// overruns them, before the plug-in is called, when a host sends more; so the
// processor takes the oversized block itself, as the framework's wrappers
// would hand it on.
TEST (OversizedBlock, BlockTwiceThePreparedSizeIsProcessedCleanly)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");

        SorveluneAudioProcessor processor;
        TestTransport transport;
        transport.setSampleRate (rate);
        transport.setPlaying (true);
        processor.setPlayHead (&transport);
        prepareAsAHostDoes (processor, rate, 512);

        {
            const juce::ScopedLock lock (processor.patternLock);
            processor.notes.clear();

            for (const auto& note : densePattern())
                processor.notes.push_back ({ note.midiNote, note.startStep, note.durationSteps, 100.0f });
        }

        Performance performance;
        juce::AudioBuffer<float> buffer (2, 1024);
        juce::MidiBuffer midi;
        int noteEvents = 0;

        for (int done = 0; done < static_cast<int> (rate / 2); done += buffer.getNumSamples())
        {
            midi.clear();
            processor.processBlock (buffer, midi);
            transport.advance (buffer.getNumSamples());
            performance.addAudio (buffer);

            for (const auto metadata : midi)
            {
                EXPECT_GE (metadata.samplePosition, 0);
                EXPECT_LT (metadata.samplePosition, buffer.getNumSamples());
                noteEvents += metadata.getMessage().isNoteOnOrOff() ? 1 : 0;
            }
        }

        expectCleanAudio (performance);
        EXPECT_GT (noteEvents, 0);
    }
}
