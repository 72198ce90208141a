#pragma once

#include "EditorFixture.h"
#include "tests/SequencerNoteTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace controlstest
{
inline Notes sortedNotes (Notes notes)
{
    std::sort (notes.begin(), notes.end(), [] (const SequencerNote& a, const SequencerNote& b)
    {
        return std::tie (a.startStep, a.midiNote, a.durationSteps) < std::tie (b.startStep, b.midiNote, b.durationSteps);
    });
    return notes;
}

// Points HOME at a fresh folder for the life of the object, so that nothing a
// test exports or reveals lands in a real home folder. The application-data
// folder (~/.config on Linux) is created unless asked otherwise.
class ScopedHome
{
public:
    explicit ScopedHome (bool withApplicationData = true)
        : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {})),
          folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("sorvelune-controls-home", {}, false))
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);

        if (withApplicationData)
            applicationData().createDirectory();
    }

    ~ScopedHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File applicationData() const { return folder.getChildFile (".config"); }
    juce::File exportFolder() const { return applicationData().getChildFile ("Sorvelune"); }

    const juce::String previous;
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScopedHome)
};

// Stands in for the grid's drawing and counts the grid's repaint requests,
// so a test can tell whether an action asked for the grid to be redrawn.
struct RepaintRecorder : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++requests; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++requests; return true; }
    void releaseResources() override {}

    int requests = 0;
};

// The editor on the desktop over a processor whose pattern the test sets.
class ControlsTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        setNotes ({});
        openEditor();

        // The grid owns the recorder from here on.
        gridRepaints = new RepaintRecorder();
        editor->sequencer.setCachedComponentImage (gridRepaints);
    }

    // A pattern with an empty history.
    void setNotes (Notes notes)
    {
        const juce::ScopedLock lock (processor.patternLock);
        processor.notes = std::move (notes);
        processor.undoStack.clear();
        processor.redoStack.clear();
    }

    Notes notes()
    {
        const juce::ScopedLock lock (processor.patternLock);
        return processor.notes;
    }

    size_t undoLevels() const { return processor.undoStack.size(); }

    void select (int startStep, int endStep)
    {
        editor->sequencer.selectionStartStep = startStep;
        editor->sequencer.selectionEndStep = endStep;
    }

    void selectNothing() { select (-1, -1); }

    // A key press as the window system delivers it: to the focused component
    // first, then up through its parents. True when some component used it.
    bool pressKey (int keyCode, juce::ModifierKeys modifiers = {})
    {
        return editor->getPeer()->handleKeyPress (juce::KeyPress (keyCode, modifiers, 0));
    }

    template <typename Action>
    bool gridRepaintedBy (Action&& action)
    {
        gridRepaints->requests = 0;
        action();
        return gridRepaints->requests > 0;
    }

    ScopedHome home;
    RepaintRecorder* gridRepaints = nullptr;
};
} // namespace controlstest
