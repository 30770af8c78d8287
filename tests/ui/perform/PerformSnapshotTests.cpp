#include "PerformTestKit.h"
#include "support/GesturePhrase.h"
#include "support/GoldenImages.h"
#include "support/XErrors.h"

#include "library/SongEntry.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/perform/DiscVisualizer.h"
#include "ui/perform/PerformView.h"

#include "midi/MidiIo.h"

#include <thread>

/**
    Pictures of the perform page at the smallest phone size (375 x 667) and a landscape tablet
    size (975 x 665), compared with the goldens in tests/golden/ui. Every rendering is also written
    to the build folder (snapshots/) for a person to look at; SOLVANE_UPDATE_GOLDENS=1 rewrites the
    goldens instead of comparing.

    The tolerance is the framework snapshots' (support/GoldenImages.h). Every clock is manual, so
    each picture shows a fixed frame.
*/
namespace
{
    using namespace performtest;

    struct Size { int width, height; const char* suffix; };
    const Size sizes[] = { { 375, 667, "375x667" }, { 975, 665, "975x665" } };

    void matchGolden (const juce::String& name, juce::Component& component)
    {
        test::checkAgainstGolden ("ui", name, component, juce::File (SOLVANE_SNAPSHOT_DIR), { component.getWidth(), component.getHeight() });
    }

    /** The page in a controller, every clock manual, the device named and playing Bass. */
    class PageShot : public testing::TestWithParam<Size>
    {
    protected:
        PageShot()
        {
            trees.mirror.setSongName ("Night Drive");
            trees.mirror.setModePresetName (KiruMode::Bass, "Deep Sub");
            trees.mirror.setActiveMode (KiruMode::Bass, false);

            controller.setSize (GetParam().width, GetParam().height);
            controller.setTrees (trees.application, trees.device);
            controller.registerView (ViewNames::play, ViewController::factoryFor<PerformView>());
            controller.navigateHome (ViewNames::play);
            clock.tickUntilIdle();
            runPosted();

            page = dynamic_cast<PerformView*> (controller.getCurrentView());
            pageClock = &page->getAnimator().useManualClock();
            visualizerClock = &page->getVisualizer().getAnimator().useManualClock();
            page->getVisualizer().getPresetComponent().getIdleTicker().useManualSource();
        }

        void connectOver (CommType type, const juce::String& port)
        {
            trees.app.setCommType (type);
            trees.link.setMidiPortNameId (port);
            trees.setConnected (true);
            runPosted();
        }

        juce::String nameFor (const juce::String& scene) const    { return "play_" + scene + "_" + GetParam().suffix; }

        juce::ValueTree mode (int id) const
        {
            return Gesture::Performance (page->getPerformanceTree()).getMode (id);
        }

        /** Lights pads of a mode at velocities, radiate and pressure. */
        void light (int id, std::initializer_list<std::pair<int, float>> pads, float radiate = 0.4f)
        {
            for (const auto& [index, velocity] : pads)
            {
                auto pad = padOf (mode (id), index);
                pad.setVelocity (velocity);
                pad.setRadiate (radiate);
                pad.setPressure (0.6f);
            }
            runPosted();
        }

        Trees trees;
        ViewController controller;
        ManualFrameDriver& clock = controller.getAnimator().useManualClock();
        PerformView* page = nullptr;
        ManualFrameDriver* pageClock = nullptr;
        ManualFrameDriver* visualizerClock = nullptr;
    };
}

TEST_P (PageShot, ConnectedOverUsbWithBass)
{
    connectOver (CommType::serialCommType, {});
    matchGolden (nameFor ("usb_bass"), controller);
}

TEST_P (PageShot, ConnectedOverBluetooth)
{
    connectOver (CommType::midiCommType, "Kiru 2 BLE");
    matchGolden (nameFor ("bluetooth"), controller);
}

TEST_P (PageShot, Disconnected)
{
    connectOver (CommType::serialCommType, {});
    trees.setConnected (false);
    runPosted();
    matchGolden (nameFor ("disconnected"), controller);
}

TEST_P (PageShot, SettingsRowOpenWithoutTheDevice)
{
    // Songs and Share on, Tempo, Key and Save off, and the line that says why under them.
    page->getShowSettingsRowButton().triggerClick();
    runPosted();
    pageClock->tickUntilIdle();
    matchGolden (nameFor ("settings_row_disconnected"), controller);
}

TEST_P (PageShot, SettingsRowOpen)
{
    connectOver (CommType::serialCommType, {});
    page->getShowSettingsRowButton().triggerClick();
    runPosted();
    pageClock->tickUntilIdle();
    matchGolden (nameFor ("settings_row"), controller);
}

TEST_P (PageShot, DrumsWithARipple)
{
    connectOver (CommType::serialCommType, {});
    trees.mirror.setActiveMode (KiruMode::Drums, false);
    runPosted();
    light (KiruMode::Drums, { { 0, 1.0f }, { 3, 0.6f }, { 6, 0.3f } });
    Gesture::Mode (mode (KiruMode::Drums)).setBump (0.5f);
    runPosted();
    for (int frame = 0; frame < 8; ++frame)
        visualizerClock->tick();
    runPosted();
    matchGolden (nameFor ("drums_ripple"), controller);
}

TEST_P (PageShot, BassMonophonic)
{
    connectOver (CommType::serialCommType, {});
    light (KiruMode::Bass, { { 2, 0.8f } });
    page->getVisualizer().getVisualizer (KiruMode::Bass)->repaint();
    controller.createComponentSnapshot (controller.getLocalBounds());      // the strike of pad 2 is seen first
    light (KiruMode::Bass, { { 5, 0.5f } });
    matchGolden (nameFor ("bass_mono"), controller);
}

TEST_P (PageShot, Chords)
{
    connectOver (CommType::serialCommType, {});
    trees.mirror.setActiveMode (KiruMode::Chords, false);
    runPosted();
    light (KiruMode::Chords, { { 0, 0.9f }, { 2, 0.6f }, { 4, 0.7f }, { 7, 0.4f } }, 0.8f);
    matchGolden (nameFor ("chords"), controller);
}

TEST_P (PageShot, LeadWithTiltAndSpin)
{
    connectOver (CommType::serialCommType, {});
    trees.mirror.setActiveMode (KiruMode::Lead, false);
    runPosted();
    Gesture::Mode lead (mode (KiruMode::Lead));
    lead.setTilt (0.4f);
    lead.setSpin (0.7f);
    light (KiruMode::Lead, { { 1, 0.3f }, { 5, 0.9f } }, 0.2f);
    matchGolden (nameFor ("lead_tilt_spin"), controller);
}

TEST_P (PageShot, TransportFaces)
{
    connectOver (CommType::serialCommType, {});
    trees.mirror.setTransportState (2);     // the stop face and the record button at a fixed pulse
    runPosted();
    auto& pulse = page->getTransport().getRecordButton().getPulseTicker().useManualSource();
    for (int tick = 0; tick < 12; ++tick)
        pulse.tick();
    matchGolden (nameFor ("transport_recording"), controller);
}

TEST_P (PageShot, TheGesturePhraseThroughTheHubAtFixedPoints)
{
    test::ScopedTestFolder folder;
    const auto phrase = test::writeAndReadGesturePhrase (folder / "phrase.mid");
    ASSERT_EQ (phrase.size(), 15u) << "python3-mido writes the phrase";

    trees.mirror.setModeTuning (KiruMode::Drums, "36,38,42,49,43,45,51,70", false);
    trees.mirror.setModeTuning (KiruMode::Bass, "48,50,52,53,55,57,59,60", false);
    trees.mirror.setModeTuning (KiruMode::Chords, "48,50,52,53,55,57,59,60", false);
    trees.mirror.setModeTuning (KiruMode::Lead, "60,62,64,67,69,72,74,76", false);
    // The phrase is written for one channel a part (the device's default drives the active part alone).
    trees.mirror.setMidiMode (KiruDeviceProperties::midiPerPart);
    connectOver (CommType::serialCommType, {});
    auto& parserClock = page->getGestureParser().useManualClock();

    // The page in a window of its own, as the program shows it (Xvfb has no window manager to
    // answer every window property JUCE sets).
    test::ignoreXErrors();
    controller.addToDesktop (0);
    controller.setVisible (true);
    struct OffTheDesktop { juce::Component& c; ~OffTheDesktop() { c.removeFromDesktop(); } } offTheDesktop { controller };
    ASSERT_TRUE (controller.isShowing());

    // Messages [from, to) at the phrase's own timing, from a thread standing in for the MIDI
    // thread, through the hub the page listens to; then everything they queued is applied.
    const auto feed = [&] (size_t from, size_t to)
    {
        std::atomic<bool> done { false };
        std::thread midiThread ([&]
        {
            const auto start = std::chrono::steady_clock::now();
            for (auto i = from; i < to; ++i)
            {
                std::this_thread::sleep_until (start + std::chrono::duration<double> (phrase[i].getTimeStamp() - phrase[from].getTimeStamp()));
                MidiIo::getInstance()->dispatch (phrase[i]);
            }
            done = true;
        });
        const bool applied = test::pumpMessagesUntil ("the gesture parser's queue", [&] { return done && page->getGestureParser().getNumQueuedEvents() == 0; });
        midiThread.join();
        runPosted();
        parserClock.tickUntilIdle();
        runPosted();
        return applied;
    };

    const auto show = [&] (KiruMode::ModeId id, int frames)
    {
        trees.mirror.setActiveMode (id, false);
        runPosted();
        for (int frame = 0; frame < frames; ++frame)
            visualizerClock->tick();
        runPosted();
    };

    // What each fixed point of the phrase leaves, worked out from the rules.
    const auto pad = [&] (KiruMode::ModeId id, int index) { return padOf (mode (id), index); };
    const auto velocity = [&] (KiruMode::ModeId id, int index) { return [&, id, index] { return pad (id, index).getVelocity(); }; };
    const auto pressure = [&] (KiruMode::ModeId id, int index) { return [&, id, index] { return pad (id, index).getPressure(); }; };
    const auto vibrato = [&] (KiruMode::ModeId id, int index) { return [&, id, index] { return pad (id, index).getVibrato(); }; };

    struct Value { const char* what; std::function<float()> read; float expected; };
    struct Point { size_t to; KiruMode::ModeId shown; int frames; const char* scene; std::vector<Value> values; };

    const Point points[] = {
        // Drums pad 36 struck and bumped at 64 (the bump used at once by the Drums display, which
        // starts its pop); Lead's 60 lights its pads 60 and 72.
        { 3, KiruMode::Drums, 8, "phrase_drums_struck", {
            { "Drums 36", velocity (KiruMode::Drums, 0), 1.0f },
            { "Drums bump", [&] { return Gesture::Mode (mode (KiruMode::Drums)).getBump(); }, 0.0f },
            { "Lead 60", velocity (KiruMode::Lead, 0), 100 / 127.0f },
            { "Lead 72", velocity (KiruMode::Lead, 5), 100 / 127.0f } } },
        // Lead's pressure 64 and vibrato 1 (8362), Bass tilted fully, Chords pad 52 at 90.
        { 7, KiruMode::Lead, 8, "phrase_lead_held", {
            { "Lead 60 pressure", pressure (KiruMode::Lead, 0), 64 / 127.0f },
            { "Lead 72 pressure", pressure (KiruMode::Lead, 5), 64 / 127.0f },
            { "Lead 60 vibrato", vibrato (KiruMode::Lead, 0), 1.0f },
            { "Lead 72 vibrato", vibrato (KiruMode::Lead, 5), 1.0f },
            { "Bass tilt", [&] { return Gesture::Mode (mode (KiruMode::Bass)).getTilt(); }, 1.0f },
            { "Chords 52", velocity (KiruMode::Chords, 2), 90 / 127.0f } } },
        // Drums 36 released, shaking on and off again with the shake back at 0; the rest (program
        // change, poly pressure, channel 5, SysEx) changes nothing.
        { phrase.size(), KiruMode::Drums, 60, "phrase_drums_released", {
            { "Drums 36", velocity (KiruMode::Drums, 0), 0.0f },
            { "Drums shake", [&] { return Gesture::Mode (mode (KiruMode::Drums)).getShake(); }, 0.0f },
            { "Lead 60", velocity (KiruMode::Lead, 0), 100 / 127.0f },
            { "Chords 52", velocity (KiruMode::Chords, 2), 90 / 127.0f } } },
    };

    size_t from = 0;
    for (const auto& point : points)
    {
        SCOPED_TRACE (point.scene);
        ASSERT_TRUE (feed (from, point.to));
        from = point.to;

        for (const auto& value : point.values)
            EXPECT_FLOAT_EQ (value.read(), value.expected) << value.what;

        show (point.shown, point.frames);
        matchGolden (nameFor (point.scene), controller);
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, PageShot, testing::ValuesIn (sizes),
                          [] (const testing::TestParamInfo<Size>& param) { return std::string (param.param.suffix); });
