/*
 * Each test sets up state in the value trees, opens one settings dialog over a drawn page and
 * compares the controller's picture with a named golden. The fixture brings the controller to rest
 * on that page first, so a test only changes the trees, calls open() and then check(). State is
 * written before open(), so the dialog is built from it. Time moves only through the manual clock
 * and posted messages through runPosted(), which keeps a picture from catching a half-finished
 * transition.
 */
#include "SettingsTestKit.h"

#include "content/TuningLibrary.h"

#include "audiooutput/EngineAudioOutput.h"
#include "library/SongEntryContext.h"
#include "shell/ValueTreeHelpers.h"
#include "support/GoldenImages.h"
#include "ui/framework/Typefaces.h"
#include "ui/framework/ViewNames.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/settings/AudioSettingsDialogContent.h"
#include "ui/settings/TuningDialogContent.h"

/**
    Pictures of the six settings dialogs at 375 x 667, each over a page, compared with the goldens
    in tests/golden/ui (support/GoldenImages.h: the landed tolerance); every rendering is also
    written to the build folder (snapshots/). The audio device selector shows the Null device.
*/
namespace
{
    using namespace settingstest;

    /** A page with a little of its own, so that the dimming over it shows. */
    class BusyPage : public SolvaneFullView
    {
    public:
        using SolvaneFullView::SolvaneFullView;

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::black);
            g.setColour (juce::Colours::white);
            g.setFont (makeBoldFont (26.0f));
            g.drawText ("PLAY", 0, 14, getWidth(), 28, juce::Justification::centred);
            g.setColour (juce::Colour (0xff1ebeff));
            // At the controller's width of 375 the circle runs from x = 87.5 to 287.5 and from y =
            // 150 to 350.
            g.fillEllipse ((float) getWidth() / 2.0f - 100.0f, 150.0f, 200.0f, 200.0f);
        }
    };

    class Snapshots : public testing::Test
    {
    protected:
        Snapshots() : clock (setUpController (controller, trees, access))
        {
            EngineAudioOutput::prepareDeviceManager (*audioDeviceManager, true);
            controller.registerView ("Busy", ViewController::factoryFor<BusyPage>());
            trees.setConnected (true);
            trees.device.appendChild (song.getTree(), nullptr);
            tunings.attachOrCreate (trees.device);
            tunings.setTree (makeBuiltInTuningLibraryTree());
            // The page goes in first and its transition is run to the end, so the dialog opened
            // later lies over a page at rest.
            controller.navigateTo (SolvaneViewProperties ("Busy").getTree());
            clock.tickUntilIdle();
        }

        void open (juce::ValueTree request)
        {
            controller.navigateTo (request);
            clock.tickUntilIdle();
            // Posted messages can start new animations, hence a second run of the clock after
            // them; without it the picture could show one midway.
            runPosted();
            clock.tickUntilIdle();
        }

        SolvaneDialogContent& top()
        {
            // The last view is the top of the stack. It must be a SolvaneDialog, so call this only
            // after open() has shown one.
            return *dynamic_cast<SolvaneDialog*> (controller.getView (controller.getNumViews() - 1))->getContent();
        }

        void check (const juce::String& name)
        {
            test::checkAgainstGolden ("ui", name, controller, juce::File (SOLVANE_SNAPSHOT_DIR));
        }

        juce::SharedResourcePointer<juce::AudioDeviceManager> audioDeviceManager;
        Trees trees;
        FakeFirmwareAccess access;
        ViewController controller;
        // Bound in the initializer list by setUpController(), which uses controller, trees and
        // access; members are built in declaration order, so those three must stay above this one.
        ManualFrameDriver& clock;
        SongEntry song;
        TuningLibrary tunings;
    };

    TEST_F (Snapshots, HardwareConnectedAndOutOfDate)
    {
        trees.link.setFirmwareVersion ("2.0.9");
        trees.link.setHardwareSerialNumber ("K2A0001234");
        trees.mirror.setBatteryChargePercent (64);
        // The fake answers "newer" only for versions in this list, so the string must equal the
        // installed version set above.
        access.newerThan.add ("2.0.9");
        open (SolvaneViewProperties (ViewNames::hardwareSettings, true).getTree());
        check ("settings_hardware_out_of_date");
    }

    TEST_F (Snapshots, MixOfLeadOnTheReverbPage)
    {
        trees.mirror.setActiveMode (KiruMode::Lead, false);
        open (SolvaneViewProperties (ViewNames::audioSettings, true).getTree());
        // The reference cast throws std::bad_cast if another dialog is on top, which fails the
        // test before a picture is compared.
        auto& mix = dynamic_cast<AudioSettingsDialogContent&> (top());
        click (mix.getButton (AudioSettingsDialogContent::reverbPage));
        runPosted();
        check ("settings_mix_lead_reverb");
    }

    TEST_F (Snapshots, PartMenuOfChordsWithItsLoop)
    {
        trees.mirror.setActiveMode (KiruMode::Chords, false);
        // Written to the same mode that was just made active, as the loop data is kept per mode.
        KiruDeviceProperties::getLoopDataForMode (KiruMode::Chords, trees.kiru())
            .setProperty (KiruLoopData::Ids::eventDataCrc, "1a2b3c4d", nullptr);
        open (SolvaneViewProperties (ViewNames::partSettings, true).getTree());
        check ("settings_part_menu_chords");
    }

    TEST_F (Snapshots, QuantizationSnapToGrid)
    {
        trees.mirror.setActiveMode (KiruMode::Bass, false);
        trees.mirror.setQuantize (KiruMode::Bass, 1);
        open (SolvaneViewProperties (ViewNames::quantizationSettings, true).getTree());
        check ("settings_quantization_grid");
    }

    TEST_F (Snapshots, TempoOfTheDevicesSongWithTheMetronomeOn)
    {
        song.setTempo (96.0f);
        trees.mirror.setInt (1, KiruDeviceProperties::Ids::metronomeMode, false);
        // juce::Uuid() makes a new random id on each run, so nothing in the picture may depend on
        // it.
        open (SongEntryContext::makeViewTree (ViewNames::editTempo, juce::Uuid(), song.getTree(), SolvaneViewProperties::goBackOnce));
        check ("settings_tempo_metronome_on");
    }

    TEST_F (Snapshots, KeyBbMajor)
    {
        // The song's tree was added to the device tree by the fixture, and the dialog is given
        // that same tree, so both values must be there before it opens.
        song.getTuningEntry().setProperty ("key", "Bb", nullptr);
        song.getTuningEntry().setProperty ("name", "Major", nullptr);
        open (SongEntryContext::makeViewTree (ViewNames::editKey, juce::Uuid(), song.getTree(), SolvaneViewProperties::goBackOnce));
        check ("settings_key_bb_major");
    }
}
