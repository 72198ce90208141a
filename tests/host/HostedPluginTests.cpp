// What a VST3 host sees of the loaded plug-in: its parameters, buses and saved state.

#include "HostTestSupport.h"

#include <pluginterfaces/vst/ivstcomponent.h>

namespace
{
using namespace Steinberg;

// Reaches the VST3 component behind JUCE's instance through the extensions visitor. The result
// stays null if the instance never calls visitVST3Client.
Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Vst::IComponent* component = nullptr;
    };

    Visitor visitor;
    plugin.getExtensions (visitor);
    return visitor.component;
}

juce::String nameOf (const Vst::BusInfo& info)
{
    // The bus name is a null-terminated UTF-16 array, read as JUCE's UTF-16 character type.
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.name)));
}
} // namespace

TEST (HostedPlugin, ListsOnlyTheFrameworksBypassParameter)
{
    auto host = sorvelune::hosttest::loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    auto& plugin = host->getPlugin();

    const auto& parameters = plugin.getParameters();
    // Exactly one parameter: the plug-in exposes nothing of its own to automation.
    ASSERT_EQ (parameters.size(), 1);
    // 100 is the maximum name length, long enough that the name is not truncated.
    EXPECT_EQ (parameters[0]->getName (100), "Bypass");
    // The same object must be what JUCE reports as the bypass, so the host's bypass reaches it.
    EXPECT_EQ (plugin.getBypassParameter(), parameters[0]);
    EXPECT_FALSE (host->isBypassed());
}

TEST (HostedPlugin, DeclaresItsAudioAndEventBuses)
{
    auto host = sorvelune::hosttest::loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    auto* component = componentOf (host->getPlugin());
    ASSERT_NE (component, nullptr);

    struct Expected
    {
        Vst::MediaType type;
        Vst::BusDirection direction;
        const char* name;
        int32 channels;
        bool activeByDefault;
    };

    // The counts are asserted first so that bus index 0 queried below exists for both audio
    // directions.
    ASSERT_EQ (component->getBusCount (Vst::kAudio, Vst::kInput), 1);
    ASSERT_EQ (component->getBusCount (Vst::kAudio, Vst::kOutput), 1);
    ASSERT_EQ (component->getBusCount (Vst::kEvent, Vst::kInput), 1);
    ASSERT_EQ (component->getBusCount (Vst::kEvent, Vst::kOutput), 1);

    // The input is a mono bus that is inactive by default. The output is a stereo bus that is
    // active by default.
    for (const auto& expected : { Expected { Vst::kAudio, Vst::kInput, "Input", 1, false },
                                  Expected { Vst::kAudio, Vst::kOutput, "Output", 2, true } })
    {
        SCOPED_TRACE (expected.name);
        Vst::BusInfo info {};
        ASSERT_EQ (component->getBusInfo (expected.type, expected.direction, 0, info), kResultOk);

        EXPECT_EQ (nameOf (info), expected.name);
        EXPECT_EQ (info.channelCount, expected.channels);
        EXPECT_EQ (info.busType, Vst::kMain);
        EXPECT_EQ ((info.flags & Vst::BusInfo::kDefaultActive) != 0, expected.activeByDefault);
    }

    // As the host activated it: no audio input, a stereo output.
    auto& plugin = host->getPlugin();
    // Because the input bus is inactive by default, the activated plug-in reports no input
    // channels at all.
    EXPECT_EQ (plugin.getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin.getTotalNumOutputChannels(), 2);
}

TEST (HostedPlugin, StateSetThroughTheHostComesBackAsTheSavedDocument)
{
    auto host = sorvelune::hosttest::loadBuiltPlugin();
    ASSERT_NE (host, nullptr);

    // 48 steps with a note on step 47, the pattern's last step, so the length and the final note
    // must both round-trip.
    ASSERT_TRUE (host->setPluginState (sorvelune::hosttest::stateWithPattern (48, { { 61, 3, 2 }, { 30, 47, 1 } })));

    const auto state = host->getPluginState();
    // Reads JUCE's binary-wrapped XML and returns null if the state is not in that form.
    const auto document = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "SineSynthState");
    EXPECT_EQ (document->getIntAttribute ("totalSteps"), 48);

    auto* notes = document->getChildByName ("Notes");
    ASSERT_NE (notes, nullptr);
    ASSERT_EQ (notes->getNumChildElements(), 2);
    EXPECT_EQ (notes->getChildElement (0)->getIntAttribute ("midiNote"), 61);
    EXPECT_EQ (notes->getChildElement (0)->getIntAttribute ("startStep"), 3);
    EXPECT_EQ (notes->getChildElement (1)->getIntAttribute ("startStep"), 47);
}
