/*
 * Turns an availability state into the fixed English caption of its button.
 */
#include "library/MediaAvailability.h"

juce::String getMediaAvailabilityCaption (MediaAvailability availability)
{
    switch (availability)
    {
        case MediaAvailability::PleaseConnect:          return "Please Connect";
        case MediaAvailability::PleaseConnectViaUsb:    return "Please Connect via USB";
        case MediaAvailability::FilesMissing:           return "Files Missing";
        case MediaAvailability::PleaseSelectVersion:    return "Please Select Version";
        case MediaAvailability::SendToDevice:           return "Send to Kiru";
        case MediaAvailability::CopyFromDevice:         return "Copy from Kiru";
        case MediaAvailability::Play:                   return "Play";
    }

    // The switch names every enumerator and has no default, so only a value cast from outside the
    // enumeration gets here; its caption is empty.
    return {};
}
