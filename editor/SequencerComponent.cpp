/*
 * Draws and edits a piano-roll grid for the processor's note pattern, one row per pitch from
 * highestNote at the top down to lowestNote. Each paint copies the pattern under patternLock into
 * a snapshot, then draws from that copy in layers: key column, grid background, range bands, scale
 * shading, grid lines, selection, notes, playhead. A 33 ms timer keeps repainting so the playhead
 * moves. A mouse press picks one gesture (selecting steps, resizing a note or moving one); drags
 * and the release then follow the flags the press set, and edits write straight into the
 * processor's notes under the same lock.
 */
#include "SequencerComponent.h"

#include "engine/PatternRules.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Colour backgroundColour { 0xff282828 };
const juce::Colour whiteKeyColour { 0xffffffff };
const juce::Colour blackKeyColour { 0xff000000 };
const juce::Colour inScaleKeyColour { 0xff00ffff };
const juce::Colour whiteKeyOutlineColour { 0x4c000000 };
const juce::Colour blackKeyOutlineColour { 0x80000000 };
const juce::Colour keyLabelColour { 0xb2000000 };
const juce::Colour gridBackgroundColour { 0xff1f1f1f };
const juce::Colour melodyBandColour { 0xe6323232 };
const juce::Colour baseBandColour { 0xe62d3d4a };
const juce::Colour scaleShadingColour { 0x14ff4444 };
const juce::Colour barLineColour { 0xb2ffffff };
const juce::Colour beatLineColour { 0xff555555 };
const juce::Colour stepLineColour { 0x4c555555 };
const juce::Colour rowLineColour { 0x80555555 };
const juce::Colour selectionColour { 0x330000ff };
const juce::Colour noteColour { 0xb200ffff };
const juce::Colour selectedNoteColour { 0xccffa500 };
const juce::Colour resizingNoteColour { 0xe6ffff00 };
const juce::Colour noteOutlineColour { 0xe6ffffff };
const juce::Colour noteHandleColour { 0x80ffffff };
const juce::Colour playheadColour { 0xe6ffff00 };

// Pixels on either side of a note's right edge in which a press starts a resize.
constexpr int resizeZoneWidth = 5;
// A press must be at least this many pixels left of a note's right edge to start a move.
constexpr int smallestMoveZoneGap = 6;

// A pattern from a stored state may hold steps far outside the loop; pixel
// positions saturate instead of overflowing (truncation toward zero).
constexpr double pixelLimit = 1.0e9;

// NaN gives 0; other values are clamped to plus or minus 1e9 first so the int cast is always
// defined, and the cast drops the fraction, e.g. 2.9 gives 2 and -0.7 gives 0.
int truncateToPixel (double value) noexcept
{
    if (std::isnan (value))
        return 0;

    return static_cast<int> (juce::jlimit (-pixelLimit, pixelLimit, value));
}

// std::round sends halves away from zero (2.5 gives 3, -2.5 gives -3); the 64-bit result lets drag
// arithmetic add it to int fields without overflowing.
juce::int64 roundAwayFromZero (float value) noexcept
{
    return static_cast<juce::int64> (juce::jlimit (-pixelLimit, pixelLimit, static_cast<double> (std::round (value))));
}

int roundHalfToEven (float value) noexcept
{
    return truncateToPixel (std::nearbyint (value));
}

// True for the seven natural pitch classes, counting C as 0.
bool isWhiteKey (int note) noexcept
{
    switch (note % 12)
    {
        case 0: case 2: case 4: case 5: case 7: case 9: case 11: return true;
        default: return false;
    }
}

bool isOnGrid (int note) noexcept
{
    return note >= SequencerComponent::lowestNote && note <= SequencerComponent::highestNote;
}

// Row 0 holds highestNote; a pitch off the grid is clamped to the top or bottom row, e.g.
// highestNote - 3 lands in row 3.
int rowOfNote (int note) noexcept
{
    return SequencerComponent::highestNote - juce::jlimit (SequencerComponent::lowestNote, SequencerComponent::highestNote, note);
}

void fillBox (juce::Graphics& g, int x, int y, int w, int h)
{
    g.fillRect (x, y, juce::jmax (0, w), juce::jmax (0, h));
}

// A 1-pixel outline inside the box, as four whole-pixel fills: the same pixels
// as Graphics::drawRect, without its edge-table path, which a paint of
// thousands of notes would otherwise spend much of its time in.
void outlineBox (juce::Graphics& g, int x, int y, int w, int h)
{
    // An empty or negative box draws nothing.
    if (w <= 0 || h <= 0)
        return;

    g.fillRect (x, y, w, 1);

    // A box one pixel high gets only its top edge.
    if (h > 1)
        g.fillRect (x, y + h - 1, w, 1);

    // The side edges cover only the rows between top and bottom, so no pixel is filled twice.
    if (h > 2)
    {
        g.fillRect (x, y + 1, 1, h - 2);

        if (w > 1)
            g.fillRect (x + w - 1, y + 1, 1, h - 2);
    }
}
} // namespace

SequencerComponent::SequencerComponent (SorveluneAudioProcessor& processor)
    : audioProcessor (processor)
{
    // About 30 repaints a second, so the playhead estimate moves even when the pattern does not
    // change.
    startTimer (33);
}

SequencerComponent::~SequencerComponent()
{
    stopTimer();
}

//==============================================================================
void SequencerComponent::setZoomFactor (float newZoomFactor)
{
    // The zoom is clamped to 0.25..4, and the component is resized so a surrounding viewport's
    // scroll range matches the new grid.
    zoomFactor = juce::jlimit (0.25f, 4.0f, newZoomFactor);
    resizeToContent();
    repaint();
}

void SequencerComponent::setVerticalZoomFactor (float newVerticalZoomFactor)
{
    verticalZoomFactor = juce::jlimit (0.25f, 4.0f, newVerticalZoomFactor);
    resizeToContent();
    repaint();
}

void SequencerComponent::resizeToContent()
{
    auto steps = 0;
    {
        const juce::ScopedLock lock (audioProcessor.patternLock);
        // Read under the lock because the loop length can change from another thread.
        steps = audioProcessor.totalSteps;
    }

    // A loop length of 0 or less comes only from a stored state; the grid then
    // keeps its key column and no step columns.
    const auto stepsWidth = std::ceil (static_cast<double> (getStepWidth()) * juce::jmax (0, steps));
    // Example: zoom 1.5 gives steps 30 pixels wide, so 16 steps take 480 pixels plus the key
    // column.
    const auto width = truncateToPixel (stepsWidth) + keyColumnWidth;
    const auto height = truncateToPixel (std::ceil (static_cast<double> (getRowHeight()) * numRows));
    setBounds (getX(), getY(), width, height);
}

float SequencerComponent::getStepWidth() const noexcept
{
    return 20.0f * zoomFactor;
}

float SequencerComponent::getRowHeight() const noexcept
{
    // The zoomed height is capped so all rows fit a known viewport, but never drops below 7
    // pixels; e.g. at vertical zoom 2 (40 pixels) with 10 pixels per row available the result is
    // 10, and with 5 available it is 7.
    auto rowHeight = 20.0f * verticalZoomFactor;

    if (viewportHeight > 0)
        rowHeight = juce::jmin (static_cast<float> (viewportHeight) / static_cast<float> (numRows), rowHeight);

    return juce::jmax (7.0f, rowHeight);
}

bool SequencerComponent::isNoteInScale (int note) const
{
    const juce::ScopedLock lock (audioProcessor.patternLock);
    return audioProcessor.isNoteInScale (note);
}

void SequencerComponent::timerCallback()
{
    repaint();
}

void SequencerComponent::resized()
{
}

//==============================================================================
SequencerComponent::NoteSpan SequencerComponent::spanOf (const SequencerNote& note) const noexcept
{
    const auto stepWidth = getStepWidth();
    // The end is the start plus the truncated length width rather than the truncated end position,
    // so notes of the same length get the same width; e.g. step 3, length 2, step width 20 gives
    // x1 = key column + 60 and xe = x1 + 40.
    const auto x1 = keyColumnWidth + truncateToPixel (static_cast<float> (note.startStep) * stepWidth);
    return { x1, x1 + truncateToPixel (static_cast<float> (note.durationSteps) * stepWidth) };
}

int SequencerComponent::rowTop (int row) const noexcept
{
    // Truncation means rows can differ by one pixel in height when the row height has a fraction.
    return static_cast<int> (static_cast<float> (row) * getRowHeight());
}

int SequencerComponent::stepAt (int x) const noexcept
{
    // Truncation toward zero maps the part-step just left of the grid to step 0, not -1, so
    // callers test isInGridArea first.
    return truncateToPixel (static_cast<float> (x - keyColumnWidth) / getStepWidth());
}

int SequencerComponent::rowAt (int y) const noexcept
{
    return truncateToPixel (static_cast<float> (y) / getRowHeight());
}

bool SequencerComponent::isInNoteRow (const SequencerNote& note, int y) const noexcept
{
    const auto top = rowTop (rowOfNote (note.midiNote));
    // Both ends are inclusive, so the row's bottom boundary pixel also counts as inside.
    return top <= y && y <= top + static_cast<int> (getRowHeight());
}

bool SequencerComponent::hasSelection() const noexcept
{
    // A step of -1 marks no selection.
    return selectionStartStep >= 0 && selectionEndStep >= 0;
}

bool SequencerComponent::isInGridArea (juce::Point<int> position) const noexcept
{
    return position.x >= keyColumnWidth && position.y >= 0 && position.y < getHeight();
}

int SequencerComponent::keyWidth() const noexcept
{
    // The key column shrinks with a component narrower than it.
    return juce::jmin (keyColumnWidth, getWidth());
}

//==============================================================================
void SequencerComponent::takeSnapshot (PatternSnapshot& copy) const
{
    // One lock covers the whole copy, so a paint never mixes two states of the pattern; the scale
    // flags are worked out here so drawing needs no lock at all.
    const juce::ScopedLock lock (audioProcessor.patternLock);

    copy.notes.assign (audioProcessor.notes.begin(), audioProcessor.notes.end());
    copy.totalSteps = audioProcessor.totalSteps;
    copy.currentScale = audioProcessor.currentScale;
    copy.minMidiNote = audioProcessor.minMidiNote;
    copy.maxMidiNote = audioProcessor.maxMidiNote;

    for (int row = 0; row < numRows; ++row)
        copy.rowInScale[static_cast<size_t> (row)] = audioProcessor.isNoteInScale (highestNote - row);
}

void SequencerComponent::paint (juce::Graphics& g)
{
    // The snapshot member is reused from paint to paint.
    takeSnapshot (snapshot);
    const auto playheadStep = estimatePlayheadStep (snapshot.totalSteps, juce::Time::getMillisecondCounterHiRes());

    // Later layers draw over earlier ones, so this order decides what is visible: notes above the
    // selection tint, the playhead above everything.
    g.fillAll (backgroundColour);
    drawKeyColumn (g, snapshot);

    g.setColour (gridBackgroundColour);
    fillBox (g, keyWidth(), 0, getWidth() - keyWidth(), getHeight());

    drawBands (g, snapshot);
    drawScaleShading (g, snapshot);
    drawGridLines (g, snapshot);
    drawSelection (g);
    drawNotes (g, snapshot);
    drawPlayhead (g, snapshot.totalSteps, playheadStep);
}

void SequencerComponent::drawKeyColumn (juce::Graphics& g, const PatternSnapshot& copy) const
{
    const auto width = keyWidth();
    const auto rowHeight = getRowHeight();
    const auto rowPixels = static_cast<int> (rowHeight);
    // The key colour marks rows whose pitch is in the current scale.
    const auto keyColour = [&copy] (int row) { return copy.rowInScale[static_cast<size_t> (row)] ? inScaleKeyColour : whiteKeyColour; };

    // White keys are drawn full row height first; black keys are then laid over them at 80% of
    // width and height.
    g.setColour (whiteKeyColour);
    g.fillRect (0, 0, width, getHeight());
    g.setFont (g.getCurrentFont().withHeight (0.5f * rowHeight));

    for (int row = 0; row < numRows; ++row)
    {
        const auto note = highestNote - row;

        if (! isWhiteKey (note))
            continue;

        const auto top = rowTop (row);
        g.setColour (keyColour (row));
        fillBox (g, 0, top, width, rowPixels);
        g.setColour (whiteKeyOutlineColour);
        outlineBox (g, 0, top, width, rowPixels);

        // Only C keys get a label, with middle C named in octave 3.
        if (note % 12 == 0)
        {
            g.setColour (keyLabelColour);
            g.drawText (juce::MidiMessage::getMidiNoteName (note, true, true, 3),
                        2, top + 2, juce::jmax (0, width - 4), juce::jmax (0, rowPixels - 4),
                        juce::Justification::centredLeft, false);
        }
    }

    const auto blackWidth = static_cast<int> (0.8f * static_cast<float> (width));
    const auto blackHeight = static_cast<int> (0.8f * rowHeight);

    for (int row = 0; row < numRows; ++row)
    {
        if (isWhiteKey (highestNote - row))
            continue;

        const auto top = rowTop (row);
        g.setColour (blackKeyColour);
        fillBox (g, 0, top, blackWidth, blackHeight);
        g.setColour (keyColour (row));
        // The strip to the right of a black key carries the scale colour, so scale membership
        // stays visible on black keys too.
        fillBox (g, blackWidth, top, width - blackWidth, blackHeight);
        g.setColour (blackKeyOutlineColour);
        outlineBox (g, 0, top, width, blackHeight);
    }
}

void SequencerComponent::drawBands (juce::Graphics& g, const PatternSnapshot& copy) const
{
    // The melody band covers the rows between the min and max notes whichever way round they are
    // stored.
    const auto maxRow = rowOfNote (copy.maxMidiNote);
    const auto minRow = rowOfNote (copy.minMidiNote);
    drawBand (g, juce::jmin (maxRow, minRow), juce::jmax (maxRow, minRow), melodyBandColour);
    // The bass band covers the base area rows defined in PatternRules.
    drawBand (g, rowOfNote (PatternRules::highestBaseAreaNote), rowOfNote (PatternRules::lowestBaseAreaNote),
              baseBandColour);
}

void SequencerComponent::drawBand (juce::Graphics& g, int topRow, int bottomRow, juce::Colour colour) const
{
    const auto rowHeight = getRowHeight();
    const auto height = getHeight();
    const auto gridWidth = getWidth() - keyWidth();
    const auto y1 = juce::jmax (0.0f, static_cast<float> (topRow) * rowHeight);
    // The band is clipped to the component's height before rounding.
    const auto y2 = juce::jmin (static_cast<float> (height), static_cast<float> (bottomRow + 1) * rowHeight);

    if (y2 <= y1 || gridWidth <= 0)
        return;

    // Example: row height 12.5, rows 2 to 3 give y1 25 and y2 50, so the band starts at 25 and is
    // 25 pixels high.
    const auto top = roundHalfToEven (y1);
    const auto bandHeight = roundHalfToEven (y2 - y1);

    // A band whose rounded bottom would pass the component's height is not drawn.
    if (bandHeight > 0 && top + bandHeight <= height)
    {
        g.setColour (colour);
        g.fillRect (keyWidth(), top, gridWidth, bandHeight);
    }
}

void SequencerComponent::drawScaleShading (juce::Graphics& g, const PatternSnapshot& copy) const
{
    // Every note is in the chromatic scale, so shading would only darken the grid.
    if (copy.currentScale == 0)
        return;

    const auto rowPixels = static_cast<int> (getRowHeight());
    g.setColour (scaleShadingColour);

    for (int row = 0; row < numRows; ++row)
        if (copy.rowInScale[static_cast<size_t> (row)])
            fillBox (g, keyWidth(), rowTop (row), getWidth() - keyWidth(), rowPixels);
}

void SequencerComponent::drawGridLines (juce::Graphics& g, const PatternSnapshot& copy) const
{
    const auto key = keyWidth();
    const auto gridWidth = getWidth() - key;
    const auto height = static_cast<float> (getHeight());
    const auto stepWidth = getStepWidth();

    if (getHeight() > 0 && copy.totalSteps >= 0)
    {
        // Only the steps inside the area being painted are visited, so a huge
        // loop length from a stored state costs no more than a short one.
        const auto clip = g.getClipBounds();
        // Example: clip starting at x 300, key column 40, step width 20 gives first step 260 / 20
        // - 1 = 12; the one-step margin on each side catches lines on the clip's edges.
        const auto firstStep = juce::jmax (0, truncateToPixel ((clip.getX() - key) / stepWidth) - 1);
        // The last line may be at totalSteps itself, which marks the end of the loop.
        const auto lastStep = juce::jmin (copy.totalSteps,
                                          truncateToPixel ((juce::jmin (clip.getRight(), getWidth()) - key) / stepWidth) + 1);

        for (auto step = firstStep; step <= lastStep; ++step)
        {
            const auto x = truncateToPixel (static_cast<float> (step) * stepWidth);

            if (x < 0 || x > gridWidth)
                continue;

            // Every 16th step draws a bar line, every 4th a beat line, the rest a step line.
            g.setColour (step % 16 == 0 ? barLineColour : (step % 4 == 0 ? beatLineColour : stepLineColour));
            g.drawVerticalLine (key + x, 0.0f, height);
        }
    }

    if (getWidth() > key)
    {
        g.setColour (rowLineColour);

        // numRows + 1 lines, the last one along the bottom edge of the bottom row.
        for (int row = 0; row <= numRows; ++row)
            g.drawHorizontalLine (rowTop (row), static_cast<float> (key), static_cast<float> (getWidth()));
    }
}

void SequencerComponent::drawSelection (juce::Graphics& g) const
{
    if (! hasSelection())
        return;

    const auto stepWidth = getStepWidth();
    const auto lo = juce::jmin (selectionStartStep, selectionEndStep);
    const auto hi = juce::jmax (selectionStartStep, selectionEndStep);
    const auto x1 = truncateToPixel (static_cast<float> (lo) * stepWidth);
    // The selection includes its high step, so it ends at the left edge of step hi + 1.
    const auto x2 = truncateToPixel ((static_cast<float> (hi) + 1.0f) * stepWidth);

    // A selection reaching past the grid (after the loop was shortened) stays
    // in effect for the pattern operations but is not shown.
    if (0 <= x1 && x1 < x2 && x2 <= getWidth() - keyWidth())
    {
        g.setColour (selectionColour);
        g.fillRect (keyWidth() + x1, 0, x2 - x1, getHeight());
    }
}

void SequencerComponent::drawNotes (juce::Graphics& g, const PatternSnapshot& copy) const
{
    const auto clip = g.getClipBounds();
    // One pixel less than the row, and the width below one less than the span, leave a visible gap
    // between touching notes.
    const auto noteHeight = static_cast<int> (getRowHeight()) - 1;
    const auto selected = hasSelection();
    const auto lo = static_cast<juce::int64> (juce::jmin (selectionStartStep, selectionEndStep));
    const auto hi = static_cast<juce::int64> (juce::jmax (selectionStartStep, selectionEndStep));

    for (size_t index = 0; index < copy.notes.size(); ++index)
    {
        const auto& note = copy.notes[index];

        if (! isOnGrid (note.midiNote))
            continue;

        const auto span = spanOf (note);
        const auto x = span.x1;
        const auto y = rowTop (rowOfNote (note.midiNote));
        const auto w = juce::jmax (0, span.xe - span.x1 - 1);

        // Notes wholly left or right of the clip are skipped, which keeps paints of long patterns
        // cheap.
        if (x + w < clip.getX() || juce::jmin (x, x + w - 2) >= clip.getRight())
            continue;

        // The note being resized is drawn in its own colour and without the end handle; its index
        // refers to the processor's list, which the snapshot copies in the same order.
        if (isResizingNote && static_cast<int> (index) == resizingNoteIndex)
        {
            g.setColour (resizingNoteColour);
            fillBox (g, x, y, w, noteHeight);
            g.setColour (noteOutlineColour);
            outlineBox (g, x, y, w, noteHeight);
            continue;
        }

        // The test runs in 64 bits so start plus length cannot overflow; e.g. selection 4..7 and a
        // note at 2 of length 3 give 2 + 3 > 4, so the note counts as selected.
        const auto overlapsSelection = selected && note.startStep <= hi
                                       && static_cast<juce::int64> (note.startStep) + note.durationSteps > lo;
        g.setColour (overlapsSelection ? selectedNoteColour : noteColour);
        fillBox (g, x, y, w, noteHeight);
        g.setColour (noteOutlineColour);
        outlineBox (g, x, y, w, noteHeight);
        g.setColour (noteHandleColour);
        // A two-pixel handle at the right end shows where a resize can be grabbed.
        fillBox (g, x + w - 2, y, 2, noteHeight);
    }
}

void SequencerComponent::drawPlayhead (juce::Graphics& g, int totalSteps, double position) const
{
    // A loop of no steps (only from a stored state) has no place for the line.
    if (totalSteps <= 0)
        return;

    const auto loopLength = static_cast<double> (totalSteps);
    // fmod keeps the sign of its argument, so a negative remainder is moved up by one loop length
    // into 0..loop length.
    auto inLoop = std::fmod (position, loopLength);

    if (inLoop < 0.0)
        inLoop += loopLength;

    // The line is placed by its share of the grid's width rather than by step width, e.g. position
    // 20 in a 16-step loop gives 4, a quarter of the way across.
    const auto x = keyWidth() + std::round (inLoop / loopLength * (getWidth() - keyWidth()));

    // A non-finite position (such as NaN) draws no line.
    if (! std::isfinite (x))
        return;

    g.setColour (playheadColour);
    g.drawLine (static_cast<float> (x), 0.0f, static_cast<float> (x), static_cast<float> (getHeight()), 2.5f);
}

double SequencerComponent::estimatePlayheadStep (int totalSteps, double now)
{
    // The engine publishes the position once per audio block, out of step with
    // the repaints; between two changes the line moves on at the last speed.
    const auto position = audioProcessor.currentPlayStep.load();

    // The first call, or a stored time of zero, only records the position and starts with no
    // speed.
    if (! hasPlayheadHistory || lastPlayheadTimeMs <= 0.0)
    {
        lastPlayheadStep = position;
        lastPlayheadTimeMs = now;
        playheadStepsPerMs = 0.0;
        hasPlayheadHistory = true;
        return position;
    }

    const auto elapsed = now - lastPlayheadTimeMs;
    const auto moved = position - lastPlayheadStep;

    if (std::abs (moved) > 0.001 && elapsed > 0.0)
    {
        // Example: the position moving from 4.0 to 4.5 in 10 ms gives 0.05 steps per ms; 6 ms
        // later with no new value the estimate is 4.8.
        playheadStepsPerMs = moved / elapsed;
        lastPlayheadStep = position;
        lastPlayheadTimeMs = now;
        return position;
    }

    // After 100 ms without a change, or at near-zero speed, the last published position is shown
    // as it stands.
    if (elapsed > 0.0 && elapsed < 100.0 && std::abs (playheadStepsPerMs) > 0.0001)
    {
        auto estimate = lastPlayheadStep + playheadStepsPerMs * elapsed;

        // An estimate that runs past either end of the loop is wrapped back into 0..totalSteps.
        if (totalSteps > 0)
        {
            if (estimate < 0.0)
                estimate += totalSteps;
            else if (estimate >= totalSteps)
                estimate = std::fmod (estimate, static_cast<double> (totalSteps));
        }

        return estimate;
    }

    return lastPlayheadStep;
}

//==============================================================================
int SequencerComponent::findNoteAtPosition (int x, int y)
{
    if (! isInGridArea ({ x, y }))
        return -1;

    const auto row = rowAt (y);

    // The component height is rounded up, so its last pixels can fall in a row one past the grid.
    if (row > numRows - 1)
        return -1;

    const auto pitch = highestNote - row;
    // pressAt already holds this lock when it calls here; a JUCE CriticalSection is re-entrant, so
    // the nested lock is allowed.
    const juce::ScopedLock lock (audioProcessor.patternLock);
    const auto& notes = audioProcessor.notes;

    // The first note in list order with this pitch whose span contains x wins; xe itself counts as
    // inside.
    for (size_t index = 0; index < notes.size(); ++index)
    {
        if (notes[index].midiNote != pitch)
            continue;

        const auto span = spanOf (notes[index]);

        if (span.x1 <= x && x <= span.xe)
            return static_cast<int> (index);
    }

    return -1;
}

void SequencerComponent::mouseDown (const juce::MouseEvent& e)
{
    switch (pressAt (e.getPosition(), e.mods))
    {
        case PressResult::selectionChanged: repaint(); break;
        // The whole move or resize is then undone in one step.
        case PressResult::noteGrabbed: audioProcessor.saveStateForUndo(); break;
        case PressResult::nothing: break;
    }
}

// Shift or right button always starts a selection; otherwise a hit note is grabbed; otherwise a
// plain click clears an existing selection or starts a new one. A hit on a note outside its grab
// zones changes nothing.
SequencerComponent::PressResult SequencerComponent::pressAt (juce::Point<int> position, const juce::ModifierKeys& mods)
{
    if (! isInGridArea (position))
        return PressResult::nothing;

    const juce::ScopedLock lock (audioProcessor.patternLock);
    const auto totalSteps = audioProcessor.totalSteps;

    if (totalSteps <= 0)
        return PressResult::nothing;

    // A press past the loop's end selects its last step.
    const auto step = juce::jmin (stepAt (position.x), totalSteps - 1);

    if (mods.isShiftDown() || mods.isRightButtonDown())
    {
        beginSelection (step);
        return PressResult::selectionChanged;
    }

    if (const auto index = findNoteAtPosition (position.x, position.y); index >= 0)
        return grabNote (index, position) ? PressResult::noteGrabbed : PressResult::nothing;

    if (hasSelection())
    {
        selectionStartStep = -1;
        selectionEndStep = -1;
    }
    else
    {
        beginSelection (step);
    }

    return PressResult::selectionChanged;
}

void SequencerComponent::beginSelection (int step)
{
    isSelecting = true;
    selectionStartStep = step;
    selectionEndStep = step;
}

// Called with patternLock held by pressAt, so the note reference stays valid here.
bool SequencerComponent::grabNote (int index, juce::Point<int> position)
{
    const auto& note = audioProcessor.notes[static_cast<size_t> (index)];
    const auto span = spanOf (note);

    if (! isInNoteRow (note, position.y))
        return false;

    // The resize zone is tested first, so a short note can still be resized.
    if (std::abs (position.x - span.xe) <= resizeZoneWidth)
    {
        isResizingNote = true;
        resizingNoteIndex = index;
        return true;
    }

    if (span.x1 <= position.x && span.xe - position.x >= smallestMoveZoneGap)
    {
        isDraggingNote = true;
        draggingNoteIndex = index;
        dragStartPosition = position;
        dragOriginalStep = note.startStep;
        dragOriginalNote = note.midiNote;
        return true;
    }

    return false;
}

// Only one gesture runs at a time, in the order the flags are tested.
void SequencerComponent::mouseDrag (const juce::MouseEvent& e)
{
    auto changed = false;

    if (isResizingNote)
        changed = resizeGrabbedNote (e.x);
    else if (isDraggingNote)
        changed = moveGrabbedNote (e.getPosition());
    else if (isSelecting)
        changed = extendSelection (e.x);

    if (changed)
        repaint();
}

bool SequencerComponent::resizeGrabbedNote (int x)
{
    const juce::ScopedLock lock (audioProcessor.patternLock);
    auto& notes = audioProcessor.notes;

    // The list may have shrunk under the gesture (an undo, a state load).
    if (! juce::isPositiveAndBelow (resizingNoteIndex, static_cast<int> (notes.size())))
        return false;

    auto& note = notes[static_cast<size_t> (resizingNoteIndex)];
    const auto stepsLeftInLoop = static_cast<juce::int64> (audioProcessor.totalSteps) - note.startStep;

    // A note starting at or after the loop's end (only from a stored state)
    // has no room to grow; its length stays rather than dropping below 1.
    if (stepsLeftInLoop < 1)
        return false;

    // The length is measured from the note's left edge, e.g. left edge 100, pointer at 157, step
    // width 20 gives 2.85, rounded to 3 steps; it is then held between 1 and the steps left in the
    // loop.
    const auto length = roundAwayFromZero (static_cast<float> (x - spanOf (note).x1) / getStepWidth());
    note.durationSteps = static_cast<int> (juce::jmin (juce::jmax<juce::int64> (1, length), stepsLeftInLoop));
    return true;
}

bool SequencerComponent::moveGrabbedNote (juce::Point<int> position)
{
    const juce::ScopedLock lock (audioProcessor.patternLock);
    auto& notes = audioProcessor.notes;

    if (! juce::isPositiveAndBelow (draggingNoteIndex, static_cast<int> (notes.size())))
        return false;

    auto& note = notes[static_cast<size_t> (draggingNoteIndex)];

    // Dragging upwards raises the pitch.
    auto pitch = dragOriginalNote + roundAwayFromZero (static_cast<float> (dragStartPosition.y - position.y) / getRowHeight());
    // The pitch first stays on the grid, then inside the area its note belongs to.
    pitch = juce::jmax<juce::int64> (lowestNote, juce::jmin<juce::int64> (highestNote, pitch));

    // A bass note stays in the base area; a melody note in the note range.
    if (PatternRules::isBaseAreaNote (note))
        pitch = juce::jmin<juce::int64> (pitch, PatternRules::highestBaseAreaNote);
    else if (pitch < audioProcessor.minMidiNote)
        pitch = audioProcessor.minMidiNote;
    else if (pitch > audioProcessor.maxMidiNote)
        pitch = audioProcessor.maxMidiNote;

    const auto totalSteps = static_cast<juce::int64> (audioProcessor.totalSteps);
    // The step moves by the horizontal offset from the press, in rounded whole steps.
    auto step = dragOriginalStep + roundAwayFromZero (static_cast<float> (position.x - dragStartPosition.x) / getStepWidth());

    if (step < 0)
        step = 0;
    else if (step > totalSteps - 1)
        step = totalSteps - 1;

    // The whole note stays inside the loop; one longer than the loop stays at 0.
    if (step + note.durationSteps > totalSteps)
        step = juce::jmax<juce::int64> (0, totalSteps - note.durationSteps);

    // A loop of no steps (a state loaded during the gesture) can leave a note
    // too short to be pushed back to step 0 at the loop's "last step", -1 or
    // below; such a note stays where it is. A longer one still lands at 0.
    if (step < 0)
        return false;

    note.startStep = static_cast<int> (step);
    note.midiNote = static_cast<int> (pitch);
    return true;
}

bool SequencerComponent::extendSelection (int x)
{
    // A drag over the key column leaves the selection as it was.
    if (x < keyColumnWidth)
        return false;

    auto totalSteps = 0;
    {
        const juce::ScopedLock lock (audioProcessor.patternLock);
        totalSteps = audioProcessor.totalSteps;
    }

    if (totalSteps <= 0)
        return false;

    // The end is clamped to the last step; stepAt already gives 0 or more for any x on the grid.
    selectionEndStep = juce::jmin (stepAt (x), totalSteps - 1);
    return true;
}

void SequencerComponent::mouseUp (const juce::MouseEvent&)
{
    if (isResizingNote)
    {
        isResizingNote = false;
        resizingNoteIndex = -1;
    }
    else if (isDraggingNote)
    {
        isDraggingNote = false;
        draggingNoteIndex = -1;
    }
    else if (isSelecting)
    {
        isSelecting = false;

        // After a release the start step is never above the end step, whichever way the drag went.
        if (selectionStartStep > selectionEndStep)
            std::swap (selectionStartStep, selectionEndStep);
    }
    else
    {
        // A release that ended no gesture needs no repaint.
        return;
    }

    repaint();
}

void SequencerComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto position = e.getPosition();

    if (! isInGridArea (position))
        return;

    const auto step = stepAt (position.x);
    auto totalSteps = 0;
    {
        const juce::ScopedLock lock (audioProcessor.patternLock);
        totalSteps = audioProcessor.totalSteps;
    }

    const auto row = rowAt (position.y);

    // A double-click past the loop's end or below the last row adds nothing.
    if (step >= totalSteps || row > numRows - 1)
        return;

    // The row gives the pitch, counted down from highestNote.
    audioProcessor.toggleNote (highestNote - row, step);
    repaint();
}
