// KiruComm: the reply parser, with one decoder per kind of GET reply.
#include "device/commands/KiruComm.h"

#include "shell/ByteOrder.h"

namespace
{
    using Target = Kiru_ParseFuncs::Target;
    using Mirror = KiruDeviceProperties;

    /** The in-flight byte of a poll, as a decoder row names it. */
    template <auto member>
    std::atomic<std::uint8_t>* pollByte (KiruComm& layer, std::uint16_t)
    {
        // The member is a template argument, so each row holds a plain function pointer. The id is
        // ignored because such a poll has one byte for its whole target; the mixer row picks its
        // byte by id instead.
        return &(layer.*member);
    }

    /** Every target has its row, at its own index. */
    template <typename Row, std::size_t n>
    constexpr bool inTargetOrder (const Row (&rows)[n])
    {
        // A swapped, doubled or missing row shows up at the first index whose target has another
        // value.
        for (std::size_t i = 0; i < n; ++i)
            if (static_cast<std::size_t> (rows[i].target) != i)
                return false;

        // The loop alone would accept a table that stops short, so the row count is checked too.
        // fileCrc stands for the last target: a row added for a target behind it fails here until
        // this line names the new last one.
        return n == static_cast<std::size_t> (Target::fileCrc) + 1;
    }
}

// In the order of Target. A polled value goes through the poll filter before it is stored, and
// every store is one closure posted to the mirror.
constexpr KiruComm::ReplyDecoder KiruComm::replyDecoders[] {
    { Target::activeMode, pollByte<&KiruComm::activeModeInFlight>, [] (KiruComm& c, const Reply& r)
    {
        const auto b = r.byte;
        // The device counts the parts from Lead 0 up to Drums 3. Whatever is not 0, 1 or 2 lands
        // on Drums, so a mode results for every byte.
        const int mode = b == 0 ? KiruMode::Lead : b == 1 ? KiruMode::Chords : b == 2 ? KiruMode::Bass : KiruMode::Drums;

        // The filter gets the translated mode, not the raw byte, so the expected value kept for
        // this setting must be a mode id as well.
        if (c.acceptPolledValue (mode, r.group, r.id))
            c.postToMirror ([mode] (Mirror& d) { d.setActiveMode (mode, false); });
    } },

    { Target::reloadSynthPart,  nullptr, [] (KiruComm& c, const Reply& r) { c.reloadSynthPartRunning = r.flag(); } },
    { Target::seekerVersion,    nullptr, [] (KiruComm& c, const Reply& r) { c.content.setKnownSeekerVersion (r.byte); } },
    { Target::modifierVersion,  nullptr, [] (KiruComm& c, const Reply& r) { c.content.setKnownModifierVersion (r.byte); } },
    { Target::autoPowerDown,    nullptr, [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.flag()] (Mirror& d) { d.setAutoPowerDown (v ? 1 : 0); }); } },
    { Target::usbMode,          nullptr, [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.flag()] (Mirror& d) { d.setMobileMidiMode (v); }); } },

    // One row for the mixer's addresses: a part's volume (polled), reverb or delay send.
    { Target::mixer, [] (KiruComm& c, std::uint16_t id) { return c.volumeStatusForMode (modeForVolumeAddress (id)); },
      [] (KiruComm& c, const Reply& r)
    {
        const auto byte = r.byte;

        // The address alone tells what the byte means. The lookups give -1 for an address that is
        // not theirs and are tried in turn; if none matches, nothing is stored.
        if (const auto mode = modeForVolumeAddress (r.id); mode >= 0)
        {
            // Counted before the filter looks: a volume written from here on is newer than
            // this reply, even when a later reply already agreed with it.
            const auto writesBefore = c.volumeWritesForMode (mode).load();

            if (c.acceptPolledValue ((int) byte, r.group, r.id))
                c.postToMirror ([&c, mode, byte, writesBefore] (Mirror& d)
                {
                    // The filter ran on the link's thread, and a volume may have been written
                    // since. Example: 80 is accepted at count 5, the user sets 90 and the count
                    // becomes 6, then this closure runs and drops the 80. Using c here relies on
                    // postToMirror not running the closure once the layer is gone.
                    if (c.volumeWritesForMode (mode).load() == writesBefore)
                        d.setVolume (mode, byte);
                });
        }
        else if (const auto reverbMode = modeForReverbAddress (r.id); reverbMode >= 0)
            c.postToMirror ([reverbMode, byte] (Mirror& d) { d.setReverb (reverbMode, byte); });
        else if (const auto delayMode = modeForDelayAddress (r.id); delayMode >= 0)
            c.postToMirror ([delayMode, byte] (Mirror& d) { d.setDelay (delayMode, byte); });
    } },

    { Target::ampVolume, pollByte<&KiruComm::ampVolumeInFlight>,
      [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.u32()] (Mirror& d) { d.setAmpVolume ((int) v); }); } },

    { Target::tuning, nullptr, [] (KiruComm& c, const Reply& r)
    {
        // The notes are read out before posting, since r points into the reply's buffer and must
        // not be carried to the message thread.
        c.postToMirror ([mode = modeForTuningId (r.id), notes = r.numbers()] (Mirror& d) { d.setModeTuning (mode, notes, false); });
    } },

    { Target::speakerEnable,    nullptr, [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.flag()] (Mirror& d) { d.setSpeakerEnable (v); }); } },
    { Target::midiMode,         nullptr, [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.byte] (Mirror& d) { d.setMidiMode (v); }); } },
    { Target::pitchBendRange,   nullptr, [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.byte] (Mirror& d) { d.setPitchBendRange (v); }); } },
    { Target::battery, pollByte<&KiruComm::batteryInFlight>,
      [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.byte] (Mirror& d) { d.setBatteryChargePercent (v); }); } },
    { Target::rootNote,         nullptr, [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.byte] (Mirror& d) { d.setRootNote ((int8_t) v); }); } },
    { Target::scale,            nullptr, [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.byte] (Mirror& d) { d.setScale ((int8_t) v); }); } },

    { Target::looperCrcs, pollByte<&KiruComm::looperCrcsInFlight>, [] (KiruComm& c, const Reply& r)
    {
        // Four words of four bytes each, so these reads rely on the row's width, checked in
        // decodeReply, covering 16 bytes.
        const std::array<std::uint32_t, 4> crcs { r.u32 (0), r.u32 (4), r.u32 (8), r.u32 (12) };
        c.postToMirror ([crcs] (Mirror& d)
        {
            // Device part order: Lead, Chords, Bass, Drums.
            for (int part = 0; part < 4; ++part)
            {
                KiruLoopData loop;
                // Mode ids run opposite to the device's parts: crcs[0], Lead's, goes to mode 3 and
                // crcs[3], Drums', to mode 0.
                loop.attachExisting (KiruDeviceProperties::getLoopDataForMode (3 - part, d.getTree()));

                // A mode with no loop tree to bind to is passed over, and the other parts still
                // get their checksums.
                if (loop.isBound())
                    loop.setEventDataCrc (crcs[(size_t) part]);
            }
        });
    } },

    { Target::songName, nullptr, [] (KiruComm& c, const Reply& r)
    {
        // When the reply yields no text, the mirror keeps the name it has.
        if (auto name = r.text())
            c.postToMirror ([name = *name] (Mirror& d) { d.setSongName (name); });
    } },

    { Target::presetCrcs, nullptr, [] (KiruComm& c, const Reply& r)
    {
        // Unlike the looper checksums, these are handed over as one list in the order of the
        // reply, with no turning round to mode order.
        const KiruDeviceProperties::CrcList crcs { r.u32 (0), r.u32 (4), r.u32 (8), r.u32 (12) };
        c.postToMirror ([crcs] (Mirror& d) { d.setPresetCrcs (crcs); });
    } },

    { Target::presetName, nullptr, [] (KiruComm& c, const Reply& r)
    {
        if (auto name = r.text())
            c.postToMirror ([mode = modeForPresetNameId (r.id), name = *name] (Mirror& d) { d.setModePresetName (mode, name); });
    } },

    { Target::vibration,        nullptr, [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.flag()] (Mirror& d) { d.setVibration (v); }); } },
    { Target::metronomeMode,    nullptr, [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.byte] (Mirror& d) { d.setMetronomeMode (v); }); } },
    { Target::presetDirCounter, nullptr, [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.u32()] (Mirror& d) { d.setPresetDirWriteCounter ((int) v); }); } },
    { Target::songDirCounter,   nullptr, [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.u32()] (Mirror& d) { d.setSongDirWriteCounter ((int) v); }); } },
    { Target::samplePoolDirCounter, nullptr,
      [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.u32()] (Mirror& d) { d.setSamplePoolDirWriteCounter ((int) v); }); } },
    { Target::transportState, pollByte<&KiruComm::transportStateInFlight>,
      [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.byte] (Mirror& d) { d.setTransportState (v); }); } },

    { Target::quantize, nullptr, [] (KiruComm& c, const Reply& r)
    {
        c.postToMirror ([mode = modeForQuantizeId (r.id), v = r.byte] (Mirror& d) { d.setQuantize (mode, v); });
    } },

    { Target::tempo, pollByte<&KiruComm::tempoInFlight>, [] (KiruComm& c, const Reply& r)
    {
        // The tempo travels in hundredths: 12050 becomes 120.5.
        const float tempo = (float) r.u16() / 100.0f;

        if (c.acceptPolledValue ((double) tempo, r.group, r.id))
            c.postToMirror ([tempo] (Mirror& d) { d.setTempo (tempo); });
    } },

    { Target::anyEvents, pollByte<&KiruComm::anyEventsInFlight>,
      [] (KiruComm& c, const Reply& r) { c.postToMirror ([v = r.flag()] (Mirror& d) { d.setAnyEventsInLooper (v); }); } },

    { Target::fileCrc, nullptr, [] (KiruComm&, const Reply& r) { logParseFuncs ("received crc: 0x" + juce::String::toHexString ((int) r.u16())); } },
};

const KiruComm::ReplyDecoder& KiruComm::decoderFor (Target target)
{
    // The lookup below indexes without searching, so a misplaced row would decode replies as
    // another setting. The check runs at compile time, and sits in a member function because the
    // table is protected.
    static_assert (inTargetOrder (replyDecoders), "one decoder per target, in the order of Target");
    return replyDecoders[static_cast<std::size_t> (target)];
}

//==================================================================================================
void KiruComm::parseGetResponse (const std::uint8_t* reply, std::uint16_t length, std::uint8_t sequence, Action completion)
{
    // Bulk replies get the first look, and what is not one goes to the table. The result of
    // decodeReply is dropped on purpose of flow: an unknown or short reply still completes its
    // request below.
    if (storeBulkTransferReply (reply, length))
        content.countPulledData (reply, length);
    else
        decodeReply (reply, length);

    // Whatever was decoded has been posted by now, ahead of anything the next request posts.
    completeGetResponse (sequence, completion);
}

bool KiruComm::acceptPolledValue (const juce::var& polled, std::uint8_t groupId, std::uint16_t parameterId)
{
    auto* entry = findHighPriorityPoll (groupId, parameterId);

    // With no entry for the setting, or no SET pending on it, there is nothing to protect and the
    // device's value stands.
    if (entry == nullptr || ! entry->written.load())
        return true;

    const auto setTime = entry->writeTime.load();
    // A time of 0 means the SET has not been stamped as sent, so it cannot expire while it waits
    // in the queue. The unsigned subtraction survives the clock's wrap: stamped at 4294967000 and
    // read at 1000, the age is 1296 ms.
    const bool expired = setTime != 0 && (std::uint32_t) (pollClockMs() - setTime) >= pollHoldMs;
    const bool agrees = polled == getPollExpectedValue (groupId, parameterId);

    // Example: 120 was sent at 10000. A poll of 100 at 11000 is refused and the mark stays; the
    // same poll at 12000 is 2000 ms old, so it is accepted and the device wins.
    if (! agrees && ! expired)
        return false;

    // Reached on agreement or expiry. With the mark gone, later replies pass at once, and the
    // zeroed time makes the next SET count as unsent until it is stamped.
    entry->written = false;
    entry->writeTime = 0;
    setPollExpectedValue (-1, groupId, parameterId);
    return true;
}

bool KiruComm::decodeReply (const std::uint8_t* reply, std::uint16_t length)
{
    // One group byte and a two-byte id come first. Exactly 3 bytes is allowed and means an empty
    // payload; fewer would make the length minus 3 below wrap.
    if (length < 3)
        return false;

    const auto groupId = reply[0];
    // High byte first: 0x01 0x02 is id 258.
    const auto parameterId = ByteOrder::readBigEndian16 (reply + 1);
    const auto* row = Kiru_ParseFuncs::findRow (groupId, parameterId);

    if (row == nullptr)
        return false;

    const auto& decoder = decoderFor (row->target);

    // The reply has come whatever it holds: its poll may ask again.
    if (decoder.inFlight != nullptr)
        if (auto* inFlight = decoder.inFlight (*this, parameterId))
            inFlight->exchange (0);

    // A text or tuning row reads all there is; the others their width.
    Kiru_ParseFuncs::ReplyCursor cursor (reply + 3, (size_t) length - 3);
    const auto width = Kiru_ParseFuncs::widthOf (row->value);
    // Gives null when fewer bytes are left than asked for: a 6-byte reply leaves 3, too few for a
    // width of 4. Bytes beyond the width are ignored.
    const auto* data = cursor.take (width);

    if (data == nullptr)
    {
        logParseFuncs ("reply " + juce::String (groupId) + "/" + juce::String (parameterId) + " holds "
                       + juce::String ((int) cursor.remaining()) + " data bytes, fewer than its "
                       + juce::String ((int) width) + ": nothing stored");
        // Still true, because the target is known; false is kept for replies that cannot be
        // matched to a row.
        return true;
    }

    // A width of 0 marks the rows that take everything, and taking 0 bytes has left the whole
    // payload in the cursor. Their byte field is set to 0 rather than read, as an empty text has
    // no first byte.
    const auto size = width > 0 ? width : cursor.remaining();
    decoder.decode (*this, Reply { groupId, parameterId, data, size, width > 0 ? data[0] : (std::uint8_t) 0 });
    return true;
}
