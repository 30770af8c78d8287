/*
 * Passes a level reading between threads through separate atomics, with construction from values
 * and copying both going through set.
 */
#include "samples/SampleLevels.h"

SampleLevels::SampleLevels (float peakLevel, float rmsLevel, float secondsRecorded, bool isRecording) noexcept
{
    set (peakLevel, rmsLevel, secondsRecorded, isRecording);
}

SampleLevels::SampleLevels (const SampleLevels& other) noexcept
{
    *this = other;
}

SampleLevels& SampleLevels::operator= (const SampleLevels& other) noexcept
{
    set (other.getPeak(), other.getRms(), other.getSeconds(), other.isRecording());
    return *this;
}

void SampleLevels::set (float peakLevel, float rmsLevel, float secondsRecorded, bool isRecording) noexcept
{
    // Relaxed order keeps each value whole but does not tie the fields together: a reader may see
    // a new peak beside the old RMS.
    peak.store (peakLevel, std::memory_order_relaxed);
    rms.store (rmsLevel, std::memory_order_relaxed);
    seconds.store (secondsRecorded, std::memory_order_relaxed);
    recording.store (isRecording, std::memory_order_relaxed);
}
