#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    One MIDI message as the gesture parser uses it, reduced to a small plain record that can be
    queued without allocating.

    classify is a pure function of the message's bytes:
    - note on (0x9n) with velocity above 0: a note with value velocity / 127; note off (0x8n), or
      note on with velocity 0: a note with value 0;
    - control change (0xBn): control 192, the controller number, value / 127;
    - channel pressure (0xDn): control 208, number -1, value / 127;
    - pitch bend (0xEn): control 224, number -1, (v - 8191) / 171 limited to -1..1, with v the
      14-bit value. The centre is 8191, so the standard centre 8192 gives 1/171.
    Everything else (polyphonic aftertouch, program change, system messages and System Exclusive)
    gives nothing, and so does a message shorter than its kind needs (3 bytes, 2 for pressure) or
    one whose data bytes go above 127: only bytes the message holds are read.
*/
struct MidiGestureEvent
{
    enum class Kind : juce::uint8 { note, control };

    Kind kind = Kind::note;
    juce::int8 channel = 0;         // 1 to 16
    juce::int16 control = 0;        // 144 for notes, else 192, 208 or 224
    juce::int16 number = -1;        // the note or controller number; -1 for pressure and bend
    float value = 0.0f;             // velocity 0 to 1 (0: release), or the control's value

    static std::optional<MidiGestureEvent> classify (const juce::uint8* data, int size) noexcept;

    /** The bend value of a 14-bit pitch-bend word. */
    static float bendValue (int fourteenBits) noexcept;
};
