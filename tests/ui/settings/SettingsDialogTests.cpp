#include "SettingsTestKit.h"

#include "content/TuningLibrary.h"
#include "library/PresetLibrary.h"
#include "library/SongEditBufferManager.h"
#include "library/SongEntryContext.h"
#include "library/SongLibrary.h"
#include "shell/ValueTreeHelpers.h"
#include "ui/framework/ViewNames.h"
#include "ui/perform/PerformView.h"
#include "ui/settings/AudioSettingsDialogContent.h"
#include "ui/settings/PartSettingsDialogContent.h"
#include "ui/settings/QuantizationSettingsDialogContent.h"

#include <algorithm>

/**
    The six settings dialogs in a view controller on a manual clock: how each closes, the part
    menu's two dialogs, and the part menu, mix and quantization panels against the link's mirror of
    the device tree.
*/
namespace
{
    using namespace settingstest;

    class Dialogs : public testing::Test
    {
    protected:
        Dialogs() : clock (setUpController (controller, trees, access))
        {
            trees.setConnected (true);
        }

        void open (const juce::String& name, int navigateOut = -1)
        {
            SolvaneViewProperties request (name, true);

            if (navigateOut >= 0)
                request.setNavigateOut (navigateOut);

            controller.navigateTo (request.getTree());
            clock.tickUntilIdle();
        }

        template <typename Content>
        Content& topContent()
        {
            auto* dialog = dynamic_cast<SolvaneDialog*> (controller.getView (controller.getNumViews() - 1));
            EXPECT_NE (dialog, nullptr);
            auto* content = dynamic_cast<Content*> (dialog->getContent());
            EXPECT_NE (content, nullptr);
            return *content;
        }

        SolvaneDialogContent& topPanel()      { return topContent<SolvaneDialogContent>(); }

        Trees trees;
        FakeFirmwareAccess access;
        ViewController controller;
        ManualFrameDriver& clock;
    };

    TEST_F (Dialogs, EachDialogClosesAsItsNavigateOutSays)
    {
        struct CloseCase { int navigateOut; juce::StringArray left; };
        const CloseCase rules[] = {
            { -1, { "Page", "Back" } },         // missing: back once
            { SolvaneViewProperties::goBackOnce, { "Page", "Back" } },
            { SolvaneViewProperties::goBackTwice, { "Page" } },
            { SolvaneViewProperties::dontGoBack, { "Page", "Back", "" } },
        };

        for (const auto* name : { ViewNames::audioSettings, ViewNames::quantizationSettings, ViewNames::partSettings,
                                  ViewNames::editTempo, ViewNames::editKey, ViewNames::hardwareSettings })
        {
            for (const auto& rule : rules)
            {
                SCOPED_TRACE (juce::String (name) + " " + juce::String (rule.navigateOut));
                controller.navigateTo (SolvaneViewProperties ("Page").getTree());
                clock.tickUntilIdle();
                controller.navigateTo (SolvaneViewProperties ("Back", SolvaneViewProperties::easeLeft).getTree());
                clock.tickUntilIdle();
                open (name, rule.navigateOut);
                ASSERT_EQ (stackNames (controller), juce::StringArray ({ "Page", "Back", name }));

                topPanel().closeContent();
                clock.tickUntilIdle();

                auto expected = rule.left;
                if (expected.contains (""))
                    expected.set (2, name);

                EXPECT_EQ (stackNames (controller), expected);

                // Leave the stack with the page alone for the next case.
                controller.goBackLevels (controller.getNumViews() - 1);
                clock.tickUntilIdle();
            }
        }
    }

    // Escape takes off the top dialog alone, even one whose close goes back twice: over the part
    // menu, the mix or the quantization leaves the menu open, and a second Escape closes that.
    TEST_F (Dialogs, EscapeTakesOffTheTopDialogAlone)
    {
        for (const auto* name : { ViewNames::audioSettings, ViewNames::quantizationSettings, ViewNames::partSettings,
                                  ViewNames::editTempo, ViewNames::editKey, ViewNames::hardwareSettings })
        {
            SCOPED_TRACE (name);
            controller.navigateTo (SolvaneViewProperties ("Page").getTree());
            clock.tickUntilIdle();
            open (ViewNames::partSettings);
            open (name, SolvaneViewProperties::goBackTwice);
            ASSERT_EQ (stackNames (controller), juce::StringArray ({ "Page", ViewNames::partSettings, name }));

            EXPECT_TRUE (controller.closeTopOnEscape());
            clock.tickUntilIdle();
            EXPECT_EQ (stackNames (controller), juce::StringArray ({ "Page", ViewNames::partSettings }));

            EXPECT_TRUE (controller.closeTopOnEscape());
            clock.tickUntilIdle();
            EXPECT_EQ (stackNames (controller), juce::StringArray ("Page"));
        }
    }

    // A sheet's centred title stays clear of the close button in the card's corner and is as high
    // as its font, so that no descender is cut; at every width of the window.
    TEST_F (Dialogs, SheetTitlesStayClearOfTheCloseButtonAndShowWholeGlyphs)
    {
        struct Case { const char* name; const char* text; };
        const Case cases[] = { { ViewNames::audioSettings, " Settings" }, { ViewNames::quantizationSettings, " Quantization" },
                               { ViewNames::editKey, "Edit Key" }, { ViewNames::editTempo, "Edit Tempo" } };

        for (const int width : { 375, 975, 1024 })
            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (width));
                controller.setSize (width, 667);
                controller.navigateTo (SolvaneViewProperties ("Page").getTree());
                clock.tickUntilIdle();
                open (c.name);

                auto& panel = topPanel();
                const juce::Label* title = nullptr;
                for (auto* child : panel.getChildren())
                    if (auto* label = dynamic_cast<const juce::Label*> (child); label != nullptr && label->getText().endsWith (c.text))
                        title = label;

                ASSERT_NE (title, nullptr);
                const auto font = title->getLookAndFeel().getLabelFont (const_cast<juce::Label&> (*title));
                EXPECT_FALSE (title->getBounds().intersects (panel.getCloseButton().getBounds()));
                EXPECT_GE ((float) title->getHeight(), font.getHeight());
                EXPECT_LE (font.getStringWidthFloat (title->getText()), (float) title->getWidth());
                EXPECT_NEAR (title->getBounds().getCentreX(), panel.getContentArea().getCentreX(), 1.0f) << "still centred";
                controller.goBackLevels (controller.getNumViews());
                clock.tickUntilIdle();
            }
    }

    // The mix's three page buttons share their row edge to edge: none overlaps the next.
    TEST_F (Dialogs, TheMixPageButtonsMeetWithoutOverlapping)
    {
        for (const int width : { 375, 975, 1024, 1023 })
        {
            SCOPED_TRACE (width);
            controller.setSize (width, 1366);
            open (ViewNames::audioSettings);
            juce::Array<juce::Rectangle<int>> buttons;
            for (auto* child : topPanel().getChildren())
                if (auto* button = dynamic_cast<juce::DrawableButton*> (child); button != nullptr && button->getName().endsWith ("Button")
                                                                                  && button->getName() != "xButton")
                    buttons.add (button->getBounds());

            ASSERT_EQ (buttons.size(), 3);
            std::sort (buttons.begin(), buttons.end(), [] (auto a, auto b) { return a.getX() < b.getX(); });
            EXPECT_EQ (buttons[0].getRight(), buttons[1].getX());
            EXPECT_EQ (buttons[1].getRight(), buttons[2].getX());
            EXPECT_EQ (buttons[0].getX(), 19);
            EXPECT_EQ (buttons[2].getRight(), width - 19);
            controller.goBackLevels (controller.getNumViews());
            clock.tickUntilIdle();
        }
    }

    //==============================================================================================
    TEST_F (Dialogs, ThePartMenuOpensItsDialogsSoThatClosingOneClosesBoth)
    {
        for (int which = 0; which < 2; ++which)
        {
            controller.navigateTo (SolvaneViewProperties ("Page").getTree());
            clock.tickUntilIdle();
            open (ViewNames::partSettings);
            auto& menu = topContent<PartSettingsDialogContent>();
            click (which == 0 ? (juce::Component&) menu.quantizationButton : (juce::Component&) menu.audioSettingsButton);
            clock.tickUntilIdle();

            const auto* opened = which == 0 ? ViewNames::quantizationSettings : ViewNames::audioSettings;
            ASSERT_EQ (stackNames (controller), juce::StringArray ({ "Page", ViewNames::partSettings, opened }));
            const auto& request = controller.getView (2)->getViewProperties();
            EXPECT_EQ (request.getNavigateOut(), SolvaneViewProperties::goBackTwice);
            EXPECT_EQ (request.getTree()[SolvaneViewProperties::Ids::Transition].toString(), "easeBottom");

            topPanel().closeContent();
            clock.tickUntilIdle();
            EXPECT_EQ (stackNames (controller), juce::StringArray ("Page"));
        }
    }

    TEST_F (Dialogs, ThePartMenuNamesThePartAndOffersTheLoopOnlyWhileItHoldsEvents)
    {
        trees.mirror.setActiveMode (KiruMode::Chords, false);
        auto loop = KiruDeviceProperties::getLoopDataForMode (KiruMode::Chords, trees.kiru());
        ASSERT_TRUE (loop.isValid());

        struct LoopCase { const char* crc; bool offered; int height; };
        // The card's rows start 15 below its top: 15 + 2 x 63 + 60, or with the loop's row 15 + 3 x 63 + 60.
        const LoopCase cases[] = { { "ffffffff", false, 201 }, { "FFFFFFFF", false, 201 }, { "1a2b3c4d", true, 264 } };

        for (const auto& c : cases)
        {
            loop.setProperty (KiruLoopData::Ids::eventDataCrc, c.crc, nullptr);
            open (ViewNames::partSettings);
            auto& menu = topContent<PartSettingsDialogContent>();

            EXPECT_EQ (menu.quantizationButton.getButtonText(), "Chord Quantization");
            EXPECT_EQ (menu.audioSettingsButton.getButtonText(), "Chord Settings");
            EXPECT_EQ (menu.clearLoopButton.getButtonText(), "Clear Chord Loop");
            EXPECT_EQ (menu.clearLoopButton.isVisible(), c.offered) << c.crc;
            EXPECT_EQ (menu.getContentArea(), juce::Rectangle<float> (111.0f, 667.0f - 133.0f - (float) c.height, 229.0f, (float) c.height))
                << "wide enough for \"Chord Quantization\" beside its glyph within margins of 15, ending 35 from the right";
            controller.goBackLevels (controller.getNumViews());
            clock.tickUntilIdle();
        }

        loop.setProperty (KiruLoopData::Ids::eventDataCrc, "ffffffff", nullptr);
        open (ViewNames::partSettings);
        auto& menu = topContent<PartSettingsDialogContent>();
        loop.setProperty (KiruLoopData::Ids::eventDataCrc, "00000001", nullptr);
        EXPECT_TRUE (menu.clearLoopButton.isVisible()) << "a loop recorded while open adds the button";
        EXPECT_EQ (menu.getContentArea().getHeight(), 264.0f);
        EXPECT_EQ (menu.clearLoopButton.getBounds(), juce::Rectangle<int> (126, 270 + 15 + 126, 199, 28));
    }

    TEST_F (Dialogs, ThePartMenuPanelWidthFollowsTheWindow)
    {
        controller.setSize (1024, 1366);
        open (ViewNames::partSettings);
        const auto area = topContent<PartSettingsDialogContent>().getContentArea();
        EXPECT_EQ (area.getRight(), 1024.0f - 237.0f);
        EXPECT_EQ (area.getWidth(), 225.0f) << "\"Drum Quantization\" beside its glyph within margins of 15";
    }

    TEST_F (Dialogs, ClearLoopTogglesTheEraseOnceAndCloses)
    {
        trees.mirror.setActiveMode (KiruMode::Drums, false);
        int erases = 0;
        trees.mirror.onEraseActiveLoop = [&erases] { ++erases; };
        KiruDeviceProperties::getLoopDataForMode (KiruMode::Drums, trees.kiru())
            .setProperty (KiruLoopData::Ids::eventDataCrc, "0badf00d", nullptr);
        controller.navigateTo (SolvaneViewProperties ("Page").getTree());
        clock.tickUntilIdle();
        open (ViewNames::partSettings);
        auto& menu = topContent<PartSettingsDialogContent>();
        ASSERT_TRUE (menu.clearLoopButton.isVisible());

        click (menu.clearLoopButton);
        clock.tickUntilIdle();
        EXPECT_EQ (erases, 1);
        EXPECT_EQ (stackNames (controller), juce::StringArray ("Page"));
    }

    TEST_F (Dialogs, ThePartMenuClosesOnADisconnectOrAnotherPart)
    {
        struct CloseCase { const char* what; std::function<void (Trees&)> change; bool closes; };
        const CloseCase cases[] = {
            { "disconnect",          [] (Trees& t) { t.setConnected (false); }, true },
            { "status 4",            [] (Trees& t) { t.link.setConnectedStatus ((ConnectionStatus) 4, true); }, true },
            { "connected again",     [] (Trees& t) { t.setConnected (true); }, false },
            { "another part",        [] (Trees& t) { t.mirror.setActiveMode (KiruMode::Lead, false); }, true },
            { "the same part again", [] (Trees& t) { t.mirror.forceNotification ([&t] { t.mirror.setActiveMode (KiruMode::Bass, false); }); }, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            trees.setConnected (true);
            trees.mirror.setActiveMode (KiruMode::Bass, false);
            controller.navigateTo (SolvaneViewProperties ("Page").getTree());
            clock.tickUntilIdle();
            open (ViewNames::partSettings);
            c.change (trees);
            clock.tickUntilIdle();
            EXPECT_EQ (controller.getNumViews(), c.closes ? 1 : 2);
            controller.goBackLevels (controller.getNumViews());
            clock.tickUntilIdle();
        }
    }

    TEST_F (Dialogs, AClosedPartMenuHearsNoMoreOfTheTreesItWatched)
    {
        controller.navigateTo (SolvaneViewProperties ("Page").getTree());
        clock.tickUntilIdle();
        open (ViewNames::partSettings);
        topPanel().closeContent();
        clock.tickUntilIdle();
        ASSERT_EQ (controller.getNumViews(), 1);

        // ASan reports a call into the deleted panel.
        auto loop = KiruDeviceProperties::getLoopDataForMode (trees.mirror.getActiveMode(), trees.kiru());
        loop.setProperty (KiruLoopData::Ids::eventDataCrc, "12345678", nullptr);
        trees.mirror.setActiveMode (KiruMode::Lead, false);
        trees.setConnected (false);
    }

    //==============================================================================================
    class Mix : public Dialogs
    {
    protected:
        AudioSettingsDialogContent& openMix (int mode)
        {
            if (controller.getNumViews() == 0)
            {
                controller.navigateTo (SolvaneViewProperties ("Page").getTree());
                clock.tickUntilIdle();
            }

            trees.mirror.setActiveMode (mode, false);
            open (ViewNames::audioSettings);

            // Opening moves the sliders to the part's values: let that write-back pass.
            for (int round = 0; round < 3; ++round)
                runPosted();

            return topContent<AudioSettingsDialogContent>();
        }

        struct UpdateCounter : juce::ValueTree::Listener
        {
            void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
            {
                if (id == KiruDeviceProperties::Ids::updateCommand)
                    ++updates;
            }
            int updates = 0;
        } counter;

        // Listeners belong to the tree object they were added to: keep one.
        juce::ValueTree counted = trees.kiru();
    };

    TEST_F (Mix, EachLevelIsWrittenThenUpdateCommandFourForced)
    {
        struct LevelCase { int mode; AudioSettingsDialogContent::Page page; juce::Identifier property; double dragged; int written; };
        const LevelCase cases[] = {
            { KiruMode::Bass,  AudioSettingsDialogContent::volumePage, KiruDeviceProperties::Ids::volume, 127.6, 127 },
            { KiruMode::Lead,  AudioSettingsDialogContent::reverbPage, KiruDeviceProperties::Ids::reverb, 10.0, 10 },
            { KiruMode::Chords, AudioSettingsDialogContent::delayPage, KiruDeviceProperties::Ids::delay, 255.0, 255 },
            { KiruMode::Drums, AudioSettingsDialogContent::reverbPage, KiruDeviceProperties::Ids::reverb, 0.0, 0 },
        };
        counted.addListener (&counter);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (KiruMode::getInfo (c.mode).pluralName);
            auto& mix = openMix (c.mode);
            const auto child = trees.mirror.getModeSettings (c.mode);
            ASSERT_TRUE (child.isValid());
            counter.updates = 0;

            mix.getSlider (c.page).setValue (c.dragged, juce::sendNotificationSync);
            mix.getSlider (c.page).setValue (c.dragged + 0.1, juce::sendNotificationSync);
            mix.getSlider (c.page).setValue (c.dragged, juce::sendNotificationSync);
            runPosted();

            EXPECT_EQ ((int) child[c.property], c.written);
            EXPECT_EQ (counter.updates, 1) << "a burst is written back once";
            EXPECT_EQ ((int) trees.kiru()[KiruDeviceProperties::Ids::updateCommand], 4);

            // Unchanged levels still pulse the update command.
            mix.getSlider (c.page).setValue (c.dragged, juce::sendNotificationSync);
            mix.getSlider (AudioSettingsDialogContent::volumePage).setValue (mix.getSlider (AudioSettingsDialogContent::volumePage).getValue() + 0.01,
                                                                             juce::sendNotificationSync);
            runPosted();
            EXPECT_EQ (counter.updates, 2) << "heard even when unchanged";

            // Only one panel at a time: a second one would follow the same part and write back too.
            controller.goBackLevels (controller.getNumViews() - 1);
            clock.tickUntilIdle();
        }

        counted.removeListener (&counter);
    }

    TEST_F (Mix, DefaultsWithoutModeSettingsAndTheLabels)
    {
        auto child = trees.mirror.getModeSettings (KiruMode::Lead);
        child.getParent().removeChild (child, nullptr);
        auto& mix = openMix (KiruMode::Lead);

        EXPECT_EQ (mix.getSlider (AudioSettingsDialogContent::volumePage).getValue(), 200.0);
        EXPECT_EQ (mix.getSlider (AudioSettingsDialogContent::reverbPage).getValue(), 129.0);
        EXPECT_EQ (mix.getSlider (AudioSettingsDialogContent::delayPage).getValue(), 100.0);
        EXPECT_EQ (mix.getCentreLabel (AudioSettingsDialogContent::volumePage).valueLabel.getText(), "78");
        EXPECT_EQ (mix.getCentreLabel (AudioSettingsDialogContent::reverbPage).valueLabel.getText(), "50");
        EXPECT_EQ (mix.getCentreLabel (AudioSettingsDialogContent::delayPage).valueLabel.getText(), "39");
        EXPECT_EQ (mix.title.getText(), "Lead Settings");
    }

    TEST_F (Mix, DrumsHaveNoDelayAndASwitchToDrumsLeavesTheDelayPage)
    {
        auto& mix = openMix (KiruMode::Lead);
        click (mix.getButton (AudioSettingsDialogContent::delayPage));
        EXPECT_TRUE (mix.getSlider (AudioSettingsDialogContent::delayPage).isVisible());

        const auto delayBefore = (int) trees.mirror.getModeSettings (KiruMode::Drums)[KiruDeviceProperties::Ids::delay];
        trees.mirror.setActiveMode (KiruMode::Drums, false);
        runPosted();

        EXPECT_EQ (mix.title.getText(), "Drum Settings");
        EXPECT_FALSE (mix.getButton (AudioSettingsDialogContent::delayPage).isVisible());
        EXPECT_TRUE (mix.getButton (AudioSettingsDialogContent::reverbPage).getToggleState());
        EXPECT_TRUE (mix.getSlider (AudioSettingsDialogContent::reverbPage).isVisible());
        EXPECT_FALSE (mix.getSlider (AudioSettingsDialogContent::delayPage).isVisible());
        EXPECT_EQ ((int) trees.mirror.getModeSettings (KiruMode::Drums)[KiruDeviceProperties::Ids::delay], delayBefore)
            << "the write-back never touches the Drums delay";
    }

    TEST_F (Mix, ReportsMoveTheShownPartsSliderOnly)
    {
        auto& mix = openMix (KiruMode::Bass);
        trees.mirror.setVolume (KiruMode::Lead, 17);
        runPosted();
        EXPECT_NE (mix.getSlider (AudioSettingsDialogContent::volumePage).getValue(), 17.0);

        trees.mirror.setVolume (KiruMode::Bass, 17);
        runPosted();
        EXPECT_EQ (mix.getSlider (AudioSettingsDialogContent::volumePage).getValue(), 17.0);
    }

    TEST_F (Mix, ThreeZerosOnOpeningWriteNothing)
    {
        auto settings = trees.mirror.getModeSettings (KiruMode::Bass);
        for (auto id : { KiruDeviceProperties::Ids::volume, KiruDeviceProperties::Ids::reverb, KiruDeviceProperties::Ids::delay })
            settings.setProperty (id, 0, nullptr);

        counted.addListener (&counter);
        openMix (KiruMode::Bass);
        EXPECT_EQ (counter.updates, 0);
        counted.removeListener (&counter);
    }

    TEST_F (Mix, ADragEndedByTheCloseIsStillWritten)
    {
        auto& mix = openMix (KiruMode::Bass);
        mix.getSlider (AudioSettingsDialogContent::volumePage).setValue (42.0, juce::sendNotificationSync);
        // Closed in the same message-loop pass: the pending write-back goes first.
        mix.closeContent();
        EXPECT_EQ ((int) trees.mirror.getModeSettings (KiruMode::Bass)[KiruDeviceProperties::Ids::volume], 42);
    }

    TEST_F (Mix, ADragEndedByDeletingThePanelIsStillWritten)
    {
        auto panel = std::make_unique<AudioSettingsDialogContent> ([] {}, juce::ValueTree ("SolvaneViewProperties"), trees.application, trees.device);
        runPosted();
        panel->getSlider (AudioSettingsDialogContent::reverbPage).setValue (7.0, juce::sendNotificationSync);
        panel.reset();
        EXPECT_EQ ((int) trees.mirror.getModeSettings (trees.mirror.getActiveMode())[KiruDeviceProperties::Ids::reverb], 7);

        // ASan: work posted by a report after the close finds the panel gone.
        trees.mirror.setVolume (trees.mirror.getActiveMode(), 3);
        runPosted();
    }

    /** The edit buffer bound to the device tree as the device instance binds it: after the link,
        so the link hears each device change first. */
    struct BoundEditBuffer
    {
        explicit BoundEditBuffer (Trees& trees)
        {
            songs.attachOrCreate (trees.device);
            presets.attachOrCreate (trees.device);
            tunings.attachOrCreate (trees.device);
            tunings.setTree (makeBuiltInTuningLibraryTree());
            manager.setupBindings (trees.application, trees.device);
        }

        SongLibrary songs;
        PresetLibrary presets;
        TuningLibrary tunings;
        SongEditBufferManager manager;
    };

    TEST_F (Mix, WithTheEditBufferBoundAWriteBackGivesTheMixerOneUpdateBehindItsLevels)
    {
        // What the link hears, in order: each level it sends, then each update of the mixer.
        std::vector<juce::String> heard;
        const auto level = [&heard] (const char* name) { return [&heard, name] (KiruMode::ModeId, uint8_t v) { heard.push_back (name + juce::String (v)); }; };
        trees.mirror.onVolume = level ("volume ");
        trees.mirror.onReverb = level ("reverb ");
        trees.mirror.onDelay = level ("delay ");
        trees.mirror.onUpdateCommand = [&heard] (uint8_t part) { heard.push_back ("update " + juce::String (part)); };

        BoundEditBuffer editBuffer (trees);
        auto& mix = openMix (KiruMode::Lead);

        using Move = std::pair<AudioSettingsDialogContent::Page, double>;
        struct WriteBackCase { const char* name; std::vector<Move> moves; std::vector<juce::String> sent; };
        const WriteBackCase cases[] = {
            // The edit buffer takes a new volume into its song and passes it on with the update.
            { "a new volume", { { AudioSettingsDialogContent::volumePage, 150.2 } }, { "volume 150", "update 4" } },
            { "a new reverb", { { AudioSettingsDialogContent::reverbPage, 20.0 } }, { "reverb 20", "update 4" } },
            { "nothing new", { { AudioSettingsDialogContent::volumePage, 150.7 } }, { "update 4" } },
            { "a new delay and volume", { { AudioSettingsDialogContent::volumePage, 160.0 }, { AudioSettingsDialogContent::delayPage, 9.0 } },
              { "delay 9", "volume 160", "update 4" } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            heard.clear();

            for (const auto& [page, value] : c.moves)
                mix.getSlider (page).setValue (value, juce::sendNotificationSync);

            runPosted();
            EXPECT_EQ (heard, c.sent);
        }

        EXPECT_EQ (editBuffer.manager.getEditSong().getMode (KiruMode::Lead).getVolume(), 160) << "the song follows the mix";

        controller.goBackLevels (controller.getNumViews() - 1);
        clock.tickUntilIdle();
        trees.mirror.onVolume = trees.mirror.onReverb = trees.mirror.onDelay = nullptr;
        trees.mirror.onUpdateCommand = nullptr;
    }

    //==============================================================================================
    TEST_F (Dialogs, QuantizationTitleAndExplanationFollowTheActivePart)
    {
        trees.mirror.setActiveMode (KiruMode::Lead, false);
        trees.mirror.setQuantize (KiruMode::Bass, 1);
        open (ViewNames::quantizationSettings);
        auto& q = topContent<QuantizationSettingsDialogContent>();

        EXPECT_EQ (q.title.getText(), "Lead Quantization");
        EXPECT_TRUE (q.selector.getButton (0)->getToggleState());
        EXPECT_FALSE (q.explanation.isVisible());

        trees.mirror.setQuantize (KiruMode::Bass, 2);
        EXPECT_FALSE (q.explanation.isVisible()) << "another part's quantizer";
        trees.mirror.setQuantize (KiruMode::Lead, 2);
        EXPECT_TRUE (q.explanation.isVisible());

        trees.mirror.setActiveMode (KiruMode::Drums, false);
        EXPECT_EQ (q.title.getText(), "Drum Quantization");
        EXPECT_FALSE (q.explanation.isVisible()) << "Drums has 0: the explanation follows the new part";

        click (*q.selector.getButton (1));
        EXPECT_EQ (trees.mirror.getQuantize (KiruMode::Drums), 1);
        EXPECT_TRUE (q.explanation.isVisible());
        EXPECT_EQ (q.explanation.getText(), "Quantization corrects the note position to a grid\n permanently when recording.");
    }

    TEST_F (Dialogs, QuantizationWithoutModeSettingsShowsNoExplanation)
    {
        trees.mirror.setActiveMode (KiruMode::Mixer, false);
        open (ViewNames::quantizationSettings);
        auto& q = topContent<QuantizationSettingsDialogContent>();
        EXPECT_EQ (q.title.getText(), "Mixer Quantization");
        EXPECT_FALSE (q.explanation.isVisible());
        EXPECT_EQ (q.selector.getBounds(), juce::Rectangle<int> (20, 667 - 255 + 68, 335, 70));
    }
}

namespace
{
    using namespace settingstest;

    /** The perform page's two openers reach the real dialogs once these are registered. */
    TEST (PerformOpeners, TheHardwareAndPartSettingsButtonsOpenTheirDialogs)
    {
        Trees trees;
        FakeFirmwareAccess access;
        ViewController controller;
        auto& clock = setUpController (controller, trees, access);
        controller.registerView (ViewNames::play, ViewController::factoryFor<PerformView>());
        trees.setConnected (true);
        controller.navigateTo (SolvaneViewProperties (ViewNames::play).getTree());
        clock.tickUntilIdle();
        runPosted();

        auto* page = dynamic_cast<PerformView*> (controller.getView (0));
        ASSERT_NE (page, nullptr);

        struct OpenerCase { juce::Button& button; const char* opened; };
        const OpenerCase cases[] = {
            { page->getHardwareSettingsButton(), ViewNames::hardwareSettings },
            { page->getPartSettingsButton(), ViewNames::partSettings },
        };

        for (const auto& c : cases)
        {
            click (c.button);
            clock.tickUntilIdle();
            ASSERT_EQ (controller.getNumViews(), 2) << c.opened;
            EXPECT_EQ (controller.getView (1)->getViewProperties().getViewName(), c.opened);
            EXPECT_NE (dynamic_cast<SolvaneDialog*> (controller.getView (1))->getContent(), nullptr);
            controller.goBackLevels (1);
            clock.tickUntilIdle();
        }
    }
}
