#pragma once

#include "support/TestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace test
{
    /** The gesture phrase of tests/gestures/write_gesture_phrase.py, written by mido into `file`
        and read back: its messages without the meta events, time stamps in seconds from the
        start. Empty when the script or the read fails. */
    inline std::vector<juce::MidiMessage> writeAndReadGesturePhrase (const juce::File& file)
    {
        if (test::runPython ({ SOLVANE_TESTS_DIR "/gestures/write_gesture_phrase.py", file.getFullPathName() }).exitCode != 0)
            return {};

        juce::FileInputStream stream (file);
        juce::MidiFile midiFile;

        if (! stream.openedOk() || ! midiFile.readFrom (stream))
            return {};

        midiFile.convertTimestampTicksToSeconds();
        std::vector<juce::MidiMessage> messages;

        for (int t = 0; t < midiFile.getNumTracks(); ++t)
            for (const auto* held : *midiFile.getTrack (t))
                if (! held->message.isMetaEvent())
                    messages.push_back (held->message);

        return messages;
    }
}
