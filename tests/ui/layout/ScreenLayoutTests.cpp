/*
 * Runs a table of scenes, each a view or dialog in one state, against the real view controller,
 * and checks the layout, the completeness of the table and what Escape closes. A scene turns a
 * fixture into a navigation request; the fixture opens that request over the start view, an
 * optional step then acts on it as a user would, and the tests look at whatever view is on top
 * afterwards. Library, device and settings live in value trees that the fixture, the views and the
 * scene functions share, so a change made by a request or a step is there for whatever opens next
 * on the same fixture. Animations run on a manual clock, so each navigation or click has to be
 * followed by settling before the result is read.
 */
#include "LayoutCheck.h"

#include "../library/ItemTestKit.h"
#include "../library/LibraryTestKit.h"

#include "app/PelundUiInstance.h"
#include "comm/state/CommProperties.h"
#include "content/TuningEntry.h"
#include "device/KiruDeviceProperties.h"
#include "library/MediaEntry.h"
#include "library/MediaLocations.h"
#include "library/SongEntryContext.h"
#include "support/TestAudioOutput.h"
#include "support/TestHelpers.h"
#include "ui/framework/FirmwareUpdateAccess.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/OkCancelDialogContext.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/SolvaneDialog.h"
#include "ui/framework/ViewNames.h"
#include "ui/framework/animation/FrameDriver.h"
#include "ui/framework/widgets/DragScrollableText.h"
#include "ui/perform/SavePresetDialogContext.h"
#include "ui/perform/SliderView.h"
#include "ui/settings/HardwareSettingsDialogViewportContent.h"
#include "ui/share/OverwriteSongDialogContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

/**
    Every view and dialog the program registers, each in the state a user meets it in, laid out at
    the window's smallest size (375 x 667), its opening size (975 x 665) and its largest
    (1024 x 1366), and held to the layout check (LayoutCheck.h): nothing draws over anything else,
    nothing is cut off by its parent, every control is at least 24 x 24, every text fits.

    The clickable minimum is 24 x 24: the smallest target WCAG 2.2 accepts for a pointer (its
    criterion 2.5.8), and the size the screens give their smallest icon buttons of their own accord
    (the perform page's settings and hardware buttons, 24 px high). A control below it lost its room
    to a layout that did not fit.
*/
namespace
{
    struct Size { int width, height; };
    // The order counts: the Escape test takes sizes[1] as the opening size, so a size added before
    // it would change what that test runs at.
    const Size sizes[] = { { 375, 667 }, { 975, 665 }, { 1024, 1366 } };

    /** The firmware service with nothing newer to offer. */
    struct QuietFirmware : FirmwareUpdateAccess
    {
        // With all three answers false, the firmware version the fixture sets is not outdated by
        // anything, and a request for an update is turned down instead of starting work in the
        // middle of a scene.
        bool isUpdateThreadRunning() const override                     { return false; }
        bool isNewerThanInstalled (const juce::String&) const override  { return false; }
        bool startRequest (const FirmwareUpdateRequest&) override       { return false; }
    };

    /** A library, a device and the registered views, as a user of a connected device has them. */
    class Screens
    {
    public:
        // Fills the trees first and registers the views last, so that a view finds its songs,
        // presets and device state in place when it is built. Without a connection the library,
        // the active part and the battery level are still set up; what is left out is connect()
        // and the firmware version.
        explicit Screens (bool connected)
        {
            auto& trees = world.trees;
            // A juce::ValueTree is a handle to shared data, so what is later written through
            // world.trees also shows under these two roots, which are what the interface is
            // initialised with.
            persistentRoot.appendChild (trees.application, nullptr);
            runtimeRoot.appendChild (trees.device, nullptr);

            // The property classes used here are thin wrappers: attached to a tree, they write
            // into it, and the values stay when the wrapper goes out of scope.
            KiruAppProperties settings;
            settings.attachExisting (trees.application);
            settings.setWelcomeScreenActive (false);

            // The two flags say where an item is held: first the library, then the device. { true,
            // true } is on both, { true, false } in the library alone, { false, true } on the
            // device alone. The list action scenes rely on ownSong being on both and deviceSong
            // being on the device alone.
            ownSong = world.addSong ("Night Drive", { true, true });
            ownSong.setProperty ("artist", "Ana", nullptr);
            ownSong.setProperty ("description", "A song for the ride home, with a long bass line under soft chords.", nullptr);
            ownSong.setProperty ("tagList", "#chill #night", nullptr);
            ownSong.setProperty ("tempo", 96.0, nullptr);
            world.addSong ("Morning Light", { true, false });
            deviceSong = world.addSong ("Amber Tide", { false, true });

            // The flags read as for the songs. ownPreset has a description, which devicePreset
            // goes without, so the viewer is laid out both with and without one.
            ownPreset = world.addPreset ("Bass", "Deep Sub", { true, true });
            ownPreset.setProperty ("description", "A round bass under everything.", nullptr);
            world.addPreset ("Bass", "Rubber Band", { true, false });
            devicePreset = world.addPreset ("Lead", "Glass Bell", { false, true });
            world.addPreset ("Drums", "Tight Kit", { true, true });
            world.addPreset ("Chords", "Warm Keys", { true, false });

            addFactoryContent();

            // The current song takes the name and the tempo (96) of the library's "Night Drive",
            // and the loaded preset is the library's "Deep Sub", so device and library agree about
            // what is open.
            auto current = trees.setCurrentSong ("Night Drive");
            current.setProperty ("tempo", 96.0, nullptr);
            trees.setLoadedPreset ("Bass", "Deep Sub");

            KiruDeviceProperties mirror;
            mirror.attachExisting (trees.device);
            mirror.setActiveMode (KiruMode::Bass, false);
            mirror.setBatteryChargePercent (80);

            if (connected)
            {
                world.connect();
                CommProperties link;
                link.attachExisting (trees.device);
                link.setFirmwareVersion ("2.1.0");
            }

            // Handed over before initialise() and registerViews(), so that whatever these two set
            // up already finds the quiet service. The instance takes ownership of it.
            ui.setFirmwareUpdateAccess (std::make_unique<QuietFirmware>());
            ui.initialise (persistentRoot, runtimeRoot);
            controller.setTrees (trees.application, trees.device);
            ui.registerViews (controller);
        }

        /** The factory's presets and songs, as the library lists them: each with its file. */
        void addFactoryContent()
        {
            // Pairs a folder with the name of the preset list its files go into. The two are not
            // always spelt alike: "Presets/Drum" fills "Drums" and "Presets/Chord" fills "Chords",
            // so the list name cannot be taken from the folder.
            const std::pair<const char*, const char*> presetFolders[] = {
                { "Presets/Drum", "Drums" }, { "Presets/Bass", "Bass" }, { "Presets/Chord", "Chords" }, { "Presets/Lead", "Lead" },
            };
            MediaLocations presets ("PresetLocations", world.trees.application), songs ("SongLocations", world.trees.application);

            for (const auto& [folder, mode] : presetFolders)
            {
                for (auto entry : libtest::factoryEntries (folder, "*.veltpreset"))
                {
                    // The file's address is stored under the entry's identifier before the entry
                    // joins the list, so anything that reacts to the new child can already look
                    // its file up.
                    presets.addUrl (MediaEntry (entry).getUuid(), juce::URL (entry["url"].toString()), 1);
                    world.trees.presetList (mode).appendChild (entry, nullptr);
                }
            }

            for (auto entry : libtest::factoryEntries ("Songs", "*.veltsong"))
            {
                songs.addUrl (MediaEntry (entry).getUuid(), juce::URL (entry["url"].toString()), 1);
                world.trees.songLibrary().appendChild (entry, nullptr);
            }
        }

        /** The active part, as the device reports it. */
        void setActivePart (int mode)
        {
            // The wrapper is temporary, but the mode is written to the device tree and stays for
            // the rest of the fixture's life, through every size a scene is opened at.
            KiruDeviceProperties mirror;
            mirror.attachExisting (world.trees.device);
            mirror.setActiveMode (mode, false);
        }

        ~Screens()
        {
            // Views have to go before the members do. Members are destroyed in reverse order, so
            // the answer functions and the song trees, whose addresses requests carry, would be
            // gone before the controller got round to destroying its views.
            controller.clearViews();
        }

        // Brings the interface to rest. Ticking the clock ends the animations, which may post
        // messages, and delivering messages may start new animations, so the two take turns for
        // three rounds. A longer chain of such steps could still be moving on return, and would
        // need more rounds.
        void settle()
        {
            for (int round = 0; round < 3; ++round)
            {
                clock.tickUntilIdle();
                test::pumpMessages (40);
            }
        }

        /** The view the request names, opened over the start view (a dialog shows over it). */
        SolvaneView& open (juce::ValueTree request, Size size)
        {
            // Starting from an empty stack is what lets one fixture open the same scene at several
            // sizes: nothing from the last size is left under the new view. References to earlier
            // views end here.
            controller.clearViews();
            // The size is set before the first navigation, so the views are laid out for it from
            // the start and not resized afterwards.
            controller.setSize (size.width, size.height);
            controller.navigateHome (ViewNames::slider);
            settle();

            // The start view is already open at this point. A request for it stops here, or it
            // would be opened a second time on top of itself.
            if (request["ViewName"].toString() != ViewNames::slider)
            {
                controller.navigateTo (request);
                settle();
            }

            return *controller.getCurrentView();
        }

        /** The views under a dialog on top that still show (its opener and what is under it).
            None under a full view: the program opens those over nothing that shows. */
        std::vector<juce::Component*> viewsBeneathTop() const
        {
            std::vector<juce::Component*> views;

            if (dynamic_cast<SolvaneDialog*> (controller.getCurrentView()) == nullptr)
                return views;

            // The last index is the view on top, so the loop stops one short: with three views
            // stacked it looks at 0 and 1. A view that is hidden is left out, as nothing can be
            // seen to lie over it.
            for (int i = 0; i < controller.getNumViews() - 1; ++i)
                if (auto* view = controller.getView (i); view != nullptr && view->isVisible())
                    views.push_back (view);

            return views;
        }

        juce::ValueTree plain (const char* name)
        {
            // Without a transition the view stands in its final place as soon as it opens. The
            // tree returned is also the base the dialog contexts attach to and add their values.
            return SolvaneViewProperties (name, (int) SolvaneViewProperties::noTransition, true).getTree();
        }

        // Takes the request the item tests build for an entry and replaces its transition, so the
        // view does not have to slide in.
        juce::ValueTree forEntry (const char* name, const juce::ValueTree& entry)
        {
            auto request = itemtest::requestFor (name, entry);
            request.setProperty ("Transition", "noTransition", nullptr);
            return request;
        }

        // The request keeps the address of the song's tree object, not a copy, so pass a tree that
        // outlives the opening of the view, such as a member of this fixture. A temporary would
        // leave the address dangling.
        juce::ValueTree forSong (const char* name, const juce::ValueTree& song)
        {
            auto request = SongEntryContext::makeViewTree (name, MediaEntry (song).getUuid(), song, SolvaneViewProperties::goBackOnce);
            request.setProperty ("Transition", "noTransition", nullptr);
            request.setProperty ("Transparent", true, nullptr);
            return request;
        }

        /** The edit buffer's song: a member, as a song request holds the address of the tree
            object it names until the dialog is built. */
        const juce::ValueTree& currentSong()
        {
            // Looked up again on each call, so a song entry that was replaced in the device tree
            // is picked up. The member itself stays at the same address, which keeps the reference
            // returned here good for as long as the fixture lives.
            editBufferSong = world.trees.device.getChildWithName ("SongEntry");
            return editBufferSong;
        }

        /** The program's audio, held for the scene: a test output added to it stays. */
        juce::SharedResourcePointer<juce::AudioDeviceManager> audio;
        itemtest::World world;
        // Declared ahead of the interface and the controller, and so destroyed after them: the
        // trees are still there while those two are taken down.
        juce::ValueTree persistentRoot { "PersistentRoot" }, runtimeRoot { "RuntimeRoot" };
        PelundUiInstance ui { "PelundType" };
        ViewController controller;
        // Must follow the controller's declaration, because it is initialised from the
        // controller's animator. From here on the controller's animations advance when settle()
        // ticks them, not with real time.
        ManualFrameDriver& clock = controller.getAnimator().useManualClock();
        juce::ValueTree ownSong, deviceSong, ownPreset, devicePreset, editBufferSong;
        // The answers do nothing, as the tests look at dialogs without pressing their buttons.
        // They are members because a request holds their addresses, which have to stay good while
        // the dialog is open.
        const std::function<void()> ok = [] {}, cancel = [] {}, overwrite = [] {};
        const SavePresetDialogContext::PreviewFunction preview = [] (bool) {};
    };

    // One row of the table. The layout test calls request and then once per size on the same
    // fixture, so both must work when repeated on trees they have already changed.
    struct Scene
    {
        // The name of the view expected on top at the end, which need not be the one the request
        // opens: the scene of a send over the viewer requests the metadata viewer, and its then
        // step puts the progress dialog over it.
        const char* view;
        const char* state;
        bool connected;
        std::function<juce::ValueTree (Screens&)> request;
        /** What the user does on the opened view before it is looked at; may be empty. */
        std::function<void (Screens&, SolvaneView&)> then = {};
    };

    /** The view's first viewport scrolled to its end, as a user scrolls down a long page. */
    void scrollToEnd (Screens& s, SolvaneView& view)
    {
        // Held in a std::function so that the lambda can call itself. It tests a component before
        // its children and goes depth first, so of two nested viewports the outer one is found.
        std::function<juce::Viewport* (juce::Component&)> find = [&] (juce::Component& c) -> juce::Viewport*
        {
            if (auto* viewport = dynamic_cast<juce::Viewport*> (&c))
                return viewport;
            for (auto* child : c.getChildren())
                if (auto* found = find (*child))
                    return found;
            return nullptr;
        };

        // The content's full height is further than a viewport can scroll, and the viewport limits
        // it to its range: content 900 high in a viewport of 600 is asked for 900 and stops at
        // 300. Content that fits stays at 0. With no viewport in the view nothing is scrolled.
        if (auto* viewport = find (view); viewport != nullptr && viewport->getViewedComponent() != nullptr)
            viewport->setViewPosition (0, viewport->getViewedComponent()->getHeight());
        s.settle();
    }

    /** The first component of a kind in the view's tree, or null. */
    template <typename Kind>
    Kind* findIn (juce::Component& parent)
    {
        // Depth first: a child is tested, then everything below it, before its next sibling. The
        // parent passed in is not tested itself.
        for (auto* child : parent.getChildren())
        {
            if (auto* found = dynamic_cast<Kind*> (child))
                return found;
            if (auto* found = findIn<Kind> (*child))
                return found;
        }
        return nullptr;
    }

    /** A click on the hardware dialog's USB Charging switch: it holds, and says why. */
    void switchUsbCharging (Screens& s, SolvaneView& view)
    {
        if (auto* column = findIn<HardwareSettingsDialogViewportContent> (view))
        {
            auto& toggle = column->usbCharging.toggle;
            const auto now = juce::Time::getCurrentTime();
            // The release is handed straight to the switch, with no press before it. The event
            // describes a single click without a drag, pressed and released at the same time and
            // place, which is what its last two arguments (1, false) say.
            toggle.mouseUp ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                              &toggle, &toggle, now, {}, now, 1, false });
        }
        s.settle();
    }

    /** The hardware dialog scrolled to the audio output of a device that has advanced settings,
        and a click that opens them. */
    void openAdvancedAudioSettings (Screens& s, SolvaneView& view)
    {
        // Scrolling comes first so that the button, and what it opens, are in the part of the page
        // that is looked at.
        scrollToEnd (s, view);

        std::function<juce::Button* (juce::Component&)> find = [&] (juce::Component& parent) -> juce::Button*
        {
            for (auto* child : parent.getChildren())
            {
                // Matched by the beginning of its caption, since the button belongs to the
                // toolkit's audio selector and is not within reach as a member.
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText().startsWith ("Show advanced"))
                    return button;
                if (auto* found = find (*child))
                    return found;
            }
            return nullptr;
        };

        // If no such button is found, nothing is clicked and the dialog is looked at as it stands.
        if (auto* advanced = find (view))
        {
            // triggerClick() posts a message instead of clicking at once, so messages are
            // delivered before settling; otherwise the new controls might not exist yet.
            advanced->triggerClick();
            test::pumpMessages (50);
        }
        s.settle();
    }

    /** A click on the start view's page bar. */
    std::function<void (Screens&, SolvaneView&)> choosePage (int page)
    {
        // The page number is captured by value, because the function returned is stored in the
        // scene table and runs long after choosePage() has ended.
        return [page] (Screens& s, SolvaneView& view)
        {
            if (auto* start = dynamic_cast<SliderView*> (&view))
            {
                // settle() ticks the clock of the controller's animator, while the page slide runs
                // on the animator the start view hands out. That one is switched to manual time
                // before the click, so that the slide starts on it, and is ticked to its end
                // below.
                auto& slide = start->getAnimator().useManualClock();
                start->getPageBar().getButton (page)->triggerClick();
                test::pumpMessages (40);        // the click comes as a message
                slide.tickUntilIdle();
            }
            s.settle();
        };
    }

    /** A question dialog's request: its title, text and OK caption, the fixture's answers, and
        what the kind of question adds. */
    template <typename Context>
    juce::ValueTree question (Screens& s, const char* view, const char* title, const char* text, const char* ok,
                              std::function<void (Context&)> more = {})
    {
        // The context attaches to the request's own tree, so each setter writes into the request
        // that is returned, and the context itself can be dropped.
        auto request = s.plain (view);
        Context context;
        context.attachOrCreate (request);
        context.setTitle (title);
        context.setDescription (text);
        context.setOkButtonText (ok);
        // The parameter ok is the button's caption, s.ok the function behind it. The address is
        // stored, so the fixture has to outlive the dialog.
        context.setOkFunction (&s.ok);
        context.setCancelFunction (&s.cancel);

        // Left empty by okCancel(); savePreset() uses it to add its preview function. Calling an
        // empty std::function would throw, hence the test.
        if (more)
            more (context);

        return request;
    }

    juce::ValueTree okCancel (Screens& s)
    {
        return question<OkCancelDialogContext> (s, ViewNames::okCancelDialog, "Copy to Kiru",
                                                "Glass Bell is only on Kiru. Copy it to the library before you change it?", "COPY");
    }

    juce::ValueTree message (Screens& s)
    {
        auto request = s.plain (ViewNames::messageDialog);
        MessageDialogProperties properties;
        properties.attachOrCreate (request);
        properties.setDialogType (MessageDialogProperties::error);
        properties.setMessage ("The preset could not be copied to Kiru. Check the cable and try again.");
        return request;
    }

    juce::ValueTree progress (Screens& s)
    {
        KiruDeviceProperties mirror;
        mirror.attachExisting (s.world.trees.device);
        // The text goes into the device tree, not into the request, and is set before the request
        // is returned, so it is there when the overlay is built.
        mirror.setProgressMessage ("Sending Deep Sub to Kiru");
        return s.plain (ViewNames::progressDialog);
    }

    juce::ValueTree savePreset (Screens& s)
    {
        // The extra step runs inside question(), before that returns, so capturing the fixture by
        // reference is enough.
        return question<SavePresetDialogContext> (s, ViewNames::savePresetDialog, "Save Preset", "Brass Hit", "SAVE",
                                                  [&s] (SavePresetDialogContext& context) { context.setPreviewFunction (&s.preview); });
    }

    // Filled in by hand because this context takes a song name and an overwrite function where
    // question() sets a title, a text and an OK function.
    juce::ValueTree overwriteSong (Screens& s)
    {
        auto request = s.plain (ViewNames::overwriteSongDialog);
        OverwriteSongDialogContext context;
        context.attachOrCreate (request);
        context.setSongName ("Night Drive");
        context.setOverwriteFunction (&s.overwrite);
        context.setCancelFunction (&s.cancel);
        return request;
    }

    /** The busy overlay of work started on the view beneath (a send from the viewer, the device's
        synchronising message over a dialog). */
    std::function<void (Screens&, SolvaneView&)> thenProgress (const char* text)
    {
        // Captures the pointer, not the characters, so the text must live as long as the scene
        // table; the string literals passed there do.
        return [text] (Screens& s, SolvaneView&)
        {
            KiruDeviceProperties mirror;
            mirror.attachExisting (s.world.trees.device);
            mirror.setProgressMessage (text);
            // Opens the overlay over the view the request brought up, so that view is no longer on
            // top and the tests must ask the controller for the current view again.
            s.controller.navigateTo (s.plain (ViewNames::progressDialog));
            s.settle();
        };
    }

    /** A click on the busy overlay: it says that it closes by itself. */
    void clickOverlay (Screens& s, SolvaneView& view)
    {
        const auto now = juce::Time::getCurrentTime();
        // The press is delivered straight to the overlay with the left button held, at its
        // top-left corner, as a single click without a drag.
        view.mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
                          0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now, {}, now, 1, false });
        s.settle();
    }

    /** The edit buffer's song with the tuning a new song has (Major in G). */
    juce::ValueTree currentSongInG (Screens& s)
    {
        TuningEntry tuning;
        // The tuning goes into the tree of the current song before the request for that song is
        // made, so the key editor opens with it in place.
        tuning.attachOrCreate (s.currentSong());
        return s.forSong (ViewNames::editKey, s.currentSong());
    }

    juce::ValueTree deleteItem (Screens& s)
    {
        auto request = s.forEntry (ViewNames::deleteDialog, s.ownPreset);
        request.setProperty ("name", "Deep Sub", nullptr);
        return request;
    }

    // Each row is name, state, whether a device is connected, request and, where needed, the step
    // that follows. Rows do not depend on their order, as every scene gets a fixture of its own. A
    // newly registered view needs at least one row, or the completeness test fails.
    const Scene scenes[] = {
        { ViewNames::slider,               "connected, on the perform page", true,  [] (Screens& s) { return s.plain (ViewNames::slider); } },
        { ViewNames::slider,               "no device",                      false, [] (Screens& s) { return s.plain (ViewNames::slider); } },
        { ViewNames::slider,               "on the presets page",            true,  [] (Screens& s) { return s.plain (ViewNames::slider); },
          choosePage (SliderView::presetsPage) },
        { ViewNames::slider,               "on the sample page",             true,  [] (Screens& s) { return s.plain (ViewNames::slider); },
          choosePage (SliderView::samplePage) },
        { ViewNames::play,                 "connected",                      true,  [] (Screens& s) { return s.plain (ViewNames::play); } },
        { ViewNames::presets,              "connected",                      true,  [] (Screens& s) { return s.plain (ViewNames::presets); } },
        { ViewNames::presets,              "no device",                      false, [] (Screens& s) { return s.plain (ViewNames::presets); } },
        { ViewNames::sample,               "connected",                      true,  [] (Screens& s) { return s.plain (ViewNames::sample); } },
        { ViewNames::songs,                "connected",                      true,  [] (Screens& s) { return s.plain (ViewNames::songs); } },
        { ViewNames::deviceSongs,          "connected",                      true,  [] (Screens& s) { return s.plain (ViewNames::deviceSongs); } },
        { ViewNames::explore,              "connected",                      true,  [] (Screens& s) { return s.plain (ViewNames::explore); } },
        { ViewNames::whatsNew,             "",                               true,  [] (Screens& s) { return s.plain (ViewNames::whatsNew); } },
        { ViewNames::tutorials,            "",                               true,  [] (Screens& s) { return s.plain (ViewNames::tutorials); } },
        { ViewNames::userSettings,         "",                               true,  [] (Screens& s) { return s.plain (ViewNames::userSettings); } },
        { ViewNames::powerOn,              "",                               false, [] (Screens& s) { return s.plain (ViewNames::powerOn); } },
        { ViewNames::connectDevice,        "",                               false, [] (Screens& s) { return s.plain (ViewNames::connectDevice); } },
        { ViewNames::firmwareUpdate,       "",                               true,  [] (Screens& s) { return s.plain (ViewNames::firmwareUpdate); } },
        { ViewNames::hardwareSettings,     "connected",                      true,  [] (Screens& s) { return s.plain (ViewNames::hardwareSettings); } },
        { ViewNames::hardwareSettings,     "scrolled to the audio output",   true,  [] (Screens& s) { return s.plain (ViewNames::hardwareSettings); },
          scrollToEnd },
        { ViewNames::hardwareSettings,     "the audio output's advanced settings opened", true, [] (Screens& s)
            {
                // Called while the request is being made, before the dialog is opened, so the
                // dialog is built with the test output already among the audio devices.
                test::useTestOutput (*s.audio);
                return s.plain (ViewNames::hardwareSettings);
            },
          openAdvancedAudioSettings },
        { ViewNames::hardwareSettings,     "USB Charging just switched",     true,  [] (Screens& s) { return s.plain (ViewNames::hardwareSettings); },
          switchUsbCharging },
        { ViewNames::hardwareSettings,     "no device",                      false, [] (Screens& s) { return s.plain (ViewNames::hardwareSettings); } },
        { ViewNames::partSettings,         "Bass",                           true,  [] (Screens& s) { return s.plain (ViewNames::partSettings); } },
        { ViewNames::partSettings,         "Chords with a loop",             true,  [] (Screens& s)
            {
                // Replaces the Bass part the fixture starts with, and does so before the view is
                // opened, so the settings are built for Chords.
                s.setActivePart (KiruMode::Chords);
                // A loop that holds events, or none listed: the clear button shows either way.
                if (auto loop = KiruDeviceProperties::getLoopDataForMode (KiruMode::Chords, s.world.trees.kiru()); loop.isValid())
                    loop.setProperty ("eventDataCrc", "1234abcd", nullptr);
                return s.plain (ViewNames::partSettings);
            } },
        { ViewNames::audioSettings,        "Bass",                           true,  [] (Screens& s) { return s.plain (ViewNames::audioSettings); } },
        { ViewNames::quantizationSettings, "Bass",                           true,  [] (Screens& s) { return s.plain (ViewNames::quantizationSettings); } },
        { ViewNames::editTempo,            "the current song",               true,  [] (Screens& s) { return s.forSong (ViewNames::editTempo, s.currentSong()); } },
        { ViewNames::editKey,              "the current song, in G major",   true,  currentSongInG },
        { ViewNames::shareSong,            "a library song",                 true,  [] (Screens& s) { return s.forSong (ViewNames::shareSong, s.ownSong); } },
        { ViewNames::newSongDialog,        "",                               true,  [] (Screens& s) { return s.plain (ViewNames::newSongDialog); } },
        { ViewNames::overwriteSongDialog,  "",                               true,  overwriteSong },
        { ViewNames::songListActions,      "a song on both",                 true,  [] (Screens& s) { return s.forEntry (ViewNames::songListActions, s.ownSong); } },
        { ViewNames::songListActions,      "a song only on the device",      true,  [] (Screens& s) { return s.forEntry (ViewNames::songListActions, s.deviceSong); } },
        { ViewNames::presetListActions,    "a preset on both",               true,  [] (Screens& s) { return s.forEntry (ViewNames::presetListActions, s.ownPreset); } },
        { ViewNames::presetListActions,    "a preset only on the device",    true,  [] (Screens& s) { return s.forEntry (ViewNames::presetListActions, s.devicePreset); } },
        { ViewNames::metadataViewer,       "a song",                         true,  [] (Screens& s) { return s.forEntry (ViewNames::metadataViewer, s.ownSong); } },
        { ViewNames::metadataViewer,       "a preset",                       true,  [] (Screens& s) { return s.forEntry (ViewNames::metadataViewer, s.ownPreset); } },
        { ViewNames::metadataViewer,       "a preset only on the device",    true,  [] (Screens& s) { return s.forEntry (ViewNames::metadataViewer, s.devicePreset); } },
        { ViewNames::metadataEditor,       "a song",                         true,  [] (Screens& s) { return s.forEntry (ViewNames::metadataEditor, s.ownSong); } },
        { ViewNames::metadataEditor,       "a preset",                       true,  [] (Screens& s) { return s.forEntry (ViewNames::metadataEditor, s.ownPreset); } },
        { ViewNames::songImageSelector,    "a song's cover",                 true,  [] (Screens& s) { return s.forSong (ViewNames::songImageSelector, s.ownSong); } },
        { ViewNames::deleteDialog,         "a preset",                       true,  deleteItem },
        { ViewNames::okCancelDialog,       "a question",                     true,  okCancel },
        { ViewNames::messageDialog,        "an error",                       true,  message },
        { ViewNames::progressDialog,       "a send",                         true,  progress },
        { ViewNames::progressDialog,       "a send, clicked while it works", true,  progress, clickOverlay },
        { ViewNames::progressDialog,       "a send over the viewer",         true,  [] (Screens& s) { return s.forEntry (ViewNames::metadataViewer, s.ownPreset); },
          thenProgress ("Sending Deep Sub to Kiru") },
        { ViewNames::progressDialog,       "synchronising over the hardware settings", true, [] (Screens& s) { return s.plain (ViewNames::hardwareSettings); },
          thenProgress ("Synchronizing with your Kiru 2 - this can take about a minute.") },
        { ViewNames::savePresetDialog,     "a new sample",                   true,  savePreset },
    };

    /** The picture of what was checked, in the build folder (snapshots/layout), for a person to
        look at beside the faults. */
    void keepPicture (juce::Component& controller, const juce::String& name)
    {
        // Scene names may hold characters a file name cannot, which createLegalFileName() drops.
        // Two scenes with the same view, state and size would share one file, the later replacing
        // the earlier.
        const auto file = juce::File (SOLVANE_SNAPSHOT_DIR).getChildFile (juce::File::createLegalFileName (name) + ".png");
        file.getParentDirectory().createDirectory();
        // A juce::FileOutputStream writes at the end of a file that exists. Without the deletion,
        // a second run would add its picture behind the old one, and a viewer would go on showing
        // the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (controller.createComponentSnapshot (controller.getLocalBounds(), true, 1.0f), out);
    }

    /** Where a component is meant to lie over another, or to reach beyond its parent. */
    layout::Options makeOptions()
    {
        // The same options serve every scene and size, so an exception written too broadly would
        // also hide a real fault on another screen.
        layout::Options options;
        options.clickableMinimum = 24;
        options.scrolls = [] (juce::Component& component)
        {
            // Its editor scrolls under it; the start view's pages slide in beside each other.
            return dynamic_cast<DragScrollableText*> (&component) != nullptr || dynamic_cast<SliderView*> (&component) != nullptr;
        };
        // Each entry gives the kind of fault, the component or pair of components it applies to
        // and the reason it is accepted. The hidden advanced settings button has two entries, as
        // at 0 x 0 it breaks both the size rule and the text rule.
        options.exceptions = {
            { "overlap", "VerticalScrollOverlay", "", "the scroll overlay lies over the text it moves, to take its drags" },
            { "overlap", "PresetLibraryTile", "ValueTreeImageButtonWithColourSwatch",
              "a grid tile's \"more\" control sits in the top-right corner of its cover" },
            { "overlap", "SliderCenterLabel", "juce::Slider", "the value reads in the middle of its dial" },
            { "overlap", "MetadataViewerDialogContent / juce::DrawableButton#xButton", "MetadataViewerDialogContent / juce::ImageComponent",
              "the close button floats in the cover's top-left corner" },
            { "contrast", "SongLibraryTile / ValueTreeDrawableButton", "",
              "the current song's row is highlighted in the design's blue, under its white name and \"...\" alike (2.1:1); left to the design" },
            { "small", "\"Show advanced settings...\"", "",
              "the toolkit's audio selector keeps this button at 0 x 0 while the device offers no advanced settings" },
            { "text", "\"Show advanced settings...\"", "", "hidden at 0 x 0 as above" },
        };
        return options;
    }
}

// A scene keeps one fixture through its three sizes, so the views are built anew for each size
// while changes to the trees carry over. The next scene starts from fresh trees.
TEST (ScreenLayout, EveryViewAndDialogFitsAtTheWindowsThreeSizes)
{
    const auto options = makeOptions();

    for (const auto& scene : scenes)
    {
        Screens screens (scene.connected);

        for (const auto size : sizes)
        {
            // Names the scene in failure messages and in the picture's file name, with the state
            // in brackets when there is one: a state of "connected" at the first size ends in
            // "(connected) at 375 x 667".
            const auto where = juce::String (scene.view) + (juce::String (scene.state).isNotEmpty() ? " (" + juce::String (scene.state) + ")" : juce::String())
                             + " at " + juce::String (size.width) + " x " + juce::String (size.height);
            SCOPED_TRACE (where);
            // The request is made before open() runs, so what it writes to the trees happens while
            // the views of the previous size are still up.
            auto& opened = screens.open (scene.request (screens), size);

            if (scene.then)
                scene.then (screens, opened);

            // Asked for again instead of using opened, since the step may have put an overlay on
            // top.
            auto& view = *screens.controller.getCurrentView();
            // An assertion, not an expectation: checking the wrong view would say nothing about
            // this scene. A failure ends the whole test, so the scenes after it are not run.
            ASSERT_EQ (view.getViewProperties().getViewName(), juce::String (scene.view));
            // Taken before the check, so the picture exists whether or not faults are found.
            keepPicture (screens.controller, where);
            // A copy for this one opening: the list of views beneath holds plain pointers, which
            // end when the next open() clears the stack, so they must not stay in the shared
            // options.
            auto withBeneath = options;
            withBeneath.beneath = screens.viewsBeneathTop();
            const auto faults = layout::check (view, withBeneath);
            EXPECT_TRUE (faults.empty()) << faults.size() << " faults:\n" << layout::describe (faults);
        }
    }
}

TEST (ScreenLayout, TheTableHoldsEveryRegisteredView)
{
    Screens screens (true);
    // A set, so a view with several states counts once, as it does among the registered views.
    std::set<juce::String> inTable;

    for (const auto& scene : scenes)
        inTable.insert (scene.view);

    juce::StringArray missing;

    for (const auto& row : screens.ui.makeViewRows())
        if (inTable.count (row.name) == 0)
            missing.add (row.name);

    // The sample view is asked for by name in addition to the rows, so its absence is reported by
    // name as well.
    if (inTable.count (ViewNames::sample) == 0)
        missing.add (ViewNames::sample);

    EXPECT_TRUE (missing.isEmpty()) << "views without a scene: " << missing.joinIntoString (", ");
    // Compares the other way round too. A table entry that is not registered, or a registered view
    // that the rows above do not list and that has no scene, makes the two numbers differ.
    EXPECT_EQ ((int) inTable.size(), screens.controller.getNumRegisteredViews());
}

/** Escape takes off every sheet and dialog a user meets, one layer: the top one goes and what it
    was opened over is on top again. Only what shows running work, or asks what the program cannot
    guess, stays; pages are left to their own back buttons. */
TEST (ScreenLayout, EscapeTakesOffEveryDialogButTheOnesThatMustBeAnswered)
{
    const std::set<juce::String> staying {
        ViewNames::progressDialog,      // running work: it goes when the work is done
    };

    for (const auto& scene : scenes)
    {
        Screens screens (scene.connected);
        const auto where = juce::String (scene.view) + (juce::String (scene.state).isNotEmpty() ? " (" + juce::String (scene.state) + ")" : juce::String());
        SCOPED_TRACE (where);
        // One size is enough, as this test counts the views on the stack and does not look at
        // their layout.
        auto& opened = screens.open (scene.request (screens), sizes[1]);

        if (scene.then)
            scene.then (screens, opened);

        auto& view = *screens.controller.getCurrentView();

        // Decided by the view on top after the step, so a page covered by an overlay is tested
        // through the overlay, and a page left on top is passed over.
        if (dynamic_cast<SolvaneDialog*> (&view) == nullptr)
            continue;

        const auto views = screens.controller.getNumViews();
        // Looked up by the scene's name for the top view. With three views open, Escape should
        // return true and leave two; for the progress dialog it should return false and leave
        // three.
        const auto closes = staying.count (scene.view) == 0;
        EXPECT_EQ (screens.controller.closeTopOnEscape(), closes);
        // A closing view may still be animating or waiting for a message, so the stack is counted
        // after it has come to rest.
        screens.settle();
        EXPECT_EQ (screens.controller.getNumViews(), closes ? views - 1 : views);
    }
}
