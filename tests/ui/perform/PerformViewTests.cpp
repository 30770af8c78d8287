/*
 * Puts the page over real property trees and checks what it shows, writes and opens. The fixture
 * holds the trees, the edit song and a view controller whose dialogs are replaced by recorders, so
 * a test acts on the page, lets posts and frames run, then reads the `opened` log or the trees.
 * Two clocks are stepped by hand: the controller's for view changes and the page's own for the
 * row's slide. The usual order is open(), connectOver(), the action, then runPosted() or
 * tickUntilIdle() before the checks. The save tests add BufferAnswer, which replies to save
 * requests in place of the manager.
 */
#include "PerformTestKit.h"

#include <algorithm>
#include <array>
#include <optional>

#include "library/SongEditBufferInterface.h"
#include "library/SongEditBufferManager.h"
#include "library/SongEntry.h"
#include "library/SongEntryContext.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/share/OverwriteSongDialogContext.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/perform/PerformView.h"

/**
    The perform page in a view controller on a manual clock: its layout at the smallest and the
    largest window, the settings-row slide, what the connection shows, the part buttons, and the
    descriptors of the dialogs it opens (placeholders stand in for them and keep what they got).
*/
namespace
{
    using namespace performtest;

    /** What a placeholder dialog was opened with. */
    struct Opened
    {
        juce::String name;
        // A deep copy, so later changes to the live descriptor do not alter the record.
        juce::ValueTree descriptor;
        juce::ValueTree song;       // read through the descriptor's pointer while the dialog is built
        juce::String songName;      // of an overwrite question, with its two functions
        std::function<void()> overwrite, cancel;
    };

    // Stands in for a dialog: its constructor adds one record to the log and nothing is written
    // there afterwards. The number of records is therefore the number of dialogs built since the
    // log was last cleared.
    class Placeholder : public SolvaneView
    {
    public:
        Placeholder (std::vector<Opened>& log, juce::ValueTree d, juce::ValueTree a, juce::ValueTree v)
            : SolvaneView (d, a, v)
        {
            // Attached whichever dialog is being replaced; only the overwrite test reads the song
            // name and the two functions taken from it.
            OverwriteSongDialogContext question;
            question.attachExisting (d);
            log.push_back ({ viewProperties.getViewName(), d.createCopy(), SongEntryContext (d).getSongTree(),
                             question.getSongName(), question.copyOverwriteFunction(), question.copyCancelFunction() });
        }

        // The tests leave a placeholder through controller.goBack (false), so it has to agree to
        // being left.
        bool canGoBack() const override     { return true; }
    };

    // Member order matters here: the trees and the edit song come before the controller, so they
    // are built before its views and destroyed after them. A test gets no page until it calls
    // open(), which leaves room to change the trees first.
    class Page : public testing::Test
    {
    protected:
        Page()
        {
            // Tests that look for a namesake in the library rely on this name; a library song
            // matches when it is called "Night Drive" as well.
            editSong.setName ("Night Drive");
            trees.device.appendChild (editSong.getTree(), nullptr);

            controller.setSize (375, 667);
            controller.setTrees (trees.application, trees.device);
            controller.registerView (ViewNames::play, ViewController::factoryFor<PerformView>());

            // The page itself is the real view; these names all lead to the same recorder, which
            // tells them apart by the view name in its descriptor.
            for (const auto* name : { ViewNames::hardwareSettings, ViewNames::partSettings, ViewNames::editTempo, ViewNames::editKey,
                                      ViewNames::shareSong, ViewNames::songs, ViewNames::overwriteSongDialog,
                                      ViewNames::progressDialog, ViewNames::messageDialog })
                controller.registerView (name, [this] (juce::ValueTree d, juce::ValueTree a, juce::ValueTree v) -> std::unique_ptr<SolvaneView>
                                                   { return std::make_unique<Placeholder> (opened, d, a, v); });

            // Modes heard from the mirror are kept in order, so a test can check both which part
            // was written and how many times.
            trees.mirror.setListening (true);
            trees.mirror.onActiveMode = [this] (KiruMode::ModeId mode) { activeModeWrites.push_back (mode); };
        }

        // Shows a new page at the given size and returns it once its view change and its first
        // posts are done. A second call replaces the page, so a reference from an earlier call
        // must not be used after it.
        PerformView& open (int width = 375, int height = 667)
        {
            controller.setSize (width, height);
            controller.navigateHome (ViewNames::play);
            clock.tickUntilIdle();
            runPosted();
            auto* page = dynamic_cast<PerformView*> (controller.getCurrentView());
            EXPECT_NE (page, nullptr);
            // Taken from the new page each time, since the clock belongs to that page's animator.
            // From here on the page's animations move only when a test ticks them.
            pageClock = &page->getAnimator().useManualClock();
            return *page;
        }

        // Type and port go into the trees before the status changes, so whatever reacts to the
        // connection already finds them. The posts are run before returning, and the page can be
        // checked at once.
        void connectOver (CommType type, const juce::String& port)
        {
            trees.app.setCommType (type);
            trees.link.setMidiPortNameId (port);
            trees.setConnected (true);
            runPosted();
        }

        Trees trees;
        SongEntry editSong;
        ViewController controller;
        // Must stay below the controller: members are initialised in the order they are declared,
        // and this initialiser uses it.
        ManualFrameDriver& clock = controller.getAnimator().useManualClock();
        // Null until open() has run; it then belongs to the page opened last.
        ManualFrameDriver* pageClock = nullptr;
        std::vector<Opened> opened;
        std::vector<int> activeModeWrites;
    };

    using Bounds = juce::Rectangle<int>;
}

// The part buttons are centred with equal gaps: four of 56 and three gaps of 27 make 305, which
// leaves 35 on either side of 375. The visualizer fills what lies between the buttons and the
// transport, from 79 + 77 = 156 down to 551, so it is 395 high. Bluetooth and USB share one slot,
// ending where the hardware settings button begins at 331.
TEST_F (Page, LayoutAt375By667)
{
    auto& page = open();
    struct Case { const char* what; juce::Component& component; Bounds bounds; };
    const Case cases[] = {
        { "hardware settings", page.getHardwareSettingsButton(), { 331, 16, 28, 24 } },
        { "bluetooth",         page.getBleConnected(),           { 301, 17, 30, 22 } },
        { "usb",               page.getUsbLabel(),               { 301, 17, 30, 22 } },
        { "settings row",      page.getSettingsRow(),            { 0, -144, 375, 100 } },
        { "first row",         page.getFirstRowBackground(),     { 0, -56, 375, 56 } },
        { "drums",             page.getPartButton (0),           { 35, 79, 56, 77 } },
        { "bass",              page.getPartButton (1),           { 118, 79, 56, 77 } },
        { "chords",            page.getPartButton (2),           { 201, 79, 56, 77 } },
        { "lead",              page.getPartButton (3),           { 284, 79, 56, 77 } },
        { "transport",         page.getTransport(),              { 35, 551, 203, 75 } },
        { "part settings",     page.getPartSettingsButton(),     { 286, 551, 28, 75 } },
        { "visualizer",        page.getVisualizer(),             { 0, 156, 375, 395 } },
    };

    for (const auto& test : cases)
        EXPECT_EQ (test.component.getBounds(), test.bounds) << test.what;

    // The title is as wide as its text at height 24 plus 10, but at most 207, and the caret
    // follows 6 further on. A text 60 wide would give a title of 70 and a caret at 16 + 70 + 6 =
    // 92. The font is measured here because its widths can differ between machines.
    auto& title = page.getTitleLabel();
    const auto font = page.getLookAndFeel().getLabelFont (title).withHeight (24.0f);
    const auto expectedWidth = juce::jmin (207, (int) std::ceil (font.getStringWidthFloat ("Kiru 2")) + 10);
    EXPECT_EQ (title.getText(), "Kiru 2");
    EXPECT_EQ (title.getBounds(), Bounds (16, 16, expectedWidth, 24));
    EXPECT_EQ (page.getShowSettingsRowButton().getBounds(), Bounds (16 + expectedWidth + 6, 16, 26, 24));

    // The label's border is taken off first, since the text has only the remaining width of the 30
    // wide slot.
    auto& usb = page.getUsbLabel();
    const auto room = usb.getBorderSize().subtractedFrom (usb.getLocalBounds());
    EXPECT_LE (usb.getLookAndFeel().getLabelFont (usb).getStringWidthFloat ("USB"), (float) room.getWidth()) << "\"USB\" fits its slot";
}

// Heights and distances to the edges stay as at the small size: the hardware settings button ends
// 16 from the right (980 + 28 = 1008) and the transport 41 from the bottom (1250 + 75 = 1325). The
// extra room goes to the gaps, the transport's width and the visualizer, which is now 1250 - 156 =
// 1094 high.
TEST_F (Page, LayoutAt1024By1366)
{
    auto& page = open (1024, 1366);
    struct Case { const char* what; juce::Component& component; Bounds bounds; };
    const Case cases[] = {
        { "hardware settings", page.getHardwareSettingsButton(), { 980, 16, 28, 24 } },
        { "bluetooth",         page.getBleConnected(),           { 950, 17, 30, 22 } },
        { "drums",             page.getPartButton (0),           { 237, 79, 56, 77 } },
        { "bass",              page.getPartButton (1),           { 402, 79, 56, 77 } },
        { "chords",            page.getPartButton (2),           { 566, 79, 56, 77 } },
        { "lead",              page.getPartButton (3),           { 731, 79, 56, 77 } },
        { "transport",         page.getTransport(),              { 237, 1250, 367, 75 } },
        { "part settings",     page.getPartSettingsButton(),     { 733, 1250, 28, 75 } },
        { "visualizer",        page.getVisualizer(),             { 0, 156, 1024, 1094 } },
        { "settings row",      page.getSettingsRow(),            { 0, -144, 1024, 100 } },
    };

    for (const auto& test : cases)
        EXPECT_EQ (test.component.getBounds(), test.bounds) << test.what;
}

// The row is laid out alone, without a page or trees. Its first button starts at 12.5, and the
// next one 40 + 37.5 further on, at exactly 90.
TEST (PerformSettingsRow, LayoutAt375By100)
{
    PerformView::SettingsRow row;
    row.setSize (375, 100);
    EXPECT_EQ (row.metronomeButton.getBounds(), Bounds (12, 0, 40, 64)) << "12.5 rounds to even";
    EXPECT_EQ (row.tuningButton.getBounds(), Bounds (90, 0, 40, 64));
    EXPECT_EQ (row.metronomeButton.getButtonText(), "Tempo");
    EXPECT_EQ (row.tuningButton.getButtonText(), "Key");
    EXPECT_NE (row.tuningButton.getNormalImage(), nullptr) << "the Key picture is found by its title with the blank";
}

// Opens the row and closes it again on the same page, sampling the positions after each frame. The
// second slide starts where the first one ended, so the order of the two entries matters.
TEST_F (Page, SettingsRowSlidesOpenAndClosed)
{
    auto& page = open();
    connectOver (CommType::serialCommType, {});

    // Parked above the window when closed, the row is hidden there; it shows for the slide.
    struct Slide { int rowFirst, rowLast, backgroundLast, rowEnd, backgroundEnd; bool shownAtEnd; };
    // The background's last animated position is 3 away from its resting place: 3 against 0 when
    // opening, -59 against -56 when closing. The layout after the slide removes that difference,
    // which is why the last frame and the end have fields of their own.
    const Slide slides[] = { { -144, 56, 3, 56, 0, true }, { 56, -144, -59, -144, -56, false } };
    EXPECT_FALSE (page.getSettingsRow().isVisible());

    for (const auto& slide : slides)
    {
        page.getShowSettingsRowButton().triggerClick();
        runPosted();

        std::vector<int> rowY, backgroundY;
        std::vector<bool> shown;
        // Samples are taken after each tick, so the final one already shows the layout made by the
        // completion, and the one before it shows the end of the slide.
        while (pageClock->tick())
        {
            rowY.push_back (page.getSettingsRow().getY());
            backgroundY.push_back (page.getFirstRowBackground().getY());
            shown.push_back (page.getSettingsRow().isVisible());
        }

        // Stops the test when there are too few samples, because the checks below index from the
        // end with size() - 2.
        ASSERT_GE (rowY.size(), 3u);
        EXPECT_EQ (rowY.front(), slide.rowFirst);
        // The last frame delivers the end value; the completion on the next frame lays out again.
        EXPECT_EQ (rowY[rowY.size() - 2], slide.rowLast);
        EXPECT_EQ (backgroundY[backgroundY.size() - 2], slide.backgroundLast);
        EXPECT_EQ (page.getSettingsRow().getY(), slide.rowEnd);
        EXPECT_EQ (page.getFirstRowBackground().getY(), slide.backgroundEnd);
        // The final sample is left out: when the row closes, the completion has already hidden it
        // there.
        EXPECT_EQ (std::count (shown.begin(), shown.end() - 1, false), 0) << "shown while it slides";
        EXPECT_EQ (page.getSettingsRow().isVisible(), slide.shownAtEnd);
    }

    // A click on the title clicks the caret.
    page.getTitleLabel().onClick();
    runPosted();
    EXPECT_TRUE (page.getShowSettingsRowButton().getToggleState());
}

// One page goes through every kind of link, with a disconnect after each, so a case also shows
// that nothing of the previous link stays behind.
TEST_F (Page, ConnectionEffects)
{
    // The two MIDI cases differ only in the port's name, so it is the name that decides between
    // the USB label and the Bluetooth glyph.
    struct Case { const char* what; CommType type; const char* port; bool usb; };
    const Case cases[] = {
        { "serial",                 CommType::serialCommType, "",              true  },
        { "MIDI over a USB port",   CommType::midiCommType,   "Kiru 2 USB MIDI", true },
        { "MIDI over another port", CommType::midiCommType,   "Kiru 2 BLE",    false },
    };

    auto& page = open();

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        connectOver (test.type, test.port);
        EXPECT_EQ (page.getUsbLabel().isVisible(), test.usb);
        EXPECT_EQ (page.getBleConnected().isVisible(), ! test.usb);
        EXPECT_TRUE (page.getShowSettingsRowButton().isVisible());
        EXPECT_TRUE (page.showsConnectedDeviceGlyph());
        // The casts give the list a single element type; the getters return different component
        // classes.
        for (juce::Component* c : { (juce::Component*) &page.getTransport(), (juce::Component*) &page.getVisualizer(),
                                    (juce::Component*) &page.getPartButton (2), (juce::Component*) &page.getTitleLabel() })
            EXPECT_TRUE (c->isEnabled());

        trees.setConnected (false);
        runPosted();
        EXPECT_EQ (page.getTitleLabel().getText(), "Kiru 2");
        EXPECT_FALSE (page.showsConnectedDeviceGlyph());
        EXPECT_FALSE (page.getUsbLabel().isVisible()) << "no link, no indicator";
        EXPECT_FALSE (page.getBleConnected().isVisible());
        // Hardware settings must stay within reach when there is no link.
        EXPECT_TRUE (page.getHardwareSettingsButton().isEnabled());
        // The title is not in this list: it stays enabled without a device, because it also opens
        // the settings row, as the SongRow test requires.
        for (juce::Component* c : { (juce::Component*) &page.getTransport(), (juce::Component*) &page.getVisualizer(),
                                    (juce::Component*) &page.getPartButton (2), (juce::Component*) &page.getPartSettingsButton() })
            EXPECT_FALSE (c->isEnabled());
    }
}

// One state of device and song, with what the row's buttons should then allow. Tempo, Key and Save
// follow the connection, while Share follows the presence of a song.
struct SongRowCase
{
    const char* name;
    bool connected, songOnThePage;
    bool deviceButtonsOn, shareOn;      // Tempo, Key and Save; Share
};

// GoogleTest finds this by its name and signature and prints the case's name in messages instead
// of the bytes of the struct.
void PrintTo (const SongRowCase& c, std::ostream* os) { *os << c.name; }

// Joins the page fixture with a parameter, so each case starts with its own trees and controller.
class SongRow : public Page, public testing::WithParamInterface<SongRowCase> {};

TEST_P (SongRow, ReachesWhatNeedsNoDeviceAndSaysWhyTheRestIsOff)
{
    const auto& c = GetParam();
    // Done before open(), so the page is built without an edit song instead of losing it later.
    if (! c.songOnThePage)
        trees.device.removeChild (editSong.getTree(), nullptr);

    auto& page = open();
    if (c.connected)
        connectOver (CommType::serialCommType, {});

    // The row opens by the caret and by the title, with or without the device.
    auto& row = page.getSettingsRow();
    ASSERT_TRUE (page.getShowSettingsRowButton().isVisible());
    ASSERT_TRUE (page.getTitleLabel().isEnabled());
    page.getShowSettingsRowButton().triggerClick();
    runPosted();
    // Runs the slide to its end; the row's visibility is checked only after that.
    while (pageClock->tick()) {}
    ASSERT_TRUE (row.isVisible());

    for (auto* button : { &row.metronomeButton, &row.tuningButton, &row.saveButton })
        EXPECT_EQ (button->isEnabled(), c.deviceButtonsOn) << button->getButtonText();
    EXPECT_EQ (row.shareButton.isEnabled(), c.shareOn);
    EXPECT_TRUE (row.songsButton.isEnabled());
    EXPECT_EQ (row.offlineNote.isVisible(), ! c.connected);
    EXPECT_EQ (row.offlineNote.getText(), "Tempo, Key and Save need Kiru connected.");

    // A click reaches only an enabled button: Save would open its progress dialog.
    struct Click { juce::Button& button; const char* view; bool opens; };
    // Songs is expected to open in every state, even with neither a device nor a song.
    const Click clicks[] = {
        { row.saveButton,  ViewNames::progressDialog, c.deviceButtonsOn },
        { row.shareButton, ViewNames::shareSong,      c.shareOn },
        { row.songsButton, ViewNames::songs,          true },
    };

    for (const auto& click : clicks)
    {
        SCOPED_TRACE (click.view);
        opened.clear();
        // triggerClick() only posts the click, and a disabled button ignores it on arrival. The
        // posts must therefore run before the controller's frames, or the log would be empty for
        // an enabled button too.
        click.button.triggerClick();
        runPosted();
        clock.tickUntilIdle();
        EXPECT_EQ (opened.size(), click.opens ? 1u : 0u);
        if (! opened.empty())
        {
            EXPECT_EQ (opened[0].name, click.view);
        }

        // Goes back to the page whatever the click has opened, including nothing, so the next
        // click starts from the same place.
        while (controller.getNumViews() > 1)
        {
            controller.goBack (false);
            clock.tickUntilIdle();
        }
    }
}

// The last argument turns the case's name into the test's name. GoogleTest accepts only letters,
// digits and underscores there, hence the underscores in the names.
INSTANTIATE_TEST_SUITE_P (Page, SongRow, testing::Values (
    SongRowCase { "connected",                    true,  true,  true,  true },
    SongRowCase { "disconnected",                 false, true,  false, true },
    SongRowCase { "disconnected_without_a_song",  false, false, false, false }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// The device's active part is lit, and only while there is a device: without one no part plays,
// whatever part the tree last held or is given meanwhile; back, the device's part is lit again.
TEST_F (Page, PartButtonsFollowTheActiveModeWhileTheDeviceIsThere)
{
    auto& page = open();
    connectOver (CommType::serialCommType, {});

    // Modes 4 and -1 have no button here, so they must leave all four dark. In the steps { false,
    // 1 }, { true, 1 } the part stays the same and only the connection changes, so coming back
    // must be enough to light it.
    struct Step { bool connected; int mode; };
    const Step steps[] = {
        { true, 0 }, { true, 1 }, { true, 2 }, { true, 3 }, { true, 4 }, { true, -1 }, { true, 2 },
        { false, 2 }, { false, 1 }, { true, 1 }, { false, 3 }, { true, 3 },
    };

    for (const auto& step : steps)
    {
        // The link is touched only when the step changes it, so runs of equal states test the part
        // alone.
        if (step.connected != trees.link.isConnected())
        {
            if (step.connected)
                connectOver (CommType::serialCommType, {});
            else
                trees.setConnected (false);
        }

        // Written after the link has changed, so a disconnected step gives the tree a new part
        // while no device is there.
        trees.mirror.setActiveMode (step.mode, false);
        runPosted();
        // For { false, 3 } this is -1 and no button may be lit; for { true, 3 } it is 3.
        const auto lit = step.connected ? step.mode : -1;

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (page.getPartButton (i).button.getToggleState(), i == lit) << step.connected << " " << step.mode << " " << i;
            EXPECT_EQ (page.getPartButton (i).label.isVisible(), i == lit) << step.connected << " " << step.mode << " " << i;
        }
    }
}

// A press must write the chosen part once and light it, and a press on the part already active
// must write nothing.
TEST_F (Page, PressingAPartButton)
{
    auto& page = open();
    connectOver (CommType::serialCommType, {});
    trees.mirror.setActiveMode (KiruMode::Bass, false);
    runPosted();
    // Drops what the setup above may have recorded, so only the presses count.
    activeModeWrites.clear();

    // setState() reports a change of state but sends no click, so the page has to react to the
    // press itself and not to onClick.
    const auto press = [] (juce::Button& button)
    {
        button.setState (juce::Button::buttonDown);
        button.setState (juce::Button::buttonNormal);
    };

    press (page.getPartButton (KiruMode::Bass).button);
    runPosted();
    EXPECT_TRUE (activeModeWrites.empty()) << "the active part's button writes nothing";

    press (page.getPartButton (KiruMode::Lead).button);
    runPosted();
    // Comparing the whole list also catches a part that is written twice.
    EXPECT_EQ (activeModeWrites, std::vector<int> { KiruMode::Lead });
    EXPECT_EQ (trees.mirror.getActiveMode(), KiruMode::Lead);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (page.getPartButton (i).button.getToggleState(), i == KiruMode::Lead) << i;
        EXPECT_EQ (page.getPartButton (i).label.isVisible(), i == KiruMode::Lead) << i;
    }
}

// Calls the handlers directly, which works whether a control is visible or not. That lets the USB
// label be tested here although the port used shows the Bluetooth glyph.
TEST_F (Page, DialogsItOpens)
{
    auto& page = open();
    connectOver (CommType::midiCommType, "Kiru 2 BLE");

    // The transition defaults to easeBottom; only the songs view names another, as it comes in
    // from the side.
    struct Case { const char* control; std::function<void()> click; const char* view; bool transparent;
                  int transition = SolvaneViewProperties::easeBottom; };
    const Case cases[] = {
        { "hardware settings button", [&page] { page.getHardwareSettingsButton().onClick(); }, ViewNames::hardwareSettings, false },
        { "bluetooth glyph",          [&page] { page.getBleConnected().onClick(); },           ViewNames::hardwareSettings, false },
        { "usb label",                [&page] { page.getUsbLabel().onClick(); },               ViewNames::hardwareSettings, false },
        { "part settings",            [&page] { page.getPartSettingsButton().onClick(); },     ViewNames::partSettings, true },
        { "tempo",                    [&page] { page.getSettingsRow().metronomeButton.onClick(); }, ViewNames::editTempo, true },
        { "key",                      [&page] { page.getSettingsRow().tuningButton.onClick(); },    ViewNames::editKey, true },
        { "share",                    [&page] { page.getSettingsRow().shareButton.onClick(); },     ViewNames::shareSong, true },
        { "songs",                    [&page] { page.getSettingsRow().songsButton.onClick(); },     ViewNames::songs, false,
                                      SolvaneViewProperties::easeLeft },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.control);
        opened.clear();
        test.click();
        clock.tickUntilIdle();
        // Exactly one dialog per click; the assertion also guards the reads of opened[0] below.
        ASSERT_EQ (opened.size(), 1u);

        const SolvaneViewProperties descriptor (opened[0].descriptor);
        EXPECT_EQ (opened[0].name, test.view);
        EXPECT_EQ (descriptor.getTransition(), test.transition);
        EXPECT_EQ (descriptor.getTransparent(), test.transparent);

        // Back to the page, so each dialog is opened from there and not on top of the previous
        // one.
        controller.goBack (false);
        clock.tickUntilIdle();
    }
}

// Checks which song and which uuid a song dialog gets. The song is the edit buffer's own in each
// case; the uuid is the song's own if it has one, else that of the library song with the same
// name, else a new one.
TEST_F (Page, SongDialogsEditTheEditBufferSong)
{
    // A default-made juce::Uuid is random, so this one and ownUuid below differ from each other.
    const juce::Uuid libraryUuid;
    SongEntry librarySong;
    librarySong.setName ("Night Drive");
    librarySong.setUuid (libraryUuid);
    trees.songs.addSong (librarySong.getTree());

    struct Case { const char* what; juce::String name; juce::Uuid own; bool library; };
    const juce::Uuid ownUuid;
    // The library holds "Night Drive" throughout. The first case shows that the song's own uuid
    // wins over the namesake's, and the third uses another name so that neither source is left.
    const Case cases[] = {
        { "its own uuid",              "Night Drive", ownUuid,       false },
        { "the namesake's uuid",       "Night Drive", juce::Uuid::null(), true },
        { "a new uuid without either", "Unsaved",     juce::Uuid::null(), false },
    };

    auto& page = open();
    connectOver (CommType::serialCommType, {});

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        // The song changes while the page stays open, so openSongView() has to read name and uuid
        // when it is called.
        editSong.setName (test.name);
        editSong.setUuid (test.own);
        opened.clear();
        page.openSongView (ViewNames::editTempo);
        clock.tickUntilIdle();
        ASSERT_EQ (opened.size(), 1u);

        const SolvaneViewProperties descriptor (opened[0].descriptor);
        EXPECT_TRUE (descriptor.isSongReference());
        EXPECT_TRUE (descriptor.getTransparent());
        // ValueTree's == is true only for the same underlying node, so a copy with equal contents
        // would fail.
        EXPECT_EQ (opened[0].song, editSong.getTree()) << "the very song of the edit buffer";

        // Reads the raw property: a uuid is stored as text of 32 hex digits without dashes.
        const auto uuidText = opened[0].descriptor.getProperty (SolvaneViewProperties::Ids::Uuid).toString();
        EXPECT_TRUE (uuidText.containsOnly ("0123456789abcdef") && uuidText.length() == 32) << uuidText;

        if (! test.own.isNull())
            EXPECT_EQ (descriptor.getUuid(), test.own);
        else if (test.library)
            EXPECT_EQ (descriptor.getUuid(), libraryUuid);
        else
            EXPECT_FALSE (descriptor.getUuid().isNull());

        controller.goBack (false);
        clock.tickUntilIdle();
    }
}

TEST_F (Page, SettingsRowHoldsItsFiveButtonsEvenlyAtBothSizes)
{
    // At 375 the buttons and gaps fill 350, so the first starts at 12.5 and each next one 77.5
    // further: 90, 167.5, 245, 322.5. Halves round to the even number, giving 12, 168 and 322. At
    // 1024 they fill 609.6, so the start is 207.2 and the step 142.4.
    struct Case { int width, height; std::array<int, 5> x; };
    // Five buttons of 40 and four gaps of a tenth of the width fill 0.4 x width + 200, centred.
    const Case cases[] = {
        { 375, 667,   { 12, 90, 168, 245, 322 } },
        { 1024, 1366, { 207, 350, 492, 634, 777 } },
    };
    const char* captions[] = { "Tempo", "Key", "Save", "Share", "Songs" };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.width);
        // Each size gets a page of its own. The row stays closed, as its buttons are laid out
        // inside it wherever it is parked.
        auto& page = open (test.width, test.height);
        const auto buttons = page.getSettingsRow().getButtons();

        for (size_t i = 0; i < buttons.size(); ++i)
        {
            EXPECT_EQ (buttons[i]->getBounds(), Bounds (test.x[i], 0, 40, 64)) << captions[i];
            EXPECT_EQ (buttons[i]->getButtonText(), captions[i]);
            EXPECT_NE (buttons[i]->getNormalImage(), nullptr) << captions[i] << ": its glyph is found by its title";
            EXPECT_EQ (buttons[i]->getParentComponent(), &page.getSettingsRow());
        }
    }
}

// Share prefers the library's song of that name and falls back to the edit song. The two have the
// same name here, so only the identity of the tree tells which was chosen.
TEST_F (Page, ShareOpensTheLibrarySongOfTheDevicesSongNameElseTheEditSong)
{
    SongEntry librarySong;
    librarySong.setName ("Night Drive");
    librarySong.setUuid (juce::Uuid());

    auto& page = open();
    connectOver (CommType::serialCommType, {});

    struct Case { const char* what; bool inLibrary; };
    // The case without a namesake has to come first, because the song added for the second one
    // stays in the library.
    for (const auto& test : { Case { "no namesake: the edit song", false }, Case { "the library's namesake", true } })
    {
        SCOPED_TRACE (test.what);
        if (test.inLibrary)
            trees.songs.addSong (librarySong.getTree());

        opened.clear();
        page.getSettingsRow().shareButton.onClick();
        clock.tickUntilIdle();
        ASSERT_EQ (opened.size(), 1u);
        EXPECT_EQ (opened[0].name, ViewNames::shareSong);
        EXPECT_EQ (opened[0].song, test.inLibrary ? librarySong.getTree() : editSong.getTree());
        if (test.inLibrary)
        {
            EXPECT_EQ (SolvaneViewProperties (opened[0].descriptor).getUuid(), librarySong.getUuid());
        }

        controller.goBack (false);
        clock.tickUntilIdle();
    }
}

namespace
{
    /** The edit buffer's side of a save, as the manager answers it: every request heard, and
        the saveStatus it sets (heard even when unchanged), within the request or, `later`, when
        the test gives it (the manager's file is written on a thread of its own). */
    struct BufferAnswer
    {
        // Without an answer the requests are only counted. The handler captures this object, so it
        // must stay where it is while it listens.
        BufferAnswer (juce::ValueTree device, std::optional<juce::String> answerToGive, bool answerLater = false)
            : answer (std::move (answerToGive)), later (answerLater)
        {
            flags.attachOrCreate (device);
            // Set before listening begins, so the first request already finds its handler.
            flags.onSaveRequested = [this]
            {
                ++saveRequests;
                if (! later)
                    giveAnswer();
            };
            flags.setListening (true);
        }

        // Called from within the request, or by the test when the answer is to come later. With no
        // answer to give, it leaves the save status alone.
        void giveAnswer()
        {
            if (answer)
                flags.answerSave (*answer);
        }

        SongEditBufferInterface flags;
        std::optional<juce::String> answer;
        bool later = false;
        int saveRequests = 0;
    };

    // Counts the records of one view, so a test can ignore other dialogs opened in the same step.
    int countOf (const std::vector<Opened>& log, const char* name)
    {
        return (int) std::count_if (log.begin(), log.end(), [name] (const Opened& o) { return o.name == name; });
    }
}

TEST_F (Page, SaveAsksTheDeviceForItsSongThenTellsWhatTheBufferSaid)
{
    // Every save ends with one line: what was saved, or why nothing was.
    struct Case { const char* what; std::optional<juce::String> answer; bool disconnect; const char* message; bool failed;
                  bool later = false; };
    const Case cases[] = {
        { "saved",                      juce::String(), false, "Night Drive is saved in your song library.", false },
        { "the buffer wrote nothing",   juce::String ("The song \"Night Drive\" was not saved: no room"), false,
                                        "The song \"Night Drive\" was not saved: no room", true },
        { "the device went during the pull", std::nullopt, true,
                                        "The song was not saved: the device went away before it had sent its song.", true },
        // The file is written after the request has returned: the progress stays until then.
        { "written later",              juce::String(), false, "Night Drive is saved in your song library.", false, true },
        { "failed later",               juce::String ("The song \"Night Drive\" was not saved: No space left on device."), false,
                                        "The song \"Night Drive\" was not saved: No space left on device.", true, true },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        // Lives for one case, so the count of requests starts at zero each time.
        BufferAnswer buffer (trees.device, test.answer, test.later);
        // Going home also leaves behind the message dialog with which the previous case ended.
        auto& page = open();
        connectOver (CommType::serialCommType, {});
        opened.clear();
        // A request shows as a flip of this flag, so it is compared with its earlier value and not
        // with true.
        const auto pullsBefore = (bool) trees.mirror.getTree()["requestSongData"];

        page.getSettingsRow().saveButton.onClick();
        clock.tickUntilIdle();

        EXPECT_EQ (countOf (opened, ViewNames::overwriteSongDialog), 0) << "no namesake: nothing to ask";
        EXPECT_EQ (countOf (opened, ViewNames::progressDialog), 1);
        EXPECT_EQ (trees.mirror.getProgressMessage(), "Saving Night Drive in your song library") << "the overlay's line";
        EXPECT_NE ((bool) trees.mirror.getTree()["requestSongData"], pullsBefore) << "the device is asked for its song first";
        // The buffer must not be asked yet: it would save the song as it was before the device
        // sent its own.
        EXPECT_EQ (buffer.saveRequests, 0);

        // The pull ends in one of two ways. If the link goes, the save must end without a request
        // to the buffer; if the song arrives, exactly one request follows.
        if (test.disconnect)
            trees.setConnected (false);
        else
            trees.mirror.triggerSongPullComplete();
        runPosted();
        clock.tickUntilIdle();

        EXPECT_EQ (buffer.saveRequests, test.disconnect ? 0 : 1);

        if (test.later)
        {
            // The request has been made but not answered, so the progress dialog must still be in
            // front and no message may have appeared.
            EXPECT_EQ (controller.getCurrentView()->getViewProperties().getViewName(), ViewNames::progressDialog)
                << "the save has not ended yet";
            EXPECT_EQ (countOf (opened, ViewNames::messageDialog), 0);
            buffer.giveAnswer();
            runPosted();
            clock.tickUntilIdle();
        }

        EXPECT_NE (controller.getCurrentView()->getViewProperties().getViewName(), ViewNames::progressDialog);
        // Exactly one message per save, whichever way it ended; a second would mean that the save
        // was finished twice.
        ASSERT_EQ (countOf (opened, ViewNames::messageDialog), 1);

        MessageDialogProperties message;
        // Reads the message from the recorded descriptor, which is the last record because the
        // message closes the sequence.
        message.attachExisting (opened.back().descriptor);
        EXPECT_EQ (opened.back().name, ViewNames::messageDialog);
        EXPECT_EQ (message.getMessage(), test.message);
        EXPECT_EQ (message.getDialogTypeIndex(), (int) (test.failed ? MessageDialogProperties::error : MessageDialogProperties::message));
        EXPECT_EQ (controller.getCurrentView()->getViewProperties().getViewName(), ViewNames::messageDialog) << "over the page";
    }
}

TEST_F (Page, SavingOverALibrarySongAsksFirstAndOverwritingTakesItsIdentity)
{
    // A library file of the device's song name: only such a song is written over.
    SongEntry librarySong;
    librarySong.setName ("Night Drive");
    librarySong.setUuid (juce::Uuid());
    // Gives the library song a file location; the test itself creates no file there.
    librarySong.setUrl (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Night Drive.veltsong"));
    trees.songs.addSong (librarySong.getTree());

    struct Case { const char* what; bool overwrite; };
    // Cancel goes first, while the edit song still has its own uuid. After an overwrite both songs
    // share one uuid, and finding it unchanged would prove nothing.
    for (const auto& test : { Case { "cancel", false }, Case { "overwrite", true } })
    {
        SCOPED_TRACE (test.what);
        BufferAnswer buffer (trees.device, juce::String());
        // The flag is kept in the device tree, which outlasts the case, so each case sets it anew
        // before the page is opened.
        buffer.flags.setLoadedOrSavedSinceConnect (false);
        auto& page = open();
        connectOver (CommType::serialCommType, {});
        opened.clear();
        const auto pullsBefore = (bool) trees.mirror.getTree()["requestSongData"];
        const auto ownUuid = editSong.getUuid();

        page.getSettingsRow().saveButton.onClick();
        clock.tickUntilIdle();

        // Only the question may be open at this point; a progress dialog here would mean that the
        // save had begun without an answer.
        ASSERT_EQ (opened.size(), 1u);
        EXPECT_EQ (opened[0].name, ViewNames::overwriteSongDialog);
        EXPECT_EQ (opened[0].songName, "Night Drive");
        EXPECT_EQ (SolvaneViewProperties (opened[0].descriptor).getNavigateOut(), (int) SolvaneViewProperties::goBackTwice);
        EXPECT_EQ ((bool) trees.mirror.getTree()["requestSongData"], pullsBefore) << "nothing is asked of the device before the answer";
        ASSERT_TRUE (opened[0].overwrite != nullptr && opened[0].cancel != nullptr);

        // A copy, because the overwrite function can open the progress dialog, whose record may
        // make the vector move its elements while the function is still running.
        const auto question = opened[0];
        (test.overwrite ? question.overwrite : question.cancel)();
        if (! test.overwrite)
            controller.goBack (false);      // the dialog's own cancel goes back
        clock.tickUntilIdle();

        // Overwriting opens the progress, asks the device and takes over the library song's uuid;
        // cancelling does none of the three.
        EXPECT_EQ (countOf (opened, ViewNames::progressDialog), test.overwrite ? 1 : 0);
        EXPECT_EQ ((bool) trees.mirror.getTree()["requestSongData"] != pullsBefore, test.overwrite);
        EXPECT_EQ (editSong.getUuid(), test.overwrite ? librarySong.getUuid() : ownUuid);
        EXPECT_EQ (countOf (opened, ViewNames::overwriteSongDialog), 1);
        EXPECT_NE (controller.getCurrentView()->getViewProperties().getViewName(), ViewNames::overwriteSongDialog)
            << "the question is gone";

        // The end of a pull is reported in both cases: after a cancel it must not lead to a save
        // request.
        trees.mirror.triggerSongPullComplete();
        clock.tickUntilIdle();
        EXPECT_EQ (buffer.saveRequests, test.overwrite ? 1 : 0);
    }
}

TEST_F (Page, PostsOfAPageDeletedAtOnceAreDropped)
{
    // The start view rebuilds its pages: a page can go before its construction's post runs.
    for (int round = 0; round < 3; ++round)
    {
        // Made outside the controller, so the test alone decides when it is deleted.
        auto page = std::make_unique<PerformView> (makeViewPropertiesTree (ViewNames::play), trees.application, trees.device);
        // The values 2, 3 and 4 differ from round to round, so each round is a real change for the
        // page to hear.
        trees.mirror.setTransportState ((uint8_t) (round + 2));
        // Deleted before any message has run; runPosted() then delivers what was posted, which
        // must not reach the deleted page.
        page.reset();
        runPosted();
    }

    auto& page = open();
    // No runPosted() follows these two writes, so what they post is still waiting when the page is
    // replaced.
    trees.setConnected (true);
    trees.mirror.setActiveMode (KiruMode::Chords, false);
    controller.navigateHome (ViewNames::play);      // a new page replaces the old one
    clock.tickUntilIdle();
    runPosted();
    EXPECT_NE (controller.getCurrentView(), &page);
    // The new page has to take the active part from the tree, since the part was written before
    // this page existed.
    EXPECT_TRUE (dynamic_cast<PerformView*> (controller.getCurrentView())->getPartButton (KiruMode::Chords).button.getToggleState());
}

// Sends notes through the shared MIDI hub and watches the pads of the performance tree, first with
// the page alive and then after it is gone.
TEST_F (Page, ParserListensToTheHubForThePagesLife)
{
    // The list gives each pad its note in order: 36 belongs to pad 0 and 38 to pad 1.
    trees.mirror.setModeTuning (KiruMode::Drums, "36,38,42,49,43,45,51,70", false);
    auto& page = open();
    connectOver (CommType::serialCommType, {});
    trees.mirror.setActiveMode (KiruMode::Drums, false);
    runPosted();

    // Channel 10 drives the drums: note 38 lights pad 1.
    MidiIo::getInstance()->dispatch (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 127));
    runPosted();
    // This handle keeps the drum nodes alive after the page is deleted, so pad 0 can still be read
    // at the end.
    const auto drums = Gesture::Performance (page.getPerformanceTree()).getMode (KiruMode::Drums);
    // A velocity of 127 is full scale, which the pad holds as 1.0.
    EXPECT_FLOAT_EQ (padOf (drums, 1).getVelocity(), 1.0f);

    // Deletes the page. Note 36 would light pad 0 if the parser still listened, so a velocity of 0
    // shows that it has been removed.
    controller.clearViews();
    MidiIo::getInstance()->dispatch (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127));
    runPosted();
    EXPECT_FLOAT_EQ (padOf (drums, 0).getVelocity(), 0.0f) << "removed from the hub with the page";
}

// Looks the pictures up by title, as a missing one yields null. "Glyphs/Key " with its trailing
// blank and "Glyphs/Key" are separate titles, and both must be found.
TEST (PerformPictures, EveryPictureOfThePageIsEmbedded)
{
    const char* titles[] = { "Glyphs/CaretExpand", "Glyphs/CaretMinimize", "Glyphs/Audio", "Glyphs/Tempo", "Glyphs/Key ",
                             "Glyphs/Key", "Glyphs/PlaybackStop", "Glyphs/PlaybackPlay", "Glyphs/Record", "Glyphs/Bluetooth" };

    for (const auto* title : titles)
        EXPECT_NE (Pictures::createDrawable (title), nullptr) << "\"" << title << "\"";

    // The Bluetooth glyph is black (the dark theme turns it white); the record face has its two discs.
    auto bluetooth = Pictures::createDrawable ("Glyphs/Bluetooth");
    // replaceColour() returns true only if the colour was there to replace, so these calls test
    // the picture's colours.
    EXPECT_TRUE (bluetooth->replaceColour (juce::Colours::black, juce::Colours::white));
    auto record = Pictures::createDrawable ("Glyphs/Record");
    EXPECT_TRUE (record->replaceColour (juce::Colour (0xff232323), juce::Colours::white));
    EXPECT_TRUE (record->replaceColour (juce::Colour (0xffff2d55), juce::Colours::white));
    EXPECT_EQ (record->getDrawableBounds(), juce::Rectangle<float> (0.0f, 0.0f, 75.0f, 75.0f));
}
