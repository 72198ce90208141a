/*
 * Loads a VST3 bundle, shows it the TestTransport as its play head and drives it one block at a
 * time. Each processBlock reads the transport position before the plug-in runs, records the MIDI
 * the plug-in leaves in the buffer and the level of its audio into a Performance, and only then
 * advances the transport. The state helpers pass the plug-in's own block through the "IComponent"
 * element of the host wrapper's document. prepare must run before any block; the constructor does
 * this once.
 */
#include "TestHost.h"

#include <cmath>

namespace sorvelune
{
// The time signature is fixed at 4/4, so the last bar start is the position floored to a multiple
// of four quarter notes, e.g. 9.5 gives 8. Looping is reported exactly when loop points are set.
juce::Optional<juce::AudioPlayHead::PositionInfo> TestTransport::getPosition() const
{
    PositionInfo info;
    info.setIsPlaying (playing);
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setPpqPosition (quarterNotes);
    info.setPpqPositionOfLastBarStart (std::floor (quarterNotes / 4.0) * 4.0);
    info.setTimeInSamples (timeInSamples);
    info.setTimeInSeconds (static_cast<double> (timeInSamples) / sampleRate);
    info.setLoopPoints (loopPoints);
    info.setIsLooping (loopPoints.hasValue());
    return info;
}

// Changing the rate or the tempo keeps the quarter-note position and recomputes the sample time
// from it.
void TestTransport::setSampleRate (double newSampleRate)
{
    sampleRate = newSampleRate;
    setPosition (quarterNotes);
}

void TestTransport::setTempo (double newBpm)
{
    bpm = newBpm;
    setPosition (quarterNotes);
}

void TestTransport::setPosition (double newQuarterNotes)
{
    quarterNotes = newQuarterNotes;
    // Rounded to the nearest sample; a negative position keeps its quarter notes but reports
    // sample 0. E.g. 1.5 quarter notes at 120 bpm and 48000 Hz is 1.5 × 24000 = 36000.
    timeInSamples = juce::jmax ((juce::int64) 0, (juce::int64) std::llround (newQuarterNotes * getSamplesPerQuarterNote()));
}

void TestTransport::setLoopPoints (double startQuarterNotes, double endQuarterNotes)
{
    loopPoints = LoopPoints { startQuarterNotes, endQuarterNotes };
}

// A stopped transport stays put, so blocks processed after a stop all report the same position.
void TestTransport::advance (int numSamples)
{
    if (! playing)
        return;

    timeInSamples += numSamples;
    // E.g. 512 samples at 24000 samples per quarter note move the position on by about 0.0213.
    quarterNotes += numSamples / getSamplesPerQuarterNote();
}

//==============================================================================
void Performance::addAudio (const juce::AudioBuffer<float>& block)
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        const auto* samples = block.getReadPointer (channel);

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto value = samples[i];

            // NaN and infinite samples are only counted; they are left out of the sum so they
            // cannot poison the RMS.
            if (! std::isfinite (value))
            {
                ++numNonFiniteValues;
                continue;
            }

            // Subnormal samples are counted but still added to the sum.
            if (std::fpclassify (value) == FP_SUBNORMAL)
                ++numDenormalValues;

            sumOfSquares += static_cast<double> (value) * value;
            ++numAudioValues;
        }
    }
}

double Performance::getRms() const
{
    // One RMS over every channel's samples taken together; with no finite samples it is 0.
    return numAudioValues > 0 ? std::sqrt (sumOfSquares / static_cast<double> (numAudioValues)) : 0.0;
}

std::vector<HostMidiEvent> Performance::noteEvents() const
{
    std::vector<HostMidiEvent> notes;

    for (const auto& event : events)
        if (event.message.isNoteOnOrOff())
            notes.push_back (event);

    return notes;
}

//==============================================================================
std::unique_ptr<TestHost> TestHost::load (const juce::File& bundle, double sampleRate, int maximumBlockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());

    if (descriptions.isEmpty())
    {
        error = "no VST3 plug-in class found in " + bundle.getFullPathName();
        return nullptr;
    }

    // Only the first plug-in class found in the bundle is used.
    auto instance = format.createInstanceFromDescription (*descriptions.getFirst(), sampleRate, maximumBlockSize, error);

    if (instance == nullptr)
    {
        // The format can fail without an error message, so a generic one is filled in.
        if (error.isEmpty())
            error = "the plug-in could not be instantiated";

        return nullptr;
    }

    return std::unique_ptr<TestHost> (new TestHost (std::move (instance), sampleRate, maximumBlockSize));
}

TestHost::TestHost (std::unique_ptr<juce::AudioPluginInstance> instance, double initialSampleRate, int maximumBlockSize)
    : plugin (std::move (instance)), sampleRate (initialSampleRate)
{
    // The play head is set before prepare so that the plug-in can read it from its first block.
    plugin->setPlayHead (&transport);
    prepare (initialSampleRate, maximumBlockSize);
}

TestHost::~TestHost()
{
    // Resources are released before the play head is detached, while the transport member still
    // exists.
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
}

void TestHost::prepare (double newSampleRate, int maximumBlockSize)
{
    // Releasing first makes a second prepare a full deactivate and reactivate.
    plugin->releaseResources();
    sampleRate = newSampleRate;
    transport.setSampleRate (newSampleRate);
    // Setting the rate and block size before prepareToPlay makes getSampleRate report the new rate
    // inside prepareToPlay.
    plugin->setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
    plugin->prepareToPlay (newSampleRate, maximumBlockSize);
    // One buffer serves both directions, so it gets the larger of the input and output channel
    // counts.
    audio.setSize (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), maximumBlockSize);
}

void TestHost::processBlock (int numSamples, Performance& performance, const juce::MidiBuffer& input)
{
    // The position is read before processing, because advance moves the transport only after the
    // block's events are recorded.
    const auto blockStartSample = transport.getTimeInSamples();
    const auto blockStartQuarterNotes = transport.getQuarterNotes();
    const auto samplesPerQuarterNote = transport.getSamplesPerQuarterNote();

    // Shrinking to a shorter block keeps the allocation, and the buffer is cleared so the plug-in
    // starts from silence.
    audio.setSize (audio.getNumChannels(), numSamples, false, false, true);
    audio.clear();
    // The host's input is copied in, and whatever the plug-in leaves in the buffer, its own output
    // or passed-through input, is read back as events.
    midi = input;

    plugin->processBlock (audio, midi);

    for (const auto metadata : midi)
    {
        HostMidiEvent event;
        event.offsetInBlock = metadata.samplePosition;
        event.sample = blockStartSample + metadata.samplePosition;
        // While stopped, every event gets the block's start position. While playing, e.g. offset
        // 256 at 24000 samples per quarter note adds about 0.0107.
        event.quarterNotes = blockStartQuarterNotes + (transport.isPlaying() ? metadata.samplePosition / samplesPerQuarterNote : 0.0);
        event.message = metadata.getMessage();
        performance.events.push_back (event);
    }

    performance.addAudio (audio);
    transport.advance (numSamples);
}

Performance TestHost::play (juce::int64 numSamples, int blockSize)
{
    Performance performance;

    // E.g. 1000 samples in blocks of 512 give one block of 512 and one of 488.
    for (juce::int64 done = 0; done < numSamples;)
    {
        const auto length = static_cast<int> (juce::jmin ((juce::int64) blockSize, numSamples - done));
        processBlock (length, performance);
        done += length;
    }

    return performance;
}

Performance TestHost::stop (int blockSize)
{
    // The transport stops before the block, so the plug-in sees a stopped transport at the
    // unchanged position.
    transport.setPlaying (false);
    Performance performance;
    processBlock (blockSize, performance);
    return performance;
}

void TestHost::setBypassed (bool shouldBeBypassed)
{
    // A plug-in without a bypass parameter is left untouched.
    if (auto* bypass = plugin->getBypassParameter())
        bypass->setValueNotifyingHost (shouldBeBypassed ? 1.0f : 0.0f);
}

bool TestHost::isBypassed() const
{
    auto* bypass = plugin->getBypassParameter();
    // Without a bypass parameter the plug-in counts as not bypassed; otherwise any normalised
    // value of 0.5 or more counts as on.
    return bypass != nullptr && bypass->getValue() >= 0.5f;
}

// JUCE's VST3 hosting keeps the component's state as base64 text in an
// element "IComponent" of its own document; the plug-in's block is that text.
juce::MemoryBlock TestHost::getPluginState()
{
    // If the host state does not parse or has no "IComponent", an empty block comes back.
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);

    juce::MemoryBlock componentState;

    if (auto document = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
        if (auto* component = document->getChildByName ("IComponent"))
            componentState.fromBase64Encoding (component->getAllSubText());

    return componentState;
}

bool TestHost::setPluginState (const juce::MemoryBlock& state)
{
    // The current host document is read first so that its other elements survive; only the
    // component's text is replaced.
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);

    auto document = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));

    if (document == nullptr)
        return false;

    auto* component = document->getChildByName ("IComponent");

    if (component == nullptr)
        component = document->createNewChildElement ("IComponent");

    component->deleteAllTextElements();
    component->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock newHostState;
    juce::AudioProcessor::copyXmlToBinary (*document, newHostState);
    plugin->setStateInformation (newHostState.getData(), static_cast<int> (newHostState.getSize()));
    return true;
}

//==============================================================================
juce::String describeMidiEvent (const HostMidiEvent& event)
{
    const auto& message = event.message;
    // Right-aligned to widths 9 and 11 to line up under the header that main prints; quarter notes
    // show four decimals.
    auto text = juce::String (event.sample).paddedLeft (' ', 9)
              + juce::String (event.quarterNotes, 4).paddedLeft (' ', 11) + "  ";

    if (message.isNoteOnOrOff())
        return text + (message.isNoteOn() ? "note on " : "note off")
                    + "  channel " + juce::String (message.getChannel())
                    + "  note " + juce::String (message.getNoteNumber()).paddedLeft (' ', 3)
                    + " (" + juce::MidiMessage::getMidiNoteName (message.getNoteNumber(), true, true, 3) + ")"
                    + "  velocity " + juce::String (message.getVelocity());

    // Messages other than notes use the framework's own description.
    return text + message.getDescription();
}
} // namespace sorvelune
