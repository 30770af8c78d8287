// The MIDI half of the engine: the byte parser with running status and the dispatch to parts.
#include "engine/dsp/SynthEngine.h"

namespace
{
    enum { kitPart = 3, numParts = 4 };

    // The size counts the status byte, so a note on is 3 and a program change 2. System bytes,
    // 0xF0 and up, count as 1 whatever follows them.
    int messageSize (uint8_t status)
    {
        switch (status & 0xF0)
        {
            case 0xC0:
            case 0xD0: return 2;
            case 0xF0: return 1;
            default:   return 3;
        }
    }

    // Here k is the controller number, x its value and c the channel. One controller can act
    // several times in a call: as a matrix slot, as a send and as a pedal are separate tests.
    void controlChange (SynthEngine& e, int part, int k, int x, int c)
    {
        const uint8_t* numbers = e.controllerNumbers[part];

        if (part != kitPart)
        {
            for (int s = 0; s < 3; ++s)
            {
                if (numbers[s] != k)
                    continue;

                if (part == 2)
                    MonoSynthPart::controller (e.bass, s, x, c);
                else
                    PolySynthPart::controller (part == 0 ? e.lead : e.chords, s, x, c);
                // The first matching slot wins, so a number entered in two slots drives the lower
                // one.
                break;
            }

            // The sends belong to the whole part, so they listen on channel 0 alone. The gains are
            // derived values and have to be recomputed at once.
            if (c == 0 && numbers[4] == k)
            {
                e.reverbSendController[part] = static_cast<uint8_t> (x);
                synthEngineRecomputePartGains (e, part);
            }

            if (c == 0 && numbers[5] == k)
            {
                e.delaySendController[part] = static_cast<uint8_t> (x);
                synthEngineRecomputePartGains (e, part);
            }

            if (k == 64 || k == 66)
            {
                const uint8_t bit = k == 64 ? MidiChannelState::hold : MidiChannelState::sostenuto;
                // Values 64 to 127 mean down and 0 to 63 mean up.
                const bool down = (x & 64) != 0;

                if (part == 2)
                    MonoSynthPart::pedal (e.bass, bit, down, c);
                else
                    PolySynthPart::pedal (part == 0 ? e.lead : e.chords, bit, down, c);
            }
        }
        else if (numbers[3] == k)
        {
            DrumKitPart::shakeControl (e.kit, c, x);
        }

        // Controller 123 silences all four parts, whichever part and channel received it.
        if (k == 123)
            synthEngineAllNotesOff (e, -1);
    }

    /** Runs one channel message when its data are all there; returns its size either way. */
    int dispatch (SynthEngine& e, int part, uint8_t status, const uint8_t* data, int available)
    {
        const int size = messageSize (status);

        // The size is returned even when data bytes are missing, so the caller can compare it with
        // what is left and stop before a partial message.
        if (size == 1 || available < size - 1)
            return size;

        const int c = status & 0x0F;
        const int d1 = data[0] & 0x7F;
        const int d2 = size == 3 ? (data[1] & 0x7F) : 0;
        // For the drums poly is null and mono is false. Notes then reach the kit through the last
        // branch, while pressure and pitch bend do nothing.
        PolySynthPart* poly = part == 0 ? &e.lead : (part == 1 ? &e.chords : nullptr);
        const bool mono = part == 2;

        switch (status & 0xF0)
        {
            case 0x90:
                if (d2 > 0)
                {
                    if (poly != nullptr)
                        PolySynthPart::noteOn (*poly, d1, d2, c);
                    else if (mono)
                        MonoSynthPart::noteOn (e.bass, d1, d2, c);
                    else
                        DrumKitPart::noteOn (e.kit, c, d1, d2);
                    break;
                }
                // A note on with velocity 0 is a note off and carries on into the next case with
                // d2 at 0.
                [[fallthrough]];
            case 0x80:
                if (poly != nullptr)
                    PolySynthPart::noteOff (*poly, d1, d2, c);
                else if (mono)
                    MonoSynthPart::noteOff (e.bass, d1, d2, c);
                else
                    DrumKitPart::noteOff (e.kit, c, d1);
                break;
            case 0xA0:
                if (poly != nullptr)
                    PolySynthPart::polyPressure (*poly, d1, d2, c);
                else if (mono)
                    MonoSynthPart::polyPressure (e.bass, d1, d2, c);
                break;
            case 0xB0:
                controlChange (e, part, d1, d2, c);
                break;
            case 0xD0:
                if (poly != nullptr)
                    PolySynthPart::channelPressure (*poly, d1, c);
                else if (mono)
                    MonoSynthPart::channelPressure (e.bass, d1, c);
                break;
            // The low seven bits arrive first. Bytes 0 and 64 give 64 * 128 + 0 = 8192, the centre
            // of the 0 to 16383 range.
            case 0xE0:
                if (poly != nullptr)
                    PolySynthPart::pitchBend (*poly, d2 * 128 + d1, c);
                else if (mono)
                    MonoSynthPart::pitchBend (e.bass, d2 * 128 + d1, c);
                break;
            default:
                break;      // program change
        }

        return size;
    }

    MidiChannelState* channelsOf (SynthEngine& e, int part)
    {
        switch (part)
        {
            case 0:  return &e.lead.channels;
            case 1:  return &e.chords.channels;
            case 2:  return &e.bass.channels;
            default: return nullptr;
        }
    }
}

int synthEngineProcessMidi (SynthEngine& e, int part, const uint8_t* bytes, int length)
{
    if (part < 0 || part >= numParts || bytes == nullptr || length <= 0)
        return length;

    int pos = 0;

    while (pos < length)
    {
        const uint8_t b = bytes[pos];
        const int remaining = length - pos;

        if ((b & 0x80) != 0)
        {
            // Storing the status before a cut-off message is harmless: its status byte stays
            // unconsumed and is read again on the next call.
            e.runningStatus[part] = b;
            const int size = dispatch (e, part, b, bytes + pos + 1, remaining - 1);
            // With only 0x90 0x3C left, size is 3 and remaining is 2. The loop ends with pos still
            // on the status byte, so the caller can offer the message again once it is complete.
            if (size > remaining)
                break;
            pos += size;
        }
        else if ((e.runningStatus[part] & 0x80) != 0)
        {
            const int size = dispatch (e, part, e.runningStatus[part], bytes + pos, remaining);
            // Under running status no status byte is present, so just size - 1 data bytes have to
            // be there.
            if (size - 1 > remaining)
                break;
            // After a system status the size is 1 and size - 1 would be 0, so stepping by 1 keeps
            // the loop from standing still.
            pos += size > 1 ? size - 1 : 1;
        }
        else
        {
            // Data bytes that arrive before the part has seen a status have no meaning and are
            // dropped.
            ++pos;
        }
    }

    return pos;
}

void synthEngineSetControllerNumber (SynthEngine& e, int part, int slot, int controller)
{
    if (part < 0 || part >= numParts || slot < 0 || slot > 5)
        return;

    // Incoming controller numbers are masked to 0 to 127, so a stored 128 to 255 never matches.
    // Passing -1 stores 255 and so disconnects the slot.
    e.controllerNumbers[part][slot] = static_cast<uint8_t> (controller);
}

void synthEngineSetMasterBendRange (SynthEngine& e, int part, int semitones)
{
    // Entry 0 is the master channel, whose bend setChannel multiplies onto the other channels. The
    // drums have no channel state, so the call is ignored for them.
    if (auto* channels = channelsOf (e, part))
        channels->bendRange[0] = static_cast<uint8_t> (semitones);
}

void synthEngineSetBendRange (SynthEngine& e, int part, int semitones)
{
    if (auto* channels = channelsOf (e, part))
        for (int c = 1; c < 16; ++c)
            channels->bendRange[c] = static_cast<uint8_t> (semitones);
}
