// sorvelune-testhost: loads the built Sorvelune.vst3 through JUCE's VST3
// hosting, plays the plug-in's pattern from position 0 and prints the MIDI
// it sends and the level of its audio.

#include "TestHost.h"

#include <iostream>

namespace
{
// Defaults apply to any flag not given on the command line.
struct Options
{
    juce::String bundlePath;
    int loops = 1;
    double bpm = 120.0;
    double sampleRate = 48000.0;
    int blockSize = 512;
};

constexpr auto usage = "usage: sorvelune-testhost <path to Sorvelune.vst3> [--loops N] [--bpm X] [--rate R] [--block B]";

// The one argument not starting with "--" is the bundle path, and a second such argument fails.
// Each flag takes the next argument as its value; a flag with no value after it, or an unknown
// flag, fails.
bool parseOptions (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (! arg.startsWith ("--"))
        {
            if (options.bundlePath.isNotEmpty())
                return false;

            options.bundlePath = arg;
            continue;
        }

        if (i + 1 >= args.size())
            return false;

        // Pre-increment skips the value so it is not read again as an argument.
        const auto value = args[++i];

        if (arg == "--loops")       options.loops = value.getIntValue();
        else if (arg == "--bpm")    options.bpm = value.getDoubleValue();
        else if (arg == "--rate")   options.sampleRate = value.getDoubleValue();
        else if (arg == "--block")  options.blockSize = value.getIntValue();
        else return false;
    }

    // Non-numeric values parse as 0, so this positivity check rejects them along with zero and
    // negative ones.
    return options.bundlePath.isNotEmpty() && options.loops > 0 && options.bpm > 0.0
           && options.sampleRate > 0.0 && options.blockSize > 0;
}

// The loop length travels in the plug-in's state document; a plug-in that
// does not report it plays its default of 32 steps.
int loopLengthInSteps (sorvelune::TestHost& host)
{
    const auto state = host.getPluginState();

    // A state the framework cannot read, or one without "totalSteps", falls through to the
    // default.
    if (auto document = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize())))
        if (document->hasAttribute ("totalSteps"))
            return document->getIntAttribute ("totalSteps");

    return 32;
}

void printEvents (const sorvelune::Performance& performance)
{
    if (performance.events.empty())
        std::cout << "   (no events)\n";

    for (const auto& event : performance.events)
        std::cout << sorvelune::describeMidiEvent (event) << "\n";
}
} // namespace

int main (int argc, char* argv[])
{
    // Set up before any plug-in is loaded and kept for the whole of main.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    Options options;

    if (! parseOptions (juce::StringArray (argv + 1, argc - 1), options))
    {
        std::cerr << usage << "\n";
        // Exit code 2 marks bad arguments, 1 a plug-in that cannot be loaded.
        return 2;
    }

    // A relative path is resolved against the working directory.
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (options.bundlePath);
    juce::String error;
    auto host = sorvelune::TestHost::load (bundle, options.sampleRate, options.blockSize, error);

    if (host == nullptr)
    {
        std::cerr << "cannot load " << bundle.getFullPathName() << ": " << error << "\n";
        return 1;
    }

    const auto steps = loopLengthInSteps (*host);
    // Each step is a quarter of a quarter note, e.g. 16 steps over 2 loops is 16 × 0.25 × 2 = 8
    // quarter notes. A negative step count is clamped to 0, so nothing plays.
    const auto quarterNotes = juce::jmax (0, steps) * 0.25 * options.loops;

    auto& transport = host->getTransport();
    transport.setTempo (options.bpm);
    // Setting the position after the tempo computes its sample time at the new tempo.
    transport.setPosition (0.0);
    transport.setPlaying (true);

    // E.g. 8 quarter notes at 120 bpm and 48000 Hz is 8 × 24000 = 192000 samples. The ceiling
    // rounds up so that a fractional last sample is still played.
    const auto numSamples = static_cast<juce::int64> (std::ceil (quarterNotes * transport.getSamplesPerQuarterNote()));

    std::cout << "Loaded " << host->getPlugin().getName() << " from " << bundle.getFullPathName() << "\n"
              << "Playing " << options.loops << (options.loops == 1 ? " loop" : " loops") << " of " << steps << " steps at "
              << options.bpm << " bpm, " << options.sampleRate << " Hz, blocks of " << options.blockSize << " samples\n\n"
              << "   sample    quarter  event\n";

    const auto played = host->play (numSamples, options.blockSize);
    printEvents (played);

    std::cout << "\nAudio RMS: " << juce::String (played.getRms(), 6) << "\n\nStop:\n";

    // One more block with the transport stopped collects the note-offs the plug-in sends on a
    // stop.
    const auto stopped = host->stop (options.blockSize);
    printEvents (stopped);

    return 0;
}
