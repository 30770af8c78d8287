#pragma once

#include <atomic>

/**
    One reading of the recording input: peak and RMS of a block (0 to 1), the seconds recorded so
    far and whether a recording runs. The audio thread rewrites a record while the message thread
    may read it, so every field is an atomic; a copy reads each field once.
*/
class SampleLevels
{
public:
    SampleLevels() = default;
    SampleLevels (float peakLevel, float rmsLevel, float secondsRecorded, bool isRecording) noexcept;
    SampleLevels (const SampleLevels& other) noexcept;
    SampleLevels& operator= (const SampleLevels& other) noexcept;

    float getPeak() const noexcept          { return peak.load (std::memory_order_relaxed); }
    float getRms() const noexcept           { return rms.load (std::memory_order_relaxed); }
    float getSeconds() const noexcept       { return seconds.load (std::memory_order_relaxed); }
    bool isRecording() const noexcept       { return recording.load (std::memory_order_relaxed); }

    /** The audio thread's store of a new reading. */
    void set (float peakLevel, float rmsLevel, float secondsRecorded, bool isRecording) noexcept;

private:
    std::atomic<float> peak { 0.0f };
    std::atomic<float> rms { 0.0f };
    std::atomic<float> seconds { 0.0f };
    std::atomic<bool> recording { false };
};
