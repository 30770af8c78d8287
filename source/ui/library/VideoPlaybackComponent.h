#pragma once

#include "ui/library/VideoDecoder.h"
#include "ui/library/VideoOverlay.h"

#include <atomic>
#include <memory>

/**
    The player surface: a poster image (downloaded on its own thread) until a movie plays, the
    picture in the largest rectangle of the movie's (or poster's) aspect at the top left, a frame
    around it, and the overlay controls.

    The poster download reads 16 bytes at a time until the stream ends or the thread is told to
    stop; progress is bytes read over the total length, and stays 0 while the length is unknown
    (or 0). A poster past 32 MiB is refused. Without a decoder (this build has none) a movie load
    logs and fails.
*/
class VideoPlaybackComponent : public juce::Component,
                               private juce::Thread
{
public:
    explicit VideoPlaybackComponent (std::unique_ptr<VideoDecoder> decoder = nullptr);
    ~VideoPlaybackComponent() override;

    juce::Result loadMovie (const juce::File& movie);

    /** Starts the poster download (a running one is stopped first). */
    void setPosterUrl (const juce::URL& url);
    juce::Image getPoster() const;
    float getDownloadProgress() const noexcept      { return progress.load(); }
    bool isDownloading() const                      { return isThreadRunning(); }
    void stopDownload();

    juce::Rectangle<int> getPictureBounds() const noexcept  { return picture; }
    VideoOverlay& getOverlay() noexcept             { return overlay; }

    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The largest rectangle of the aspect that fits the size, at the top left. */
    static juce::Rectangle<int> fitAspect (float aspect, int width, int height);

    static constexpr juce::int64 maximumPosterBytes = 32 * 1024 * 1024;

private:
    void run() override;
    float getAspect() const;

    std::unique_ptr<VideoDecoder> decoder;
    bool movieLoaded = false;
    juce::URL posterUrl;
    juce::Image poster;
    juce::CriticalSection posterLock;
    std::atomic<float> progress { 0.0f };
    juce::Rectangle<int> picture;
    VideoOverlay overlay;
};
