#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

/**
    An MP4 of one still picture and stereo sound, written through FFmpeg: H.264 (libx264,
    yuv420p, time base 1/24000, pictures 1001 ticks apart) and AAC (FFmpeg's own encoder, planar
    float, 48 kHz, 1024-sample frames, time base 1/48000). The audio stream comes first.

    Use: open, setPicture, start, then pushAudio and pushPicture as the song goes, then finish.
    Every FFmpeg call is checked: the first failure is kept in getError, every later call returns
    false, and a writer destroyed without a successful finish leaves whatever it wrote for the
    caller to delete. The picture is converted to yuv420p once and pushed again for every frame.

    One thread at a time.
*/
class StillImageVideoWriter
{
public:
    static constexpr int audioBlockSize = 1024;
    static constexpr int audioSampleRate = 48000;
    static constexpr int videoTimeBase = 24000;
    static constexpr int frameDuration = 1001;

    StillImageVideoWriter();
    ~StillImageVideoWriter();

    /** Creates the container for the file with its two streams; width and height even. */
    bool open (const juce::File& file, int width, int height);
    /** The picture every frame shows, scaled to the frame size if it differs. */
    bool setPicture (const juce::Image& picture);
    /** Opens the file and writes the header. */
    bool start();
    /** Exactly audioBlockSize samples of each of the two channels. */
    bool pushAudio (const float* const* channels);
    /** The picture from `pts` (in 1/24000 s) until the next one. */
    bool pushPicture (juce::int64 pts);
    /** Drains both encoders, writes the trailer and closes the file. */
    bool finish();

    juce::String getError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
