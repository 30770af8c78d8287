/*
 * Lays out and drives the play page: device and link reports, button clicks and library hooks come
 * in, and go out as widget states, views opened by name and one sliding row. The caret's toggle
 * state records whether the settings row is open; resized places the widgets from it and from the
 * window size, and the slide ends by calling resized again. updateConnectedState applies the link
 * state to the widgets and then lays them out. A save runs through hooks given to SongManager,
 * while valueTreePropertyChanged keeps the edit buffer's answer, which finishSave turns into the
 * closing message.
 */
#include "ui/perform/PerformView.h"

#include "midi/MidiIo.h"
#include "library/SongEditBufferManager.h"
#include "library/SongEntry.h"
#include "library/SongEntryContext.h"
#include "library/SongManager.h"
#include "shell/VeltLogger.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/share/OverwriteSongDialogContext.h"
#include "ui/perform/RunOnComponent.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/Typefaces.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/model/ObjectProperty.h"

#include <cmath>

namespace
{
    /** Whole pixels, halves to even (the layout is worked out in floating point). */
    int toPixel (float value)
    {
        // std::nearbyint follows the current rounding mode, by default nearest with ties to even:
        // 2.5 gives 2 and 3.5 gives 4.
        return (int) std::nearbyint (value);
    }

    // The four values are rounded separately, so a right edge can land a pixel off the rounded
    // sum: x 10.5 with w 20.5 becomes 10 and 20, ending at 30 and not 31.
    void place (juce::Component& component, float x, float y, float w, float h)
    {
        component.setBounds (toPixel (x), toPixel (y), toPixel (w), toPixel (h));
    }

    /** Takes `wanted` of what is left (never below 0) and returns it. */
    float take (float& rest, float wanted)
    {
        // With 20 left and 28 wanted this hands out 20 and leaves 0. A negative wish gives 0 and
        // leaves the rest untouched, which lets the layouts pass differences without checking
        // their sign.
        const auto taken = juce::jlimit (0.0f, juce::jmax (rest, 0.0f), wanted);
        rest -= taken;
        return taken;
    }

    int themeOf (const juce::Component& component)
    {
        return SolvaneLookAndFeel::findThemeOf (component);
    }

    std::unique_ptr<juce::Drawable> picture (const char* title)
    {
        return Pictures::createDrawable (title);
    }
}

//==================================================================================================
void PerformView::FirstRowBackground::paint (juce::Graphics& g)
{
    // A negative theme paints nothing; 1 is the dark theme, and the other values get the light
    // colours.
    const auto theme = themeOf (*this);

    if (theme < 0)
        return;

    g.fillAll (theme == 1 ? juce::Colour (0xff323232) : juce::Colours::white);
}

// Builds only the look of the row. The click actions are assigned in the PerformView constructor,
// because they call methods of the page.
PerformView::SettingsRow::SettingsRow()
{
    struct Row { juce::DrawableButton* button; const char* caption; const char* glyph; int edgeIndent; };
    const Row rows[] = {
        { &metronomeButton, "Tempo", "Glyphs/Tempo", 11 },
        { &tuningButton,    "Key",   "Glyphs/Key ",  13 },
        { &saveButton,      "Save",  "Glyphs/Save",  11 },
        { &shareButton,     "Share", "Glyphs/Share", 11 },
        { &songsButton,     "Songs", "Glyphs/Songs", 11 },
    };

    for (const auto& row : rows)
    {
        const auto glyph = Pictures::findByTitle (row.glyph);
        setUpDrawableButton (*this, *row.button, row.caption, glyph.data, glyph.size, row.edgeIndent, nullptr);
    }

    // Grey reads on the dark panel and on the light one.
    setUpLabel (*this, offlineNote, offlineText, juce::Justification::centred);
    offlineNote.setLookAndFeel (&noteLookAndFeel);
    offlineNote.setColour (juce::Label::textColourId, juce::Colour (0xff8c8c8c));
    // The note lets clicks through, so it never takes one meant for what lies under it.
    offlineNote.setInterceptsMouseClicks (false, false);
    offlineNote.setVisible (false);
}

// noteLookAndFeel is declared after offlineNote and so is destroyed before it. The label has to
// let go of it here, since JUCE asserts when a look-and-feel is deleted while still in use.
PerformView::SettingsRow::~SettingsRow()
{
    offlineNote.setLookAndFeel (nullptr);
}

void PerformView::SettingsRow::paint (juce::Graphics& g)
{
    const auto theme = themeOf (*this);

    if (theme < 0)
        return;

    // Only the two lower corners are rounded; the upper edge stays square, where the row meets the
    // title row.
    juce::Path panel;
    panel.addRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 20.0f, 20.0f,
                               false, false, true, true);

    // The whole area is filled before the panel is drawn because the page declares the row opaque:
    // the corners outside the rounded path need a colour too, black in the dark theme.
    if (theme == 1)
    {
        g.fillAll (juce::Colour (0xff000000));
        g.setColour (juce::Colour (0xff323232));
    }
    else
    {
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::white);
    }

    g.fillPath (panel);
}

void PerformView::SettingsRow::resized()
{
    // At a width of 400 the content is 360 and starts at 20; the buttons stand at 20, 100, 180,
    // 260 and 340, and the last ends at 380. The 36 taken off the height is the strip for the
    // note.
    const auto w = (float) getWidth();
    const auto content = juce::jmax (0.4f * w + 200.0f, 0.0f);
    const auto x0 = (w - content) / 2.0f;
    const auto h = juce::jmax ((float) getHeight() - 36.0f, 0.0f);

    // Five buttons of 40 with gaps of a tenth of the width fill the content exactly.
    auto rest = content;
    auto x = x0;

    for (auto* button : getButtons())
    {
        const auto width = take (rest, 40.0f);
        place (*button, x, 0.0f, width, h);
        // After the fifth button nothing is left, so the last gap comes out as 0.
        x += width + take (rest, w / 10.0f);
    }

    // Under the buttons' captions, clear of the panel's rounded corners.
    place (offlineNote, 20.0f, h + 2.0f, juce::jmax (w - 40.0f, 0.0f), 18.0f);
}

juce::Font PerformView::NoteLookAndFeel::getLabelFont (juce::Label&)
{
    // The size is fixed here and the label's own font is ignored.
    return makeRegularFont (13.0f);
}

juce::Font PerformView::UsbConnectedLookAndFeel::getLabelFont (juce::Label&)
{
    return makeRegularFont (14.0f);
}

//==================================================================================================
PerformView::PerformView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneFullView (std::move (descriptor), std::move (application), std::move (device)),
      selectPartCallback ([this] (juce::String name)
      {
          // Heard by this page too: the link's poll filter swallows the device's echo.
          deviceProperties.setActiveMode (KiruMode::fromName (name), true);
      }),
      reselectPartCallback ([] (juce::String) {}),
      partButtons { { KiruMode::Drums, selectPartCallback, reselectPartCallback },
                    { KiruMode::Bass, selectPartCallback, reselectPartCallback },
                    { KiruMode::Chords, selectPartCallback, reselectPartCallback },
                    { KiruMode::Lead, selectPartCallback, reselectPartCallback } },
      showSettingsRowButton ("showSettingsRowButton", picture ("Glyphs/CaretExpand"), picture ("Glyphs/CaretMinimize")),
      hardwareSettingsButton ("hardwareSettingsButton", picture (Pictures::deviceGlyph), nullptr),
      partSettingsButton ("partSettingsButton", picture ("Glyphs/Audio"), nullptr),
      bleConnected ("bleConnected", picture ("Glyphs/Bluetooth"), nullptr),
      whiteDeviceGlyph (picture (Pictures::deviceGlyph)),
      blueDeviceGlyph (picture (Pictures::deviceGlyph))
{
    // One picture per title: the blue glyph is the white one recoloured.
    if (blueDeviceGlyph != nullptr)
        blueDeviceGlyph->replaceColour (juce::Colours::white, juce::Colour (connectedDeviceGlyphColour));

    // Handlers are set before listening starts, so that no report meets an empty one. The inner
    // lambda gets the page as its argument and does not capture this, so a late run does not
    // depend on a raw pointer.
    deviceProperties.onActiveMode = [this] (KiruMode::ModeId mode)
        { runOnComponent (*this, [mode] (PerformView& page) { page.updatePartButtons (mode); }); };
    deviceProperties.setListening (true);
    songLibrary.attachExisting (deviceTree);
    commProperties.onConnectedStatus = [this] (ConnectionStatus status)
        { runOnComponent (*this, [status] (PerformView& page) { page.updateConnectedState (status == ConnectionStatus::connected); }); };
    commProperties.setListening (true);

    addAndMakeVisible (firstRowBackground);
    // Capturing this is enough for the buttons' actions: the buttons are members and cannot
    // outlive the page.
    settingsRow.metronomeButton.onClick = [this] { openSongView (ViewNames::editTempo); };
    settingsRow.tuningButton.onClick = [this] { openSongView (ViewNames::editKey); };
    settingsRow.saveButton.onClick = [this] { saveSong(); };
    settingsRow.shareButton.onClick = [this] { shareSong(); };
    settingsRow.songsButton.onClick = [this] { navigateTo (ViewNames::songs, SolvaneViewProperties::easeLeft); };

    // The binding comes first, because the edit buffer's tree is then taken out of libraryContext.
    // A ValueTree listener belongs to the handle it was added to, not to the shared data, so the
    // handle is kept as a member and the destructor removes the listener from that same one.
    SongManager::bindViewModel (libraryContext, applicationTree, deviceTree);
    editBufferFlags = libraryContext.editBuffer.getTree();
    editBufferFlags.addListener (this);
    addAndMakeVisible (settingsRow);
    // The visualizer and the part buttons are added later and would otherwise lie above the row;
    // it has to cover the part buttons when open.
    settingsRow.setAlwaysOnTop (true);
    settingsRow.setOpaque (true);

    // Made before its two users: the visualizer and the gesture parser must be given the same
    // tree, or the gestures played would not reach the display.
    performanceTree = Gesture::Performance::createDefaultTree();
    visualizer = std::make_unique<VisualizerComponent> (deviceTree, performanceTree);
    addAndMakeVisible (*visualizer);

    auto* hub = MidiIo::getInstance();

    if (gestureParser != nullptr && hub != nullptr)
        hub->removeListener (gestureParser.get());

    gestureParser = makeMidiGestureParser (performanceTree);

    // The hub gets a plain pointer to the parser, so the parser must be taken off the hub before
    // it is destroyed; the destructor does so.
    if (hub != nullptr)
        hub->addListener (gestureParser.get());

    // The white pictures are set here: the theme recolouring only installs black ones.
    if (auto caretExpand = picture ("Glyphs/CaretExpand"), caretMinimize = picture ("Glyphs/CaretMinimize");
        caretExpand != nullptr && caretMinimize != nullptr)
        showSettingsRowButton.setImages (caretExpand.get(), nullptr, nullptr, nullptr, caretMinimize.get());

    addAndMakeVisible (showSettingsRowButton);
    // The toggle state is the open or closed state of the settings row, and resized reads it too.
    // JUCE flips it before calling onClick, so the action sees the new state: true means slide in.
    showSettingsRowButton.setClickingTogglesState (true);
    showSettingsRowButton.onClick = [this] { animateSettingsRow (showSettingsRowButton.getToggleState()); };

    hardwareSettingsButton.setImages (whiteDeviceGlyph.get());
    addAndMakeVisible (hardwareSettingsButton);
    hardwareSettingsButton.onClick = [this] { openDialog (ViewNames::hardwareSettings, false); };

    for (auto& button : partButtons)
        addAndMakeVisible (button);

    addAndMakeVisible (transport);
    transport.bindTrees (applicationTree, deviceTree);

    setUpLabel (*this, titleLabel, {}, juce::Justification::centredLeft);
    // A minimum scale of 1 keeps the text from being squeezed; a title too long for its label is
    // cut short instead.
    titleLabel.setMinimumHorizontalScale (1.0f);
    // Goes through the caret's own click, so that the toggle state and the slide cannot get out of
    // step.
    titleLabel.onClick = [this] { showSettingsRowButton.triggerClick(); };

    if (auto audio = picture ("Glyphs/Audio"))
        partSettingsButton.setImages (audio.get());

    addAndMakeVisible (partSettingsButton);
    partSettingsButton.onClick = [this] { openDialog (ViewNames::partSettings, true); };

    // Added hidden, like the USB label: the two share one slot, and updateConnectedState decides
    // which of them shows.
    addChildComponent (bleConnected);
    bleConnected.onClick = [this] { openDialog (ViewNames::hardwareSettings, false); };

    addChildComponent (usbLabel);
    usbLabel.setText ("USB", juce::dontSendNotification);
    usbLabel.setLookAndFeel (&usbLookAndFeel);
    // The slot is 30 wide: "USB" at 14 takes 23 of it, which a label's default side borders would not leave.
    usbLabel.setBorderSize ({});
    usbLabel.setJustificationType (juce::Justification::centred);
    usbLabel.onClick = [this] { openDialog (ViewNames::hardwareSettings, false); };

    // The first connected state is applied from the message loop, after construction has ended.
    // Until updateConnectedState has run the title is empty and no indicator shows. The page may
    // be deleted before the post arrives, hence the safe pointer.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<PerformView> (this)]
    {
        if (auto* self = safeThis.getComponent())
            self->updateConnectedState (self->commProperties.isConnected());
    });
}

// Undoes the constructor's registrations while the objects they point to still exist: the parser
// leaves the hub before it is reset, and the listeners stop before their handlers are cleared.
PerformView::~PerformView()
{
    if (auto* hub = MidiIo::getInstance(); hub != nullptr && gestureParser != nullptr)
        hub->removeListener (gestureParser.get());

    editBufferFlags.removeListener (this);
    // usbLookAndFeel is declared after the label and is destroyed before it, so the label must
    // drop it here.
    usbLabel.setLookAndFeel (nullptr);
    deviceProperties.setListening (false);
    commProperties.setListening (false);
    deviceProperties.onActiveMode = nullptr;
    commProperties.onConnectedStatus = nullptr;

    // The slide's safe pointer still finds the page while this destructor runs, so the animations
    // are stopped before the parts are taken down.
    animator.cancelAllAnimations (false, false);
    performanceTree = {};
    gestureParser.reset();
    visualizer.reset();
}

//==================================================================================================
void PerformView::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // Title row.
    auto restOfHeight = h;
    const auto titleHeight = take (restOfHeight, 56.0f);
    const auto innerWidth = juce::jmax (w - 32.0f, 0.0f);
    const auto innerHeight = juce::jmax (titleHeight - 32.0f, 0.0f);

    auto rowRest = innerWidth;
    const auto font = getLookAndFeel().getLabelFont (titleLabel).withHeight ((float) titleLabel.getHeight());
    const auto textWidth = std::ceil (font.getStringWidthFloat (titleLabel.getText()));
    // The limit of w - 168 keeps room for the rest of the row. At a width of 375 the title gets at
    // most 207 of the 343 inside the margins; the 136 left hold the gap, the caret, the indicator
    // slot and the hardware button, which need 90 together.
    const auto titleWidth = take (rowRest, juce::jmin (innerWidth, w - 168.0f, textWidth + 10.0f));
    place (titleLabel, 16.0f, 16.0f, titleWidth, innerHeight);

    const auto gap = take (rowRest, 6.0f);
    const auto caretWidth = take (rowRest, 26.0f);
    place (showSettingsRowButton, 16.0f + titleWidth + gap, 16.0f, caretWidth, innerHeight);

    const auto hardwareWidth = take (rowRest, 28.0f);
    // Counted from the right margin, while the caret follows the title: at 375 wide the button
    // starts at 331 and the indicator slot at 301.
    const auto hardwareX = 16.0f + innerWidth - hardwareWidth;
    place (hardwareSettingsButton, hardwareX, 16.0f, hardwareWidth, innerHeight);

    const auto slotWidth = take (rowRest, 30.0f);
    const auto slotX = hardwareX - slotWidth;
    const auto indicatorX = slotX + (slotWidth - 30.0f) / 2.0f, indicatorY = 16.0f + (innerHeight - 22.0f) / 2.0f;
    place (bleConnected, indicatorX, indicatorY, 30.0f, 22.0f);
    place (usbLabel, indicatorX, indicatorY, 30.0f, 22.0f);

    // Second row: the part buttons, under the settings row when it is open.
    const auto rowHeight = take (restOfHeight, 100.0f);
    // With full heights the open row lies at 56, over the part buttons. Closed it lies at 56 - 200
    // = -144, so its lower edge is at -44, out of the window. The distance of two row heights must
    // match the one in animateSettingsRow.
    const auto open = showSettingsRowButton.getToggleState();
    place (settingsRow, 0.0f, open ? titleHeight : titleHeight - 2.0f * rowHeight, w, rowHeight);
    // Closed, the row is parked above the window; hidden there, it is not a target nor read out.
    settingsRow.setVisible (open);
    place (firstRowBackground, 0.0f, open ? 0.0f : -titleHeight, w, titleHeight);

    // At 375 wide the column is 305 and starts at 35. The gaps are (305 - 224) / 3 = 27, which
    // puts the buttons at 35, 118, 201 and 284.
    const auto columnWidth = juce::jmax (juce::jmin (w - 70.0f, 550.0f), 0.0f);
    const auto x0 = (w - columnWidth) / 2.0f;
    const auto buttonTop = juce::jmin (rowHeight, 23.0f);
    auto columnRest = columnWidth;
    auto x = x0;

    for (int i = 0; i < 4; ++i)
    {
        // The last button takes whatever is left. In a column of 200 the gaps would be negative
        // and become 0, so the widths are 56, 56, 56 and 32.
        const auto buttonWidth = i < 3 ? take (columnRest, 56.0f) : take (columnRest, columnRest);
        place (partButtons[i], x, titleHeight + buttonTop, buttonWidth, rowHeight - buttonTop);
        x += buttonWidth;

        if (i < 3)
            x += take (columnRest, (columnWidth - 224.0f) / 3.0f);
    }

    // Bottom: an empty margin, above it the transport band.
    const auto bottomHeight = restOfHeight;
    // Height is served from the bottom up: margin, transport band, then the visualizer with the
    // remainder. A window 667 high has 511 left here; the band starts at 551 and the visualizer
    // gets 395, from 156 down to the band.
    const auto margin = juce::jmin (bottomHeight, 41.0f);
    const auto bandRow = juce::jmin (bottomHeight - margin, 75.0f);
    const auto bandRowBottom = h - margin;
    // The band's widgets keep their height of 75 even when their row is lower; they are then
    // centred on the row and overhang it equally on both sides.
    const auto bandY = bandRowBottom - bandRow + (bandRow - 75.0f) / 2.0f;

    const auto transportWidth = juce::jmin (columnWidth, 2.0f * columnWidth / 3.0f);
    place (transport, x0, bandY, transportWidth, 75.0f);

    auto settingsRest = columnWidth - transportWidth;
    take (settingsRest, 26.0f);
    const auto partSettingsWidth = take (settingsRest, 28.0f);
    // Stays 26 inside the column's right edge: with the column of 305 the button runs from 286 to
    // 314, and the column ends at 340.
    place (partSettingsButton, x0 + columnWidth - 26.0f - partSettingsWidth, bandY, partSettingsWidth, 75.0f);

    // The destructor resets the visualizer, so the pointer is tested before use here and in
    // updateConnectedState.
    if (visualizer != nullptr)
        place (*visualizer, 0.0f, titleHeight + rowHeight, w, bottomHeight - margin - bandRow);
}

//==================================================================================================
void PerformView::updateConnectedState (bool connected)
{
    // The list holds what needs the device. The caret, the title, the hardware settings button and
    // Songs are left out on purpose of the page's offline use and keep working. The casts give the
    // list one element type.
    for (juce::Component* c : { (juce::Component*) visualizer.get(), (juce::Component*) &transport,
                                (juce::Component*) &partSettingsButton, (juce::Component*) &bleConnected,
                                (juce::Component*) &usbLabel, (juce::Component*) &settingsRow.metronomeButton,
                                (juce::Component*) &settingsRow.tuningButton, (juce::Component*) &settingsRow.saveButton })
        if (c != nullptr)
            c->setEnabled (connected);

    for (auto& button : partButtons)
        button.setEnabled (connected);

    // The user's songs need no device: the library, and sharing the page's song (its library file,
    // else the song the device last reported).
    settingsRow.shareButton.setEnabled (connected || getSongToShare().isValid());
    settingsRow.offlineNote.setVisible (! connected);

    titleLabel.setText ("Kiru 2", juce::dontSendNotification);

    deviceGlyphIsBlue = connected;
    hardwareSettingsButton.setImages (connected ? blueDeviceGlyph.get() : whiteDeviceGlyph.get());

    // Lights the active part again after a connection, or turns all four off after a loss, without
    // waiting for a mode report.
    updatePartButtons (deviceProperties.getActiveMode());

    // The link's indicator names a link there is; without one it goes.
    const auto usb = connected && commProperties.isUsbConnection (appProperties.getCommType());
    bleConnected.setVisible (connected && ! usb);
    usbLabel.setVisible (usb);

    // The new title text changes the label's width and with it the caret's place, so a layout has
    // to follow.
    repaint();
    resized();
}

// The mode is compared with the button's index, so the order of partButtons must agree with the
// KiruMode ids; a mode outside 0 to 3 lights nothing. The link is asked here because mode reports
// also call this directly.
void PerformView::updatePartButtons (int mode)
{
    // Without the device no part plays: none is lit.
    const auto connected = commProperties.isConnected();

    for (int i = 0; i < 4; ++i)
        partButtons[i].setSelected (connected && i == mode);
}

// Slides the row by two of its heights, down to open and up to close, starting from where it
// stands. The caller has already set the toggle state, which resized uses to settle the end
// position.
void PerformView::animateSettingsRow (bool show)
{
    const auto distance = 2.0f * (float) settingsRow.getHeight() * (show ? 1.0f : -1.0f);
    const auto rowStart = settingsRow.getY(), backgroundStart = firstRowBackground.getY();

    // resized hides the closed row, so it must be made visible before it can be seen sliding in.
    settingsRow.setVisible (true);
    auto animation = std::make_unique<Animation> (settingsSlideAnimationId, std::make_unique<EaseIn> (0.0f, distance, 0.1f, 0.5f));
    juce::Component::SafePointer<PerformView> safeThis (this);

    animation->onUpdate = [safeThis, rowStart, backgroundStart] (int, const Animation::Values& values)
    {
        if (auto* self = safeThis.getComponent())
        {
            const auto v = values[0];
            auto& row = self->settingsRow;
            auto& background = self->firstRowBackground;
            row.setBounds (row.getX(), toPixel ((float) rowStart + v), row.getWidth(), row.getHeight());
            // The background has a shorter way, about its own 56, than the row's 200: 200 / 3.4 is
            // roughly 59, which takes it from -56 to 3. The resized call at the end puts it at
            // exactly 0.
            background.setBounds (background.getX(), toPixel ((float) backgroundStart + v / 3.4f),
                                  background.getWidth(), background.getHeight());
        }
    };

    animation->onComplete = [safeThis] (int)
    {
        // Sets the exact final bounds and, after closing, hides the row.
        if (auto* self = safeThis.getComponent())
            self->resized();
    };

    animator.addAnimation (std::move (animation));
}

// Finds an id for the song, writes it with the song's address into the view's tree, and navigates.
// The id is the song's own if it has one, else that of the library song with the same name, else a
// new random one, which is what juce::Uuid() makes; so the view does not get a null id.
void PerformView::openSongView (const juce::String& viewName)
{
    SolvaneViewProperties view (viewName, true);

    // The edit-buffer song; it has to outlive navigateTo, which reads it through its address.
    const auto song = deviceTree.getChildWithName (SongEntry::Ids::treeType);
    const MediaEntry entry (song);
    auto uuid = entry.getUuid();

    if (uuid.isNull() && entry.getName().isNotEmpty())
    {
        const MediaEntry namesake (songLibrary.findByName (entry.getName()));
        uuid = namesake.isBound() && ! namesake.getUuid().isNull() ? namesake.getUuid() : juce::Uuid();
    }
    else if (uuid.isNull())
    {
        uuid = juce::Uuid();
    }

    view.setUuid (uuid);
    view.setReferenceType (SongEntry::Ids::treeType.toString());

    // The context is attached to the view's own tree, so what is written through it travels with
    // the request.
    SongEntryContext context;
    context.attachOrCreate (view.getTree());
    setValueTreePointerProperty (context, song);

    navigateTo (view.getTree());
}

//==================================================================================================
juce::ValueTree PerformView::getSongToShare() const
{
    // The library is searched only for a non-empty name. When it has no match the edit song is
    // returned, which can itself be invalid, so callers test isValid.
    const auto editSong = songEntryTreeOf (deviceTree);
    const auto name = SongEntry (editSong).getName();
    const auto namesake = name.isNotEmpty() ? songEntryTreeOf (songLibrary.findByName (name)) : juce::ValueTree();
    return namesake.isValid() ? namesake : editSong;
}

void PerformView::shareSong()
{
    // The song has to outlive navigateTo, which reads it through its address.
    const auto song = getSongToShare();

    if (! song.isValid())
        return;

    // A song without an id gets a random one for this view; the song itself is not changed.
    auto uuid = SongEntry (song).getUuid();
    navigateTo (SongEntryContext::makeViewTree (ViewNames::shareSong, uuid.isNull() ? juce::Uuid() : uuid, song,
                                                SolvaneViewProperties::goBackOnce));
}

void PerformView::saveSong()
{
    // Cleared before the save starts, so that finishSave cannot mistake the answer to an earlier
    // save for this one's.
    saveAnswered = false;
    saveFailure = {};

    // The first hook agrees at once, without asking the user. The others open the progress dialog,
    // ask about overwriting, and report the end.
    SongManager::makeSongCallbacks (libraryContext,
                                    [] (std::function<void (bool)> proceed) { proceed (true); },
                                    [this] { showSaveProgress(); },
                                    [this] (const juce::String& name, SongManager::Hook overwrite, SongManager::Hook cancel)
                                    {
                                        askToOverwrite (name, std::move (overwrite), std::move (cancel));
                                    },
                                    [this] { finishSave(); });
}

void PerformView::askToOverwrite (const juce::String& name, std::function<void()> overwrite, std::function<void()> cancel)
{
    SolvaneViewProperties view (ViewNames::overwriteSongDialog, SolvaneViewProperties::easeBottom, true);
    view.setNavigateOut (SolvaneViewProperties::goBackTwice);

    OverwriteSongDialogContext context;
    context.attachOrCreate (view.getTree());
    context.setSongName (name);

    // Valid while the dialog is built, which copies them. The dialog leaves the closing to us:
    // it goes first, then the save starts (and opens its progress over this page).
    juce::Component::SafePointer<PerformView> safeThis (this);
    // If the page has gone, closing the dialog is skipped but the overwrite hook still runs.
    const std::function<void()> onOverwrite = [safeThis, overwrite]
    {
        if (auto* self = safeThis.getComponent())
            if (auto* controller = self->findViewController())
                controller->goBackFrom (ViewNames::overwriteSongDialog);

        if (overwrite)
            overwrite();
    };
    const std::function<void()> onCancel = cancel;
    context.setOverwriteFunction (&onOverwrite);
    context.setCancelFunction (&onCancel);

    navigateTo (view.getTree());
}

// Read from the device tree at each call, so the progress line and the closing line each carry the
// name the tree holds at that moment.
juce::String PerformView::editSongName() const
{
    return SongEntry (songEntryTreeOf (deviceTree)).getName();
}

void PerformView::showSaveProgress()
{
    // The overlay's line says what it waits for, a quit held for the save included.
    showProgressDialog (findViewController(), deviceTree, "Saving " + editSongName() + " in your song library",
                        SolvaneViewProperties::goBackOnce);
}

// Ends a save in one of three ways: an answer with empty text is a success, an answer with text
// shows that text as the error, and no answer at all gives the fixed message about the device. The
// progress dialog is closed first, by name.
void PerformView::finishSave()
{
    if (auto* controller = findViewController())
        controller->closeViewAsync (ViewNames::progressDialog);

    // The edit buffer answers every save it is asked for; no answer means the pull never ended.
    const auto failure = saveAnswered ? saveFailure
                                      : juce::String ("The song was not saved: the device went away before it had sent its song.");

    if (failure.isEmpty())
    {
        const auto line = editSongName() + " is saved in your song library.";
        VeltLogger::log ("PerformView", line);
        navigateTo (MessageDialogProperties::makeRequest (line));
        return;
    }

    VeltLogger::log ("PerformView", failure);

    navigateTo (MessageDialogProperties::makeErrorRequest (failure));
}

// A tree's listener also hears changes in its children, so both the tree and the property are
// checked. The flag is separate from the text because an empty text is a valid answer, meaning
// success.
void PerformView::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == editBufferFlags && property == SongEditBufferManager::Ids::saveStatus)
    {
        saveAnswered = true;
        saveFailure = tree[property].toString();
    }
}
