#include "HostTestSupport.h"

#include "../gui/GuiTestHelpers.h"
#include "editor/PluginEditor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <cstdlib>
#include <functional>

using namespace sorvelune;
using namespace sorvelune::hosttest;

namespace
{
// The plug-in handles its window's events on the host's message thread: runs
// it until the condition holds, or gives up after ten seconds.
bool pumpMessagesUntil (const std::function<bool()>& condition)
{
    for (int waited = 0; waited < 10000; waited += 20)
    {
        if (condition())
            return true;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return condition();
}

// Where the controls lie in the plug-in's window: the window built here from
// the same code, at the same size, lays them out alike.
class WindowLayout
{
public:
    juce::Point<int> centreOf (juce::Component& control)
    {
        return editor.getLocalPoint (&control, control.getLocalBounds().getCentre());
    }

    // The middle of a visible row of the grid, in the column of a step.
    juce::Point<int> gridCell (int step)
    {
        auto& grid = editor.sequencer;
        const auto x = SequencerComponent::keyColumnWidth + (step + 0.5f) * grid.getStepWidth();
        const auto y = editor.viewport.getViewPositionY() + editor.viewport.getViewHeight() / 2;
        return editor.getLocalPoint (&grid, juce::Point<int> (juce::roundToInt (x), y));
    }

    SorveluneAudioProcessor processor;
    SorveluneAudioProcessorEditor editor { processor };
};

// The plug-in's window as a VST3 host embeds it, receiving mouse events from
// the X server as the desktop would send them.
class EmbeddedPluginWindow
{
public:
    explicit EmbeddedPluginWindow (juce::AudioProcessorEditor& hostEditor)
        : display (XOpenDisplay (nullptr))
    {
        int errorBase = 0, major = 1, minor = 1;

        if (display == nullptr || ! XDamageQueryExtension (display, &damageEventBase, &errorBase)
            || ! XDamageQueryVersion (display, &major, &minor))
            return;

        const auto hostWindow = (::Window) hostEditor.getPeer()->getNativeHandle();

        if (pumpMessagesUntil ([&] { return (window = findPluginWindow (hostWindow)) != None && isViewable(); }))
        {
            damage = XDamageCreate (display, window, XDamageReportRawRectangles);
            shown = handledEverythingSent();
        }
    }

    ~EmbeddedPluginWindow()
    {
        if (damage != None)
            XDamageDestroy (display, damage);

        if (display != nullptr)
            XCloseDisplay (display);
    }

    // The plug-in's window is mapped, and the plug-in has painted it after
    // handling everything that came before.
    bool isShown() const { return shown; }

    // Each gesture returns once the plug-in has handled it.
    bool click (juce::Point<int> at, unsigned int modifiers = 0)
    {
        nextGesture();
        send (ButtonPress, at, modifiers);
        send (ButtonRelease, at, modifiers | Button1Mask);
        return handledEverythingSent();
    }

    bool drag (juce::Point<int> from, juce::Point<int> to, unsigned int modifiers = 0)
    {
        nextGesture();
        send (ButtonPress, from, modifiers);
        send (MotionNotify, from + (to - from) / 2, modifiers | Button1Mask);
        send (MotionNotify, to, modifiers | Button1Mask);
        send (ButtonRelease, to, modifiers | Button1Mask);
        return handledEverythingSent();
    }

private:
    bool isViewable() const
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    // Waits until the plug-in has handled everything sent to its window so
    // far: the X server asks it to redraw the quiet corner after all of it,
    // and the plug-in handles its window's events in order, so once it has
    // painted that corner again it has handled the rest too.
    bool handledEverythingSent()
    {
        // What was painted before says nothing about what has been handled since.
        XSync (display, False);
        XEvent event;

        while (XCheckTypedEvent (display, damageEventBase + XDamageNotify, &event)) {}

        XClearArea (display, window, quietCorner.getX(), quietCorner.getY(),
                    (unsigned int) quietCorner.getWidth(), (unsigned int) quietCorner.getHeight(), True);
        XFlush (display);

        juce::RectangleList<int> painted;

        return pumpMessagesUntil ([&]
        {
            while (XCheckTypedEvent (display, damageEventBase + XDamageNotify, &event))
            {
                const auto& area = reinterpret_cast<const XDamageNotifyEvent&> (event).area;
                painted.add ({ area.x, area.y, area.width, area.height });
            }

            return painted.containsRectangle (quietCorner);
        });
    }

    // The deepest window of the editor's size: the host's frame holds the
    // plug-in's own window.
    ::Window findPluginWindow (::Window parent)
    {
        ::Window root = None, parentOfParent = None, *children = nullptr;
        unsigned int numChildren = 0;
        ::Window found = None;

        if (XQueryTree (display, parent, &root, &parentOfParent, &children, &numChildren) != 0)
        {
            for (unsigned int i = 0; i < numChildren && found == None; ++i)
            {
                found = findPluginWindow (children[i]);

                XWindowAttributes attributes;
                if (found == None && XGetWindowAttributes (display, children[i], &attributes) != 0
                    && attributes.width == SorveluneAudioProcessorEditor::compactWidth
                    && attributes.height == SorveluneAudioProcessorEditor::windowHeight)
                    found = children[i];
            }

            if (children != nullptr)
                XFree (children);
        }

        return found;
    }

    // Gestures well apart in time, so two clicks never make a double click.
    void nextGesture() { eventTime += 1000; }

    void send (int type, juce::Point<int> at, unsigned int state)
    {
        XEvent event {};
        event.type = type;
        eventTime += 20;

        // Motion and button events share these fields in differently named structs.
        const auto placePointer = [&] (auto& pointerEvent)
        {
            pointerEvent.window = window;
            pointerEvent.root = DefaultRootWindow (display);
            pointerEvent.x = at.x;
            pointerEvent.y = at.y;
            pointerEvent.state = state;
            pointerEvent.time = eventTime;
            pointerEvent.same_screen = True;
        };

        if (type == MotionNotify)
        {
            placePointer (event.xmotion);
        }
        else
        {
            placePointer (event.xbutton);
            event.xbutton.button = Button1;
        }

        const long mask = type == ButtonPress ? ButtonPressMask : type == ButtonRelease ? ButtonReleaseMask : PointerMotionMask | ButtonMotionMask;
        XSendEvent (display, window, True, mask, &event);
    }

    // A corner of the window's margin: only a redraw of the whole window
    // paints it, never the grid's timer or a pressed control.
    const juce::Rectangle<int> quietCorner { 0, 0, 4, 4 };

    Display* display;
    int damageEventBase = 0;
    ::Window window = None;
    Damage damage = None;
    bool shown = false;
    ::Time eventTime = 100000;
};

// A saved state with a pattern and one filled preset slot holding another.
juce::MemoryBlock stateWithPreset (const std::vector<PatternNote>& pattern, int slot, const std::vector<PatternNote>& slotPattern)
{
    juce::XmlElement document ("SineSynthState");
    document.setAttribute ("totalSteps", 32);
    savedstate::addNotes (document, pattern);

    auto* preset = document.createNewChildElement ("Presets")->createNewChildElement ("Preset");
    preset->setAttribute ("index", slot);
    preset->setAttribute ("totalSteps", 32);
    savedstate::addNotes (*preset, slotPattern);

    return savedstate::blockOf (document);
}

class HostedEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        guitest::tolerateX11ErrorsOfPluginHosting();
        host = loadBuiltPlugin();
        ASSERT_NE (host, nullptr);
    }

    void TearDown() override
    {
        pluginWindow.reset();
        hostEditor.reset();
        host.reset();
    }

    void openEditor()
    {
        hostEditor.reset (host->getPlugin().createEditorIfNeeded());
        ASSERT_NE (hostEditor, nullptr);
        hostEditor->addToDesktop (0);
        hostEditor->setVisible (true);

        pluginWindow = std::make_unique<EmbeddedPluginWindow> (*hostEditor);
        ASSERT_TRUE (pluginWindow->isShown());
    }

    // The pitches of the pattern as the plug-in saves it.
    std::vector<int> savedPitches()
    {
        const auto state = host->getPluginState();
        const auto document = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
        std::vector<int> pitches;

        if (document != nullptr)
            if (auto* notes = document->getChildByName ("Notes"))
                for (auto* note : notes->getChildIterator())
                    pitches.push_back (note->getIntAttribute ("midiNote"));

        return pitches;
    }

    std::vector<HostMidiEvent> noteOnsOfOneLoop (int totalSteps)
    {
        auto& transport = host->getTransport();
        transport.setTempo (120.0);
        transport.setPosition (0.0);
        transport.setPlaying (true);

        std::vector<HostMidiEvent> noteOns;
        for (const auto& event : host->play (totalSteps * samplesPerStep, exactBlock).noteEvents())
            if (event.message.isNoteOn())
                noteOns.push_back (event);

        return noteOns;
    }

    std::unique_ptr<TestHost> host;
    std::unique_ptr<juce::AudioProcessorEditor> hostEditor;
    std::unique_ptr<EmbeddedPluginWindow> pluginWindow;
    WindowLayout layout;
};
} // namespace

TEST_F (HostedEditor, NewOnSelectedStepsPlaysNewNotesInThoseSteps)
{
    ASSERT_TRUE (host->setPluginState (stateWithPattern (32, {})));
    ASSERT_TRUE (noteOnsOfOneLoop (32).empty());

    ASSERT_NO_FATAL_FAILURE (openEditor());
    ASSERT_TRUE (pluginWindow->drag (layout.gridCell (4), layout.gridCell (7), ShiftMask));
    ASSERT_TRUE (pluginWindow->click (layout.centreOf (layout.editor.newButton)));

    const auto noteOns = noteOnsOfOneLoop (32);
    ASSERT_FALSE (noteOns.empty());

    for (const auto& noteOn : noteOns)
    {
        SCOPED_TRACE (describeMidiEvent (noteOn));
        EXPECT_GE (noteOn.quarterNotes, 1.0);  // step 4
        EXPECT_LT (noteOn.quarterNotes, 2.0);  // step 8
        EXPECT_GE (noteOn.message.getNoteNumber(), 36);
        EXPECT_LE (noteOn.message.getNoteNumber(), 54);
        EXPECT_EQ (noteOn.message.getChannel(), 1);
    }
}

// The notes that sound when a slot is recalled are no longer in the pattern,
// so nothing in it would ever end them: they must still get their note-offs.
TEST_F (HostedEditor, RecallingASlotWhilePlayingLeavesNoNoteHanging)
{
    ASSERT_TRUE (host->setPluginState (stateWithPreset ({ { 60, 0, 16 }, { 64, 0, 16 } }, 0, { { 67, 20, 2 } })));
    ASSERT_NO_FATAL_FAILURE (openEditor());

    auto& transport = host->getTransport();
    transport.setTempo (120.0);
    transport.setPosition (0.0);
    transport.setPlaying (true);

    const auto beforeRecall = host->play (2 * samplesPerStep, exactBlock).noteEvents();
    ASSERT_EQ (heldNotes (beforeRecall).size(), 2u);

    ASSERT_TRUE (pluginWindow->click (layout.centreOf (layout.editor.presetButtons[0])));
    ASSERT_EQ (savedPitches(), std::vector<int> { 67 });

    const auto recallSample = transport.getTimeInSamples();
    const auto afterRecall = host->play (40 * samplesPerStep, exactBlock).noteEvents();

    EXPECT_TRUE (heldNotes (concatenate (beforeRecall, afterRecall)).empty());

    ASSERT_GE (afterRecall.size(), 2u);
    for (const auto& noteOff : { afterRecall[0], afterRecall[1] })
    {
        SCOPED_TRACE (describeMidiEvent (noteOff));
        EXPECT_TRUE (noteOff.message.isNoteOff());
        EXPECT_EQ (noteOff.sample, recallSample);
    }

    // The recalled pattern plays from its next start on.
    const auto recalledNoteOn = std::find_if (afterRecall.begin(), afterRecall.end(), [] (const HostMidiEvent& e)
    {
        return e.message.isNoteOn();
    });
    ASSERT_NE (recalledNoteOn, afterRecall.end());
    EXPECT_EQ (recalledNoteOn->message.getNoteNumber(), 67);
    EXPECT_EQ (recalledNoteOn->quarterNotes, 5.0);
}

namespace
{
// A request whose error the server reports, and whether the test host tolerates it.
struct XErrorCase
{
    const char* name;
    void (*tolerate)();
    void (*request) (Display*);
    bool tolerated;
};

void PrintTo (const XErrorCase& errorCase, std::ostream* out)
{
    *out << errorCase.name;
}

void readPropertyOf (Display* display, ::Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long numItems = 0, bytesLeft = 0;
    unsigned char* data = nullptr;

    XGetWindowProperty (display, window, XA_WM_NAME, 0, 1, False, AnyPropertyType, &type, &format, &numItems, &bytesLeft, &data);

    if (data != nullptr)
        XFree (data);
}

// A window that existed once: the server knows its number no more.
::Window goneWindow (Display* display)
{
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow (display, window);
    return window;
}

// Atoms are numbered upwards from 1; the server holds far fewer than this.
constexpr Atom unknownAtom = 0x7fffffff;

std::vector<XErrorCase> xErrorCases()
{
    return {
        { "PropertyOfNoWindowWhileHosting", guitest::tolerateX11ErrorsOfPluginHosting,
          [] (Display* d) { readPropertyOf (d, None); }, true },
        { "MissingAtomWhileHosting", guitest::tolerateX11ErrorsOfPluginHosting,
          [] (Display* d) { XFree (XGetAtomName (d, unknownAtom)); }, true },
        { "PropertyOfNoWindowWithoutHosting", guitest::tolerateMissingX11Atoms,
          [] (Display* d) { readPropertyOf (d, None); }, false },
        { "PropertyOfAGoneWindow", guitest::tolerateX11ErrorsOfPluginHosting,
          [] (Display* d) { readPropertyOf (d, goneWindow (d)); }, false },
        { "AttributesOfNoWindow", guitest::tolerateX11ErrorsOfPluginHosting,
          [] (Display* d) { XWindowAttributes attributes; XGetWindowAttributes (d, None, &attributes); }, false },
    };
}

class HostingXErrors : public ::testing::TestWithParam<XErrorCase> {};
} // namespace

// Each request runs in a child process of its own: an error the test host
// does not tolerate must still end it through Xlib's default handler.
TEST_P (HostingXErrors, OnlyTheNamedOnesAreTolerated)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto& errorCase = GetParam();

    EXPECT_EXIT (
        {
            errorCase.tolerate();
            auto* display = XOpenDisplay (nullptr);
            errorCase.request (display);
            XSync (display, False);
            std::_Exit (EXIT_SUCCESS);
        },
        ::testing::ExitedWithCode (errorCase.tolerated ? EXIT_SUCCESS : EXIT_FAILURE),
        errorCase.tolerated ? "" : "X Error of failed request");
}

INSTANTIATE_TEST_SUITE_P (Table, HostingXErrors, ::testing::ValuesIn (xErrorCases()),
                          [] (const auto& info) { return std::string (info.param.name); });
