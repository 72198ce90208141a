// Reads the plug-in's identity straight from the built module's factory, the
// way a VST3 host scans it, without JUCE's hosting in between.

#include "HostTestSupport.h"

#include <gmock/gmock.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <cstring>

namespace
{
using namespace Steinberg;

using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();
using GetFactoryFunction = IPluginFactory* (PLUGIN_API*)();

// Holds one interface reference and releases it once on destruction. Copying is deleted so no
// reference is released twice. Callers assign object directly, handing over the reference they
// received.
template <typename Interface>
struct ComReference
{
    Interface* object = nullptr;

    ComReference() = default;
    ~ComReference() { if (object != nullptr) object->release(); }
    ComReference (const ComReference&) = delete;
    ComReference& operator= (const ComReference&) = delete;

    Interface* operator->() const { return object; }
};

// Opens the module as a Linux VST3 host does: ModuleEntry before anything
// else, ModuleExit after the last interface is released.
class ModuleIdentity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT in SetUp returns early, leaving entered false so TearDown skips ModuleExit.
        ASSERT_TRUE (module.open (sorvelune::hosttest::builtModule().getFullPathName()))
            << "cannot open " << sorvelune::hosttest::builtModule().getFullPathName();

        auto moduleEntry = reinterpret_cast<ModuleEntryFunction> (module.getFunction ("ModuleEntry"));
        moduleExit = reinterpret_cast<ModuleExitFunction> (module.getFunction ("ModuleExit"));
        auto getFactory = reinterpret_cast<GetFactoryFunction> (module.getFunction ("GetPluginFactory"));

        ASSERT_NE (moduleEntry, nullptr);
        ASSERT_NE (moduleExit, nullptr);
        ASSERT_NE (getFactory, nullptr);
        ASSERT_TRUE (moduleEntry (module.getNativeHandle()));
        // Set only after ModuleEntry succeeds, so ModuleExit is called only to match a successful
        // entry.
        entered = true;

        // The factory's returned reference is owned by factory from here on.
        factory.object = getFactory();
        ASSERT_NE (factory.object, nullptr);
    }

    void TearDown() override
    {
        // Released before ModuleExit, and nulled so factory's destructor, which runs after
        // TearDown, does not release it again.
        if (factory.object != nullptr)
        {
            factory.object->release();
            factory.object = nullptr;
        }

        if (entered)
            EXPECT_TRUE (moduleExit());

        module.close();
    }

    // A failed ASSERT returns only from query, not from the test. result then stays null, so
    // callers must check it themselves.
    template <typename Interface>
    void query (const TUID iid, ComReference<Interface>& result)
    {
        void* object = nullptr;
        ASSERT_EQ (factory->queryInterface (iid, &object), kResultOk);
        result.object = static_cast<Interface*> (object);
    }

    // The class entries, found by category.
    PClassInfo2 classInfo2 (const char* category)
    {
        ComReference<IPluginFactory2> factory2;
        query (IPluginFactory2_iid, factory2);

        // Checking factory2.object each time covers a failed query, which leaves it null.
        for (int32 i = 0; factory2.object != nullptr && i < factory2->countClasses(); ++i)
        {
            PClassInfo2 info {};

            if (factory2->getClassInfo2 (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
                return info;
        }

        ADD_FAILURE() << "no class of category " << category;
        return {};
    }

    juce::DynamicLibrary module;
    ModuleExitFunction moduleExit = nullptr;
    bool entered = false;
    ComReference<IPluginFactory> factory;
};

juce::String fromUtf16 (const char16* text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

// A TUID is 16 bytes. Copying them into a vector lets gtest compare and print the ids.
std::vector<unsigned char> bytesOf (const TUID id)
{
    return { reinterpret_cast<const unsigned char*> (id), reinterpret_cast<const unsigned char*> (id) + 16 };
}

// The two expected ids, byte for byte, in the order bytesOf yields them.
const std::vector<unsigned char> processorClassId  { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'Q', 'z', 'r', 'f', 'Q', 'z', 'r', 'I' };
const std::vector<unsigned char> controllerClassId { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'Q', 'z', 'r', 'f', 'Q', 'z', 'r', 'I' };
} // namespace

TEST_F (ModuleIdentity, FactoryNamesTheVendorWithUnicodeFlagAndNoEmail)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "tarvesk");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);
}

TEST_F (ModuleIdentity, OffersExactlyTheProcessorAndTheControllerClass)
{
    // The count is asserted first so that indices 0 and 1 below are valid.
    ASSERT_EQ (factory->countClasses(), 2);

    std::vector<std::vector<unsigned char>> ids;

    for (int32 i = 0; i < 2; ++i)
    {
        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);
        EXPECT_STREQ (info.name, "Sorvelune");
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        // Both checks pin the cardinality: the SDK constant and the literal must agree.
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        ids.push_back (bytesOf (info.cid));
    }

    // Unordered: the factory may list the processor and controller classes in either order.
    EXPECT_THAT (ids, ::testing::UnorderedElementsAre (processorClassId, controllerClassId));
}

TEST_F (ModuleIdentity, BothClassesCarryTheSameNameFlagsCategoriesVendorAndVersions)
{
    // Binds each category to its id, so the processor id must belong to the "Audio Module Class"
    // entry.
    struct Expected { const char* category; const std::vector<unsigned char>& classId; };

    for (const auto& expected : { Expected { "Audio Module Class", processorClassId },
                                  Expected { "Component Controller Class", controllerClassId } })
    {
        SCOPED_TRACE (expected.category);
        const auto info = classInfo2 (expected.category);

        EXPECT_EQ (bytesOf (info.cid), expected.classId);
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info.name, "Sorvelune");
        EXPECT_EQ (info.classFlags, 2u);
        EXPECT_STREQ (info.subCategories, "Instrument|Synth");
        EXPECT_STREQ (info.vendor, "tarvesk");
        EXPECT_STREQ (info.version, "1.0.0");

        // The SDK string is the one of the VST3 SDK that the framework ships.
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);
    }
}

TEST_F (ModuleIdentity, UnicodeClassEntriesMatchTheNarrowOnes)
{
    // The third factory interface gives Unicode entries, compared index by index with the narrow
    // entries from the same object.
    ComReference<IPluginFactory3> factory3;
    query (IPluginFactory3_iid, factory3);
    ASSERT_NE (factory3.object, nullptr);

    for (int32 i = 0; i < factory3->countClasses(); ++i)
    {
        PClassInfoW wide {};
        PClassInfo2 narrow {};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), kResultOk);
        ASSERT_EQ (factory3->getClassInfo2 (i, &narrow), kResultOk);

        // Same index, same class: the id and category must agree before the names are compared.
        EXPECT_EQ (bytesOf (wide.cid), bytesOf (narrow.cid));
        EXPECT_STREQ (wide.category, narrow.category);
        EXPECT_EQ (fromUtf16 (wide.name), "Sorvelune");
        EXPECT_EQ (fromUtf16 (wide.vendor), "tarvesk");
        EXPECT_EQ (fromUtf16 (wide.version), "1.0.0");
        // The wide SDK string is converted from UTF-16 and compared with the narrow constant as a
        // juce::String.
        EXPECT_EQ (fromUtf16 (wide.sdkVersion), juce::String (kVstVersionString));
        EXPECT_STREQ (wide.subCategories, "Instrument|Synth");
        EXPECT_EQ (wide.classFlags, 2u);
    }
}
