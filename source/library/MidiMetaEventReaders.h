#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

/**
    Readers of facts kept in a Standard MIDI File's meta events. Each is a track visitor: it is
    given one track at a time, writes into the result it holds by reference, and returns true to
    be given the next track or false to stop; a caller walks the file's tracks in order and stops at
    the first false. A visitor never clears its result, so the caller sets the starting value,
    which stays when nothing is found.

    An event is read as the file stores it: 0xFF, the meta type, a variable-length count (7 bits a
    byte, high bit set on all but the last; at most 4 bytes are looked at, and without a last byte
    among them the data starts right after the type), then the data. Data bytes are read only
    inside the event (within both the message and its count). An event too short for the bytes a
    reader needs, a tempo of 0 and a time-signature exponent above 30 are skipped like events of
    another type: the reader goes on looking.
*/
namespace MidiMetaEvents
{
    using TrackVisitor = std::function<bool (const juce::MidiMessageSequence*)>;

    /** The first tempo (0x51) as beats per minute, truncated to hundredths (416667 us: 143.99). */
    TrackVisitor findTempo (double& beatsPerMinute);

    /** The first time signature (0x58): the numerator, and 2 to the power of the exponent. */
    TrackVisitor findTimeSignature (int& numerator, int& denominator);

    /** The first key signature (0x59) as "<tonic> Major" or "<tonic> Minor", tonics as "F Sharp"
        or "B Flat"; with more than 7 sharps or flats only " Major" or " Minor" is appended to
        what the name held. */
    TrackVisitor findKeySignatureName (juce::String& name);

    /** The UTF-8 data of the first text-type meta event (types 1 to 15: text, track name, lyric
        and the like); empty when its first data byte is 0. */
    TrackVisitor findFirstTextEvent (juce::String& text);

    /** The latest time stamp of every track; never stops the walk. */
    TrackVisitor findLastEventTime (double& timeStamp);
}
