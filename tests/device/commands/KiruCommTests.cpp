// The command layer on the real engine over a scripted transport answered by a small device: the
// request bytes and failure texts of each command family, the defaults failed requests store, the
// reply decode table, the poll filter, and that decoded values are not sent back.
//
// Waits pump the message loop (the device tree is written there) with generous deadlines.

#include "ScriptedDevice.h"
#include "harness/MiniDevice.h"
#include "harness/SendQueueGate.h"
#include "harness/ScriptedTransport.h"
#include "support/TestHelpers.h"

#include "device/commands/KiruComm.h"
#include "device/commands/Kiru_PatchFuncs.h"

#include "comm/Crc16.h"
#include "content/Base64Text.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;

namespace
{
    /** The layer with its poll entries and the poll filter's clock in reach of the tests. */
    class ReachableKiruComm : public KiruComm
    {
    public:
        using KiruComm::KiruComm;

        // The pointer leads to the layer's own entry, so a test that keeps it sees the marks
        // change as the link runs. It can be null when no poll has that group and id, which is why
        // the tests assert on it before reading it.
        PollEntry* pollEntry (std::uint8_t group, std::uint16_t id)    { return findHighPriorityPoll (group, id); }
        using KiruComm::queueRequestPatchData;

        /** Added to the clock the poll filter reads: a SET's age without waiting for it. */
        std::atomic<std::uint32_t> clockAdvanceMs { 0 };

    protected:
        // The advance is added to the real clock and does not replace it. Setting it to pollHoldMs
        // makes a write that has just gone out old enough at the next check, and setting it back
        // to 0 makes later writes young again. It is atomic because the test changes it while the
        // layer is running.
        std::uint32_t pollClockMs() const override    { return KiruComm::pollClockMs() + clockAdvanceMs.load(); }
    };

    // The head is taken by value, so the caller's bytes stay as they were and the copy grows.
    Bytes concat (Bytes head, const Bytes& tail)
    {
        head.insert (head.end(), tail.begin(), tail.end());
        return head;
    }

    // The bytes carry no terminating NUL, so a 63-character name gives exactly 63 bytes.
    Bytes textBytes (const std::string& text)     { return Bytes (text.begin(), text.end()); }

    // Requests are compared as text so that a failed check prints readable bytes instead of a
    // container dump.
    std::string hex (const Bytes& bytes)          { return juce::String::toHexString (bytes.data(), (int) bytes.size()).toStdString(); }

    class KiruCommTest : public testing::Test
    {
    protected:
        // The application settings are put into the tree before a layer exists, as the layer is
        // started on that tree in connect(). The local wrapper may go away here: the tree is
        // reference counted and the member keeps it.
        KiruCommTest()
        {
            KiruAppProperties app;
            app.attachOrCreate (applicationTree);
        }

        ~KiruCommTest() override
        {
            // The layer is stopped while the device, the trees and the log are still alive,
            // because its threads use them. It is null if a test ends before connect() created it.
            if (comm != nullptr)
                comm->stop();
        }

        /** Queues an action that holds the send queue until the gate opens, so that what the test
            queues next waits behind it. */
        void queueGate (juce::WaitableEvent& gate)    { holdSendQueue (*comm, gate); }

        /** Starts the layer, connects it to the small device and waits for the connect list to
            have run; polling is off unless asked for, so that only the test's requests go out. */
        void connect (bool polling = false, int largestPacket = 512)
        {
            // The packet size has to be in place before the layer connects, since the largest
            // block the layer sends afterwards follows from it.
            device.largestPacket = largestPacket;
            // The transport pointer is filled in on the way through here and is null before that,
            // so a test can change its responder only after connect().
            comm = std::make_unique<ReachableKiruComm> (scriptedDeviceOptions (device, transport));
            startConnected (*comm, device, view, applicationTree, runtimeTree, polling);
        }

        /** For the layer's threads and timers. */
        bool waitUntil (const std::function<bool()>& condition)
        {
            return test::pumpMessagesUntil ("the layer's threads and timers", condition);
        }

        /** The queue empty, nothing active, and what was posted on the way has landed. */
        bool waitForIdle()                                      { return waitForLinkIdle (*comm); }
        // Taken before an action is queued, this count is the start index for receivedSince(),
        // which then leaves out the connect list and earlier rows.
        size_t receivedCount() const                            { return device.getReceived().size(); }
        /** The requests the device received after the first `from`. */
        std::vector<Bytes> receivedSince (size_t from) const    { return requestsSince (device, from); }

        // The capture runs for the whole test, connecting included, so a test that repeats a
        // failure has to compare with a count taken beforehand.
        int countLines (const juce::String& text)     { return logs.count (text); }

        // Declared first, the capture is built before the other members and destroyed after them,
        // so lines written while they go down still find it.
        test::ScopedLogCapture logs;
        MiniDevice device;
        juce::ValueTree applicationTree { "PelundType" };
        juce::ValueTree runtimeTree { "RuntimeRoot" };
        // Not owned here; it serves only to swap the responder during a test.
        ScriptedTransport* transport = nullptr;
        std::unique_ptr<ReachableKiruComm> comm;
        KiruDeviceProperties view;     // another owner of the device tree, as a view is
    };

    // A SET is the byte 3, the group, the id with its high byte first, then the data. For example
    // set (2, 0x5010, { 200 }) gives 03 02 50 10 C8.
    Bytes set (std::uint8_t group, std::uint16_t id, Bytes data = {})
    {
        return concat ({ 3, group, (std::uint8_t) (id >> 8), (std::uint8_t) (id & 0xFF) }, data);
    }

    // A GET is the byte 2 with the same group and id layout and no data, so get (2, 0x5019) gives
    // 02 02 50 19.
    Bytes get (std::uint8_t group, std::uint16_t id)
    {
        return { 2, group, (std::uint8_t) (id >> 8), (std::uint8_t) (id & 0xFF) };
    }
}

//==================================================================================================
TEST_F (KiruCommTest, EachSettingSendsItsBytesAndReportsItsOwnFailureText)
{
    // A row is one call on the layer, the complete request it must produce and the text it must
    // report when the device refuses that request. The group and id to refuse are read back out of
    // the request bytes.
    struct Case
    {
        const char* name;
        std::function<void (KiruComm&)> call;
        Bytes request;
        const char* failure;
    };

    // 63 characters fill the name field to its last byte, which leaves no room for a terminator
    // and shows that none is needed.
    const std::string name63 (63, 'n');
    // The last character takes two bytes, so a cut at 63 would leave half of it. The layer has to
    // drop it whole: 62 letters are sent and the last byte of the field is zero.
    const auto nameWithCutCharacter = juce::String (std::string (62, 'a')) + juce::String::fromUTF8 ("\xc3\xa9");   // 64 bytes
    // An empty name still sends the whole field, as zeros, so that the request keeps its length.
    Bytes zeros63 (63, 0);
    Bytes cutName (63, 0);
    std::fill_n (cutName.begin(), 62, (std::uint8_t) 'a');
    Bytes padName (63, 0);
    padName[0] = 'P'; padName[1] = 'a'; padName[2] = 'd';

    // Tempo travels as hundredths in two bytes, high byte first: 120.0 is 12000 or 2E E0, and
    // 92.456 is cut, not rounded, to 9245 or 24 1D. Single-byte values keep their low byte, so 300
    // becomes 2C and -1 becomes FF. CRCs are 32-bit words with the low byte first. In "300,,x7,
    // 9z" an empty item and one that starts with a letter count as 0, and "9z" counts as 9. Mixer
    // has no tuning or preset name id of its own, and its requests carry FFFF.
    const std::vector<Case> cases {
        { "vibration",          [] (KiruComm& c) { c.queueVibration (1); },                   set (3, 29, { 1 }),            "queueVibrationCommand failure" },
        { "usb mode",           [] (KiruComm& c) { c.queueUsbMode (1); },                     set (1, 21, { 1 }),            "queueUsbModeCommand failure" },
        { "tempo 120",          [] (KiruComm& c) { c.queueTempo (120.0f); },                  set (7, 7, { 0x2E, 0xE0 }),    "queueTempoCommand failure" },
        { "tempo truncated",    [] (KiruComm& c) { c.queueTempo (92.456f); },                 set (7, 7, { 0x24, 0x1D }),    "queueTempoCommand failure" },
        { "speaker",            [] (KiruComm& c) { c.queueSpeakerEnable (0); },               set (3, 12, { 0 }),            "queueSpeakerEnableCommand failure" },
        { "empty song name",    [] (KiruComm& c) { c.queueSetSongName ({}); },                set (3, 21, zeros63),          "queueSetSongName failed" },
        { "63-byte song name",  [&] (KiruComm& c) { c.queueSetSongName (name63); },           set (3, 21, textBytes (name63)), "queueSetSongName failed" },
        { "name cut before a character", [&] (KiruComm& c) { c.queueSetSongName (nameWithCutCharacter); }, set (3, 21, cutName), "queueSetSongName failed" },
        { "metronome",          [] (KiruComm& c) { c.queueSetMetronomeMode (metronomeOn2); }, set (3, 32, { 2 }),            "queueSetMetronomeMode failed" },
        { "ui lock",            [] (KiruComm& c) { c.queueSetDeviceUiLock (1); },             set (1, 14, { 1 }),            "queueSetDeviceUiLock failure" },
        { "amp volume low byte", [] (KiruComm& c) { c.queueSetAmpVolume (300); },             set (3, 1, { 0x2C }),          "queueSetAmpVolume failed" },
        { "scale",              [] (KiruComm& c) { c.queueScaleIndex (-1); },                 set (3, 19, { 0xFF }),         "queueScaleIndex failure" },
        { "root note",          [] (KiruComm& c) { c.queueRootNote (5); },                    set (3, 18, { 5 }),            "queueRootNoteChange failure" },
        { "quantize lead",      [] (KiruComm& c) { c.queueQuantize (KiruMode::Lead, KiruQuantize::groove); }, set (7, 3, { 2 }), "queueQuantizeSetting failure" },
        { "quantize mixer",     [] (KiruComm& c) { c.queueQuantize (KiruMode::Mixer, KiruQuantize::snapToGrid); }, set (7, 6, { 1 }), "queueQuantizeSetting failure" },
        { "preset name",        [] (KiruComm& c) { c.queuePresetName (KiruMode::Chords, "Pad"); }, set (3, 26, padName),   "queuePresetName failure" },
        { "preset name mixer",  [] (KiruComm& c) { c.queuePresetName (KiruMode::Mixer, "Pad"); },  set (3, 0xFFFF, padName), "queuePresetName failure" },
        { "preset crcs",        [] (KiruComm& c) { c.queuePresetCrcs ({ 1, 2, 3, 4 }); },
                                set (3, 23, { 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0 }), "queuePresetCrcs failure" },
        { "pitch bend",         [] (KiruComm& c) { c.queuePitchBendRange (12); },             set (3, 14, { 12 }),           "queuePitchBendRange failure" },
        { "tuning",             [] (KiruComm& c) { c.queueModeTuning (KiruMode::Drums, "36, 38, 42"); }, set (3, 11, { 0x24, 0x26, 0x2A }), "queueModeTuning failure" },
        { "empty tuning",       [] (KiruComm& c) { c.queueModeTuning (KiruMode::Drums, {}); }, set (3, 11),                 "queueModeTuning failure" },
        { "tuning atoi",        [] (KiruComm& c) { c.queueModeTuning (KiruMode::Bass, "300,,x7, 9z"); }, set (3, 10, { 0x2C, 0, 0, 9 }), "queueModeTuning failure" },
        { "tuning mixer",       [] (KiruComm& c) { c.queueModeTuning (KiruMode::Mixer, "1"); }, set (3, 0xFFFF, { 1 }),     "queueModeTuning failure" },
        { "midi mode",          [] (KiruComm& c) { c.queueMidiModeCommand (KiruDeviceProperties::midiMpe); }, set (3, 13, { 1 }), "queueMidiModeCommand failure" },
        { "erase song",         [] (KiruComm& c) { c.queueEraseSong(); },                     set (7, 2, { 3 }),             "queueEraseSong failure" },
        { "erase active loop",  [] (KiruComm& c) { c.queueEraseActiveLoop(); },               set (7, 2, { 2 }),             "queueEraseActiveLoop failure" },
        { "active mode",        [] (KiruComm& c) { c.queueActiveMode (KiruMode::Bass); },     set (1, 3, { 2 }),             "queueActiveMode failed" },
        { "auto power down",    [] (KiruComm& c) { c.queueAutoPowerdownSetting (true); },     set (1, 20, { 1 }),            "queueAutoPowerdownSetting failure" },
        { "restart",            [] (KiruComm& c) { c.queueRestartCommand(); },                set (1, 19, { 1 }),            "queueRestartCommand failure" },
    };

    // All rows share one connection, so a row has to leave the device as it found it.
    connect();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Answered: exactly the one request, no failure.
        const auto failureLine = juce::String ("[critical comms error: ") + c.failure + " ]";
        // Several rows share a failure text, such as the tempo and song name rows, so the check is
        // on the increase and not on the total.
        const auto failuresBefore = countLines (failureLine);
        const auto from = receivedCount();
        c.call (*comm);
        ASSERT_TRUE (waitForIdle());
        const auto sent = receivedSince (from);
        // Fatal because the next check reads sent[0]. It also catches a setting that is sent
        // twice.
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (hex (sent[0]), hex (c.request));
        EXPECT_EQ (countLines (failureLine), failuresBefore);

        // Refused: the row's text, once, as a critical error.
        const auto id = (std::uint16_t) (c.request[2] << 8 | c.request[3]);
        // From here the device refuses this group and id with an error code, and the same call is
        // made again. Everything else about the call is unchanged, so the new log line can come
        // only from the refusal.
        device.setError (c.request[1], id, 5);
        c.call (*comm);
        ASSERT_TRUE (waitForIdle());
        // An increase of exactly one also shows that a refused setting is not reported again for
        // the same call.
        EXPECT_EQ (countLines (failureLine), failuresBefore + 1);
        // Code 0 lifts the refusal. Without it the next row with the same id, for instance the
        // second tempo row, would fail in its answered half.
        device.setError (c.request[1], id, 0);
    }
}

//==================================================================================================
TEST_F (KiruCommTest, EachReadBackAsksForItsValueAndAFailureStoresItsDefault)
{
    // A row is a read-back call, the GET it must send, the text a refusal must report, and a check
    // of the value that the refusal leaves in the device tree.
    struct Case
    {
        const char* name;
        std::function<void (KiruComm&)> call;
        Bytes request;
        const char* failure;            // none: the failure reports nothing
        // Left empty in rows that check no stored value; the loop tests for that before calling
        // it.
        std::function<bool (KiruDeviceProperties&)> storedDefault;
    };

    // The defaults differ by kind: tempo falls back to 120, scale, root note and quantize to 0,
    // the Lead tuning to a list of eight notes, and a preset name to the mode's name followed by
    // "Default". Drums has no delay send, and its delay request goes out with address 0.
    const std::vector<Case> cases {
        { "tempo",        [] (KiruComm& c) { c.queueRequestTempo(); },       get (7, 7),  "queueRequestTempo failure",
                          [] (KiruDeviceProperties& d) { return d.getTempo() == 120.0f; } },
        { "scale",        [] (KiruComm& c) { c.queueRequestScaleIndex(); },  get (3, 19), "queueRequestScaleIndex failure",
                          [] (KiruDeviceProperties& d) { return d.getScale() == 0; } },
        { "root note",    [] (KiruComm& c) { c.queueRequestRootNote(); },    get (3, 18), "kStateSongRootNote failure",
                          [] (KiruDeviceProperties& d) { return d.getRootNote() == 0; } },
        { "quantize",     [] (KiruComm& c) { c.queueRequestQuantize (KiruMode::Bass); }, get (7, 5), "queueRequestQuantize failure",
                          [] (KiruDeviceProperties& d) { return d.getQuantize (KiruMode::Bass) == 0; } },
        { "tuning",       [] (KiruComm& c) { c.queueRequestTuning (KiruMode::Lead); }, get (3, 8), "queueRequestTuning failure",
                          [] (KiruDeviceProperties& d) { return d.getModeTuning (KiruMode::Lead) == "60, 62, 64, 67, 69, 72, 74, 76"; } },
        { "preset name",  [] (KiruComm& c) { c.queueRequestPresetName (KiruMode::Chords); }, get (3, 26), nullptr,
                          [] (KiruDeviceProperties& d) { return d.getModePresetName (KiruMode::Chords) == "Chords Default"; } },
        { "preset crcs",  [] (KiruComm& c) { c.queueRequestPresetCrcs(); },  get (3, 23), nullptr,
                          [] (KiruDeviceProperties& d) { return d.getPresetCrcs() == KiruDeviceProperties::CrcList { 0, 0, 0, 0 }; } },
        { "metronome",    [] (KiruComm& c) { c.queueRequestMetronomeMode(); }, get (3, 32), "queueRequestMetronomeMode failure", {} },
        { "drums reverb", [] (KiruComm& c) { c.queueRequestModeReverb (KiruMode::Drums); }, get (2, 0x5019), "queueRequestModeReverb failure", {} },
        { "drums delay",  [] (KiruComm& c) { c.queueRequestModeDelay (KiruMode::Drums); }, get (2, 0), "queueRequestModeDelay failure", {} },
        { "song name",    [] (KiruComm& c) { c.queueRequestSongName(); },    get (3, 21), nullptr, {} },
        { "vibration",    [] (KiruComm& c) { c.queueRequestVibration(); },   get (3, 29), nullptr, {} },
        { "transport",    [] (KiruComm& c) { c.queueRequestTransportState(); }, get (7, 1), nullptr, {} },
    };

    connect();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto id = (std::uint16_t) (c.request[2] << 8 | c.request[3]);
        // The shared beginning of all critical lines is counted here, for the rows whose failure
        // must add none, whatever its text would be.
        const auto criticalBefore = countLines ("[critical comms error: ");
        const auto failureBefore = c.failure != nullptr ? countLines (juce::String ("[critical comms error: ") + c.failure + " ]") : 0;

        // The refusal is set before the call, so the first answer this request gets is already the
        // error.
        device.setError (c.request[1], id, 5);
        const auto from = receivedCount();
        c.call (*comm);
        ASSERT_TRUE (waitForIdle());

        const auto sent = receivedSince (from);
        // One request also means that a refused read is not sent a second time.
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (hex (sent[0]), hex (c.request));

        if (c.failure != nullptr)
        {
            EXPECT_EQ (countLines (juce::String ("[critical comms error: ") + c.failure + " ]"), failureBefore + 1);
        }
        else
        {
            // A row without a text must be silent as a critical error. A line of the lesser "comms
            // error" kind is allowed, since it does not begin with the counted text.
            EXPECT_EQ (countLines ("[critical comms error: "), criticalBefore);
        }

        if (c.storedDefault)
        {
            // The view is another owner of the same tree, so this shows that the default reached
            // the tree and not just the layer's own state.
            EXPECT_TRUE (c.storedDefault (view));
        }

        // The refusal is lifted so that it cannot reach into the following rows.
        device.setError (c.request[1], id, 0);
    }

    // The song name's failure is the one that is not critical.
    EXPECT_GE (countLines ("[comms error: queueRequestSongName failure ]"), 1);
}

//==================================================================================================
TEST_F (KiruCommTest, RepliesAreDecodedIntoTheDeviceTree)
{
    // A row gives the device a reply body for one group and id and checks what the tree holds once
    // the reply has been decoded.
    struct Case
    {
        const char* name;
        std::uint8_t group;
        std::uint16_t id;
        Bytes data;
        // Called after the link is idle, with the view that shares the layer's device tree.
        std::function<bool (KiruDeviceProperties&)> stored;
    };

    // The loop data of a mode is a child of the device tree, so the CRC is read through a wrapper
    // attached to that child on each call.
    const auto loopCrc = [] (KiruDeviceProperties& d, int mode)
    {
        KiruLoopData loop;
        loop.attachExisting (KiruDeviceProperties::getLoopDataForMode (mode, d.getTree()));
        return loop.getEventDataCrc();
    };

    // The rows run in order on one tree, and some depend on an earlier one: the ignored song names
    // still expect "Night Drive", the short amp volume expects the 5 stored before it, and the
    // short tempo expects the 0 of the row above. A name ends at its first NUL and is then
    // trimmed, so the 'x' behind the NULs is dropped. Root note and scale are signed bytes: FE is
    // -2 and 80 is -128. CRC words have the low byte first, so 00 01 00 00 is 256.
    const std::vector<Case> cases {
        { "active mode, part 1 is Chords", 1, 3, { 1 },      [] (KiruDeviceProperties& d) { return d.getActiveMode() == KiruMode::Chords; } },
        { "active mode, part 4 is Drums",  1, 3, { 4 },      [] (KiruDeviceProperties& d) { return d.getActiveMode() == KiruMode::Drums; } },
        { "active mode, part 0 is Lead",   1, 3, { 0 },      [] (KiruDeviceProperties& d) { return d.getActiveMode() == KiruMode::Lead; } },
        { "active mode, 255 is Drums",     1, 3, { 255 },    [] (KiruDeviceProperties& d) { return d.getActiveMode() == KiruMode::Drums; } },
        { "usb mode",                      1, 21, { 1 },     [] (KiruDeviceProperties& d) { return d.getMobileMidiMode(); } },
        { "auto power down",               1, 20, { 7 },     [] (KiruDeviceProperties& d) { return d.getAutoPowerDown(); } },
        { "amp volume, 32 bits LE",        3, 1, { 5, 0, 0, 0 }, [] (KiruDeviceProperties& d) { return d.getAmpVolume() == 5; } },
        { "lead tuning",                   3, 8, { 60, 62, 64 }, [] (KiruDeviceProperties& d) { return d.getModeTuning (KiruMode::Lead) == "60, 62, 64"; } },
        { "drums tuning without data",     3, 11, {},        [] (KiruDeviceProperties& d) { return d.getModeTuning (KiruMode::Drums).isEmpty(); } },
        { "speaker",                       3, 12, { 1 },     [] (KiruDeviceProperties& d) { return d.getSpeakerEnable(); } },
        { "midi mode",                     3, 13, { 2 },     [] (KiruDeviceProperties& d) { return d.getMidiMode() == KiruDeviceProperties::midiSingle; } },
        { "pitch bend",                    3, 14, { 24 },    [] (KiruDeviceProperties& d) { return d.getPitchBendRange() == 24; } },
        { "battery",                       3, 15, { 81 },    [] (KiruDeviceProperties& d) { return d.getBatteryChargePercent() == 81; } },
        { "root note is signed",           3, 18, { 0xFE },  [] (KiruDeviceProperties& d) { return d.getRootNote() == -2; } },
        { "scale is signed",               3, 19, { 0x80 },  [] (KiruDeviceProperties& d) { return d.getScale() == -128; } },
        { "looper crcs in part order",     3, 20, { 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0 },
          [loopCrc] (KiruDeviceProperties& d) { return loopCrc (d, KiruMode::Lead) == 1 && loopCrc (d, KiruMode::Chords) == 2
                                                    && loopCrc (d, KiruMode::Bass) == 3 && loopCrc (d, KiruMode::Drums) == 4; } },
        { "song name trimmed",             3, 21, concat (textBytes ("  Night Drive  "), { 0, 0, 'x' }),
          [] (KiruDeviceProperties& d) { return d.getSongName() == "Night Drive"; } },
        { "song name not UTF-8 is ignored", 3, 21, { 'B', 0xFF, 'd' }, [] (KiruDeviceProperties& d) { return d.getSongName() == "Night Drive"; } },
        // A NUL or a character written longer than it needs is not UTF-8, though JUCE's check lets it by.
        { "song name with an overlong NUL is ignored", 3, 21, { 'M', 0xC0, 0x80, 'y' },
          [] (KiruDeviceProperties& d) { return d.getSongName() == "Night Drive"; } },
        { "song name with an overlong letter is ignored", 3, 21, { 'M', 0xE0, 0x81, 0xA1 },
          [] (KiruDeviceProperties& d) { return d.getSongName() == "Night Drive"; } },
        { "song name UTF-8",               3, 21, { 'C', 0xC3, 0xA9, 0 }, [] (KiruDeviceProperties& d) { return d.getSongName() == juce::String::fromUTF8 ("C\xc3\xa9"); } },
        { "preset crcs",                   3, 23, { 9, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 },
          [] (KiruDeviceProperties& d) { return d.getPresetCrcs() == KiruDeviceProperties::CrcList { 9, 256, 65536, 16777216 }; } },
        { "lead preset name",              3, 25, textBytes ("Warm Lead"), [] (KiruDeviceProperties& d) { return d.getModePresetName (KiruMode::Lead) == "Warm Lead"; } },
        { "drums preset name",             3, 28, textBytes ("Kit 9"), [] (KiruDeviceProperties& d) { return d.getModePresetName (KiruMode::Drums) == "Kit 9"; } },
        { "vibration",                     3, 29, { 1 },     [] (KiruDeviceProperties& d) { return d.getVibration(); } },
        { "metronome",                     3, 32, { 2 },     [] (KiruDeviceProperties& d) { return d.getMetronomeMode() == metronomeOn2; } },
        { "transport state",               7, 1, { 3 },      [] (KiruDeviceProperties& d) { return d.getTransportState() == 3; } },
        { "chords quantize",               7, 4, { 2 },      [] (KiruDeviceProperties& d) { return d.getQuantize (KiruMode::Chords) == 2; } },
        { "tempo",                         7, 7, { 0x2E, 0xE0 }, [] (KiruDeviceProperties& d) { return d.getTempo() == 120.0f; } },
        { "tempo zero",                    7, 7, { 0, 0 },   [] (KiruDeviceProperties& d) { return d.getTempo() == 0.0f; } },
        { "any events",                    7, 8, { 1 },      [] (KiruDeviceProperties& d) { return d.getAnyEventsInLooper(); } },
        { "bass volume",                   2, 0x5010, { 77 }, [] (KiruDeviceProperties& d) { return d.getVolume (KiruMode::Bass) == 77; } },
        { "drums reverb",                  2, 0x5019, { 12 }, [] (KiruDeviceProperties& d) { return d.getReverb (KiruMode::Drums) == 12; } },
        { "lead delay",                    2, 0x5003, { 34 }, [] (KiruDeviceProperties& d) { return d.getDelay (KiruMode::Lead) == 34; } },
        { "short amp volume stores nothing", 3, 1, { 9 },     [] (KiruDeviceProperties& d) { return d.getAmpVolume() == 5; } },
        { "short tempo stores nothing",    7, 7, { 0x2E },   [] (KiruDeviceProperties& d) { return d.getTempo() == 0.0f; } },
        { "lead pan changes nothing",      2, 0x5001, { 99 }, [] (KiruDeviceProperties& d) { return d.getVolume (KiruMode::Lead) != 99; } },
    };

    // Polling stays off, so that after the connect list the table's own requests bring the replies
    // in.
    connect();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The value stays in the device for later requests too, which is harmless because each row
        // sets its own before asking.
        device.setValue (c.group, c.id, c.data);
        // A plain GET that names only the group and id: where the value is stored follows from
        // those two, not from one of the queueRequest methods.
        comm->queueGetRequest ("test", c.group, c.id, {}, {}, {});
        // Idle includes what was posted to the message loop, where the tree is written. Checking
        // earlier could read the value from before the reply.
        ASSERT_TRUE (waitForIdle());
        EXPECT_TRUE (c.stored (view));
    }

    // Decoded values are not sent back: no mixer write was queued, no SET left.
    for (int batch = 0; batch < Comm::numWriteBatches; ++batch)
        EXPECT_EQ (comm->getWriteBatchSize (batch), 0u);

    // The loop covers all requests since the link came up, so the connect list is held to the same
    // rule: its replies are stored as well and must not lead to a SET, whose first byte is 3.
    for (const auto& request : device.getReceived())
        EXPECT_NE (request[0], 3) << hex (request);

    // The count covers the whole test, so the replies to the connect list must not add such a line
    // either.
    EXPECT_EQ (countLines ("Kiru_ParseFuncs"), 2);
}

// The reply bytes 00 0A have to appear as 0xa: lower case and without leading zeros.
TEST_F (KiruCommTest, AFileCrcReplyIsLoggedInLowerCaseHexadecimal)
{
    connect();
    device.setValue (9, 6, { 0x00, 0x0A });
    comm->queueGetRequest ("test", 9, 6, {}, {}, {});
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (countLines ("received crc: 0xa"), 1);
}

//==================================================================================================
TEST_F (KiruCommTest, APolledModeIsHeldBackUntilItAgreesWithTheSetOrTheSetIsTwoSecondsOld)
{
    // Set before connecting, so that the first poll of the mode already brings this value.
    device.setValue (1, 3, { 1 });     // the device still says Chords
    connect (true);
    // The first reply has to land before the user's change. Otherwise it would be unclear whether
    // a later Chords came from that reply or got past the filter.
    ASSERT_TRUE (waitUntil ([&] { return view.getActiveMode() == KiruMode::Chords; }));

    // This counts whatever the device received, not just polls of the mode, so the waits below ask
    // for several requests at a time.
    const auto pollsAnswered = [&] { return device.getReceived().size(); };

    // The user picks Bass: the SET goes out, and the polls that still say Chords are dropped.
    view.setActiveMode (KiruMode::Bass, false);
    // Looks for the exact bytes 03 01 00 03 02. The order of SET and polls is not fixed, so the
    // whole list is searched rather than its end.
    ASSERT_TRUE (waitUntil ([&] { for (const auto& r : device.getReceived()) if (r == set (1, 3, { 2 })) return true; return false; }));
    auto* entry = comm->pollEntry (1, 3);
    ASSERT_NE (entry, nullptr);
    // The device sees the request before the layer has noted when it went out. The hold is
    // measured from that time, so the clock must not be advanced until it is there.
    ASSERT_TRUE (waitUntil ([&] { return entry->writeTime.load() != 0; }));

    // A round ends after at least three more requests, so the three rounds let at least nine go by
    // while the device still answers Chords.
    for (int poll = 0; poll < 3; ++poll)
    {
        const auto before = pollsAnswered();
        ASSERT_TRUE (waitUntil ([&] { return pollsAnswered() > before + 2; }));
    }

    EXPECT_EQ (view.getActiveMode(), KiruMode::Bass);
    // The mark stays set as long as the replies disagree and the SET is still young.
    EXPECT_TRUE (entry->written.load());

    // Two seconds after the SET went out the device's word holds.
    comm->clockAdvanceMs = KiruComm::pollHoldMs;
    // With the advance equal to the hold time, the SET counts as old enough whatever real time has
    // passed. The next reply, still 1, is let through and puts the view back to Chords.
    ASSERT_TRUE (waitUntil ([&] { return view.getActiveMode() == KiruMode::Chords; }));
    // Giving way to the device also ends the hold, so later replies are stored without being
    // compared with the old SET.
    EXPECT_FALSE (entry->written.load());

    // A reply that agrees with the SET clears the mark at once.
    comm->clockAdvanceMs = 0;
    // The clock is put back first; with the advance still on, this new SET would count as old at
    // once and its mark could be cleared by age.
    view.setActiveMode (KiruMode::Lead, false);
    ASSERT_TRUE (waitUntil ([&] { return entry->written.load(); }));
    // The device changes its answer only after the mark has been seen. Done earlier, a reply could
    // clear the mark before the wait above noticed it.
    device.setValue (1, 3, { 0 });
    ASSERT_TRUE (waitUntil ([&] { return ! entry->written.load(); }));
    // The agreeing reply leaves the user's choice in place.
    EXPECT_EQ (view.getActiveMode(), KiruMode::Lead);
}

// The same rule as for the mode, but for a mixer value, which goes out through the write batches
// and not as a single queued setting.
TEST_F (KiruCommTest, APolledVolumeIsHeldBackUntilItAgreesWithTheWriteOrTheWriteIsTwoSecondsOld)
{
    // Address 0x5010 is the Bass volume. A write does not change what the device answers here,
    // which is what makes the later polls disagree.
    device.setValue (2, 0x5010, { 90 });     // the device keeps saying 90 for Bass
    connect (true);
    ASSERT_TRUE (waitUntil ([&] { return view.getVolume (KiruMode::Bass) == 90; }));

    const auto pollsAnswered = [&] { return device.getReceived().size(); };

    // A knob turned to 200: the write goes out, and the polls that still say 90 do not turn it back.
    view.setVolume (KiruMode::Bass, 200);
    // A single mixer write has the same form as a SET with one value: 03 02 50 10 C8.
    ASSERT_TRUE (waitUntil ([&] { for (const auto& r : device.getReceived()) if (r == set (2, 0x5010, { 200 })) return true; return false; }));
    auto* entry = comm->pollEntry (2, 0x5010);
    ASSERT_NE (entry, nullptr);
    // This mark has to be there already: it protects the value from the moment of the write,
    // without waiting for the device.
    EXPECT_TRUE (entry->written.load());

    for (int poll = 0; poll < 3; ++poll)
    {
        const auto before = pollsAnswered();
        // At least nine more requests per round, so that the volume has its turn among the other
        // polls while the device still says 90.
        ASSERT_TRUE (waitUntil ([&] { return pollsAnswered() > before + 8; }));
    }

    EXPECT_EQ (view.getVolume (KiruMode::Bass), 200);
    EXPECT_TRUE (entry->written.load());

    // Two seconds after the write the device's word holds.
    comm->clockAdvanceMs = KiruComm::pollHoldMs;
    // The advanced clock makes the write of 200 old enough, and the unchanged 90 of the device is
    // accepted.
    ASSERT_TRUE (waitUntil ([&] { return view.getVolume (KiruMode::Bass) == 90; }));
    EXPECT_FALSE (entry->written.load());

    // A reply that agrees with the write clears the mark at once.
    comm->clockAdvanceMs = 0;
    view.setVolume (KiruMode::Bass, 120);
    // Checked without waiting, because setVolume marks the entry before it returns. A reply that
    // arrives straight after the call therefore already meets the filter.
    ASSERT_TRUE (entry->written.load());
    // Now the device agrees with the write, and with the advance gone the mark can be cleared long
    // before the hold time is over.
    device.setValue (2, 0x5010, { 120 });
    ASSERT_TRUE (waitUntil ([&] { return ! entry->written.load(); }));
    EXPECT_EQ (view.getVolume (KiruMode::Bass), 120);

    // The knob turns on while agreeing replies wait for the message loop, which is not run until
    // the end: the reply that agreed with 130 is older than the write of 140 and never turns the
    // knob back, although 140's own reply has agreed since and no write is pending.
    struct VolumeLog : juce::ValueTree::Listener
    {
        // A listener belongs to the ValueTree handle it was added to, so the log registers on its
        // own member, which lives as long as the log does.
        explicit VolumeLog (juce::ValueTree t) : tree (t)   { tree.addListener (this); }
        // The handle must not keep a pointer to a log that is gone.
        ~VolumeLog() override                               { tree.removeListener (this); }
        void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& id) override
        {
            // Changes to other nodes and other properties come through the same callback, and they
            // would disturb the exact comparison at the end.
            if (changed == tree && id == KiruDeviceProperties::Ids::volume)
                values.push_back ((int) tree[id]);
        }
        juce::ValueTree tree;
        // The values in the order they were set. ValueTree reports nothing when a property is set
        // to the value it already has, so a reply equal to the current volume leaves no entry.
        std::vector<int> values;
    } log (view.getModeSettings (KiruMode::Bass));

    // Writes a value, lets the device agree and waits for the link thread to clear the mark. It
    // sleeps where the other waits pump messages, so the decoded replies stay posted and
    // undelivered.
    const auto agreeWithoutTheLoop = [&] (std::uint8_t value)
    {
        // The write comes first. If the device changed its value first, a poll could bring it in
        // as an ordinary new value with no write to compare it with.
        view.setVolume (KiruMode::Bass, value);
        device.setValue (2, 0x5010, { value });
        // At most 2000 waits of 5 ms, about ten seconds, so a mark that is never cleared fails the
        // test instead of hanging it.
        for (int wait = 0; wait < 2000 && entry->written.load(); ++wait)
            juce::Thread::sleep (5);
        return ! entry->written.load();
    };
    // After this the reply of 130 is waiting for the message loop, while the volume is already 130
    // through the write.
    ASSERT_TRUE (agreeWithoutTheLoop (130));
    // The write of 140 now overtakes that waiting reply, and its own agreeing reply clears the
    // mark. When the loop runs, the mark alone can no longer tell that 130 is out of date.
    ASSERT_TRUE (agreeWithoutTheLoop (140));

    const auto before = pollsAnswered();
    // The loop runs again here, so the replies held up above are delivered along with newer ones.
    ASSERT_TRUE (waitUntil ([&] { return pollsAnswered() > before + 8; }));
    EXPECT_EQ (view.getVolume (KiruMode::Bass), 140);
    // The final volume could be right even if 130 had come back for a moment; the list shows the
    // steps between. An older reply let through would give 130, 140, 130, 140.
    EXPECT_EQ (log.values, (std::vector<int> { 130, 140 })) << "only the writes, never an older reply";
}

// A value that a poll brings in changes the same tree property as a user's change does. The layer
// has to tell them apart, or each poll would be answered with a write.
TEST_F (KiruCommTest, APolledTempoOrVolumeIsNotSentBackToTheDevice)
{
    // Hundredths with the high byte first: 2F 44 is 12100.
    device.setValue (7, 7, { 0x2F, 0x44 });    // 121.0
    device.setValue (2, 0x5010, { 90 });
    connect (true);

    // Both values must have landed before the requests are examined, since a write back could only
    // follow from that change.
    ASSERT_TRUE (waitUntil ([&] { return view.getTempo() == 121.0f && view.getVolume (KiruMode::Bass) == 90; }));
    // With polling on, new requests would keep the link busy, and the last request looked at below
    // could be a poll.
    comm->setPollingEnabled (false);
    ASSERT_TRUE (waitForIdle());

    // No SET may have gone out at all since the link came up, the connect list included.
    for (const auto& request : device.getReceived())
        EXPECT_NE (request[0], 3) << hex (request);

    // The user's own change still goes out.
    view.setVolume (KiruMode::Bass, 200);
    ASSERT_TRUE (waitForIdle());
    // With polling off and the link idle, the user's write is the last thing the device received.
    EXPECT_EQ (hex (device.getReceived().back()), hex (set (2, 0x5010, { 200 })));
}

//==================================================================================================
TEST_F (KiruCommTest, TheConnectListReadsTheSettingsInOrder)
{
    connect();

    // The settings that do not belong to a mode come first, in exactly this order.
    std::vector<Bytes> expected { get (1, 1), get (1, 6), get (3, 21), get (3, 32), get (3, 13), get (1, 21), get (3, 14), get (3, 12),
                                  get (1, 20), get (3, 29), get (3, 18), get (3, 19) };

    // The rest is grouped by mode: quantize, delay, reverb, tuning and preset name for one mode
    // before the next begins. The ids come from the layer's own lookup functions, so this part
    // checks the order and not the numbers.
    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
    {
        expected.push_back (get (7, KiruComm::quantizeIdForMode (mode)));
        // Drums has no delay send, so it adds four requests where the other modes add five.
        if (mode != KiruMode::Drums)
            expected.push_back (get (2, KiruComm::delayAddressForMode (mode)));
        expected.push_back (get (2, KiruComm::reverbAddressForMode (mode)));
        expected.push_back (get (3, KiruComm::tuningIdForMode (mode)));
        expected.push_back (get (3, KiruComm::presetNameIdForMode (mode)));
    });

    // The poll timers run beside the list as it is queued: their requests are left out.
    const std::vector<Bytes> polls { get (1, 3), get (7, 1), get (7, 7), get (3, 20), get (2, 0x5010), get (2, 0x5008),
                                     get (2, 0x5018), get (2, 0x5000), get (3, 15), get (7, 8) };
    // Collected as text, so that a difference shows the bytes of the requests.
    std::vector<std::string> sent, wanted;
    // A request counts if it is not a known poll, up to the length of the expected list. An
    // unexpected request within the list is kept and shifts the rest, so it shows up in the
    // comparison; what comes after the list is not looked at.
    for (const auto& r : device.getReceived())
        if (sent.size() < expected.size() && std::find (polls.begin(), polls.end(), r) == polls.end())
            sent.push_back (hex (r));
    for (const auto& r : expected)
        wanted.push_back (hex (r));

    // Comparing the whole lists finds a missing request, an extra one and two that have changed
    // places.
    EXPECT_EQ (sent, wanted);
}

//==================================================================================================
TEST_F (KiruCommTest, LocalStepsLandInQueueOrderAndSwitchPollingBackOn)
{
    connect();

    int songPulls = 0;
    // The progress text as it stood when the completion was heard. Reading it after the test's
    // waits would not show which of the two came first.
    juce::String progressAtPull;
    // Passes the property name on to a function, so that the test can react with its own local
    // variables.
    struct Listener : juce::ValueTree::Listener
    {
        std::function<void (const juce::Identifier&)> heard;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override  { heard (id); }
    } listener;
    // The function refers to locals of this test, so the listener has to be removed before they go
    // away.
    listener.heard = [&] (const juce::Identifier& id)
    {
        if (id == KiruDeviceProperties::Ids::songPullComplete)
        {
            ++songPulls;
            // Read inside the callback: the message was queued before the completion and must
            // already be in the tree at this moment.
            progressAtPull = view.getProgressMessage();
        }
    };
    auto deviceTree = view.getTree();     // a listener belongs to the handle it was added to
    // From here on completions are counted. This comes before anything is queued, so that none is
    // missed.
    deviceTree.addListener (&listener);

    // A lock switches polling off, as the unlock does; the pull's completion step switches it on.
    view.setDeviceUiLock (true);
    // Polling is off as soon as the call returns, without waiting for the lock request to reach
    // the device.
    EXPECT_FALSE (comm->isPollingEnabled());
    // A real request goes ahead of the local steps, so they have to wait for their turn in the
    // queue and cannot simply run at once.
    comm->queueTempo (99.0f);
    view.setQueueProgressMessage ("Downloading Lead");
    view.triggerQueueSongPullComplete();
    view.setDeviceUiLock (false);
    // Unlocking leaves polling off. What switches it on again is the completion step, which is
    // still in the queue or has yet to take effect here.
    EXPECT_FALSE (comm->isPollingEnabled());

    ASSERT_TRUE (waitForIdle());
    ASSERT_TRUE (waitUntil ([&] { return songPulls == 1; }));
    // The message queued before the completion was stored before it, which is the order the caller
    // gave.
    EXPECT_EQ (progressAtPull, "Downloading Lead");
    // The step posts its completion to the message thread before the link thread switches polling
    // on, so the completion can be heard first.
    EXPECT_TRUE (waitUntil ([&] { return comm->isPollingEnabled(); }));
    // Removed from the same handle it was added to, while the locals used by the callback still
    // exist.
    deviceTree.removeListener (&listener);
}

//==================================================================================================
TEST_F (KiruCommTest, AFailedReloadPollStopsTheWatchdogAndLeavesTheWaitingBulkTransfer)
{
    connect();

    // A transfer waits behind the reload.
    juce::WaitableEvent gate;
    // The gate holds the queue, so the reload and the transfer are both waiting before either can
    // start.
    queueGate (gate);
    comm->queueReloadSynthPart();
    comm->queueUserConfig (Bytes (84, 0));
    // The count is one because the reload is not a bulk transfer; the user parameters are.
    ASSERT_EQ (comm->getBulkTransferCount(), 1u);

    // The SET is acknowledged; the state poll is refused.
    transport->setResponder ([this] (const Bytes& request)
    {
        // Only the state poll gets the error. Other requests, the reload's own SET among them, go
        // on to the small device as usual.
        if (request == get (1, 11))
            return std::optional<Bytes> (MiniDevice::ack (5));
        return device.answer (request);
    });
    // Opened after the responder is in place, so the state poll cannot reach the device's ordinary
    // answer.
    gate.signal();

    // The failed poll has to end in the error state of its action once, not go on asking.
    ASSERT_TRUE (waitUntil ([&] { return countLines ("queueGetReloadSynthPartState -> SendQueueAction::done_error") == 1; }));
    ASSERT_TRUE (waitForIdle());
    // The user parameters still went out after the failed reload.
    bool pushed = false;
    // A piece of the parameter push is a SET in group 1 with id 4 that carries data. The flag
    // stays set once one has been found.
    for (const auto& r : device.getReceived())
        pushed = pushed || (r.size() > 4 && r[0] == 3 && r[1] == 1 && r[3] == 4);
    EXPECT_TRUE (pushed);
}

//==================================================================================================
TEST_F (KiruCommTest, ASeekerPullStopsOnceTheDeviceRecordsAreInAndIsNotPushedBack)
{
    connect();

    // The first answer has 12 bytes, and its byte 3 carries the number of records that follow.
    Bytes first (12, 0);
    first[3] = 2;                       // two records
    // Two records of 28 bytes. The bytes count up from 0, so a split at the wrong place or swapped
    // records would show.
    Bytes records (56);
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = (std::uint8_t) i;
    // The header and both records arrive as one answer. The pull has to work out from the count
    // that 12 + 2 x 28 = 68 bytes are all there is.
    device.queuePullAnswer (concat (first, records));

    comm->queueRequestSeeker (KiruMode::Bass);
    ASSERT_TRUE (waitForIdle());
    // The transfer can still have steps to queue after a moment of idleness, so its end is awaited
    // separately.
    ASSERT_TRUE (waitUntil ([&] { return comm->getBulkTransferCount() == 0; }));
    // Idle once more, so that a push queued as the transfer ended would have reached the device
    // before the requests are counted.
    ASSERT_TRUE (waitForIdle());

    const auto stored = view.getSeekerRecords (KiruMode::Bass);
    // Fatal because both records are read by index below.
    ASSERT_EQ (stored.size(), 2u);
    EXPECT_EQ (Base64Text::decode (stored[0]), Bytes (records.begin(), records.begin() + 28));
    EXPECT_EQ (Base64Text::decode (stored[1]), Bytes (records.begin() + 28, records.end()));

    int transmitRequests = 0, pushes = 0;
    for (const auto& r : device.getReceived())
    {
        // A SET in group 1 with id 17 asks the device to transmit. More than one would mean that
        // the pull went on after the records were in.
        transmitRequests += r.size() >= 4 && r[0] == 3 && r[1] == 1 && r[3] == 17 ? 1 : 0;
        pushes += r.size() >= 4 && r[0] == 3 && r[1] == 1 && r[3] == 9 ? 1 : 0;     // a seeker push ends in a save
    }

    EXPECT_EQ (transmitRequests, 1);
    // Records that came from the device are stored in the same tree as the user's edits, and
    // storing them must not send them back.
    EXPECT_EQ (pushes, 0);
}

// The two modes have different defaults, so both are pulled: Bass ends up with no record and
// Chords with one.
TEST_F (KiruCommTest, AModifierPullWhoseFirstStepFailsStoresTheDefaultsWithoutAPush)
{
    connect();
    // The first step of the pull goes to group 1, id 4, so both pulls end there and never get to
    // the transfer itself.
    device.setError (1, 4, 5);

    comm->queueRequestModifier (KiruMode::Bass);
    // Queued right behind the first, this also shows that a failed pull does not stop the one that
    // waits after it.
    comm->queueRequestModifier (KiruMode::Chords);
    ASSERT_TRUE (waitUntil ([&] { return comm->getBulkTransferCount() == 0; }));
    ASSERT_TRUE (waitForIdle());

    EXPECT_EQ (countLines ("[critical comms error: Failed queueRequestModifier (Bass) - setting to defaults ]"), 1);
    EXPECT_EQ (countLines ("[critical comms error: Failed queueRequestModifier (Chords) - setting to defaults ]"), 1);
    // For Bass the default is an empty list.
    EXPECT_TRUE (view.getModifierRecords (KiruMode::Bass).empty());
    ASSERT_EQ (view.getModifierRecords (KiruMode::Chords).size(), 1u);
    // The stored text is Base64, so the size is checked on the decoded bytes.
    EXPECT_EQ (Base64Text::decode (view.getModifierRecords (KiruMode::Chords)[0]).size(), 177u);
    // Storing the defaults changes the same records a user would edit; a count of zero shows that
    // no push was started by it.
    EXPECT_EQ (comm->getBulkTransferCount(), 0u);
}

TEST_F (KiruCommTest, PushedRecordsAreCutOrPaddedToTheirSizeBehindTheirCrcAndPart)
{
    connect();

    // The device answers every push piece; what it receives after the RX header is checked.
    const auto shortText = Base64Text::encode (Bytes (10, 0xAB));
    // A record has 28 bytes. The short one has 10 and gets 18 zeros; this one has 40 and loses its
    // last 12.
    const auto longText = Base64Text::encode (Bytes (40, 0xCD));
    comm->queueSeekerData (KiruMode::Drums, { shortText, longText });
    ASSERT_TRUE (waitUntil ([&] { return comm->getBulkTransferCount() == 0; }));
    ASSERT_TRUE (waitForIdle());

    // Padding is logged and cutting is not logged as padding, so two records give one such line.
    EXPECT_EQ (countLines ("padded with zeros"), 1);

    std::vector<Bytes> blocks;
    // The length check keeps the pieces that carry record data and leaves out short requests with
    // the same id.
    for (const auto& r : device.getReceived())
        if (r.size() > 6 && r[0] == 3 && r[1] == 1 && r[3] == 4)
            blocks.push_back (r);

    ASSERT_EQ (blocks.size(), 2u);

    // What the device must receive for the short record: its ten bytes, then zeros up to 28.
    Bytes shortRecord (28, 0);
    std::fill_n (shortRecord.begin(), 10, (std::uint8_t) 0xAB);
    const Bytes longRecord (28, 0xCD);

    for (auto [block, record] : { std::pair { blocks[0], shortRecord }, std::pair { blocks[1], longRecord } })
    {
        // A fresh calculator per block, so the first record's CRC cannot run into the second.
        Crc16 crc;
        // The CRC covers the 28 bytes as sent, padding included, and not the record's original
        // length or the part byte.
        const auto expectedCrc = crc.calculate (record.data(), (long long) record.size());
        // The content is counted from the end of the request, whatever comes before it: 2 CRC
        // bytes, 1 part byte and 28 record bytes make 31.
        const Bytes content (block.end() - 31, block.end());
        // The CRC goes out high byte first.
        EXPECT_EQ (content[0], expectedCrc >> 8);
        EXPECT_EQ (content[1], expectedCrc & 0xFF);
        EXPECT_EQ (content[2], 3);     // Drums is the device's part 3
        EXPECT_EQ (Bytes (content.begin() + 3, content.end()), record);
    }
}

TEST_F (KiruCommTest, MixerWritesOfTheModesLeaveInSetsAsFullAsTheLargestPayloadAllows)
{
    // A small packet, so that the writes below need several SETs.
    connect (false, 64);
    const auto largest = (size_t) comm->getLargestBlockSize();
    // The payload needs the group byte and at least one write of 3 bytes; with less, the
    // calculation of full SETs below would have no meaning.
    ASSERT_GT (largest, 4u);

    juce::WaitableEvent gate;
    queueGate (gate);
    // Waits until the gate is the active action and not just queued. From then on nothing is sent,
    // so the writes have to gather.
    ASSERT_TRUE (waitUntil ([&] { return comm->isSendEventActiveNow(); }));

    const auto from = receivedCount();
    // 40 writes of 3 bytes are 120 bytes, more than one packet of 64 can take.
    constexpr int writes = 40;
    Bytes expectedWrites;

    for (int i = 0; i < writes; ++i)
    {
        // The modes take turns, so each of the four addresses is written ten times with different
        // values. Writes to the same address must not be merged.
        const auto mode = (KiruMode::ModeId) (i % 4);
        comm->setModeReverb (mode, (std::uint8_t) i);
        const auto address = KiruComm::reverbAddressForMode (mode);
        // A write is the address with its high byte first, then the value.
        expectedWrites.insert (expectedWrites.end(), { (std::uint8_t) (address >> 8), (std::uint8_t) (address & 0xFF), (std::uint8_t) i });
    }

    // Drums has no delay send: its write is dropped.
    comm->setModeDelay (KiruMode::Drums, 1);
    gate.signal();
    ASSERT_TRUE (waitForIdle());

    const auto sent = receivedSince (from);
    ASSERT_FALSE (sent.empty());
    Bytes allWrites;
    // The group byte takes one byte of the payload and each write takes three. A payload of 60
    // bytes, for example, would hold (60 - 1) / 3 = 19 writes.
    const auto fullCount = (largest - 1) / 3;

    for (size_t i = 0; i < sent.size(); ++i)
    {
        SCOPED_TRACE (hex (sent[i]));
        // The first two bytes are read and then skipped below, so they have to exist.
        ASSERT_GE (sent[i].size(), 2u);
        EXPECT_EQ (sent[i][0], 3);
        EXPECT_EQ (sent[i][1], 2);
        // The leading 3 is not counted in the payload, but the group byte is.
        EXPECT_LE (sent[i].size() - 1, largest);
        // The last SET takes what is left and may be shorter; those before it have to be full.
        if (i + 1 < sent.size())
        {
            EXPECT_EQ ((sent[i].size() - 2) / 3, fullCount);
        }
        // Without the leading 3 and the group byte, the writes of all SETs join into one run.
        allWrites.insert (allWrites.end(), sent[i].begin() + 2, sent[i].end());
    }

    // The joined run equals the writes in the order they were made, so none was lost, merged,
    // split or moved, and the Drums delay left no trace.
    EXPECT_EQ (hex (allWrites), hex (expectedWrites));
}

TEST_F (KiruCommTest, APlainPullThatReceivesMoreThanItsTotalAndABlockFailsAndStoresNothing)
{
    connect();

    KiruLoopData loop;
    loop.attachExisting (comm->getModeLoopDataTree (KiruMode::Lead));
    // Without a bound tree the index checks below would say nothing about the device's data.
    ASSERT_TRUE (loop.isBound());
    // Kept to show that the failed pull did not store even a part of what it received.
    const auto writeIndexBefore = loop.getWriteIndex();

    Bytes tooMuch (22 + 512 + 1, 0x11);    // a 22-byte record's pull, one block and a byte over
    device.queuePullAnswer (tooMuch);
    comm->queueRequestLooperMetadata (KiruMode::Lead);
    ASSERT_TRUE (waitUntil ([&] { return comm->getBulkTransferCount() == 0; }));
    ASSERT_TRUE (waitForIdle());

    // The limit is the record's 22 bytes plus one block of 512, together 534. The answer has 535
    // bytes, one more than is allowed.
    EXPECT_EQ (countLines ("[critical comms error: queueRequestLooperMetadata (Lead) - more than 534 bytes received ]"), 1);
    EXPECT_EQ (loop.getWriteIndex(), writeIndexBefore);

    // A pull of the right size is stored.
    Bytes record (22, 0);
    // Byte 4 belongs to the write index; with the rest at zero the index reads 7.
    record[4] = 7;
    device.queuePullAnswer (record);
    comm->queueRequestLooperMetadata (KiruMode::Lead);
    ASSERT_TRUE (waitUntil ([&] { return comm->getBulkTransferCount() == 0; }));
    ASSERT_TRUE (waitForIdle());
    // This also shows that the layer accepts a new pull of the same mode after the failed one.
    EXPECT_EQ (loop.getWriteIndex(), 7);
}

TEST_F (KiruCommTest, APatchPullThatReceivesMoreThanItsCapFailsAndChangesNoPatch)
{
    connect();
    // The view's handle shares the data with the layer, so it shows the patch as the pull leaves
    // it.
    auto shaker = view.getKitPatch().getShaker().getTree();
    const auto fxBefore = (int) shaker["fx"];

    // The kit's block streamed on past what the five blocks together may bring.
    device.queuePullAnswer (Bytes (Kiru_PatchFuncs::maxPatchPullBytes + 512 + 1, 0x11));
    // The answer is one byte over the cap plus one block, so the first block's stream alone is
    // enough to end the pull.
    comm->queueRequestPatchData();
    ASSERT_TRUE (waitUntil ([&] { return comm->getBulkTransferCount() == 0; }));
    ASSERT_TRUE (waitForIdle());

    EXPECT_EQ (countLines ("[critical comms error: queueRequestPatchData - more than "
                           + juce::String (Kiru_PatchFuncs::maxPatchPullBytes + 512) + " bytes received ]"), 1);
    // The bytes that did arrive must not be applied, not even those that would fill a complete
    // block.
    EXPECT_EQ ((int) shaker["fx"], fxBefore);

    // Blocks of their own sizes are stored.
    for (int b = 0; b < Kiru_PatchFuncs::numBlocks; ++b)
        device.queuePullAnswer (Bytes ((size_t) Kiru_PatchFuncs::requiredBlockLength (b), (std::uint8_t) (fxBefore + 1)));
    // Each block was filled with a single value throughout, one more than the old one, so the
    // shaker's fx must change wherever it sits in its block.
    comm->queueRequestPatchData();
    ASSERT_TRUE (waitUntil ([&] { return comm->getBulkTransferCount() == 0; }));
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ ((int) shaker["fx"], fxBefore + 1);
}
