// song_to_midi: a song file's parts rendered through the looper into a Standard MIDI File.
//   song_to_midi <song file> <output .mid> [repeats, default 1]
// The song file is the XML of a song tree; every "Mode" tree in it is a part. The output is a
// format-1 file at 480 ticks per quarter note with the tracks Lead, Chords, Bass and Drums, each
// ending at repeats x (P - 1), where the last pass's held notes are released.

#include "looper/Looper.h"
#include "songmidi/MidiLooperWrapper.h"
#include "songmidi/SongMidiRender.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdio>

namespace
{
    void collectModes (const juce::ValueTree& tree, juce::Array<juce::ValueTree>& modes)
    {
        if (tree.hasType ("Mode"))
        {
            modes.add (tree);
            return;
        }
        for (const auto& child : tree)
            collectModes (child, modes);
    }
}

int main (int argc, char* argv[])
{
    if (argc < 3 || argc > 4)
    {
        std::fprintf (stderr, "usage: song_to_midi <song file> <output .mid> [repeats]\n");
        return 2;
    }

    const auto input = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    const int repeats = argc == 4 ? juce::String (argv[3]).getIntValue() : 1;

    const auto xml = juce::XmlDocument::parse (input);
    if (xml == nullptr)
    {
        std::fprintf (stderr, "song_to_midi: %s is no XML file\n", input.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::Array<juce::ValueTree> modes;
    collectModes (juce::ValueTree::fromXml (*xml), modes);
    if (modes.isEmpty())
        std::fprintf (stderr, "song_to_midi: %s holds no parts; the tracks stay empty\n", input.getFullPathName().toRawUTF8());

    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    {
        MidiLooperWrapper looperInUse;
        const auto sequences = renderSongToMidi (modes, repeats);
        const juce::int64 passLength = looper::looperGetSongLength();
        const juce::int64 end = (passLength >= 2 && repeats > 0) ? repeats * (passLength - 1) : 0;

        for (auto sequence : sequences)
        {
            sequence.addEvent (juce::MidiMessage::endOfTrack(), static_cast<double> (end));
            file.addTrack (sequence);
        }
    }

    output.deleteFile();
    juce::FileOutputStream stream (output);
    if (! stream.openedOk() || ! file.writeTo (stream, 1))
    {
        std::fprintf (stderr, "song_to_midi: cannot write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }
    stream.flush();
    if (stream.getStatus().failed())
    {
        std::fprintf (stderr, "song_to_midi: writing %s failed: %s\n", output.getFullPathName().toRawUTF8(),
                      stream.getStatus().getErrorMessage().toRawUTF8());
        return 1;
    }
    return 0;
}
