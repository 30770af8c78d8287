#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

/**
    A song's recorded loops as MIDI: one sequence per engine part (0 Lead, 1 Chords, 2 Bass,
    3 Drums, always all four), each holding its part's loop played `repeatCount` times end to end,
    in ticks of 480 per beat, by stepping the looper one tick at a time.

    partTrees are the song's "Mode" trees (a "name" and a "LoopData" child); a "LoopData" tree
    given alone takes the name of its parent. The name, plural or singular, picks the engine part;
    a tree whose name is no play mode goes to the spare slot, which no sequence reads.

    Every loop is rendered with the bar count B of the longest, so a pass is
    P = 4 x 480 x B ticks at the looper's defaults, and passes lie P - 1 ticks apart; the last
    pass ends with the note offs of the notes still held, at N x (P - 1). With P below 2 (every
    loop at zero bars) or N below 1 the sequences hold only their track name.

    Loop data is taken with care: the bytes used are min(writeIndex, decoded bytes), none for a
    negative writeIndex; a loop whose nBars is outside 0..65535 counts as no loop; a load the
    looper refuses leaves an empty loop. Refusals are logged.

    Each sequence starts with a track-name meta event, holds 2-byte messages where the status
    says so, puts every Drums message on MIDI channel 10, and is stably sorted with its note
    pairs matched. No tempo, time signature or end of track is added: the file writer owns those.

    The caller initialises the looper just before (a live MidiLooperWrapper); the render holds
    the looper's lock for its whole run.
*/
juce::Array<juce::MidiMessageSequence> renderSongToMidi (const juce::Array<juce::ValueTree>& partTrees, int repeatCount);

/** The looper slot of a part name: 3 - mode for "Drums", "Bass", "Chords", "Lead" (or the
    singular names), 4 for anything else. */
int engineLoopIdFromName (const juce::String& name);
