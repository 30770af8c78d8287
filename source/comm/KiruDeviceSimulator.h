#pragma once

#include "comm/DeviceSimulator.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

/**
    The simulated device: it parses the frames the program sends, answers GETs with its state and
    SETs with acknowledgements (every answer framed in variant 2, with the request's sequence
    number), emulates the bulk-transfer buffers, and keeps its file system in the root folder.

    Answers (group / id):
      System GET   1 SystemInfo (99.99.99, largest packet 512), 3 mode, 4 receive busy, 6 serial
                   number, 10 receive result, 11 reload flag, 16 next transmit bytes (at most 589;
                   error 13 while they are being prepared), 18 transmit result, 20 auto power-down,
                   21 USB mode; other ids error 2.
      System SET   3 mode, 11 and 14 flags, 4 receive data (offset, type on the first piece,
                   data; 13 while busy, 12 when it overflows the 512-byte buffer), 5 process the
                   received data, 16 error 3 (read only), 17 prepare transmit data; others error 2.
      State GET    8-11 tunings, 12 sound, 13 MIDI mode, 14 pitch-bend range, 15 battery,
                   18 root note, 19 scale, 20 loop CRCs, 21 song name, 25-28 preset names,
                   29 haptics, 32 metronome; others error 2.
      Looper GET   8 any events in the looper; others error 2.
      File GET     6 the CRC-16 of a file (15 when missing); others error 2.
      File SET     0 open for reading, 1 for writing (through "tmp_" + name until the close),
                   2 close, 3 delete, 4 rename, 5 copy, 8 create, 9 delete, 10 rename a folder.
      Any other group: error 1.

    File requests carry 128-byte text fields: [folder][name] for a file, [folder][name][new
    folder][new name] for a rename or copy, [path] for a folder, [path][new path] for a folder
    rename. A path that would lead out of the root is answered as a missing file (or folder).

    Bulk processing by transfer type (on the device's own thread, which waits for work):
      receive  1 modifier records ([CRC-16 hi][lo][part][212 bytes], at most 20 per part),
               12 data for the file open for writing ([count LE32][offset LE32][data]);
      transmit 1 the records of a part ([part]), 12 a block of the file open for reading and
               13 a folder listing ([count LE32][offset LE32], the listing's path after it):
               [count][offset][bytes], the first (count and offset 0) led by the total size.
               A listing holds one 132-byte record per entry: "dir " or "file", then the name
               padded with zeros to 128 bytes.
      Any other type fails (result 1).
*/
class KiruDeviceSimulator : public DeviceSimulator,
                            private juce::Thread
{
public:
    static constexpr int receiveBufferSize = 512;
    static constexpr int maxTransmitChunk = 589;
    static constexpr int modifierRecordSize = 212;
    static constexpr int maxModifiersPerPart = 20;
    static constexpr int pathFieldWidth = 128;

    /** The device's settings and texts, which tests may change (configure). Parts in the device's
        order: 0 lead, 1 chords, 2 bass, 3 drums. */
    struct Settings
    {
        juce::String serialNumber;
        juce::String songName { "Simulated song" };
        std::array<juce::String, 4> presetNames { "Lead preset", "Chords preset", "Bass preset", "Drums preset" };
        std::array<std::vector<std::uint8_t>, 4> tunings;
        std::array<std::uint32_t, 4> loopCrcs { 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu };
        std::uint8_t mode = 0, midiMode = 0, pitchBendScale = 2, batteryLevel = 100, songRootNote = 0, songScale = 0,
                     metronomeMode = 0;
        bool soundOn = true, hapticsOn = true, autoPowerDown = false, usbMode = false, anyEventsInLooper = false,
             reloadSynthPart = false, uiLocked = false;
    };

    KiruDeviceSimulator (const juce::File& rootFolder, const juce::String& serialNumber);
    ~KiruDeviceSimulator() override;

    void receive (const std::uint8_t* bytes, size_t length) override;

    /** Answers one request payload (command, group, id hi, id lo, data). */
    void handlePacket (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequenceNumber);

    /** Changes the settings under the device's lock. */
    void configure (const std::function<void (Settings&)>& change);
    Settings getSettings() const;

    /** Whether each GET and SET it answers leaves a log line (as made: yes). A benchmark of the
        request path turns it off, so that it measures the link and not the logger. Any thread. */
    void setLogsEachRequest (bool shouldLog) noexcept   { logsEachRequest = shouldLog; }

    /** The modifier records received for a part. */
    std::vector<std::vector<std::uint8_t>> getModifierRecords (int part) const;

    /** The file a device path (folder and name) stands for, or none when it leads out of the root. */
    juce::File resolve (const juce::StringArray& pathParts) const;

private:
    class OpenFile;

    void run() override;

    void handleGet (std::uint8_t group, int id, const std::uint8_t* data, size_t length, std::uint8_t sequence);
    void handleSet (std::uint8_t group, int id, const std::uint8_t* data, size_t length, std::uint8_t sequence);

    // The GETs of each group, under the lock.
    void handleSystemGet (int id, std::uint8_t sequence);
    /** A state parameter's value; none for an id the state group does not have. */
    std::optional<std::vector<std::uint8_t>> stateValue (int id) const;
    void handleFileGet (int id, const std::uint8_t* data, size_t length, std::uint8_t sequence);
    /** The transmit buffer's next piece; the empty one after the last ends the block and clears
        the buffer. */
    std::vector<std::uint8_t> takeTransmitChunk();

    // The SETs: each step below returns the error code its acknowledgement carries.
    void handleSystemSet (int id, const std::uint8_t* data, size_t length, std::uint8_t sequence);
    int receiveBulkPiece (const std::uint8_t* data, size_t length);
    int startProcessingReceived();
    int startPreparingTransmit();

    int handleFileSet (int id, const std::uint8_t* data, size_t length);
    /** The file that two path fields (folder and name) from `firstField` on stand for. */
    juce::File fileAt (const std::uint8_t* data, size_t length, int firstField) const;
    bool isOpenFile (const juce::File& file) const;
    int openForReading (const juce::File& file);
    int openForWriting (const juce::File& file);
    int closeFile();
    int deleteFile (const juce::File& file);
    int moveOrCopyFile (const juce::File& source, const juce::File& target, bool move);
    int createFolder (const juce::File& folder);
    int deleteFolder (const juce::File& folder);
    int renameFolder (const juce::File& folder, const juce::File& target);
    void replyGet (std::uint8_t group, int id, const std::vector<std::uint8_t>& value, std::uint8_t sequence);
    void replyAck (int error, std::uint8_t sequence);
    void sendFrame (const std::vector<std::uint8_t>& payload, std::uint8_t sequence);

    bool processReceived();
    bool prepareTransmit();
    bool prepareFileBlock (const std::vector<std::uint8_t>& request);
    bool prepareListing (const std::vector<std::uint8_t>& request);
    void closeOpenFile (bool keepWrittenFile, bool& ok);

    static juce::String field (const std::uint8_t* data, size_t length, int index);
    static void log (const juce::String& source, const juce::String& message);

    mutable juce::CriticalSection lock;   // the settings, the bulk buffers and the open file
    Settings settings;

    std::array<std::uint8_t, receiveBufferSize> receiveBuffer {};
    size_t receiveLength = 0;
    std::uint16_t receiveType = 0;
    bool receiveBusy = false;
    std::uint8_t receiveResult = 0;

    std::vector<std::uint8_t> transmitBuffer;
    size_t transmitPosition = 0;
    bool transmitBusy = false;
    std::uint8_t transmitResult = 0;
    std::vector<std::uint8_t> listing;      // kept from a listing's first request for its chunks

    std::array<std::vector<std::vector<std::uint8_t>>, 4> modifiers;

    std::unique_ptr<OpenFile> openFile;

    juce::WaitableEvent workToDo;
    std::atomic<bool> logsEachRequest { true };

    JUCE_DECLARE_NON_COPYABLE (KiruDeviceSimulator)
};
