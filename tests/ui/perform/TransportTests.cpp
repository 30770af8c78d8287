/*
 * Drives the play and record buttons against a fake device and checks the commands that come out
 * and the faces that are shown. A transport state written to the mirror tree is posted, so it
 * shows after runPosted; a press goes the other way, through the state-dependent table into the
 * mirror's command, where the tests record it. The long press and the record pulse run on manual
 * tick sources, which lets a test place each tick between mouse down and mouse up.
 */
#include "PerformTestKit.h"

#include "ui/perform/TransportComponent.h"

/**
    The transport: the press table and the display table, the long press on the injected tick
    source, the forced write that makes a repeated command reach the device each time, the layout,
    and the posts that must not outlive the component.
*/
namespace
{
    using namespace performtest;

    struct Fixture : public testing::Test
    {
        Fixture()
        {
            // The fixture connects first because the buttons are disabled without a device. The
            // closing runPosted delivers the state that bindTrees posted, so each test begins with
            // nothing waiting.
            trees.setConnected (true);
            // The link's wrapper hears every command the transport writes.
            trees.mirror.setListening (true);
            trees.mirror.onTransportCommand = [this] (uint8_t command) { commands.push_back (command); };
            transport.setSize (204, 75);
            transport.bindTrees (trees.application, trees.device);
            runPosted();
        }

        void setState (int state)
        {
            trees.mirror.setTransportState ((uint8_t) state);
            runPosted();
        }

        // Down and up with no tick between them: the long press gets no chance to fire, so this is
        // a short press.
        void pressPlay()
        {
            mouseDown (transport.getPlayButton());
            mouseUp (transport.getPlayButton());
        }

        // The transport is destroyed before the trees it is bound to, because members go in
        // reverse order. longPress refers to a source inside the play button, so it has to come
        // after the transport.
        Trees trees;
        TransportComponent transport;
        ManualTickSource& longPress = transport.getPlayButton().getLongPressTicker().useManualSource();
        std::vector<int> commands;
    };
}

TEST_F (Fixture, PressTable)
{
    struct Case { int state; int play; int record; };
    // Each row is the state and the command play and record send in it, with -1 for none. In state
    // 3 play sends 6 and record 1; in state 4 both send 5.
    const Case cases[] = {
        { 0, 5, 1 }, { 1, 5, 1 }, { 2, 5, 1 }, { 3, 6, 1 }, { 4, 5, 5 },
        { 7, -1, -1 }, { 255, -1, -1 },
    };

    for (const auto& test : cases)
    {
        setState (test.state);
        commands.clear();
        pressPlay();
        transport.handleTransportPress (transport.getRecordButton());
        transport.handleTransportPress (transport);    // neither button: nothing

        // The expected list keeps the order of the presses, play before record, and drops each -1.
        // State 3 gives { 6, 1 } and state 7 an empty list.
        std::vector<int> expected;
        for (const auto command : { test.play, test.record })
            if (command >= 0)
                expected.push_back (command);

        EXPECT_EQ (commands, expected) << "state " << test.state;
    }
}

TEST_F (Fixture, TheSameCommandTwiceReachesTheDeviceTwice)
{
    setState (0);
    // triggerClick posts the click instead of handling it, so each one needs its own runPosted.
    transport.getRecordButton().triggerClick();
    runPosted();
    transport.getRecordButton().triggerClick();
    runPosted();
    EXPECT_EQ (commands, (std::vector<int> { 1, 1 }));
    // The property holds 1 after both clicks. A juce::ValueTree does not announce a value equal to
    // the one it has, which is why the second command needs the forced write.
    EXPECT_EQ (trees.mirror.getTransportCommand(), 1);
}

TEST_F (Fixture, LongPressOnTheStopFace)
{
    setState (3);
    // Icon 0 is the stop face and 1 the play face; the long press is armed on the stop face alone.
    ASSERT_EQ (transport.getPlayButton().getIconIndex(), 0);

    mouseDown (transport.getPlayButton());
    EXPECT_TRUE (longPress.isRunning());
    EXPECT_EQ (longPress.getIntervalMs(), 500);
    EXPECT_TRUE (commands.empty());

    longPress.tick();
    EXPECT_EQ (commands, std::vector<int> { 7 }) << "written at the 500 ms mark";
    EXPECT_FALSE (longPress.isRunning());

    mouseUp (transport.getPlayButton());
    EXPECT_EQ (commands, std::vector<int> { 7 }) << "the release is silent";
    // The release clears the fired flag. If it stayed set, the short press below would be
    // swallowed too and its 6 would be missing.
    EXPECT_FALSE (transport.getPlayButton().hasLongPressFired());

    pressPlay();
    EXPECT_EQ (commands, (std::vector<int> { 7, 6 })) << "the next short press is a short press";
}

TEST_F (Fixture, NoLongPressOnThePlayFace)
{
    for (const auto state : { 0, 1, 7 })
    {
        setState (state);
        commands.clear();
        mouseDown (transport.getPlayButton());
        EXPECT_FALSE (longPress.isRunning()) << state;
        // Ticking a source that is not running does nothing and returns false.
        EXPECT_FALSE (longPress.tick());
        mouseUp (transport.getPlayButton());
        // State 7 shows the play face but has no command in the press table, so its list stays
        // empty.
        EXPECT_EQ (commands, state == 7 ? std::vector<int> {} : std::vector<int> { 5 }) << state;
    }
}

TEST_F (Fixture, DisplayTable)
{
    struct Case { int state; int face; bool pulsing; };
    // States 2, 3 and 4 show the stop face, and of these 2 and 4 pulse. State 4 comes again at the
    // end to check that the pulse starts anew after a state without one.
    const Case cases[] = {
        { 2, 0, true }, { 3, 0, false }, { 4, 0, true }, { 0, 1, false }, { 1, 1, false }, { 7, 1, false }, { 4, 0, true },
    };

    auto& pulse = transport.getRecordButton().getPulseTicker().useManualSource();

    for (const auto& test : cases)
    {
        setState (test.state);
        EXPECT_EQ (transport.getPlayButton().getIconIndex(), test.face) << test.state;
        EXPECT_EQ (transport.getRecordButton().isBlinking(), test.pulsing) << test.state;

        // While pulsing the alpha depends on the tick reached, so it is checked only at rest,
        // where it must be full again.
        if (test.pulsing)
            EXPECT_EQ (pulse.getIntervalMs(), 33);
        else
            EXPECT_FLOAT_EQ (transport.getRecordButton().getAlpha(), 1.0f);
    }
}

TEST_F (Fixture, RecordPulseFadesOutAndBackInTwentyFourTicksEach)
{
    auto& pulse = transport.getRecordButton().getPulseTicker().useManualSource();
    setState (2);

    // Each tick moves the alpha by 1/24: after 24 ticks it is 0, and 12 more bring it to 12/24 =
    // 0.5. At 33 ms a tick, one fade takes 792 ms.
    for (int tick = 0; tick < 24; ++tick)
        pulse.tick();
    EXPECT_NEAR (transport.getRecordButton().getAlpha(), 0.0f, 1.0e-5f);

    for (int tick = 0; tick < 12; ++tick)
        pulse.tick();
    EXPECT_NEAR (transport.getRecordButton().getAlpha(), 0.5f, 1.0e-5f) << "rising again";

    // The state changes in the middle of a fade, at alpha 0.5, so the button has to jump to full
    // rather than keep the value it had.
    setState (3);
    EXPECT_FLOAT_EQ (transport.getRecordButton().getAlpha(), 1.0f);
    EXPECT_FALSE (pulse.isRunning());
}

TEST_F (Fixture, Layout)
{
    transport.setSize (204, 75);
    EXPECT_EQ (transport.getPlayButton().getBounds(), juce::Rectangle<int> (10, 0, 60, 75));
    // The face is in the button's own coordinates, centred in its 60 x 75: (60 - 22.5) / 2 and (75
    // - 37.5) / 2 both give 18.75.
    EXPECT_EQ (transport.getPlayButton().getFaceArea(), juce::Rectangle<float> (18.75f, 18.75f, 22.5f, 37.5f));
    EXPECT_EQ (transport.getRecordButton().getBounds(), juce::Rectangle<int> (102, 0, 102, 75));
}

TEST_F (Fixture, DisconnectedDisablesBothButtons)
{
    // No runPosted follows: the buttons must be disabled at once, unlike the faces, which change
    // on a later turn.
    trees.setConnected (false);
    EXPECT_FALSE (transport.getPlayButton().isEnabled());
    EXPECT_FALSE (transport.getRecordButton().isEnabled());

    // State 3 is where a press would both send 6 and arm the long press, so silence here comes
    // from the disabled button.
    setState (3);
    commands.clear();
    pressPlay();
    EXPECT_TRUE (commands.empty());
    EXPECT_FALSE (longPress.isRunning());

    trees.setConnected (true);
    EXPECT_TRUE (transport.getPlayButton().isEnabled());
    EXPECT_TRUE (transport.getRecordButton().isEnabled());
}

TEST_F (Fixture, FacesDrawAtFourTenthsWhileDisabled)
{
    // Drawn into images: a disabled face has 40 % of the enabled face's opacity.
    const auto peakAlpha = [] (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        // The true makes JUCE ignore the component's own alpha, so the dimming measured must come
        // from what the button draws.
        c.paintEntireComponent (g, true);
        int peak = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                peak = juce::jmax (peak, (int) image.getPixelAt (x, y).getAlpha());
        return peak;
    };

    // Measured while still connected, as the reference. With a peak of 255 the disabled face
    // should come to 102, and may be 3 off for rounding.
    const auto enabledPlay = peakAlpha (transport.getPlayButton()), enabledRecord = peakAlpha (transport.getRecordButton());
    trees.setConnected (false);
    EXPECT_NEAR (peakAlpha (transport.getPlayButton()), 0.4 * enabledPlay, 3.0);
    EXPECT_NEAR (peakAlpha (transport.getRecordButton()), 0.4 * enabledRecord, 3.0);
    EXPECT_EQ (enabledRecord, 255);
}

TEST (Transport, BindOverARunningStateShowsItAndArmsTheLongPress)
{
    Trees trees;
    trees.setConnected (true);
    // The state is there before the transport exists, so no change will announce it; bindTrees has
    // to read it itself.
    trees.mirror.setTransportState (3);
    std::vector<int> commands;
    trees.mirror.setListening (true);
    trees.mirror.onTransportCommand = [&commands] (uint8_t command) { commands.push_back (command); };

    TransportComponent transport;
    auto& longPress = transport.getPlayButton().getLongPressTicker().useManualSource();
    transport.bindTrees (trees.application, trees.device);
    EXPECT_EQ (transport.getPlayButton().getIconIndex(), 1) << "shown on a later turn, like every change";
    runPosted();
    EXPECT_EQ (transport.getPlayButton().getIconIndex(), 0);

    mouseDown (transport.getPlayButton());
    longPress.tick();
    EXPECT_EQ (commands, std::vector<int> { 7 });
}

// Play sits 10 from the left, at most 60 wide; record takes the right half. Neither passes the
// band's right edge at any width, odd ones too.
TEST (Transport, ButtonsStayInsideTheBand)
{
    using Bounds = juce::Rectangle<int>;
    struct Case { int width; Bounds play, record; };
    // Record starts at half the width, a tie going to the even number, and takes the rest: 367 / 2
    // = 183.5 gives 184, and 184 + 183 = 367. Play's width is what remains after its 10 on the
    // left, at most 60: 31 at width 41. At width 5 its left edge is held to 5 and nothing remains.
    const Case cases[] = {
        { 203, { 10, 0, 60, 75 }, { 102, 0, 101, 75 } },
        { 366, { 10, 0, 60, 75 }, { 183, 0, 183, 75 } },
        { 367, { 10, 0, 60, 75 }, { 184, 0, 183, 75 } },
        { 41,  { 10, 0, 31, 75 }, { 20, 0, 21, 75 } },
        { 5,   { 5, 0, 0, 75 },   { 2, 0, 3, 75 } },
    };

    for (const auto& c : cases)
    {
        TransportComponent transport;
        transport.setSize (c.width, 75);
        EXPECT_EQ (transport.getPlayButton().getBounds(), c.play) << c.width;
        EXPECT_EQ (transport.getRecordButton().getBounds(), c.record) << c.width;
        EXPECT_LE (transport.getRecordButton().getRight(), c.width);
    }
}

TEST (Transport, PostsDoNotOutliveTheComponent)
{
    Trees trees;
    trees.setConnected (true);
    auto transport = std::make_unique<TransportComponent>();
    transport->bindTrees (trees.application, trees.device);     // posts the current state
    trees.mirror.setTransportState (2);                           // posts a change
    // Destroyed with two posts waiting. The first runPosted must find them cancelled or harmless,
    // and the later state change must find no listener left; the test passes by getting to its
    // end.
    transport.reset();
    runPosted();
    trees.mirror.setTransportState (3);
    runPosted();
    SUCCEED();
}
