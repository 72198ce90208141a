#include "editor/PluginEditor.h"

#include "engine/PatternRules.h"

namespace
{
using Processor = SorveluneAudioProcessor;
using RangeOperation = void (Processor::*) (int rangeStart, int rangeEnd);
using Generator = void (Processor::*) (int rangeStart, int rangeEnd, int noteCount, int noteLength, bool mono);

bool hasSelection (const SequencerComponent& grid)
{
    return grid.selectionStartStep >= 0 && grid.selectionEndStep >= 0;
}

// The selected steps in the order the grid holds them, or (-1, -1), which the
// engine reads as the whole pattern.
std::pair<int, int> selectedRange (const SequencerComponent& grid)
{
    if (hasSelection (grid))
        return { grid.selectionStartStep, grid.selectionEndStep };

    return { -1, -1 };
}

struct NoteLengthChoice
{
    int noteLength;
    bool mono;
};

// Items 2..6 are 1/16 to a whole note, items 7..11 the same lengths played
// one note at a time; "Random" and no choice leave the length to the generator.
NoteLengthChoice noteLengthChoiceFor (int itemId)
{
    constexpr int lengthsInSteps[] { 1, 2, 4, 8, 16 };

    if (itemId >= 2 && itemId <= 6)
        return { lengthsInSteps[itemId - 2], false };

    if (itemId >= 7 && itemId <= 11)
        return { lengthsInSteps[itemId - 7], true };

    return { -1, false };
}

// The removals the editor makes itself when nothing is selected: one undo
// level, recorded even when no note goes, then one pass that keeps the order
// of the rest.
template <typename Predicate>
void removeNotesAsOneUndoStep (Processor& processor, Predicate shouldRemove)
{
    const juce::ScopedLock lock (processor.patternLock);
    processor.saveStateForUndo();
    PatternRules::removeNotesWhere (processor.notes, shouldRemove);
}

bool isAnyNote (const SequencerNote&) { return true; }

// The keyboard's undo and redo repaint only when the history had a step to take.
bool stepThroughHistory (Processor& processor, const std::vector<std::vector<SequencerNote>>& history,
                         void (Processor::*step)())
{
    const juce::ScopedLock lock (processor.patternLock);

    if (history.empty())
        return false;

    (processor.*step)();
    return true;
}

bool usesOnlyCommand (const juce::ModifierKeys& modifiers, int alsoHeld = 0)
{
    const auto held = modifiers.getRawFlags() & juce::ModifierKeys::allKeyboardModifiers;
    return held == (juce::ModifierKeys::commandModifier | alsoHeld);
}

bool usesNoModifier (const juce::ModifierKeys& modifiers)
{
    return (modifiers.getRawFlags() & juce::ModifierKeys::allKeyboardModifiers) == 0;
}
} // namespace

void SorveluneAudioProcessorEditor::bindPatternControls()
{
    const auto bindRangeOperation = [this] (juce::Button& button, RangeOperation operation)
    {
        button.onClick = [this, operation]
        {
            const auto [start, end] = selectedRange (sequencer);
            (audioProcessor.*operation) (start, end);
            sequencer.repaint();
        };
    };

    const auto bindGenerator = [this] (juce::Button& button, Generator generator)
    {
        button.onClick = [this, generator] { generateNotes (generator); };
    };

    shiftLeftButton.onClick = [this] { shiftNotes (-1); };
    shiftRightButton.onClick = [this] { shiftNotes (1); };
    bindGenerator (newButton, &Processor::generateRandomSequence);
    bindGenerator (addButton, &Processor::generateRandomSequenceAdd);
    bindRangeOperation (thinButton, &Processor::thinDuplicateNotes);
    bindRangeOperation (timingButton, &Processor::applyTimingGaps);
    bindRangeOperation (randomizePitchesButton, &Processor::randomizeNotePitchesInScale);
    bindRangeOperation (randomizeBassPitchesButton, &Processor::randomizeBaseAreaPitchesInScale);
    bindRangeOperation (bassTimingButton, &Processor::applyTimingGapsForBaseArea);
    bindRangeOperation (bassNoteButton, &Processor::fillPatternNotes);
    bindRangeOperation (variation1Button, &Processor::fillPatternNotesVariation1);
    bindRangeOperation (variation2Button, &Processor::fillPatternNotesVariation2);
    bindRangeOperation (variation3Button, &Processor::fillPatternNotesVariation3);
    bindRangeOperation (variation4Button, &Processor::fillPatternNotesVariation4);
    clearBassButton.onClick = [this] { clearSelectionOr (&Processor::clearBaseAreaNotes, PatternRules::isBaseAreaNote); };
    clearButton.onClick = [this] { clearSelectionOr (&Processor::clearNotesInRange, PatternRules::isMelodyNote); };
    duplicateButton.onClick = [this] { duplicateSelection(); };

    undoButton.onClick = [this]
    {
        audioProcessor.undo();
        sequencer.repaint();
    };

    redoButton.onClick = [this]
    {
        audioProcessor.redo();
        sequencer.repaint();
    };
}

void SorveluneAudioProcessorEditor::shiftNotes (int delta)
{
    audioProcessor.shiftAllNotes (delta);
    sequencer.repaint();
}

void SorveluneAudioProcessorEditor::generateNotes (Generator generator)
{
    const auto noteCount = static_cast<int> (noteCountLabel.getValue());
    const auto choice = noteLengthChoiceFor (noteLengthComboBox.getSelectedId());
    const auto [start, end] = selectedRange (sequencer);

    (audioProcessor.*generator) (start, end, noteCount, choice.noteLength, choice.mono);
    sequencer.repaint();
}

// Copies start on the step right after the selection, whichever way it was
// dragged; without a selection there is nothing to copy.
void SorveluneAudioProcessorEditor::duplicateSelection()
{
    if (! hasSelection (sequencer))
        return;

    const auto lower = juce::jmin (sequencer.selectionStartStep, sequencer.selectionEndStep);
    const auto higher = juce::jmax (sequencer.selectionStartStep, sequencer.selectionEndStep);

    audioProcessor.duplicateNotesInRange (lower, higher, higher - lower + 1);
    sequencer.repaint();
}

// With nothing selected the editor itself removes the notes the control stands
// for across the whole pattern: clearNotesInRange does nothing without a range,
// and the delete keys take the base-area notes too. The bass "Clear" goes the
// same way, although clearBaseAreaNotes alone would clear the whole base area.
void SorveluneAudioProcessorEditor::clearSelectionOr (RangeOperation clearRange,
                                                      bool (*removesWithoutSelection) (const SequencerNote&))
{
    if (hasSelection (sequencer))
        (audioProcessor.*clearRange) (sequencer.selectionStartStep, sequencer.selectionEndStep);
    else
        removeNotesAsOneUndoStep (audioProcessor, removesWithoutSelection);

    sequencer.repaint();
}

bool SorveluneAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto keyCode = key.getKeyCode();
    const auto modifiers = key.getModifiers();
    const auto isLetter = [keyCode] (juce::juce_wchar letter)
    {
        return keyCode == letter || keyCode == juce::CharacterFunctions::toUpperCase (letter);
    };

    if (isLetter ('z') && usesOnlyCommand (modifiers))
    {
        if (stepThroughHistory (audioProcessor, audioProcessor.undoStack, &Processor::undo))
            sequencer.repaint();

        return true;
    }

    if (isLetter ('z') && usesOnlyCommand (modifiers, juce::ModifierKeys::shiftModifier))
    {
        if (stepThroughHistory (audioProcessor, audioProcessor.redoStack, &Processor::redo))
            sequencer.repaint();

        return true;
    }

    if (isLetter ('d'))
    {
        duplicateSelection();
        return true;
    }

    if (keyCode == juce::KeyPress::backspaceKey || keyCode == juce::KeyPress::deleteKey)
    {
        if (! usesNoModifier (modifiers))
            return false;

        clearSelectionOr (&Processor::clearNotesInRange, isAnyNote);
        return true;
    }

    return false;
}
