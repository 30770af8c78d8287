/*
 * Checks the preset badge from the outside, through the visualizer that owns it. A test changes
 * the device mirror or the performance tree, calls runPosted() so that the posted updates arrive,
 * and then reads the badge's label, colours, cover and pulse. Time passes when a test says so: the
 * idle ticker's manual tick ends the wait, and the animator's manual clock then moves the breath
 * on frame by frame. The fixture is also the page host above the badge, so a click that asks for
 * the presets page ends up as a count in it.
 */
#include "PerformTestKit.h"

#include "library/PresetEntry.h"
#include "ui/perform/PresetsPageHost.h"
#include "ui/perform/VisualizerComponent.h"

/**
    The preset badge: its layout, the ring's opacity, which name it shows, the breathing on the
    visualizer's manual clock with the idle wait on a manual tick source, and hit testing.
*/
namespace
{
    using namespace performtest;

    /** A visualizer (whose animator the badge uses) under a start view that counts its calls. */
    struct Badge : public testing::Test, public juce::Component, public PresetsPageHost
    {
        // The names and the active part are in the mirror before the visualizer is built, so the
        // badge finds them on its first update. The device is not connected here: a test that
        // needs a connection makes it and then runs the posted updates.
        Badge()
        {
            trees.mirror.setSongName ("Night Drive");
            trees.mirror.setModePresetName (KiruMode::Bass, "Deep Sub");
            trees.mirror.setModePresetName (KiruMode::Lead, "Glass Lead");
            trees.mirror.setActiveMode (KiruMode::Bass, false);

            visualizer = std::make_unique<VisualizerComponent> (trees.device, Gesture::Performance::createDefaultTree());
            addAndMakeVisible (*visualizer);
            visualizer->setBounds (0, 0, 300, 600);
            // Both pointers are borrowed from objects reached through the visualizer, so they must
            // not be used once it is gone.
            clock = &visualizer->getAnimator().useManualClock();
            idle = &badge().getIdleTicker().useManualSource();
            // The member is read each time the badge asks, not captured as a value. A test
            // therefore picks the length of the next breath by setting `random` before that breath
            // begins.
            badge().randomSource = [this] { return random; };
        }

        void showPresetsPage() override         { ++presetsPageRequests; }

        PresetComponent& badge()                { return visualizer->getPresetComponent(); }
        // The tree returned is a handle on the visualizer's own pad node, not a copy, so a
        // property set on it reaches whoever listens to the performance tree.
        juce::ValueTree pad (int mode, int index)
        {
            return Gesture::Mode (Gesture::Performance (visualizer->getPerformanceTree()).getMode (mode)).getPads().getChild (index);
        }

        Trees trees;
        std::unique_ptr<VisualizerComponent> visualizer;
        ManualFrameDriver* clock = nullptr;
        ManualTickSource* idle = nullptr;
        float random = 0.0f;
        int presetsPageRequests = 0;
    };
}

TEST_F (Badge, Layout)
{
    EXPECT_EQ (badge().getBounds(), juce::Rectangle<int> (0, 0, 300, 600));
    // The image is 100 x 100 and centred in 300 x 600: (300 - 100) / 2 = 100 and (600 - 100) / 2 =
    // 250. The label begins 10 below its bottom edge, at 350 + 10 = 360.
    EXPECT_EQ (badge().getImageArea(), juce::Rectangle<float> (100.0f, 250.0f, 100.0f, 100.0f));
    EXPECT_EQ (badge().getLabel().getY(), 360);
    EXPECT_EQ (badge().getLabel().getHeight(), 18);
    EXPECT_EQ (badge().getLabel().getBounds().getCentreX(), 150);
}

TEST_F (Badge, RingOpacity)
{
    // The alpha is the pulse times 255 with a floor of 64, so the ring stays visible at the
    // faintest point of a breath: 0.6 gives 153, while 0.1 would give about 26 and is raised to
    // 64.
    struct Case { float pulse; int alpha; };
    for (const auto& test : { Case { 0.1f, 64 }, Case { 0.25f, 64 }, Case { 0.6f, 153 }, Case { 1.0f, 255 }, Case { 0.0f, 64 } })
        EXPECT_EQ (PresetComponent::ringAlpha (test.pulse), test.alpha) << test.pulse;

    trees.setConnected (true);
    runPosted();
    EXPECT_EQ (badge().getRingColour(), juce::Colour (0xff5028f5)) << "Bass's colour at full opacity";

    trees.setConnected (false);
    runPosted();
    // While disconnected the ring has a fixed alpha of 26, which lies below the floor that holds
    // for a connected ring.
    EXPECT_EQ (badge().getRingColour(), juce::Colours::white.withAlpha ((juce::uint8) 26));
    EXPECT_TRUE (badge().getLabel().getText().isEmpty());
    EXPECT_FALSE (badge().getCoverImage().isValid());
}

TEST_F (Badge, NameChoice)
{
    struct Case { int mode; const char* presetName; const char* shown; };
    const Case cases[] = {
        { KiruMode::Bass,  "Deep Sub",  "Deep Sub >" },
        { KiruMode::Drums, "Drums",     "Night Drive >" },      // a part's name: the song's instead
        { KiruMode::Drums, "",          "Night Drive >" },
        { KiruMode::Chords, "Chords",   "Night Drive >" },
        { KiruMode::Chords, "Chord",    "Chord >" },            // only the plural names stand for the part
    };

    trees.setConnected (true);

    for (const auto& test : cases)
    {
        trees.mirror.setModePresetName (test.mode, test.presetName);
        // Called directly, so the label must be right on return, without runPosted(). The mirror's
        // active part stays Bass throughout: the mode passed in decides what is shown.
        badge().showPresetForMode (test.mode);
        EXPECT_EQ (badge().getLabel().getText(), test.shown) << test.mode << " " << test.presetName;
        EXPECT_EQ (badge().getPartColour(), KiruMode::getPrimaryColour (test.mode));
    }

    // With neither a preset name nor a song name the label is quite empty; the " >" must not stand
    // there alone.
    trees.mirror.setSongName ({});
    trees.mirror.setModePresetName (KiruMode::Drums, {});
    badge().showPresetForMode (KiruMode::Drums);
    EXPECT_EQ (badge().getLabel().getText(), "");
}

TEST_F (Badge, StaysOnTheDevicesActivePartWhateverPartsPresetIsRenamed)
{
    // A send renames the presets of every part, one after the other: the badge shows the part the
    // device plays, as the part buttons and the pads do.
    struct Step { const char* what; std::function<void()> change; const char* shown; int part; };
    // The steps build on one another and must keep their order. The first renames Lead while Bass
    // plays and must not show; the third makes Lead active and expects that very name, "Bright
    // Lead".
    const Step steps[] = {
        { "another part's preset",   [this] { trees.mirror.setModePresetName (KiruMode::Lead, "Bright Lead"); },   "Deep Sub >",    KiruMode::Bass },
        { "the active part's preset", [this] { trees.mirror.setModePresetName (KiruMode::Bass, "Round Bass"); },   "Round Bass >",  KiruMode::Bass },
        { "the active part",         [this] { trees.mirror.setActiveMode (KiruMode::Lead, false); },              "Bright Lead >", KiruMode::Lead },
        { "a part named as a part",  [this] { trees.mirror.setModePresetName (KiruMode::Lead, "Lead"); },         "Night Drive >", KiruMode::Lead },
        { "the song's name",         [this] { trees.mirror.setSongName ("Morning"); },                            "Morning >",     KiruMode::Lead },
        { "a renamed other part",    [this] { trees.mirror.setModePresetName (KiruMode::Drums, "Studio Kit"); },  "Morning >",     KiruMode::Lead },
    };

    trees.setConnected (true);
    runPosted();
    ASSERT_EQ (badge().getLabel().getText(), "Deep Sub >");

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        runPosted();
        EXPECT_EQ (badge().getLabel().getText(), step.shown);
        EXPECT_EQ (badge().getPartColour(), KiruMode::getPrimaryColour (step.part));
    }
}

TEST_F (Badge, CoverOfTheNamedPreset)
{
    // The cover is looked up by the name on the badge, so the entry needs the same name as Bass's
    // preset in the mirror.
    PresetEntry preset (KiruMode::Bass);
    preset.setName ("Deep Sub");
    preset.setMode (KiruMode::Bass);
    preset.setUuid (juce::Uuid());
    trees.presets.addPresetToMode (preset, KiruMode::Bass);

    trees.setConnected (true);
    runPosted();
    EXPECT_TRUE (badge().getCoverImage().isValid()) << "the default cover of the preset named on the badge";

    // No preset is called "Other", and the earlier cover must go rather than stay beside a name it
    // does not belong to.
    trees.mirror.setModePresetName (KiruMode::Bass, "Other");
    runPosted();
    EXPECT_FALSE (badge().getCoverImage().isValid());
}

TEST_F (Badge, BreathLength)
{
    // The length runs from 4 to 8 times the first argument: 30 x 4 = 120 at 0, 30 x 6 = 180 at
    // 0.5. At 0.9999 the product is 239.988, so 240 shows that it is rounded, not cut off.
    struct Case { float random; int frames; };
    for (const auto& test : { Case { 0.0f, 120 }, Case { 0.5f, 180 }, Case { 0.9999f, 240 }, Case { 1.0f, 240 } })
        EXPECT_EQ (PresetComponent::breathFrames (30, test.random), test.frames) << test.random;

    // A rate of 0 still gives one frame, so a breath has no zero length.
    EXPECT_EQ (PresetComponent::breathFrames (0, 0.5f), 1);
}

TEST_F (Badge, BreathesAfterTheIdleWaitAndStopsOnPadActivity)
{
    trees.setConnected (true);
    runPosted();
    EXPECT_TRUE (idle->isRunning());
    EXPECT_EQ (idle->getIntervalMs(), 15000);
    EXPECT_EQ (clock->tickUntilIdle (5), 0) << "nothing breathes before the wait is over";

    random = 0.0f;
    // One tick ends the wait: the ticker stops itself and the first breath starts, with the random
    // value set just before.
    idle->tick();
    EXPECT_FALSE (idle->isRunning());
    ASSERT_NE (visualizer->getAnimator().getAnimation (PresetComponent::breathAnimationId), nullptr);

    // A 120-frame breath: half way through it is at its faintest.
    for (int frame = 0; frame < 60; ++frame)
        clock->tick();
    runPosted();
    EXPECT_LT (badge().getPulseAlpha(), 0.01f);
    EXPECT_EQ (badge().getRingColour().getAlpha(), 64);

    // Then a new breath of a new length follows the first.
    random = 1.0f;
    // 60 + 61 ticks pass the first breath's 120 frames, and its completion starts the next. That
    // one reads 1.0 and lasts 240 frames, so the 120 ticks below bring it to its middle.
    for (int frame = 0; frame < 61; ++frame)
        clock->tick();
    EXPECT_NE (visualizer->getAnimator().getAnimation (PresetComponent::breathAnimationId), nullptr);
    for (int frame = 0; frame < 120; ++frame)
        clock->tick();
    EXPECT_LT (badge().getPulseAlpha(), 0.01f) << "the second breath is 240 frames long";

    // Pad activity: full at once, no breath until the wait is over again.
    juce::ValueTree (pad (KiruMode::Bass, 2)).setProperty (Gesture::Pad::Ids::velocity, 0.7, nullptr);
    juce::ValueTree (pad (KiruMode::Bass, 2)).setProperty (Gesture::Pad::Ids::velocity, 0.8, nullptr);
    runPosted();
    EXPECT_FLOAT_EQ (badge().getPulseAlpha(), 1.0f);
    EXPECT_EQ (badge().getRingColour().getAlpha(), 255);
    // A breath's completion starts the next breath, so activity has to cancel the animation
    // without completing it. The ticks that follow would bring a wrongly started one to light.
    EXPECT_EQ (visualizer->getAnimator().getAnimation (PresetComponent::breathAnimationId), nullptr);
    clock->tickUntilIdle (50);
    EXPECT_EQ (visualizer->getAnimator().getNumAnimations(), 0) << "cancelled without its completion: no new breath";
    EXPECT_TRUE (idle->isRunning());
    EXPECT_EQ (idle->getIntervalMs(), 15000);

    // Other changes (pressure) do not count as activity.
    idle->stop();
    Gesture::Pad (pad (KiruMode::Bass, 2)).setPressure (0.4f);
    runPosted();
    EXPECT_FALSE (idle->isRunning());

    // The bump is on Drums while Bass is the active part: activity is not limited to the part on
    // the badge.
    Gesture::Mode (Gesture::Performance (visualizer->getPerformanceTree()).getMode (KiruMode::Drums)).setBump (0.5f);
    runPosted();
    EXPECT_TRUE (idle->isRunning()) << "a bump counts";
}

TEST_F (Badge, HitTestingAndClicks)
{
    trees.setConnected (true);
    runPosted();
    const auto label = badge().getLabel().getBounds();

    // The image takes x from 100 to 199 and y from 250 to 349; its right and bottom edges, 200 and
    // 350, are already outside. The label is a second target of its own, and the gap between the
    // two is not taken.
    struct Case { int x, y; bool taken; };
    const Case cases[] = {
        { 100, 250, true }, { 199, 349, true }, { 150, 300, true },
        { 99, 300, false }, { 200, 300, false }, { 150, 249, false }, { 150, 350, false },
        { label.getCentreX(), label.getCentreY(), true }, { 10, 10, false }, { 290, 590, false },
    };

    for (const auto& test : cases)
        EXPECT_EQ (badge().hitTest (test.x, test.y), test.taken) << test.x << ", " << test.y;

    performtest::mouseUp (badge(), { 150, 300 });
    EXPECT_EQ (presetsPageRequests, 1);

    trees.setConnected (false);
    runPosted();
    performtest::mouseUp (badge(), { 150, 300 });
    EXPECT_EQ (presetsPageRequests, 1) << "a click does nothing while disconnected";
}
