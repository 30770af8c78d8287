/*
 * Checks the recording level meter by painting it into an image and reading its last diameter. A
 * rig derived from the shared samples rig opens a hand-pumped Null device and starts a real
 * recording, so the levels shown come through the record controller. The tests pump a block, start
 * the component's timer, then call paint themselves. Order matters, because a meter whose timer is
 * stopped paints nothing.
 */
#include "ui/perform/AudioLevelComponent.h"

#include "SamplesRig.h"

#include <gtest/gtest.h>

namespace
{
    /** A recording on the Null device whose input is loud for its first block, then silent. */
    struct MeterRig : test::SamplesRig
    {
        NullAudioDevice* device = nullptr;
        std::unique_ptr<SampleRecordController> recorder;

        explicit MeterRig (float amplitude)
        {
            // The loop is 100 blocks of 512 frames with sound in the first alone, so the first
            // pump is loud and the second silent.
            auto loop = sine (1, 512 * 100, 48000, 1000, amplitude);
            loop.clear (512, loop.getNumSamples() - 512);
            device = open (48000, 512, 1, bits ({ 0 }), std::move (loop));
            recorder = std::make_unique<SampleRecordController> (manager, player);
            EXPECT_TRUE (recorder->startRecording());
        }

        ~MeterRig()
        {
            // The recorder goes first, while the base rig's manager and player, which it was built
            // on, still exist.
            recorder.reset();
        }

        /** Paints the meter into an image; the number of its pixels that are not clear. */
        static int paint (AudioLevelComponent& meter)
        {
            juce::Image image (juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true);
            {
                juce::Graphics g (image);
                meter.paint (g);
            }
            int drawn = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    drawn += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            return drawn;
        }
    };
}

TEST (AudioLevelComponent, DiameterFollowsDecibels)
{
    struct Case { float level; float diameter; };
    // The scale spans 48 dB: 0.5 is -6.02 dB, giving 41.98 / 48 * 200 = 174.9. A level of 2.0
    // gives 225.1, so there is no cap at full width, while -60 dB, zero and negative levels end at
    // 0.
    const Case cases[] = { { 1.0f, 200.0f }, { 0.001f, 0.0f }, { 0.0f, 0.0f }, { -1.0f, 0.0f },
                           { 0.5f, (48.0f + 20.0f * std::log10 (0.5f)) / 48.0f * 200.0f }, { 2.0f, (48.0f + 20.0f * std::log10 (2.0f)) / 48.0f * 200.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (AudioLevelComponent::diameterForLevel (c.level, 200.0f), c.diameter, 0.01f) << c.level;
}

TEST (AudioLevelComponent, NothingWhileStoppedFullWidthWhenLoudThenShrinksByTen)
{
    MeterRig rig (1.0f);
    AudioLevelComponent meter (rig.recorder.get());
    meter.setSize (200, 200);
    rig.device->pump (1);

    EXPECT_EQ (MeterRig::paint (meter), 0) << "the timer is stopped";

    meter.startTimer (33);
    EXPECT_GT (MeterRig::paint (meter), 0);
    EXPECT_NEAR (meter.getLastDiameter(), 200.0f, 0.05f);

    rig.device->pump (1);   // silence
    // Each paint takes one step of ten, so exactly one call belongs to each expected value.
    for (float expected : { 190.0f, 180.0f, 170.0f })
    {
        MeterRig::paint (meter);
        EXPECT_NEAR (meter.getLastDiameter(), expected, 0.05f);
    }

    meter.stop();
    EXPECT_EQ (meter.getLastDiameter(), 0.0f);
    EXPECT_EQ (MeterRig::paint (meter), 0);
}

TEST (AudioLevelComponent, MinusSixtyDecibelsDrawsNoDisc)
{
    MeterRig rig (0.001f);
    AudioLevelComponent meter (rig.recorder.get());
    meter.setSize (100, 100);
    rig.device->pump (1);
    meter.startTimer (33);
    EXPECT_EQ (MeterRig::paint (meter), 0);
    EXPECT_EQ (meter.getLastDiameter(), 0.0f);
    meter.stopTimer();
}

TEST (AudioLevelComponent, NoSourceOrNoRecordingDrawsNothing)
{
    test::SamplesRig rig;
    SampleRecordController idle (rig.manager, rig.player);
    for (auto* source : { (SampleRecordController*) nullptr, &idle })
    {
        AudioLevelComponent meter (source);
        meter.setSize (100, 100);
        meter.startTimer (33);
        EXPECT_EQ (MeterRig::paint (meter), 0);
        meter.stopTimer();
    }
}
