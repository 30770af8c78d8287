#pragma once

#include <juce_core/juce_core.h>

/** What a transport reports through its status callback. The serial transport reports the whole
    sequence of an open (openingStart, opening, openingSuccess or openingFailed) and of a close
    (closingStart, closing, closingSuccess); the MIDI transport only openingSuccess and
    closingSuccess. `timeout` may come at any time while open and leaves the status unchanged. */
enum class VeltCommStatus
{
    idle           = 0,     // never reported
    openingStart   = 1,
    opening        = 2,
    openingSuccess = 3,
    openingFailed  = 4,     // the transport is closed again
    closingStart   = 5,
    closing        = 6,
    closingSuccess = 7,
    closingFailed  = 8,
    timeout        = 9,     // value: the sequence number of the unanswered packet (0 from MIDI)
    legacy         = 10     // the device speaks the older comms format; reported by no transport
};

/** "VeltCommStatus::" followed by the value's name, "VeltCommStatus::<unknown>" for others. */
juce::String veltCommStatusName (VeltCommStatus status);
