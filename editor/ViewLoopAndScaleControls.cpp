#include "editor/PluginEditor.h"
#include "engine/PatternRules.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
constexpr int lowestLoopLength = 16;
constexpr int highestLoopLength = 128;
constexpr int lowestMinNote = 29;

int clampToMidiRange (juce::int64 pitch)
{
    return static_cast<int> (juce::jlimit<juce::int64> (0, 127, pitch));
}

// The pitch that getScaleDegree settles on for a note, measured from the
// given root: the note itself when it is in the scale, otherwise the nearest
// in-scale pitch within an octave (the lower one on a tie); none when no
// in-scale pitch lies within reach inside 0..127.
// Taken in 64 bits, as a loaded state may hold pitches near the ends of the
// int range.
std::optional<juce::int64> settledPitch (const SorveluneAudioProcessor& p, int midiNote, int root)
{
    int octave = 0;
    const auto degree = p.getScaleDegree (midiNote, root, octave);

    if (degree < 0)
        return std::nullopt;

    return root + 12 * static_cast<juce::int64> (octave) + p.getScaleDegrees()[static_cast<size_t> (degree)];
}

// Where a note goes when the key changes: to the same scale degree in the new
// key. Base-area notes stay in the base area unless the scale is chromatic.
int transposedPitch (const SorveluneAudioProcessor& p, const SequencerNote& note, int oldRoot, int newRoot)
{
    const auto midiNote = note.midiNote;
    const auto shift = static_cast<juce::int64> (newRoot) - oldRoot;

    if (p.currentScale == 0)
        return clampToMidiRange (midiNote + shift);

    if (const auto inOldKey = settledPitch (p, midiNote, oldRoot))
    {
        const auto pitch = clampToMidiRange (*inOldKey + shift);

        if (PatternRules::isBaseAreaNote (note))
            return juce::jlimit (PatternRules::lowestBaseAreaNote, PatternRules::highestBaseAreaNote, pitch);

        return pitch;
    }

    // Only a note far outside 0..127 from a loaded state gets here.
    return clampToMidiRange (settledPitch (p, midiNote, newRoot).value_or (midiNote));
}

int roundedNote (double value)
{
    return static_cast<int> (std::round (value));
}
} // namespace

void SorveluneAudioProcessorEditor::zoomBy (float factor)
{
    sequencer.setZoomFactor (sequencer.zoomFactor * factor);
    sequencer.setVerticalZoomFactor (sequencer.verticalZoomFactor * factor);
}

void SorveluneAudioProcessorEditor::rowHeightChanged (double value)
{
    // Once the user picks a row height, the rows no longer follow the view's height.
    sequencer.viewportHeight = 0;
    isVerticalZoomUserSet = true;
    sequencer.setVerticalZoomFactor (static_cast<float> (value) / 20.0f);

    rowHeightLabel.setValue (juce::jmax (7.0f, 20.0f * sequencer.verticalZoomFactor), false);
    sequencer.resizeToContent();
    sequencer.repaint();
}

void SorveluneAudioProcessorEditor::loopLengthChanged (double value)
{
    const auto steps = static_cast<int> (value);

    {
        const juce::ScopedLock lock (audioProcessor.patternLock);
        const auto loopEnd = juce::jlimit (lowestLoopLength, highestLoopLength, steps);

        // Shortening drops the notes that start past the new end for good: the
        // loop length is no part of the undo history, so neither are they.
        audioProcessor.totalSteps = loopEnd;
        PatternRules::removeNotesWhere (audioProcessor.notes,
                                        [loopEnd] (const SequencerNote& note) { return note.startStep >= loopEnd; });
    }

    fitZoomToLoop (steps);

    if (! isVerticalZoomUserSet)
        sequencer.viewportHeight = viewport.getHeight();

    sequencer.resizeToContent();
    sequencer.repaint();
    repaint();
}

void SorveluneAudioProcessorEditor::doubleLoop()
{
    int steps = 0;

    {
        const juce::ScopedLock lock (audioProcessor.patternLock);
        auto& notes = audioProcessor.notes;
        const auto oldSteps = audioProcessor.totalSteps;

        if (oldSteps < highestLoopLength)
        {
            audioProcessor.saveStateForUndo();
            const auto newSteps = juce::jmin (2 * oldSteps, highestLoopLength);

            std::vector<SequencerNote> copies;
            std::copy_if (notes.begin(), notes.end(), std::back_inserter (copies),
                          [oldSteps] (const SequencerNote& note) { return note.startStep < oldSteps; });

            audioProcessor.totalSteps = newSteps;

            // Copies that would reach past the loop's end are cut there, and
            // dropped when nothing of them is left.
            for (auto copy : copies)
            {
                copy.startStep += oldSteps;

                if (PatternRules::endStepOf (copy) > newSteps)
                {
                    copy.durationSteps = newSteps - copy.startStep;

                    if (copy.durationSteps <= 0)
                        continue;
                }

                notes.push_back (copy);
            }
        }

        steps = audioProcessor.totalSteps;
    }

    loopLengthLabel.setValue (steps, false);
    fitZoomToLoop (steps);
    sequencer.resizeToContent();
    sequencer.repaint();
    repaint();
}

void SorveluneAudioProcessorEditor::scaleChanged()
{
    const auto id = scaleComboBox.getSelectedId();
    const auto newScale = (id >= 2 && id <= 18) ? id - 1 : 0;

    const juce::ScopedLock lock (audioProcessor.patternLock);
    const auto oldScale = audioProcessor.currentScale;
    audioProcessor.currentScale = newScale;

    // Every note fits the chromatic scale, so only a real change to another
    // scale moves notes.
    if (newScale == oldScale || newScale == 0 || audioProcessor.notes.empty())
        return;

    audioProcessor.saveStateForUndo();

    // An in-scale note settles on itself; an off-scale one within reach of an
    // in-scale pitch lands inside 0..127.
    for (auto& note : audioProcessor.notes)
        note.midiNote = static_cast<int> (settledPitch (audioProcessor, note.midiNote, audioProcessor.rootNote)
                                              .value_or (note.midiNote));
}

void SorveluneAudioProcessorEditor::rootNoteChanged()
{
    const auto id = rootNoteComboBox.getSelectedId();

    if (id < 1 || id > 12)
        return;

    const auto newRoot = 59 + id;

    const juce::ScopedLock lock (audioProcessor.patternLock);
    const auto oldRoot = audioProcessor.rootNote;

    if (newRoot != oldRoot && ! audioProcessor.notes.empty())
    {
        audioProcessor.saveStateForUndo();

        for (auto& note : audioProcessor.notes)
            note.midiNote = transposedPitch (audioProcessor, note, oldRoot, newRoot);
    }

    audioProcessor.rootNote = newRoot;
}

void SorveluneAudioProcessorEditor::minNoteChanged (double value)
{
    const auto lowest = juce::jlimit (lowestMinNote, 127, roundedNote (value));
    int highest = 0;

    {
        const juce::ScopedLock lock (audioProcessor.patternLock);

        if (lowest > audioProcessor.maxMidiNote)
            audioProcessor.maxMidiNote = lowest;

        audioProcessor.minMidiNote = lowest;
        highest = audioProcessor.maxMidiNote;
    }

    maxNoteLabel.setValue (highest, false);
}

void SorveluneAudioProcessorEditor::maxNoteChanged (double value)
{
    const auto requested = roundedNote (value);
    const auto highest = clampToMidiRange (requested);
    int oldHighest = 0;
    int lowest = 0;

    {
        const juce::ScopedLock lock (audioProcessor.patternLock);
        oldHighest = audioProcessor.maxMidiNote;

        if (highest < audioProcessor.minMidiNote)
            audioProcessor.minMidiNote = highest;

        audioProcessor.maxMidiNote = highest;
        lowest = audioProcessor.minMidiNote;
    }

    minNoteLabel.setValue (lowest, false);

    if (requested > oldHighest)
        scrollToShowNote (requested);
}

void SorveluneAudioProcessorEditor::scrollToShowNote (int midiNote)
{
    // Scrolls up only, when the note's row lies above the view or in its top fifth.
    const auto rowTop = static_cast<float> (SequencerComponent::highestNote - midiNote) * sequencer.getRowHeight();
    const auto view = viewport.getViewPosition();
    const auto viewHeight = static_cast<float> (viewport.getHeight());

    if (static_cast<float> (view.y) + 0.2f * viewHeight > rowTop)
        viewport.setViewPosition (view.x, juce::jmax (0, static_cast<int> (rowTop - 0.1f * viewHeight)));
}

void SorveluneAudioProcessorEditor::moveNoteRange (int semitones)
{
    int lowest = 0;
    int highest = 0;

    {
        const juce::ScopedLock lock (audioProcessor.patternLock);
        lowest = clampToMidiRange (static_cast<juce::int64> (audioProcessor.minMidiNote) + semitones);
        highest = clampToMidiRange (static_cast<juce::int64> (audioProcessor.maxMidiNote) + semitones);

        audioProcessor.maxMidiNote = highest;
        audioProcessor.minMidiNote = juce::jmin (highest, juce::jmax (lowestMinNote, lowest));
    }

    minNoteLabel.setValue (lowest, false);
    maxNoteLabel.setValue (highest, false);
}
