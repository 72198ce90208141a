/*
 * Tests the editor's MIDI export. Clicks and drags on the export buttons write files into the
 * export folder under the fixture's home, and the tests check the bytes, note events and paths of
 * those files along with the editor's lastExportPath and isExportDragInProgress. Helpers read
 * files back and record folder reveals through an xdg-open script placed first on PATH. Another
 * helper acts as an X11 drop target, asking the drag source's window for the uri list it offers.
 * The failure tests remove or block the application data folder, or cap file sizes with setrlimit
 * inside a death-test child process.
 */
#include "ControlsFixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace controlstest;

namespace
{
using Bytes = std::vector<juce::uint8>;

// The exact bytes a one-note export is expected to produce. Compared whole, so any change in the
// writer's output fails the tests that use it.
const Bytes oneNoteFile { 0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0,
                          0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x0D,
                          0x00, 0x90, 0x3C, 0x64, 0x81, 0x70, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00 };

// The exact bytes expected from an export with nothing to write.
const Bytes emptyFile { 0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0,
                        0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x04, 0x00, 0xFF, 0x2F, 0x00 };

// Records a failure and returns an empty vector when the file cannot be read, so a missing export
// shows up as both a read failure and a byte mismatch.
Bytes bytesOf (const juce::String& path)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (juce::File (path).loadFileAsData (block)) << path;
    const auto* data = static_cast<const juce::uint8*> (block.getData());
    return { data, data + block.getSize() };
}

// The notes of an exported file as (note-on?, note number) in file order.
std::vector<std::pair<bool, int>> noteEventsIn (const juce::String& path)
{
    juce::FileInputStream in { juce::File (path) };
    juce::MidiFile file;
    EXPECT_TRUE (file.readFrom (in)) << path;

    std::vector<std::pair<bool, int>> events;

    // An export is expected to hold a single track. Any other count yields no events, so the
    // comparison fails.
    if (file.getNumTracks() == 1)
        for (const auto* event : *file.getTrack (0))
            if (event->message.isNoteOnOrOff())
                events.emplace_back (event->message.isNoteOn(), event->message.getNoteNumber());

    return events;
}

// A stamp at one-second resolution, in the form the export file names use, so two exports in the
// same second share a name.
juce::String timeStamp() { return juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S"); }

// Replaces the revealing of folders in the file browser for the life of the
// object: the framework asks xdg-open to show a folder, and this one, first on
// the PATH, writes the folder down instead.
class RevealRecorder
{
public:
    // Creates bin/xdg-open under home, a shell script that appends its first argument as one line
    // to revealed.txt. It then puts bin in front of PATH so this script is found before any other
    // xdg-open.
    explicit RevealRecorder (const juce::File& home)
        : bin (home.getChildFile ("bin")),
          log (home.getChildFile ("revealed.txt")),
          previousPath (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        bin.createDirectory();
        const auto script = bin.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.getFullPathName() + "'\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        setenv ("PATH", (bin.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    // Restores the PATH saved at construction.
    ~RevealRecorder() { setenv ("PATH", previousPath.toRawUTF8(), 1); }

    // The folders revealed so far; waits a moment for one to arrive, since the
    // reveal runs in a separate process.
    juce::StringArray revealed (int waitMs = 5000) const
    {
        // Polls every 20 ms until the log exists or waitMs has passed. If the log never appears,
        // the loaded text is empty and so is the list.
        for (auto waited = 0; ! log.existsAsFile() && waited < waitMs; waited += 20)
            juce::Thread::sleep (20);

        juce::StringArray lines;
        // trimEnd drops the final newline, and removeEmptyStrings drops any blank lines left.
        lines.addLines (log.loadFileAsString().trimEnd());
        lines.removeEmptyStrings();
        return lines;
    }

private:
    const juce::File bin, log;
    const juce::String previousPath;
};

// Asks the X server for the files that the window's system drag offers, the
// way a drop target such as a file manager or a host's track would.
class DropTarget
{
public:
    // Opens its own display connection and an unmapped 1 x 1 window to receive the answer.
    // XdndSelection is the X selection a drag source owns while an XDND drag is under way.
    DropTarget()
        : display (XOpenDisplay (nullptr)),
          window (XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0)),
          selection (XInternAtom (display, "XdndSelection", False))
    {
    }

    ~DropTarget()
    {
        // The window is destroyed while its display connection is still open.
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    ::Window dragSourceWindow() const { return XGetSelectionOwner (display, selection); }

    juce::String offeredUriList()
    {
        // Asks the owner of the drag selection to convert it to text/uri-list and to store the
        // result in a property on this window.
        const auto uriList = XInternAtom (display, "text/uri-list", False);
        const auto property = XInternAtom (display, "SORVELUNE_TEST_DROP", False);
        XConvertSelection (display, selection, uriList, property, window, CurrentTime);
        XFlush (display);

        // The window answers from its message thread.
        XEvent answer;
        // Up to 100 tries of 20 ms each, about two seconds. The message loop runs in between so
        // the editor, which answers on this thread, can reply.
        for (int tries = 0; tries < 100; ++tries)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

            if (XCheckTypedWindowEvent (display, window, SelectionNotify, &answer))
                return answer.xselection.property == None ? juce::String() : readProperty (property);
        }

        ADD_FAILURE() << "the drag source never answered";
        return {};
    }

private:
    juce::String readProperty (Atom property)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, bytesLeft = 0;
        unsigned char* data = nullptr;
        // Reads up to 65536 32-bit units and deletes the property once it has been read.
        XGetWindowProperty (display, window, property, 0, 65536, True, AnyPropertyType, &type, &format, &items,
                            &bytesLeft, &data);

        // items counts elements of the returned format; for 8-bit text that is the byte count.
        const auto text = data != nullptr ? juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) items)
                                          : juce::String();
        if (data != nullptr)
            XFree (data);

        return text;
    }

    Display* display;
    ::Window window;
    Atom selection;

    JUCE_DECLARE_NON_COPYABLE (DropTarget)
};

class MidiExport : public ControlsTest
{
protected:
    // The path the editor recorded for the click, which is empty when the export failed.
    juce::String clickExport (DraggableExportButton& button)
    {
        click (button);
        return editor->lastExportPath;
    }

    // Presses on the button, moves the mouse by (dx, dy) with the button held,
    // and releases it there; betweenDragAndRelease runs while the mouse is held.
    void dragFrom (DraggableExportButton& button, float dx, float dy, const std::function<void()>& betweenDragAndRelease = {})
    {
        const auto start = centreOf (button);
        // A release at the start point first puts the pointer there with no button held, so the
        // press lands on the button and the two moves form a drag.
        release (start);
        press (start);
        moveWithButton (start.translated (dx / 2, dy / 2));
        moveWithButton (start.translated (dx, dy));

        if (betweenDragAndRelease)
            betweenDragAndRelease();

        release (start.translated (dx, dy));
    }

    juce::Array<juce::File> exportedFiles() const
    {
        // Not recursive, and only .mid files are counted.
        return home.exportFolder().findChildFiles (juce::File::findFiles, false, "*.mid");
    }

    // Gives the limit that was in force before.
    static rlimit limitFileSizes (rlim_t bytes)
    {
        // Only the soft limit changes; the returned previous values let the caller restore both
        // limits.
        rlimit previous {};
        getrlimit (RLIMIT_FSIZE, &previous);
        auto limit = previous;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
        return previous;
    }

    // A click and a drag export whose writes fail: what they got wrong, or
    // the empty string.
    std::string problemsOfExportsThatFail()
    {
        std::string problems;

        // A click on the main button, then a drag on the bass button: each must fail without
        // leaving anything behind.
        if (clickExport (editor->exportMainButton).isNotEmpty())
            problems += "a click returned a path; ";

        DropTarget dropTarget;
        ::Window dragSource = None;
        // Read while the button is still held, which is when a started drag would own the
        // selection.
        dragFrom (editor->exportBassButton, 12.0f, 0.0f, [&] { dragSource = dropTarget.dragSourceWindow(); });

        if (dragSource != None)
            problems += "a drag was offered; ";

        if (editor->lastExportPath.isNotEmpty() || editor->isExportDragInProgress)
            problems += "the path or the drag flag was left set; ";

        for (const auto& file : exportedFiles())
            problems += "a file of " + std::to_string (file.getSize()) + " bytes was left; ";

        return problems;
    }
};
} // namespace

//==============================================================================
// Writing the file

TEST_F (MidiExport, AClickWritesTheOneNoteExampleIntoThePlugInsFolder)
{
    setNotes ({ note (60, 0, 1) });
    // The folder must not exist yet, so the test shows that the click creates it.
    ASSERT_FALSE (home.exportFolder().exists());

    // Stamps are taken on both sides of the click, so the name matches either one if the second
    // changes during the export.
    const auto before = timeStamp();
    const auto path = clickExport (editor->exportMainButton);
    const auto after = timeStamp();

    ASSERT_TRUE (path.isNotEmpty());
    const juce::File file (path);
    EXPECT_EQ (file.getParentDirectory(), home.exportFolder());
    EXPECT_TRUE (file.getFileName() == "sequencer_export_" + before + ".mid"
                 || file.getFileName() == "sequencer_export_" + after + ".mid") << file.getFileName();
    EXPECT_EQ (bytesOf (path), oneNoteFile);
}

TEST_F (MidiExport, EachButtonWritesItsShareOfThePattern)
{
    setNotes ({ note (31, 0), note (29, 1), note (5, 2), note (96, 3), note (60, 4), note (12, 5) });

    EXPECT_EQ (noteEventsIn (clickExport (editor->exportMainButton)),
               (std::vector<std::pair<bool, int>> { { true, 31 }, { false, 31 }, { true, 96 }, { false, 96 },
                                                    { true, 60 }, { false, 60 } }));

    // The bass file's note numbers are 24 above the pattern's 31, 29 and 12. The note at pitch 5
    // appears in neither file.
    EXPECT_EQ (noteEventsIn (clickExport (editor->exportBassButton)),
               (std::vector<std::pair<bool, int>> { { true, 55 }, { false, 55 }, { true, 53 }, { false, 53 },
                                                    { true, 36 }, { false, 36 } }));
}

TEST_F (MidiExport, AnEmptyPatternGivesAFileWithOnlyTheEndOfTrack)
{
    setNotes ({});
    EXPECT_EQ (bytesOf (clickExport (editor->exportMainButton)), emptyFile);

    setNotes ({ note (60, 0) });
    // A pattern whose only note goes to the main export leaves the bass export empty.
    EXPECT_EQ (bytesOf (clickExport (editor->exportBassButton)), emptyFile);
}

TEST_F (MidiExport, ASecondExportInTheSameSecondReplacesTheFirst)
{
    // Retried when the clock's second happens to tick between the two clicks.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        setNotes ({ note (60, 0, 4), note (64, 4, 4), note (67, 8, 4), note (72, 12, 4) });
        const auto first = clickExport (editor->exportMainButton);
        setNotes ({ note (60, 0, 1) });
        const auto second = clickExport (editor->exportMainButton);

        // Equal paths mean both exports fell in the same second. The second then replaced the
        // first, leaving one file with the one-note bytes.
        if (first == second)
        {
            EXPECT_EQ (bytesOf (second), oneNoteFile);
            EXPECT_EQ (exportedFiles().size(), 1);
            return;
        }

        // Clears the folder so the next attempt starts with no files.
        home.exportFolder().deleteRecursively();
    }

    FAIL() << "no two exports fell into the same second";
}

//==============================================================================
// Failures

TEST_F (MidiExport, WithoutAnApplicationDataFolderNothingIsWrittenOrCreated)
{
    home.applicationData().deleteRecursively();
    // A leftover path from before; the failed click must clear it.
    editor->lastExportPath = "/somewhere/sequencer_export_20250101_000000.mid";

    EXPECT_TRUE (clickExport (editor->exportMainButton).isEmpty());
    EXPECT_FALSE (home.applicationData().exists());
}

// A file where the export folder belongs: the folder cannot be created, so
// no file can be opened inside it.
TEST_F (MidiExport, AFolderThatCannotBeCreatedEmptiesThePathOnAClickButNotOnADrag)
{
    setNotes ({ note (60, 0) });
    const auto earlier = clickExport (editor->exportMainButton);
    ASSERT_TRUE (earlier.isNotEmpty());

    home.applicationData().deleteRecursively();
    // A plain file now stands where the application data folder would go.
    ASSERT_TRUE (home.applicationData().replaceWithText ("not a folder"));

    dragFrom (editor->exportMainButton, 12.0f, 0.0f);
    // A failed drag keeps the earlier path and clears the drag flag, while a failed click, below,
    // empties the path.
    EXPECT_EQ (editor->lastExportPath, earlier);
    EXPECT_FALSE (editor->isExportDragInProgress);

    EXPECT_TRUE (clickExport (editor->exportMainButton).isEmpty());
    // The blocking file is left in place.
    EXPECT_TRUE (home.applicationData().existsAsFile());
}

// Run in a child process: no file of this process may grow beyond 30 bytes,
// as when the disk fills up halfway through the export. Writes past the limit
// fail with EFBIG; the signal that comes with them is ignored.
TEST_F (MidiExport, AWriteThatFailsPartWayLeavesNoFileAndOffersNoDrag)
{
    // The threadsafe style runs the child by re-executing the test binary rather than forking this
    // process with its running threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    setNotes ({ note (60, 0, 4), note (64, 4, 4), note (67, 8, 4), note (72, 12, 4), note (20, 0, 8), note (24, 8, 8) });
    editor->lastExportPath = "/somewhere/sequencer_export_20250101_000000.mid";

    // std::_Exit runs no destructors, so the child restores the limit and removes the fixture's
    // folder itself. The problems string goes to stderr, and its emptiness sets the exit code.
    EXPECT_EXIT (
        {
            std::signal (SIGXFSZ, SIG_IGN);
            const auto previousLimit = limitFileSizes (30);
            const auto problems = problemsOfExportsThatFail();

            // The report goes to a file as well.
            setrlimit (RLIMIT_FSIZE, &previousLimit);
            home.folder.deleteRecursively();
            std::fputs (problems.c_str(), stderr);
            std::_Exit (problems.empty() ? EXIT_SUCCESS : EXIT_FAILURE);
        },
        ::testing::ExitedWithCode (EXIT_SUCCESS), "");
}

//==============================================================================
// Dragging

TEST_F (MidiExport, ADragWritesOneFileAndOffersItToTheSystemsFileDrag)
{
    setNotes ({ note (60, 0, 1) });
    // Created before the drag so its connection exists while the button is held.
    DropTarget dropTarget;
    juce::String offered;

    dragFrom (editor->exportMainButton, 12.0f, 0.0f, [&]
    {
        // While the mouse is held, the editor's own window owns the drag selection.
        EXPECT_EQ (dropTarget.dragSourceWindow(), (::Window) editor->getPeer()->getNativeHandle());
        offered = dropTarget.offeredUriList();

        // What the pattern holds after the drag began must not reach the file.
        setNotes ({ note (72, 0, 8), note (74, 8, 8) });
    });

    ASSERT_TRUE (editor->lastExportPath.isNotEmpty());
    EXPECT_EQ (offered, "file://" + editor->lastExportPath);
    EXPECT_EQ (exportedFiles().size(), 1);
    EXPECT_EQ (bytesOf (editor->lastExportPath), oneNoteFile);
    EXPECT_FALSE (editor->isExportDragInProgress);
}

TEST_F (MidiExport, ADragReleasedAwayFromTheButtonStillWritesItsFile)
{
    setNotes ({ note (20, 0, 1) });

    // Drags 120 pixels up, away from the button. The file is still written, and its pitch 20 comes
    // out as 44, again 24 higher.
    dragFrom (editor->exportBassButton, 0.0f, -120.0f);

    ASSERT_TRUE (editor->lastExportPath.isNotEmpty());
    EXPECT_EQ (noteEventsIn (editor->lastExportPath), (std::vector<std::pair<bool, int>> { { true, 44 }, { false, 44 } }));
    EXPECT_EQ (exportedFiles().size(), 1);
    EXPECT_FALSE (editor->isExportDragInProgress);

    // The next plain click exports again.
    home.exportFolder().deleteRecursively();
    EXPECT_TRUE (clickExport (editor->exportBassButton).isNotEmpty());
}

//==============================================================================
// "Open Folder"

TEST_F (MidiExport, OpenFolderCreatesAndShowsTheExportFolderBeforeAnyExport)
{
    RevealRecorder reveals (home.folder);

    click (editor->openFolderButton);

    EXPECT_TRUE (home.exportFolder().isDirectory());
    // Exactly one reveal, of the export folder itself, even before any export.
    EXPECT_EQ (reveals.revealed(), juce::StringArray (home.exportFolder().getFullPathName()));
    EXPECT_TRUE (exportedFiles().isEmpty());
}

TEST_F (MidiExport, OpenFolderShowsTheFolderOfTheLastExport)
{
    RevealRecorder reveals (home.folder);
    setNotes ({ note (60, 0) });
    const auto path = clickExport (editor->exportMainButton);

    click (editor->openFolderButton);

    // After an export, the reveal shows the folder holding that file.
    EXPECT_EQ (reveals.revealed(), juce::StringArray (juce::File (path).getParentDirectory().getFullPathName()));
}

TEST_F (MidiExport, OpenFolderRecreatesTheExportFolderWhenTheLastExportIsGone)
{
    RevealRecorder reveals (home.folder);
    setNotes ({ note (60, 0) });
    clickExport (editor->exportMainButton);
    // With the last export's folder gone, Open Folder creates it again and reveals it.
    home.exportFolder().deleteRecursively();

    click (editor->openFolderButton);

    EXPECT_TRUE (home.exportFolder().isDirectory());
    EXPECT_EQ (reveals.revealed(), juce::StringArray (home.exportFolder().getFullPathName()));
}

TEST_F (MidiExport, OpenFolderDoesNothingWithoutAnApplicationDataFolder)
{
    RevealRecorder reveals (home.folder);
    home.applicationData().deleteRecursively();

    click (editor->openFolderButton);

    // A short wait, since no reveal is expected. The log never appears, so the list is empty.
    EXPECT_TRUE (reveals.revealed (500).isEmpty());
    EXPECT_FALSE (home.applicationData().exists());
}
