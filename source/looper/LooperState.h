#pragma once

#include <cstdint>

/**
    The looper's process-wide state: five loop slots with their own event memory, the song timing
    values, and per loop id the position and the input queue. All of it lives
    in fixed tables; nothing is allocated after start-up. One thread at a time uses it (the song
    renderer serialises its callers with one lock, see MidiLooperWrapper).
*/
namespace looper
{
    constexpr uint32_t eventMemoryBytes = 4096;
    constexpr int numSlots = 5;
    constexpr int numLoopIds = 5;
    constexpr int numHeldNotes = 4;
    constexpr int numLanes = 5;
    constexpr int laneEntries = 12;
    constexpr int numThickenerTracks = 5;   // controller A, B, C, channel pressure, pitch bend
    constexpr int thickenerChannels = 4;
    constexpr int bufferedMessages = 4;     // seek output
    constexpr int inputQueueMessages = 64;
    constexpr uint8_t noChannel = 255;
    constexpr uint8_t noNote = 255;
    constexpr uint32_t noMemoryOffset = 0xFFFF;
    constexpr uint32_t spareLoopId = 4;

    struct LooperConfig
    {
        uint16_t loopBarEndTolerance = 120;     // carried and printed only
        uint16_t beatLengthTicks = 480;
        uint8_t notesPerBar = 4;
        uint32_t quantMode = 0;                 // 0 none, 1 grid, 2 grid with swing
        uint16_t quantStartSnapTicks = 120;     // the grid
        uint16_t quantBarEndSnapTicks = 240;    // how far past the loop end the position may run
        uint8_t allowRecordingSilenceStart = 1;
        uint8_t allowRecordingSilenceEnd = 0;   // carried and printed only
        uint32_t thinnerMode = 1;               // 0 off, 1 error-bounded, 2 changes only
        float cc_error_limit = 1000.0f;
        float pbend_error_limit = 25000.0f;
        uint8_t ccA = 1;
        uint8_t ccB = 74;
        uint8_t ccC = 75;
        uint32_t thickenerMode = 1;             // 1 interpolates controllers on playback
        uint16_t thickenerEmitPrd = 20;
        uint16_t thickenerMaxDt = 3000;
        uint16_t noteStartWindow = 240;
    };

    /** What a song file says about a loop, given to looperSetLoopInfo. */
    struct LoopInfo
    {
        uint32_t writeIndex = 0;
        uint32_t recordStartTime = 0;
        uint32_t recordStopTime = 0;
        uint32_t lastEventTime = 0;
        uint16_t nBars = 0;
    };

    /** A note playback has sounded and not released. Channel and note are kept with it, so that
        its note off never depends on memory that may have changed since. */
    struct HeldNote
    {
        uint32_t memoryOffset = 0;
        uint32_t startTick = 0;
        uint16_t duration = 0;
        uint8_t releaseVelocity = 0;
        uint8_t active = 0;
        uint32_t adopted = 0;
        uint8_t channel = 0;
        uint8_t note = 0;
    };

    /** One channel's queue of quantised events, a ring of twelve. */
    struct QuantiseLane
    {
        struct Entry
        {
            uint32_t time = 0;
            uint32_t event = 0;     // offset in the slot's memory
            uint8_t cancelled = 0;
        };

        Entry entries[laneEntries] {};
        uint8_t readIndex = 0;
        uint8_t writeIndex = 0;
        uint8_t full = 0;
        int32_t timeOffset = 0;     // how far the channel's last note was moved
        uint8_t channel = noChannel;

        bool isEmpty() const noexcept   { return readIndex == writeIndex && ! full; }
    };

    /** Interpolation state of one controller kind, per channel. */
    struct ThickenerTrack
    {
        struct Ramp
        {
            uint8_t channel = noChannel;
            uint32_t startTick = 0;
            uint16_t remaining = 0;     // 0: no ramp
            uint16_t target = 0;
            float current = 0.0f;
        };

        Ramp ramps[thickenerChannels] {};
    };

    struct OpenNote
    {
        uint8_t note = noNote;
        uint8_t channel = 0;
        uint32_t start = 0;
        uint32_t memoryOffset = 0;
        uint8_t adopted = 0;
    };

    /** Per slot recording state: the notes still open and the time the next delta counts from. */
    struct RecordState
    {
        OpenNote openNotes[numHeldNotes] {};
        uint32_t lastEventTime = 0;
    };

    struct LoopSlot
    {
        LooperConfig config;
        uint8_t memory[eventMemoryBytes] {};
        uint32_t capacity = eventMemoryBytes;
        uint32_t readPos = 0;
        uint32_t writeIndex = 0;
        uint32_t tickAtRead = 0;
        uint32_t lastPlayTick = 0;
        HeldNote held[numHeldNotes] {};
        uint32_t recordStartTime = 0;
        uint32_t recordStopTime = 0;
        uint32_t lastEventTime = 0;
        uint32_t lastNoteOnTime = 0;
        uint16_t nBars = 0;
        uint8_t recording = 0;
        uint8_t playing = 0;
        uint8_t overdub = 0;
        uint8_t stopRequested = 0;
        uint32_t loopId = 0;

        ThickenerTrack thickener[numThickenerTracks] {};
        uint32_t thickenerMode = 1;
        uint16_t thickenerEmitPrd = 20;
        uint16_t thickenerMaxDt = 3000;

        QuantiseLane lanes[numLanes] {};
        uint32_t prefetchTick = 0;
        uint8_t prefetchWrapped = 0;

        uint8_t seekOutput[bufferedMessages * 3] {};
        uint32_t seekOutputBytes = 0;

        bool isBusy() const noexcept    { return recording != 0 || playing != 0 || overdub != 0; }
    };

    struct InputQueue
    {
        uint8_t messages[inputQueueMessages][3] {};
        uint8_t writeIndex = 0;
        uint8_t readIndex = 0;
        uint8_t full = 0;
    };

    struct PerLoopId
    {
        uint32_t position = 0;
        InputQueue input;
    };

    struct LooperState
    {
        LoopSlot slots[numSlots];
        PerLoopId loops[numLoopIds];
        RecordState record[numSlots];
        uint8_t songNotesPerBar = 4;
        uint16_t songBeatLengthTicks = 480;
        uint16_t songBars = 0;
        uint8_t recordingActive = 0;
        int recordSlot = -1;
        int spareSlot = 4;
    };

    /** The one instance. */
    LooperState& state() noexcept;

    /** The slot whose loop id matches, or nullptr. */
    LoopSlot* findSlot (uint32_t loopId) noexcept;

    /** beatLengthTicks x notesPerBar x nBars of the slot. */
    uint32_t loopLength (const LoopSlot& slot) noexcept;

    /** songNotesPerBar x songBeatLengthTicks x songBars. */
    uint32_t songLength() noexcept;

    /** Room for three-byte messages in the caller's output; never written past. */
    struct MessageWriter
    {
        uint8_t* data = nullptr;
        uint32_t capacity = 0;  // in messages
        uint32_t count = 0;

        bool hasRoom (uint32_t messages = 1) const noexcept    { return capacity - count >= messages; }

        void put (uint8_t status, uint8_t data1, uint8_t data2) noexcept
        {
            auto* at = data + count * 3;
            at[0] = status;
            at[1] = data1;
            at[2] = data2;
            ++count;
        }
    };
}
