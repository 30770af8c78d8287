/*
 * Exercises the video player's parts without playing a movie: the audio manager's job queue and
 * listeners, the layout arithmetic for picture and overlay, a failing movie load, and poster
 * downloads from a local server process. Work on other threads is awaited by pumping messages
 * until a condition holds. The audio manager is one shared instance, so listeners registered here
 * have to be removed again before the test's locals go.
 */
#include "support/TestHelpers.h"

#include "ui/library/VideoAudioManagerComponent.h"
#include "ui/library/VideoPlaybackComponent.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

TEST (VideoAudioManager, RunsJobsInOrderAndSkipsABlockPassWhileItsListenersAreBusy)
{
    auto* manager = VideoAudioManagerComponent::getInstance();
    ASSERT_NE (manager, nullptr);
    EXPECT_EQ (VideoAudioManagerComponent::getInstance(), manager);

    std::mutex guard;
    std::vector<int> order;
    // `i` is captured by value so that each job keeps its own number, while `guard` and `order`
    // are captured by reference and must live until the fifth job has run.
    for (int i = 0; i < 5; ++i)
        manager->queueJob ([&, i] { const std::lock_guard<std::mutex> lock (guard); order.push_back (i); });

    test::pumpMessagesUntil ("the player's threads", [&] { const std::lock_guard<std::mutex> lock (guard); return order.size() == 5; });
    {
        const std::lock_guard<std::mutex> lock (guard);
        EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    }

    int blocks = 0, prepared = 0, released = 0;
    const auto id = manager->addBlockListener ([&] (juce::AudioBuffer<float>&) { ++blocks; });
    // Folds both arguments into one number, 256 + 48000 = 48256, so a single check covers them.
    const auto prepareId = manager->addPrepareListener ([&] (int samples, double rate) { prepared = samples + (int) rate; });
    const auto releaseId = manager->addReleaseListener ([&] { ++released; });
    juce::AudioBuffer<float> buffer (2, 64);

    EXPECT_TRUE (manager->renderBlock (buffer));
    EXPECT_EQ (blocks, 1);

    // Held by another thread: the pass is skipped instead of waiting.
    juce::WaitableEvent held, letGo;
    // The lock has to be taken on another thread: a JUCE critical section can be entered again by
    // the thread that owns it, so the pass would not be blocked here.
    std::thread holder ([&] { const juce::ScopedLock lock (manager->getListenerLock()); held.signal(); letGo.wait (test::patienceMs); });
    // Without this wait renderBlock could run before the other thread has the lock.
    held.wait (test::patienceMs);
    EXPECT_FALSE (manager->renderBlock (buffer));
    // Signalled before the join, which would otherwise last until the holder's own wait times out.
    letGo.signal();
    holder.join();
    EXPECT_EQ (blocks, 1);

    manager->prepare (256, 48000.0);
    manager->release();
    EXPECT_EQ (prepared, 256 + 48000);
    EXPECT_EQ (released, 1);
    EXPECT_EQ (manager->getLastSamplesPerBlock(), 256);

    // One call removes any of the three kinds by its id. The callbacks refer to locals of this
    // test, and the manager outlives them.
    for (auto listener : { id, prepareId, releaseId })
        manager->removeListeners (listener);
    // A pass with no listeners still counts as done; false is for a pass that was skipped.
    EXPECT_TRUE (manager->renderBlock (buffer));
    EXPECT_EQ (blocks, 1);
}

TEST (VideoPlayback, ThePictureIsTheLargestRectangleOfTheAspectAtTheTopLeft)
{
    // The aspect is width divided by height. At 2.0 a 400 px width needs 400 / 2 = 200 px of
    // height; at 0.5 the height limits, giving 400 * 0.5 = 200 px of width.
    const struct { float aspect; int w, h; juce::Rectangle<int> expected; } cases[] = {
        { 2.0f,  400, 400, { 0, 0, 400, 200 } },
        { 0.5f,  400, 400, { 0, 0, 200, 400 } },
        { 1.33f, 133, 200, { 0, 0, 133, 100 } },
        { 0.0f,  300, 120, { 0, 0, 300, 120 } },     // no movie and no poster: the whole component
    };

    for (const auto& c : cases)
        EXPECT_EQ (VideoPlaybackComponent::fitAspect (c.aspect, c.w, c.h), c.expected) << c.aspect;
}

TEST (VideoPlayback, OverlayLayoutFollowsTheHeight)
{
    // The bar slides up from the bottom edge by its visible part: 400 - 60 * 0.5 = 370, and at
    // visibility 0 it starts at 400, just outside. The sizes grow less than the height does: from
    // 400 to 1000 px the bar goes from 60 to 130, not to 150.
    const struct { int w, h; float visibility; int barTop, barHeight, playSide, waitSide; } cases[] = {
        { 400, 400,  1.0f, 340, 60, 80, 160 },
        { 400, 400,  0.0f, 400, 60, 80, 160 },
        { 1600, 1000, 1.0f, 870, 130, 150, 200 },
        { 400, 400,  0.5f, 370, 60, 80, 160 },
    };

    for (const auto& c : cases)
    {
        VideoOverlay overlay;
        overlay.setSize (c.w, c.h);
        overlay.setControlBarVisibility (c.visibility);
        EXPECT_EQ (overlay.getControlBarBounds().getY(), c.barTop) << c.h << " " << c.visibility;
        EXPECT_EQ (overlay.getControlBarBounds().getHeight(), c.barHeight) << c.h;
        EXPECT_EQ (overlay.getSeekSlider().getWidth(), (int) (0.9f * (float) c.w)) << c.h;
        EXPECT_EQ (overlay.getPlayButton().getWidth(), c.playSide) << c.h;
        EXPECT_EQ (overlay.getWaitingAnimation().getWidth(), c.waitSide) << c.h;
    }
}

TEST (VideoPlayback, AMovieLoadWithoutADecoderLogsAndFails)
{
    // Set up before the load so that its log line is captured.
    test::ScopedLogCapture log;
    VideoPlaybackComponent player;
    EXPECT_TRUE (player.loadMovie (juce::File ("/nowhere/movie.mp4")).failed());
    EXPECT_TRUE (log.contains ("Loading the movie /nowhere/movie.mp4 failed"));
}

namespace
{
    /** The loopback poster server (poster_server.py), killed with the object. */
    struct PosterServer
    {
        PosterServer()
        {
            const auto script = juce::File (SOLVANE_TEST_SOURCE_DIR).getChildFile ("poster_server.py");
            // "-u" turns off Python's output buffering, so the port line arrives while the server
            // keeps running.
            started = process.start (juce::StringArray { "/usr/bin/python3", "-u", script.getFullPathName() }, juce::ChildProcess::wantStdOut);

            juce::String text;
            char c = 0;
            // Reads one byte at a time up to the newline, because a larger read could wait for
            // output that a running server never sends.
            while (started && process.readProcessOutput (&c, 1) == 1 && c != '\n')
                text << c;

            // Text without a number gives 0, which the test's check for a positive port catches.
            port = text.getIntValue();
        }

        ~PosterServer()     { process.kill(); }

        juce::URL url (const juce::String& path) const  { return juce::URL ("http://127.0.0.1:" + juce::String (port) + path); }

        juce::ChildProcess process;
        bool started = false;
        int port = 0;
    };
}

TEST (VideoPlayback, PostersFromALoopbackServer)
{
    PosterServer server;
    ASSERT_TRUE (server.started && server.port > 0);

    const struct { const char* path; bool image; float progress; } cases[] = {
        { "/poster",  true,  1.0f },
        { "/unknown", true,  0.0f },      // no length: the progress stays 0 to the end
        { "/big",     false, 0.0f },      // past 32 MiB: refused
    };

    for (const auto& c : cases)
    {
        VideoPlaybackComponent player;
        player.setSize (200, 200);
        player.setPosterUrl (server.url (c.path));
        test::pumpMessagesUntil ("the download thread's end", [&] { return ! player.isDownloading(); });
        // The thread's end does not mean that its last messages have been handled, so they get a
        // little more time before the poster is checked.
        test::pumpMessages (20);
        EXPECT_EQ (player.getPoster().isValid(), c.image) << c.path;
        EXPECT_FLOAT_EQ (player.getDownloadProgress(), c.progress) << c.path;

        if (c.image)
        {
            // The poster is twice as wide as high, so 200 px of width leave a picture 100 px high.
            EXPECT_EQ (player.getPictureBounds(), juce::Rectangle<int> (0, 0, 200, 100)) << c.path;
        }
    }

    // A stop ends a read that would take minutes.
    VideoPlaybackComponent player;
    player.setPosterUrl (server.url ("/slow"));
    // Progress above 0 shows that data is arriving, so the stop hits a running read and not one
    // that has yet to begin.
    test::pumpMessagesUntil ("the download's progress", [&] { return player.getDownloadProgress() > 0.0f; });
    player.stopDownload();
    // Checked without pumping messages: the download must be over when stopDownload returns.
    EXPECT_FALSE (player.isDownloading());
    EXPECT_FALSE (player.getPoster().isValid());
}
