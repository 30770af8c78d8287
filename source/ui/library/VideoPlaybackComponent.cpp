/*
 * Downloads a poster on a background thread and paints it, or the movie's current frame while one
 * plays, in a rectangle fitted to the picture's aspect. setPosterUrl stops a running download
 * before it changes the URL the thread reads. The decoded image is handed over under posterLock,
 * and a message then lays out and repaints the component. The aspect comes from a loaded movie
 * first, then from the poster.
 */
#include "ui/library/VideoPlaybackComponent.h"

#include "shell/SafeImageReader.h"
#include "shell/VeltLogger.h"

VideoPlaybackComponent::VideoPlaybackComponent (std::unique_ptr<VideoDecoder> movieDecoder)
    : juce::Thread ("VideoPosterDownload"), decoder (std::move (movieDecoder))
{
    addAndMakeVisible (overlay);
}

VideoPlaybackComponent::~VideoPlaybackComponent()
{
    // The thread uses the members, so it has to be stopped before they go.
    stopDownload();
}

juce::Result VideoPlaybackComponent::loadMovie (const juce::File& movie)
{
    const auto result = decoder != nullptr ? decoder->load (movie)
                                           : juce::Result::fail ("no movie decoder in this build");

    if (result.failed())
        VeltLogger::log ("VideoPlaybackComponent", "Loading the movie " + movie.getFullPathName() + " failed: " + result.getErrorMessage());

    // Set before resized, which reads it through getAspect to choose the movie's or the poster's
    // shape.
    movieLoaded = result.wasOk();
    resized();
    return result;
}

void VideoPlaybackComponent::setPosterUrl (const juce::URL& url)
{
    stopDownload();
    posterUrl = url;
    progress = 0.0f;
    startThread();
}

void VideoPlaybackComponent::stopDownload()
{
    stopThread (4000);
}

juce::Image VideoPlaybackComponent::getPoster() const
{
    const juce::ScopedLock lock (posterLock);
    return poster;
}

void VideoPlaybackComponent::run()
{
    auto stream = posterUrl.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                   .withConnectionTimeoutMs (10000));

    if (stream == nullptr)
        return;

    const auto total = stream->getTotalLength();

    // An unknown length is negative and passes this check; the count in the loop then applies the
    // limit.
    if (total > maximumPosterBytes)
    {
        VeltLogger::log ("VideoPlaybackComponent", "The poster " + posterUrl.toString (false) + " is larger than 32 MiB; not loaded");
        return;
    }

    juce::MemoryOutputStream bytes;
    char block[16];

    while (! threadShouldExit() && ! stream->isExhausted())
    {
        const auto read = stream->read (block, (int) sizeof (block));

        if (read <= 0)
            break;

        bytes.write (block, (size_t) read);

        // Counts what really arrived, whatever length was announced. Exactly 32 MiB is still
        // accepted, and at most one block of 16 bytes is held beyond it.
        if ((juce::int64) bytes.getDataSize() > maximumPosterBytes)
        {
            VeltLogger::log ("VideoPlaybackComponent", "The poster " + posterUrl.toString (false) + " is larger than 32 MiB; not loaded");
            return;
        }

        // An unknown or empty length gives no fraction: the progress stays 0.
        if (total > 0)
            progress = (float) juce::jmin (1.0, (double) bytes.getDataSize() / (double) total);
    }

    // The bytes of a stopped download are incomplete, so they are not decoded and the earlier
    // poster stays.
    if (threadShouldExit())
        return;

    // Fetched from outside: decoded by the checked reader, never by JUCE's own.
    juce::String whyNot;
    const auto image = SafeImageReader::decode (bytes.getData(), bytes.getDataSize(), whyNot);

    if (! image.isValid())
        VeltLogger::log ("VideoPlaybackComponent", "Cannot show the poster " + posterUrl.toString (false) + ": " + whyNot);

    {
        const juce::ScopedLock lock (posterLock);
        // Stored even when decoding failed: an invalid image replaces the earlier poster, and
        // paint then draws no poster.
        poster = image;
    }

    // Layout and repaint belong on the message thread. The component may be deleted before the
    // message is delivered, which the null pointer shows.
    juce::Component::SafePointer<VideoPlaybackComponent> safe (this);
    juce::MessageManager::callAsync ([safe] { if (safe != nullptr) { safe->resized(); safe->repaint(); } });
}

// A movie of 1920 x 1080 gives about 1.78, and one without a height 1.33. With neither movie nor
// poster the result is 0, which fitAspect answers with the full size.
float VideoPlaybackComponent::getAspect() const
{
    if (movieLoaded && decoder != nullptr)
    {
        const auto frame = decoder->getFrameSize();
        return frame.getHeight() < 1 ? 1.33f : (float) frame.getWidth() / (float) frame.getHeight();
    }

    const auto image = getPoster();
    return image.isValid() && image.getHeight() > 0 ? (float) image.getWidth() / (float) image.getHeight() : 0.0f;
}

juce::Rectangle<int> VideoPlaybackComponent::fitAspect (float aspect, int width, int height)
{
    if (aspect <= 0.0f || width <= 0 || height <= 0)
        return { 0, 0, juce::jmax (0, width), juce::jmax (0, height) };

    // For aspect 2, a space of 300 x 100 is too wide and gives 200 x 100, while 300 x 200 is too
    // tall and gives 300 x 150.
    if ((float) width / (float) height > aspect)
        return { 0, 0, juce::roundToInt ((float) height * aspect), height };

    return { 0, 0, width, juce::roundToInt ((float) width / aspect) };
}

void VideoPlaybackComponent::resized()
{
    picture = fitAspect (getAspect(), getWidth(), getHeight());
    overlay.setBounds (getLocalBounds());
}

void VideoPlaybackComponent::paint (juce::Graphics& g)
{
    const auto image = getPoster();
    const bool playing = movieLoaded && decoder != nullptr && decoder->isPlaying();

    if (playing)
        g.drawImage (decoder->getCurrentFrame(), picture.toFloat());
    else if (image.isValid())
        g.drawImage (image, picture.toFloat(), juce::RectanglePlacement::stretchToFit);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
    g.drawRoundedRectangle (picture.toFloat(), 0.05f * (float) getHeight(), 1.0f);
}
