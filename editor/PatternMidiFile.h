#pragma once

#include "engine/PluginProcessor.h"

// Writes the notes that the filter takes as a standard MIDI file: format 1,
// one track, 960 ticks per quarter note (240 per step), note-ons and
// note-offs on channel 1 with running status, closed by end-of-track.
void writePatternMidiFile (const std::vector<SequencerNote>& notes,
                           SorveluneAudioProcessor::ExportFilter filter,
                           juce::OutputStream& out);
