#include "editor/PluginEditor.h"

#include "editor/PatternMidiFile.h"

namespace
{
using ExportFilter = SorveluneAudioProcessor::ExportFilter;

// The plug-in's folder inside the user's application-data folder, whether or
// not it exists yet; no file when there is no application-data folder.
juce::File exportFolderFor (const juce::AudioProcessor& processor)
{
    const auto applicationData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (applicationData.getFullPathName().isEmpty() || ! applicationData.exists())
        return {};

    const auto name = processor.getName();
    return applicationData.getChildFile (name.isNotEmpty() ? name : juce::String ("Sorvelune"));
}

// Two exports within one second share a name; the later replaces the earlier.
juce::String exportFileName()
{
    return "sequencer_export_" + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S") + ".mid";
}

// The whole file is made in memory first: the framework's MIDI writer does not
// report a failed write of the track.
juce::MemoryBlock midiFileOf (const std::vector<SequencerNote>& notes, ExportFilter filter)
{
    juce::MemoryOutputStream bytes;
    writePatternMidiFile (notes, filter, bytes);
    return bytes.getMemoryBlock();
}

// Writes the whole file or leaves none: a file cut short by a full disk is
// removed, so no host is ever offered it. The stream's buffer keeps a short
// write out of its status, so the size on disk has the last word.
bool writeReplacing (const juce::File& file, const juce::MemoryBlock& content)
{
    auto complete = false;

    {
        juce::FileOutputStream out (file);

        if (! out.openedOk())
            return false;

        const auto written = out.setPosition (0) && out.truncate().wasOk() && out.write (content.getData(), content.getSize());
        out.flush();
        complete = written && out.getStatus().wasOk() && file.getSize() == static_cast<juce::int64> (content.getSize());
    }

    if (! complete)
        file.deleteFile();

    return complete;
}
} // namespace

void SorveluneAudioProcessorEditor::bindExportControls()
{
    const auto bind = [this] (DraggableExportButton& button, ExportFilter filter)
    {
        button.onClick = [this, filter] { exportButtonClicked (filter); };
        button.onDragStart = [this, filter] { exportDragStarted (filter); };
        button.onMouseReleased = [this] { isExportDragInProgress = false; };
    };

    bind (exportMainButton, ExportFilter::mainNotes);
    bind (exportBassButton, ExportFilter::baseAreaNotes);
    openFolderButton.onClick = [this] { openExportFolder(); };
}

juce::String SorveluneAudioProcessorEditor::exportMidiFile (ExportFilter filter)
{
    const auto folder = exportFolderFor (audioProcessor);

    if (folder == juce::File())
        return {};

    const auto file = folder.getChildFile (exportFileName());

    // A folder that cannot be made shows up as a file that cannot be opened.
    if (! folder.exists())
        folder.createDirectory();

    // The file is written outside the lock, so the audio thread never waits
    // for the disk.
    std::vector<SequencerNote> notes;
    {
        const juce::ScopedLock lock (audioProcessor.patternLock);
        notes = audioProcessor.notes;
    }

    if (! writeReplacing (file, midiFileOf (notes, filter)))
        return {};

    return file.existsAsFile() ? file.getFullPathName() : juce::String();
}

// The click that ends a drag over the button arrives after the drag already
// exported, and is swallowed.
void SorveluneAudioProcessorEditor::exportButtonClicked (ExportFilter filter)
{
    if (isExportDragInProgress)
    {
        isExportDragInProgress = false;
        return;
    }

    lastExportPath = exportMidiFile (filter);
}

void SorveluneAudioProcessorEditor::exportDragStarted (ExportFilter filter)
{
    isExportDragInProgress = true;

    const auto path = exportMidiFile (filter);

    if (path.isEmpty())
        return;

    lastExportPath = path;

    if (juce::File (path).existsAsFile())
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ path }, false, nullptr, nullptr);
}

void SorveluneAudioProcessorEditor::openExportFolder()
{
    const auto folder = exportFolderFor (audioProcessor);

    if (folder == juce::File())
        return;

    const juce::File lastExport (lastExportPath);

    if (lastExportPath.isNotEmpty() && lastExport.existsAsFile() && lastExport.getParentDirectory().exists())
    {
        lastExport.getParentDirectory().revealToUser();
        return;
    }

    if (folder.exists() || (folder.createDirectory().wasOk() && folder.exists()))
        folder.revealToUser();
}
