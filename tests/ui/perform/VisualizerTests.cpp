/*
 * Checks the pad display at three levels: the geometry of one mode visualizer, the discs and
 * ripples drawn over it, and the component that holds the four modes. The tests write to a mode's
 * tree or the device's mirror, then look at the computed shapes, the painted pixels or the trees.
 * Tree changes are gathered into one posted update, so runPosted stands between a change and what
 * the update does, such as starting a pop or ripple. Those animations then move with ticks of the
 * host's manual clock, while strikes are noted during a paint.
 */
#include "PerformTestKit.h"

#include "ui/perform/DiscVisualizer.h"
#include "ui/perform/VisualizerComponent.h"

#include <cmath>

/**
    The pad display: the mode visualizer's ring geometry and motion transform, the strike tracking
    of the circle visualizer, the four disc shapes and the ripples, and the visualizer component's
    mode trees kept in step with the device tree. Animations run on the host's manual clock.
*/
namespace
{
    using namespace performtest;
    constexpr float pi = juce::MathConstants<float>::pi;

    juce::ValueTree makeMode (const juce::String& name, int channel)
    {
        // Every mode made here has the same two colours whatever its name, so the disc test can
        // expect one fill colour in all its rows. The eight notes give it eight pads.
        return Gesture::Mode::create (name, channel, juce::Colour (0xff19dcb4), juce::Colour (0xff08a368),
                                      { 36, 38, 42, 49, 43, 45, 51, 70 });
    }

    /** Pixels that are not fully transparent. */
    int countPaintedPixels (const juce::Image& image)
    {
        int painted = 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (data.getPixelColour (x, y).getAlpha() != 0)
                    ++painted;

        return painted;
    }

    juce::Image paintAlone (juce::Component& component)
    {
        // The image starts out transparent, so each pixel with any alpha was painted by the
        // component.
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        return image;
    }

    /** Counts the updates it handles, and records the pads it is asked to shape. */
    class RecordingDisc : public DiscVisualizer
    {
    public:
        using DiscVisualizer::DiscVisualizer;

        // Counts and then forwards, so the visualizer still does its normal update.
        void handleAsyncUpdate() override               { ++updates; DiscVisualizer::handleAsyncUpdate(); }
        void drawPadShape (juce::Graphics& g, int index, juce::ValueTree pad) override
        {
            // Notes the index before the drawing, so a pad counts as shaped even if it leaves no
            // visible pixel.
            shaped.push_back (index);
            DiscVisualizer::drawPadShape (g, index, pad);
        }

        /** One paint's pad pass; returns the pads shaped in it. */
        std::vector<int> paintPads()
        {
            // Calls the pad pass directly, without the rest of the paint, and starts from an empty
            // list so that the result covers this pass alone. The image is at least 1 x 1 because
            // JUCE wants positive image sizes.
            shaped.clear();
            juce::Image image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
            juce::Graphics g (image);
            drawPads (g);
            return shaped;
        }

        int updates = 0;
        std::vector<int> shaped;
    };
}

//==================================================================================================
TEST (ModeVisualizer, RingGeometryOfA400By300Area)
{
    ModeVisualizer visualizer (makeMode ("Drums", 10));
    visualizer.setSize (400, 300);

    // Half the shorter side less a margin of 20: 300 / 2 - 20 = 130. The inner radius is 0.3 of
    // that, 39.
    EXPECT_FLOAT_EQ (visualizer.getOuterRadius(), 130.0f);
    ASSERT_EQ (visualizer.getSegments().size(), 8u);

    const auto c = visualizer.getCentre();
    // Turns an angle clockwise from straight up, and a distance from the centre, into a point. The
    // cosine is subtracted because y grows downwards: angle 0 lies above the centre, pi/2 to its
    // right.
    const auto at = [&c] (float theta, float rho) { return juce::Point<float> (c.x + rho * std::sin (theta), c.y - rho * std::cos (theta)); };
    const auto& segments = visualizer.getSegments();

    for (int i = 0; i < 8; ++i)
    {
        // Eight segments share the circle, so their middles lie pi/4 apart: segment 2 is centred
        // on pi/2, to the right.
        const auto middle = (float) i * pi / 4.0f;
        SCOPED_TRACE (i);
        // Segment i is centred on i pi/4 and reaches from r = 39 to R = 130.
        EXPECT_TRUE (segments[(size_t) i].contains (at (middle, 85.0f)));
        EXPECT_TRUE (segments[(size_t) i].contains (at (middle, 129.0f)));
        EXPECT_TRUE (segments[(size_t) i].contains (at (middle, 40.0f)));
        EXPECT_FALSE (segments[(size_t) i].contains (at (middle, 131.0f)));
        EXPECT_FALSE (segments[(size_t) i].contains (at (middle, 38.0f)));

        // A gap 7.5 wide (2 x 3.75) separates it from the next at both radii.
        const auto gapAngle = middle + pi / 8.0f;
        for (const auto rho : { 45.0f, 85.0f, 125.0f })
            for (const auto& segment : segments)
                EXPECT_FALSE (segment.contains (at (gapAngle, rho)));

        // Just inside the gap's edge at the outer radius: 3.75 / R beyond the boundary is outside,
        // a little more inside the segment is in.
        EXPECT_TRUE (segments[(size_t) i].contains (at (gapAngle - 12.0f / 130.0f, 110.0f)));
    }
}

TEST (ModeVisualizer, AreaOf40OrLessHasNoRingAndFillsNothing)
{
    // The width is 30 more than the height, so the height is the shorter side and decides. At 40
    // the radius comes to 40 / 2 - 20 = 0, the first size with no ring.
    for (const auto side : { 0, 12, 40 })
    {
        ModeVisualizer visualizer (makeMode ("Drums", 10));
        visualizer.setSize (side + 30, side);
        EXPECT_TRUE (visualizer.getSegments().empty()) << side;

        juce::Image image (juce::Image::ARGB, side + 30, juce::jmax (side, 1), true);
        {
            // The Graphics ends with this inner block, before the pixels are read.
            juce::Graphics g (image);
            visualizer.fillSegments (g, juce::Colours::white);
            // The pad is made to sound first; a silent one would paint nothing at any size and
            // prove nothing.
            padOf (visualizer.getTree(), 0).setVelocity (1.0f);
            visualizer.paint (g);
        }
        EXPECT_EQ (countPaintedPixels (image), 0) << side;
    }
}

TEST (ModeVisualizer, MotionTransformFromTiltAndSpin)
{
    struct Case { float tilt, spin, squash, angle; };
    // The squash is 1 - tilt, held at 0.2 or more: tilt 0.9 would give 0.1 and gets 0.2. The angle
    // is (spin - 0.5) pi, so spin 1 turns by pi/2 and 0.5 is rest.
    const Case cases[] = {
        { 0.0f, 0.5f, 1.0f, 0.0f },             // at rest: the identity
        { 0.5f, 0.5f, 0.5f, 0.0f },
        { 1.0f, 0.5f, 0.2f, 0.0f },             // squashed to a fifth, never less
        { 0.9f, 0.5f, 0.2f, 0.0f },
        { 0.0f, 1.0f, 1.0f, pi / 2.0f },        // spin turns clockwise
        { 0.0f, 0.0f, 1.0f, -pi / 2.0f },
    };

    ModeVisualizer visualizer (makeMode ("Lead", 1));
    visualizer.setSize (400, 300);
    const auto c = visualizer.getCentre();

    for (const auto& test : cases)
    {
        visualizer.setTilt (test.tilt);
        visualizer.setSpin (test.spin);
        // The order counts: squash vertically first, then turn the flattened ring, both about the
        // centre. The other way round, a turned ring would still be squashed along the screen's
        // vertical.
        const auto expected = juce::AffineTransform::scale (1.0f, test.squash, c.x, c.y).rotated (test.angle, c.x, c.y);
        const auto actual = visualizer.getMotionTransform();
        SCOPED_TRACE (juce::String (test.tilt) + " " + juce::String (test.spin));

        // Two points far from the centre show an error in scale or angle; the centre itself must
        // stay where it is.
        for (const auto point : { juce::Point<float> (10.0f, 20.0f), juce::Point<float> (390.0f, 280.0f), c })
        {
            EXPECT_NEAR (point.transformedBy (actual).x, point.transformedBy (expected).x, 1.0e-3f);
            EXPECT_NEAR (point.transformedBy (actual).y, point.transformedBy (expected).y, 1.0e-3f);
        }
    }

    // Exact this time, after the motions above: at rest values nothing of the earlier tilt or spin
    // may be left.
    visualizer.setTilt (0.0f);
    visualizer.setSpin (0.5f);
    EXPECT_TRUE (visualizer.getMotionTransform().isIdentity());
}

TEST (ModeVisualizer, PadLightsOnlyWhileSoundingAndReachesFartherOnTheDrums)
{
    struct Case { juce::String name; int channel; float floor; };
    // The floor is the light's distance at radiate 0, as a part of the outer radius: 0.75 x 130 =
    // 97.5 on the drums and 0.3 x 130 = 39 on the others.
    const Case cases[] = { { "Drums", 10, 0.75f }, { "Bass", 9, 0.3f }, { "Lead", 1, 0.3f } };

    for (const auto& test : cases)
    {
        ModeVisualizer visualizer (makeMode (test.name, test.channel));
        visualizer.setSize (400, 300);
        auto pad = padOf (visualizer.getTree(), 0);
        // Full pressure with no velocity: pressure alone must not light a pad.
        pad.setPressure (1.0f);
        pad.setRadiate (0.0f);

        EXPECT_EQ (countPaintedPixels (paintAlone (visualizer)), 0) << "silent pad, " << test.name;

        pad.setVelocity (0.5f);
        const auto light = visualizer.getPadLightPoint (0, pad);
        const auto c = visualizer.getCentre();
        EXPECT_NEAR (light.getDistanceFrom (c), 130.0f * test.floor, 1.0e-3f) << test.name;
        // The arguments are swapped against the usual atan2 to measure clockwise from up. Pad 0's
        // light rests at pi/8.
        EXPECT_NEAR (std::atan2 (light.x - c.x, c.y - light.y), pi / 8.0f, 1.0e-4f) << test.name;
        EXPECT_GT (countPaintedPixels (paintAlone (visualizer)), 0) << test.name;

        // Vibrato swings the light by up to an eighth of a half turn; radiate pushes it out.
        pad.setVibrato (1.0f);
        pad.setRadiate (1.0f);
        // Full vibrato adds pi/8 to the resting pi/8. Full radiate brings the light to the outer
        // radius of 130 whatever floor the mode has.
        const auto swung = visualizer.getPadLightPoint (0, pad);
        EXPECT_NEAR (swung.getDistanceFrom (c), 130.0f, 1.0e-3f);
        EXPECT_NEAR (std::atan2 (swung.x - c.x, c.y - swung.y), pi / 4.0f, 1.0e-4f);
    }
}

TEST (ModeVisualizer, ClicksFallThrough)
{
    ModeVisualizer visualizer (makeMode ("Drums", 10));
    visualizer.setSize (400, 300);
    bool self = true, children = true;
    visualizer.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST (ModeVisualizer, TreeChangesBetweenTwoTurnsGiveOneUpdate)
{
    RecordingDisc visualizer (makeMode ("Chords", 16));
    visualizer.setSize (400, 300);
    // Delivers any update left from construction and sizing, so the count below starts from zero
    // with none waiting.
    runPosted();
    visualizer.updates = 0;

    for (int i = 0; i < 8; ++i)
    {
        // These 16 changes and the tilt after them make 17, all before the next turn of the
        // message loop, and one update must serve them all.
        padOf (visualizer.getTree(), i).setVelocity (0.5f);
        padOf (visualizer.getTree(), i).setPressure (0.25f);
    }
    visualizer.setTilt (0.3f);
    runPosted();

    EXPECT_EQ (visualizer.updates, 1);
}

TEST (ModeVisualizer, BumpPopsOnceAtATimeAndEndsAtScaleOne)
{
    performtest::Trees trees;
    VisualizerComponent host (trees.device, Gesture::Performance::createDefaultTree());
    auto& clock = host.getAnimator().useManualClock();
    host.setSize (400, 300);
    // Puts a plain visualizer in the drums' slot: a plain one answers a bump with a pop, a disc on
    // the drums with a ripple.
    host.installVisualizer (0, VisualizerComponent::Kind::plain);
    auto& visualizer = *dynamic_cast<ModeVisualizer*> (host.getVisualizer (0));

    visualizer.setBump (0.6f);
    runPosted();
    // The update puts the bump back to 0 as it reads it, so a next bump of the same size is a
    // change again.
    EXPECT_FLOAT_EQ (visualizer.getBump(), 0.0f) << "the bump is taken";
    EXPECT_TRUE (visualizer.isPopping());
    // The animation's id is made from the mode's channel, which is 10 for slot 0.
    EXPECT_NE (host.getAnimator().getAnimation (ModeVisualizer::popAnimationId (10)), nullptr);
    EXPECT_EQ (host.getAnimator().getNumAnimations(), 1);

    clock.tick();
    clock.tick();
    // A bump during a pop is still taken back to 0, but starts nothing and is not kept for later.
    visualizer.setBump (0.9f);
    runPosted();
    EXPECT_FLOAT_EQ (visualizer.getBump(), 0.0f);
    EXPECT_EQ (host.getAnimator().getNumAnimations(), 1) << "no second pop while one runs";

    // Each frame's update triggers another async update; none of them starts a pop.
    for (int frame = 0; frame < 2000 && host.getAnimator().getNumAnimations() > 0; ++frame)
    {
        clock.tick();
        runPosted();
        ASSERT_LE (host.getAnimator().getNumAnimations(), 1);
    }

    EXPECT_EQ (host.getAnimator().getNumAnimations(), 0);
    EXPECT_FALSE (visualizer.isPopping());
    EXPECT_NEAR (visualizer.getTransform().mat00, 1.0f, 0.02f);
    EXPECT_NEAR (visualizer.getTransform().mat11, 1.0f, 0.02f);
}

//==================================================================================================
TEST (CircleVisualizer, BassShowsTheLatestHeldPad)
{
    RecordingDisc bass (makeMode ("Bass", 9));
    bass.setSize (400, 400);
    juce::int32 now = 1000;
    // Each call is 10 later than the one before, so every strike has its own time and the order of
    // strikes is never a tie.
    bass.strikeClock = [&now] { return now += 10; };
    ASSERT_TRUE (bass.isMonophonic());

    padOf (bass.getTree(), 2).setVelocity (0.7f);
    // Velocity changes are turned into strikes during a paint, so this call also gives pad 2 its
    // start time.
    EXPECT_EQ (bass.paintPads(), std::vector<int> { 2 });

    // The paint that first sees pad 5 shows it alone already, as every paint after it does.
    padOf (bass.getTree(), 5).setVelocity (0.4f);
    EXPECT_EQ (bass.paintPads(), std::vector<int> { 5 });
    EXPECT_EQ (bass.paintPads(), std::vector<int> { 5 });
    EXPECT_EQ (bass.getLatestPad(), 5);

    // The paint that sees the release already shows the pad still held.
    padOf (bass.getTree(), 5).setVelocity (0.0f);
    // Pad 2 never stopped sounding and kept its strike, so it is the latest of those left once pad
    // 5 is gone.
    EXPECT_EQ (bass.paintPads(), std::vector<int> { 2 });
    EXPECT_EQ (bass.getLatestPad(), 2);
    EXPECT_EQ (bass.paintPads(), std::vector<int> { 2 });

    padOf (bass.getTree(), 2).setVelocity (0.0f);
    bass.paintPads();
    EXPECT_EQ (bass.getLatestPad(), -1);
    EXPECT_EQ (bass.paintPads(), std::vector<int> {});
    // Start time 0 and velocity -1 mark a pad without a strike; its next velocity then counts as a
    // new one.
    EXPECT_EQ (bass.getStrike (2).startTime, 0);
    EXPECT_FLOAT_EQ (bass.getStrike (2).startVelocity, -1.0f);
}

TEST (CircleVisualizer, AChordStruckBetweenTwoPaintsShowsOnePadFromItsFirstPaint)
{
    // A chord's notes all arrive before the next paint. Drawn while their strikes were noted, the
    // first paint showed each of them in turn and the next repaint, with nothing changed, one.
    RecordingDisc bass (makeMode ("Bass", 9));
    bass.setSize (400, 400);
    juce::int32 now = 1000;
    bass.strikeClock = [&now] { return now += 10; };

    // All three are waiting when the next paint comes. The strike clock only goes up, so the last
    // to be noted, pad 6, has the latest time and is the one shown.
    for (const auto pad : { 0, 3, 6 })
        padOf (bass.getTree(), pad).setVelocity (0.8f);

    EXPECT_EQ (bass.paintPads(), std::vector<int> { 6 });
    EXPECT_EQ (bass.paintPads(), std::vector<int> { 6 });

    // Whole paints this time, with nothing changed between them: if the first drew more pads than
    // the second, the display would flicker.
    const auto first = paintAlone (bass), second = paintAlone (bass);
    EXPECT_EQ (countPaintedPixels (first), countPaintedPixels (second));
    EXPECT_TRUE (first.getPixelAt (200, 200) == second.getPixelAt (200, 200)) << "the disc's centre is as bright in both";

    // Released together, the next chord starts afresh.
    for (const auto pad : { 0, 3, 6 })
        padOf (bass.getTree(), pad).setVelocity (0.0f);

    // This paint is what notes the releases. Pads 1 and 4 then compete with each other alone, and
    // 4, noted later, wins.
    EXPECT_EQ (bass.paintPads(), std::vector<int> {});
    padOf (bass.getTree(), 1).setVelocity (0.5f);
    padOf (bass.getTree(), 4).setVelocity (0.5f);
    EXPECT_EQ (bass.paintPads(), std::vector<int> { 4 });
}

TEST (CircleVisualizer, ReleasePicksTheLatestStrikeComparedUnsigned)
{
    RecordingDisc chords (makeMode ("Chords", 16));
    chords.setSize (400, 400);
    // The second strike's clock has passed 2^31: as a signed number it would read earlier.
    const juce::int32 times[] = { 100, (juce::int32) 0x80000010u, 200 };
    int next = 0;
    // The table has one time for each of the three strikes, so the clock may be asked only when a
    // pad starts to sound, not at every paint.
    chords.strikeClock = [&] { return times[next++]; };

    for (const auto pad : { 1, 4, 6 })
    {
        // A paint after each strike hands out the times in the order of the table: 100 to pad 1,
        // the large one to pad 4, 200 to pad 6.
        padOf (chords.getTree(), pad).setVelocity (0.5f);
        chords.paintPads();
    }

    // A new strike becomes the latest without comparing times, so pad 6 leads although its 200 is
    // less than pad 4's time. Times are compared when the latest pad is released.
    EXPECT_EQ (chords.getLatestPad(), 6);
    padOf (chords.getTree(), 6).setVelocity (0.0f);
    chords.paintPads();
    EXPECT_EQ (chords.getLatestPad(), 4);
    EXPECT_EQ (chords.paintPads(), (std::vector<int> { 1, 4 })) << "not monophonic: every sounding pad shows";
}

//==================================================================================================
TEST (DiscVisualizer, DiscShapes)
{
    struct Case
    {
        const char* name; int channel; int pad; float velocity, radiate;
        float centreDistance, centreAngle;      // in W and radians clockwise from up
        float radius, gradientReach;            // in W
        juce::uint8 innerAlpha, outerAlpha;
    };
    const float w = 400.0f;
    // Distances are parts of the width W: the first Lead row has radius 0.2 x 400 = 80 and a
    // gradient reaching 160. Lead and Bass discs sit on the centre; Chords and Drums move out
    // along the pad's angle, the drums half a step of pi/8 further round. Alphas 51 and 204 are
    // 0.2 and 0.8 of 255.
    const Case cases[] = {
        { "Lead",   1,  3, 0.2f, 0.0f, 0.0f, 0.0f,               0.2f,          0.4f,           0,  204 },
        { "Lead",   1,  5, 0.9f, 0.5f, 0.0f, 0.0f,               1.9f / 6.0f,   1.5f * 1.9f / 6.0f, 0, 204 },
        { "Bass",   9,  0, 0.5f, 1.0f, 0.0f, 0.0f,               5.0f / 12.0f,  5.0f / 12.0f,   0,  255 },
        { "Chords", 16, 2, 0.5f, 0.5f, 1.0f / 6.0f + 0.5f / 3.0f, pi / 2.0f, 0.05f + 0.25f / 5.0f, 1.5f * (0.05f + 0.05f), 51, 255 },
        { "Drums",  10, 0, 1.0f, 0.3f, 0.5f, pi / 8.0f,           0.25f,         0.25f,          51, 255 },
        { "Drums",  10, 7, 0.5f, 0.0f, 1.0f / 3.0f, 7.0f * pi / 4.0f + pi / 8.0f, 0.05f + 0.05f, 0.1f, 51, 255 },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (juce::String (test.name) + " pad " + juce::String (test.pad));
        DiscVisualizer visualizer (makeMode (test.name, test.channel));
        // 400 wide and 700 high, so a size taken from the height by mistake would fail every row.
        visualizer.setSize ((int) w, 300 + (int) w);
        auto pad = padOf (visualizer.getTree(), test.pad);
        pad.setVelocity (test.velocity);
        pad.setRadiate (test.radiate);

        const auto disc = visualizer.shapePad (test.pad, pad.getTree());
        const auto c = visualizer.getCentre();
        const auto offset = disc.centre - c;
        EXPECT_NEAR (offset.getDistanceFromOrigin(), test.centreDistance * w, 0.01f);

        // A disc on the centre has no direction, so its angle is not compared.
        if (test.centreDistance > 0.0f)
        {
            // atan2 gives -pi to pi; adding 2 pi and taking the remainder brings it to 0 to 2 pi.
            // Pad 7 on the drums lies at 15 pi/8, which atan2 alone would give as -pi/8.
            EXPECT_NEAR (std::fmod (std::atan2 (offset.x, -offset.y) + 2.0f * pi, 2.0f * pi), test.centreAngle, 1.0e-4f);
        }

        EXPECT_NEAR (disc.radius, test.radius * w, 0.01f);
        // The gradient runs from the disc's centre straight to the right, so the difference in x
        // is its whole reach.
        EXPECT_NEAR (disc.gradient.point2.x - disc.centre.x, test.gradientReach * w, 0.02f);

        EXPECT_TRUE (disc.gradient.isRadial);
        EXPECT_EQ (disc.gradient.point2.y, disc.centre.y);
        ASSERT_EQ (disc.gradient.getNumColours(), 2);
        // Both ends use the mode's fill colour and differ in alpha alone: the disc is fainter in
        // the middle than at its rim.
        EXPECT_EQ (disc.gradient.getColour (0), juce::Colour (0xff08a368).withAlpha (test.innerAlpha));
        EXPECT_EQ (disc.gradient.getColour (1), juce::Colour (0xff08a368).withAlpha (test.outerAlpha));
    }
}

TEST (DiscVisualizer, UnknownModeNameDrawsNothing)
{
    DiscVisualizer visualizer (makeMode ("Mixer", 3));
    visualizer.setSize (300, 300);

    for (int i = 0; i < 8; ++i)
    {
        padOf (visualizer.getTree(), i).setVelocity (1.0f);
        padOf (visualizer.getTree(), i).setPressure (1.0f);
    }

    // Velocity and pressure are full on all eight pads, so the empty picture comes from the name,
    // which has no shape of its own.
    EXPECT_EQ (countPaintedPixels (paintAlone (visualizer)), 0);

    DiscVisualizer lead (makeMode ("Lead", 1));
    lead.setSize (300, 300);
    padOf (lead.getTree(), 0).setVelocity (1.0f);
    EXPECT_GT (countPaintedPixels (paintAlone (lead)), 0) << "the same pads do draw in a known mode";
}

namespace
{
    /** A visualizer component whose four discs and animator are reachable. */
    struct Host
    {
        // Built in this order and destroyed in reverse: the component reads the device tree, and
        // the clock refers to the component's animator.
        performtest::Trees trees;
        VisualizerComponent host { trees.device, Gesture::Performance::createDefaultTree() };
        ManualFrameDriver& clock = host.getAnimator().useManualClock();

        Host()                                  { host.setSize (375, 395); }
        // The cast is not checked, so this is for slots that hold a disc, as all four do when the
        // component is built.
        DiscVisualizer& disc (int mode)         { return *dynamic_cast<DiscVisualizer*> (host.getVisualizer (mode)); }
    };
}

TEST (DiscVisualizer, BumpsOnTheDrumsStartRipplesOfTenAtMost)
{
    Host h;
    auto& drums = h.disc (KiruMode::Drums);

    for (int i = 0; i < 10; ++i)
    {
        // Each bump has a turn of its own. Ten in a row without runPosted would merge into one
        // update and start a single ripple.
        drums.setBump (0.5f);
        runPosted();
    }

    EXPECT_EQ (drums.getNumActiveRipples(), 10);
    EXPECT_EQ (h.host.getAnimator().getNumAnimations(), 10);

    drums.setBump (0.8f);
    runPosted();
    // With all ten slots busy the bump is dropped, not kept for when a slot comes free.
    EXPECT_FLOAT_EQ (drums.getBump(), 0.0f) << "the eleventh bump is used up";
    EXPECT_EQ (drums.getNumActiveRipples(), 10);
    EXPECT_EQ (h.host.getAnimator().getNumAnimations(), 10);

    // Running every ripple to its end must give back all the slots, or later bumps would find
    // none.
    h.clock.tickUntilIdle();
    EXPECT_EQ (drums.getNumActiveRipples(), 0);
    for (int slot = 0; slot < DiscVisualizer::numRipples; ++slot)
        EXPECT_FALSE (drums.getRipple (slot).active);
}

TEST (DiscVisualizer, RippleLengthFollowsTheBump)
{
    struct Case { float bump; int frames; };
    // The harder the bump, the shorter the ripple: 25 - 20 x bump frames, so 0.5 takes 15.
    const Case cases[] = { { 1.0f, 5 }, { 0.5f, 15 }, { 0.0f, 25 } };

    for (const auto& test : cases)
    {
        Host h;
        auto& drums = h.disc (KiruMode::Drums);
        // From the middle of the 375 x 395 host to a corner, about 272.3: a ripple this large has
        // left the picture.
        const auto halfDiagonal = std::sqrt (187.5f * 187.5f + 197.5f * 197.5f);
        EXPECT_EQ (DiscVisualizer::rippleFrames (test.bump), test.frames);

        // Started directly, because a bump of 0 equals the resting value and would not be noticed
        // as a change.
        drums.startRipple (test.bump);
        int frames = 0;

        // The limit of 100 frames ends the loop if the radius never arrives; the frame count then
        // fails.
        while (drums.getRipple (0).outerRadius < halfDiagonal - 1.0e-3f && frames < 100)
        {
            h.clock.tick();
            ++frames;
        }

        EXPECT_EQ (frames, test.frames) << test.bump;
        EXPECT_NEAR (drums.getRipple (0).innerRadius, halfDiagonal, 1.0e-3f);
        // At full size the ripple is still active; it gives up its slot one frame later, so
        // counting frames to the slot's release would be one too many.
        EXPECT_TRUE (drums.getRipple (0).active);
        h.clock.tick();
        EXPECT_FALSE (drums.getRipple (0).active) << "completed on the frame after the last update";
    }
}

TEST (DiscVisualizer, OtherModesTakeTheBumpWithoutRipples)
{
    Host h;

    for (const auto mode : { KiruMode::Bass, KiruMode::Chords, KiruMode::Lead })
    {
        auto& disc = h.disc (mode);
        disc.setBump (1.0f);
        runPosted();
        // The bump is used up here as well, though neither a ripple nor a pop comes of it.
        EXPECT_FLOAT_EQ (disc.getBump(), 0.0f) << mode;
        EXPECT_EQ (disc.getNumActiveRipples(), 0) << mode;
        EXPECT_FALSE (disc.isPopping()) << mode;
    }

    EXPECT_EQ (h.host.getAnimator().getNumAnimations(), 0);
}

TEST (DiscVisualizer, RipplesOnATinyComponentDrawWithinRange)
{
    performtest::Trees trees;
    VisualizerComponent host (trees.device, Gesture::Performance::createDefaultTree());
    auto& clock = host.getAnimator().useManualClock();
    host.setSize (30, 20);
    auto& drums = *dynamic_cast<DiscVisualizer*> (host.getVisualizer (KiruMode::Drums));

    drums.startRipple (0.2f);

    // Draws at every frame, since the radii cross at some point along the way. The 30 frames leave
    // room beyond the longest ripple in the length table, which has 25.
    for (int frame = 0; frame < 30 && drums.getNumActiveRipples() > 0; ++frame)
    {
        clock.tick();
        juce::Image image (juce::Image::ARGB, 30, 20, true);
        juce::Graphics g (image);
        drums.drawRipples (g);     // the inner radius passes the outer one: the stops are held to 0..1
    }

    EXPECT_EQ (drums.getNumActiveRipples(), 0);
}

//==================================================================================================
TEST (VisualizerComponent, BuildsTheFourModesWithTheDevicesTunings)
{
    performtest::Trees trees;
    // Set before the component exists, so the pads can only have these notes if the constructor
    // reads the device's tuning.
    trees.mirror.setModeTuning (KiruMode::Chords, "40,41,42,43,44,45,46,47", false);
    VisualizerComponent visualizer (trees.device, Gesture::Performance::createDefaultTree());
    const Gesture::Performance performance (visualizer.getPerformanceTree());

    ASSERT_EQ (performance.getNumModes(), 4);
    // Indexed by mode, like the colours below: Drums 10, Bass 9, Chords 16, Lead 1.
    const int expectedChannels[] = { 10, 9, 16, 1 };
    const juce::uint32 expectedColours[][2] = { { 0xff19dcb4, 0xff08a368 }, { 0xff5028f5, 0xff1f108e },
                                                { 0xffffa019, 0xffe2770c }, { 0xffeb5aaf, 0xffbc2682 } };

    for (int mode = 0; mode < 4; ++mode)
    {
        const Gesture::Mode m (performance.getMode (mode));
        EXPECT_EQ (m.getName(), KiruMode::getName (mode));
        EXPECT_EQ (m.getChannel(), expectedChannels[mode]);
        EXPECT_EQ (m.getColor(), juce::Colour (expectedColours[mode][0]));
        EXPECT_EQ (m.getFillColor(), juce::Colour (expectedColours[mode][1]));
        EXPECT_NE (dynamic_cast<DiscVisualizer*> (visualizer.getVisualizer (mode)), nullptr);

        // Every mode holds the device's tuning text now, not the first notes.
        juce::StringArray tokens;
        tokens.addTokens (trees.mirror.getModeTuning (mode), ",", "");
        for (int pad = 0; pad < 8; ++pad)
            EXPECT_EQ (padOf (m.getTree(), pad).getNote(), tokens[pad].getIntValue()) << mode << " " << pad;
    }

    EXPECT_EQ (padOf (performance.getMode (KiruMode::Chords), 7).getNote(), 47);
}

TEST (VisualizerComponent, TuningTokens)
{
    struct Case { const char* text; std::vector<int> notes; };
    const std::vector<int> before { 11, 12, 13, 14, 15, 16, 17, 18 };
    // A pad without a token keeps its note, while an empty or non-numeric token counts as 0.
    // "1,,3," has four tokens, the last one empty, so pads 0 to 3 become 1, 0, 3, 0 and the rest
    // stay. Tokens after the eighth are ignored.
    const Case cases[] = {
        { "36, 38,40",               { 36, 38, 40, 14, 15, 16, 17, 18 } },
        { "",                        before },
        { "1,,3,",                   { 1, 0, 3, 0, 15, 16, 17, 18 } },
        { "x,5y,-2",                 { 0, 5, -2, 14, 15, 16, 17, 18 } },
        { "1,2,3,4,5,6,7,8,9,10",    { 1, 2, 3, 4, 5, 6, 7, 8 } },
    };

    performtest::Trees trees;
    VisualizerComponent visualizer (trees.device, Gesture::Performance::createDefaultTree());
    const auto lead = Gesture::Performance (visualizer.getPerformanceTree()).getMode (KiruMode::Lead);

    for (const auto& test : cases)
    {
        // The starting notes are put back for each row, since a short text leaves the remaining
        // pads as they were.
        for (int pad = 0; pad < 8; ++pad)
            padOf (lead, pad).setNote (before[(size_t) pad]);

        visualizer.setPadNotes (KiruMode::Lead, test.text);

        std::vector<int> notes;
        for (int pad = 0; pad < 8; ++pad)
            notes.push_back (padOf (lead, pad).getNote());

        EXPECT_EQ (notes, test.notes) << "\"" << test.text << "\"";
    }

    trees.mirror.setModeTuning (KiruMode::Lead, "50,51", false);
    EXPECT_EQ (padOf (lead, 1).getNote(), 51) << "a device change reaches the pads";
    visualizer.setPadNotes (7, "1,2");     // no such mode: nothing
}

TEST (VisualizerComponent, MidiModeAndActiveModeFollowTheDevice)
{
    performtest::Trees trees;
    VisualizerComponent visualizer (trees.device, Gesture::Performance::createDefaultTree());
    Gesture::Performance performance (visualizer.getPerformanceTree());

    struct MidiCase { int device; bool mpe; };
    // Any mode but 0 counts as MPE. The 0 between 1 and 2 makes the last row a real change from
    // false to true.
    for (const auto& test : { MidiCase { 0, false }, MidiCase { 1, true }, MidiCase { 0, false }, MidiCase { 2, true } })
    {
        trees.mirror.setMidiMode (test.device);
        EXPECT_EQ (performance.isMpe(), test.mpe) << test.device;
    }

    struct ModeCase { int device; int shown; };
    // 4 and -1 are no modes and leave 2 in place; 3 and 0 are the last and the first that exist.
    for (const auto& test : { ModeCase { 2, 2 }, ModeCase { 4, 2 }, ModeCase { -1, 2 }, ModeCase { 3, 3 }, ModeCase { 0, 0 } })
    {
        trees.mirror.setActiveMode (test.device, false);
        EXPECT_EQ (performance.getActiveModeIndex(), test.shown) << test.device;
    }
}

TEST (VisualizerComponent, APresetNameLeavesTheDevicesModeAndTheSongNameResetsIt)
{
    performtest::Trees trees;
    trees.mirror.setActiveMode (KiruMode::Bass, false);
    VisualizerComponent visualizer (trees.device, Gesture::Performance::createDefaultTree());
    Gesture::Performance performance (visualizer.getPerformanceTree());
    ASSERT_EQ (performance.getActiveModeIndex(), KiruMode::Bass);

    // The pads show the part the device plays, whichever part's preset is renamed.
    for (const auto part : { KiruMode::Chords, KiruMode::Lead, KiruMode::Bass })
    {
        // The song name, by contrast, does reset the mode, which the second half of this test
        // checks.
        trees.mirror.setModePresetName (part, "Warm Pad " + juce::String (part));
        EXPECT_EQ (performance.getActiveModeIndex(), KiruMode::Bass) << part;
    }

    // The same mode again still resets it: its lit pads go silent.
    padOf (performance.getMode (KiruMode::Bass), 3).setVelocity (0.8f);
    trees.mirror.setSongName ("Night Drive");
    EXPECT_EQ (performance.getActiveModeIndex(), KiruMode::Bass);
    // Lit again, because the first song name may already have silenced it. The active index is
    // Bass before and after, so the pad's velocity is what shows the reset.
    padOf (performance.getMode (KiruMode::Bass), 3).setVelocity (0.8f);
    trees.mirror.setSongName ("Night Drive 2");
    EXPECT_EQ (padOf (performance.getMode (KiruMode::Bass), 3).getVelocity(), 0.0f);
}

TEST (VisualizerComponent, DisconnectSilencesEveryMode)
{
    performtest::Trees trees;
    trees.setConnected (true);
    VisualizerComponent visualizer (trees.device, Gesture::Performance::createDefaultTree());
    Gesture::Performance performance (visualizer.getPerformanceTree());

    for (int mode = 0; mode < 4; ++mode)
    {
        // A different pad in each mode, 2 to 5, so clearing one fixed pad would not pass.
        auto pad = padOf (performance.getMode (mode), mode + 2);
        pad.setVelocity (0.9f);
        pad.setChannel (5);
        Gesture::Mode (performance.getMode (mode)).setSpin (0.9f);
    }

    trees.setConnected (false);

    for (int mode = 0; mode < 4; ++mode)
    {
        const auto pad = padOf (performance.getMode (mode), mode + 2);
        EXPECT_EQ (pad.getVelocity(), 0.0f) << mode;
        // Channel -1 means none, and spin 0.5 is rest. A disconnect has to clear the motion as
        // well as the notes.
        EXPECT_EQ (pad.getChannel(), -1) << mode;
        EXPECT_FLOAT_EQ (Gesture::Mode (performance.getMode (mode)).getSpin(), 0.5f) << mode;
    }
}

TEST (VisualizerComponent, RestackOrderFrontToBack)
{
    performtest::Trees trees;
    VisualizerComponent visualizer (trees.device, Gesture::Performance::createDefaultTree());

    const auto order = [&visualizer]
    {
        // Later children lie in front.
        std::vector<juce::Component*> frontToBack;
        for (int i = visualizer.getNumChildComponents(); --i >= 0;)
            frontToBack.push_back (visualizer.getChildComponent (i));
        return frontToBack;
    };

    // Preset display, Drums, Chords, Lead, Bass: the order is the same whichever mode is active,
    // and all four visualizers stay visible.
    const std::vector<juce::Component*> expected { &visualizer.getPresetComponent(),
        visualizer.getVisualizer (KiruMode::Drums), visualizer.getVisualizer (KiruMode::Chords),
        visualizer.getVisualizer (KiruMode::Lead), visualizer.getVisualizer (KiruMode::Bass) };

    for (const auto mode : { 0, 3, 1, 2 })
    {
        visualizer.setActiveMode (mode);
        EXPECT_EQ (order(), expected) << mode;
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_TRUE (visualizer.getVisualizer (slot)->isVisible());
    }
}

TEST (VisualizerComponent, DestroyedWithAnimationsRunning)
{
    performtest::Trees trees;
    auto visualizer = std::make_unique<VisualizerComponent> (trees.device, Gesture::Performance::createDefaultTree());
    auto& clock = visualizer->getAnimator().useManualClock();
    visualizer->setSize (375, 395);
    dynamic_cast<DiscVisualizer*> (visualizer->getVisualizer (0))->startRipple (0.5f);
    // A ripple and a preset pulse are both under way after the tick, so the animator holds
    // animations of two components when everything is destroyed.
    visualizer->getPresetComponent().startPulse();
    clock.tick();

    // A juce::ValueTree is a counted reference to shared data, so this copy stays valid after the
    // component is gone.
    auto drums = Gesture::Performance (visualizer->getPerformanceTree()).getMode (0);
    Gesture::Mode (drums).setBump (0.5f);     // an update pending for a visualizer about to go
    // The bump's update is still waiting here. It must be cancelled with the visualizer, or
    // runPosted would call into a deleted object; getting to the end is the result.
    visualizer.reset();
    runPosted();
    SUCCEED();
}
