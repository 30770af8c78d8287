#pragma once

#include "FactoryCatalogue.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/**
    The loops of the factory songs, from the lines of the catalogue to the "LoopData" trees song
    files hold: the notes are played, tick by tick, into the program's own looper while it records
    (as the device records what is played on it), and what the looper stored becomes the tree.

    Lines that do not read (a bar without 16 steps, an unknown note) and notes the looper does not
    keep fail the whole run with the reason: the bundle never holds a loop other than written.
*/
namespace FactoryLoops
{
    constexpr int ticksPerStep = 120;       // a sixteenth at the looper's 480 ticks a beat
    constexpr int stepsPerBar = 16;

    struct Note
    {
        int startTick;
        int endTick;        // the note off
        int note;
        int velocity;
    };

    /** The notes of a melodic line (see FactoryCatalogue::Song); an error text when it does not read. */
    juce::Result readMelodicLine (const juce::String& line, int bars, std::vector<Note>& notes);

    /** The notes of a kit's lines, on the kit's MIDI notes. */
    juce::Result readDrumLines (std::span<const FactoryCatalogue::DrumLine> lines, int bars, std::vector<Note>& notes);

    /** The MIDI channel (0..15) a part's notes are played on, and so recorded: each part its own,
        as the song export and kiru_render read them (Lead 1, Chords 2, Bass 3, Drums 10, as
        channels are counted from 1), so that a song's MIDI file keeps its parts apart. */
    int channelOf (KiruMode::ModeId mode);

    /** The notes, played on `channel`, recorded by the looper into a loop of that many bars, as a
        "LoopData" tree. */
    juce::Result recordLoop (const std::vector<Note>& notes, int bars, int channel, juce::ValueTree& loopData);

    /** A note name ("C4" = 60, "F#1", "Bb3") as its number; -1 when it is none. */
    int noteNumber (const juce::String& name);
}
