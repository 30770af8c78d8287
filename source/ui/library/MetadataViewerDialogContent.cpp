/*
 * Shows one song or preset with its cover, name, artist, description and tags, and offers buttons
 * to edit, play or transfer it. A property change only posts an update, which first writes a
 * changed tempo or tuning into the song's file and then refreshes the page. A refresh fills in
 * texts, visibility and button states before anything is laid out, because the layout skips hidden
 * parts and measures the texts. Content is the scrolling middle and NavigationTab the strip at the
 * bottom that songs alone get; both work through the viewer they were built with.
 */
#include "ui/library/MetadataViewerDialogContent.h"

#include "device/instances/SongDeviceSender.h"
#include "library/SongManager.h"
#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/LibraryPictures.h"
#include "ui/library/PresetLibraryTileListActionsDialogContent.h"

#include <cmath>

namespace
{
    const juce::Colour accent (0xff1ebeff);
    const juce::Colour gridButtonColour (0xff323232);
    const juce::Colour titleColour = juce::Colours::white.withAlpha ((juce::uint8) 0xbf);

    // Gives the action button's text untranslated; the caller passes it through juce::translate.
    // Content::update disables the button for states 0 to 2, so a change to the numbering here has
    // to be matched there. A state outside 0 to 6 gives an empty text.
    juce::String availabilityText (int state)
    {
        switch (state)
        {
            case 0:  return "Please Connect";
            case 1:  return "Please Connect via USB";
            case 2:  return "Files Missing";
            case 3:  return "Please Select Version";
            case 4:  return "Send to Kiru";
            case 5:  return "Copy from Kiru";
            case 6:  return "Play";
            default: return {};
        }
    }

    // Creates a new drawable on each call, so recolouring one leaves the other button states
    // alone. Only parts that are exactly white change colour. The result is null when no drawable
    // could be created.
    std::unique_ptr<juce::Drawable> glyphIn (const char* title, juce::Colour colour)
    {
        auto drawable = Pictures::createDrawable (title);

        if (drawable != nullptr)
            drawable->replaceColour (juce::Colours::white, colour);

        return drawable;
    }

    /** Normal in the colour, over darkened by 0.4 at 0x4c, down at 0x40, disabled darkened at 0x80. */
    void setTabImages (juce::DrawableButton& button, const char* title, juce::Colour colour)
    {
        // Dividing all three channels by the same 1.4 keeps the hue: for 0xffff2d55, red goes from
        // 1.0 to about 0.71 and green from about 0.18 to 0.13.
        const auto darkened = juce::Colour::fromFloatRGBA (colour.getFloatRed() / 1.4f, colour.getFloatGreen() / 1.4f,
                                                           colour.getFloatBlue() / 1.4f, 1.0f);
        const auto normal = glyphIn (title, colour);
        const auto over = glyphIn (title, darkened.withAlpha ((juce::uint8) 0x4c));
        const auto down = glyphIn (title, colour.withAlpha ((juce::uint8) 0x40));
        const auto disabled = glyphIn (title, darkened.withAlpha ((juce::uint8) 0x80));
        // DrawableButton makes its own copies, so the four local drawables may be destroyed when
        // this function returns.
        button.setImages (normal.get(), over.get(), down.get(), disabled.get());
    }
}

juce::Grid MetadataViewerDialogContent::makeGrid()
{
    juce::Grid grid;
    grid.justifyItems = juce::Grid::JustifyItems::center;
    grid.alignItems = juce::Grid::AlignItems::center;
    grid.justifyContent = juce::Grid::JustifyContent::spaceEvenly;
    grid.alignContent = juce::Grid::AlignContent::spaceEvenly;
    // With no template rows or columns, column flow gives each added item a new column, so the
    // buttons stand side by side in one row.
    grid.autoFlow = juce::Grid::AutoFlow::columnDense;
    grid.columnGap = juce::Grid::Px (7);
    grid.rowGap = juce::Grid::Px (7);
    return grid;
}

//==================================================================================================
MetadataViewerDialogContent::MetadataViewerDialogContent (std::function<void()> closeFunction, juce::ValueTree descriptor,
                                                          juce::ValueTree application, juce::ValueTree device)
    : MetadataContentBase (std::move (closeFunction), std::move (descriptor), std::move (application), std::move (device), false)
{
    // The written state is taken when the page opens, so the first comparison in writeMusicChanges
    // is against the values the song was opened with. Presets skip this, and writeMusicChanges
    // returns at once for them.
    if (isSong())
    {
        tuning.attachExisting (songEntry.getTuningEntry());
        rememberWrittenMusic();
    }

    titleLabel.setLookAndFeel (&titleLookAndFeel);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, titleColour);
    titleLabel.setMinimumHorizontalScale (1.0f);
    titleLabel.setBorderSize ({});

    coverImage.setImagePlacement (juce::RectanglePlacement::centred);
    addAndMakeVisible (coverImage);
    addAndMakeVisible (titleLabel);

    // The viewport owns the content (the true in the next call) and deletes it; this raw pointer
    // is only for reaching it.
    content = new Content (*this);
    viewport.setViewedComponent (content, true);
    setUpViewport (*this, viewport, juce::Viewport::ScrollOnDragMode::nonHover);

    if (isSong())
    {
        navigationTab = std::make_unique<NavigationTab> (*this);
        addAndMakeVisible (*navigationTab);
    }

    // Siblings added later are drawn on top, and the cover reaches under the close button's
    // corner, so the button is raised once they have all been added.
    closeButton.toFront (false);
    // Fills in texts, images and states without a layout. It uses the content and the tab, so both
    // have to exist by now.
    refresh (false);
}

MetadataViewerDialogContent::~MetadataViewerDialogContent()
{
    // A look-and-feel must not be destroyed while a component still uses it, so the label lets go
    // of it first.
    titleLabel.setLookAndFeel (nullptr);
}

// Pass true once the viewer has its size: new texts and newly shown or hidden parts change the
// heights of the rows.
void MetadataViewerDialogContent::refresh (bool relayout)
{
    const auto image = getEntryCoverImage();

    // Images compare equal when they share the same pixel data, not when their pixels look alike,
    // so the cover is set and repainted only when another image or placement is due.
    if (image != coverImage.getImage() || coverImage.getImagePlacement() != juce::RectanglePlacement (juce::RectanglePlacement::centred))
    {
        coverImage.setImage (image, juce::RectanglePlacement::centred);
        coverImage.repaint();
    }

    titleLabel.setText (getEntryName(), juce::dontSendNotification);

    if (navigationTab != nullptr)
    {
        navigationTab->deleteButton.setEnabled (isEditable());
        navigationTab->duplicateButton.setEnabled (hasLocalFile());
        navigationTab->shareButton.setEnabled (hasLocalFile());
    }

    // Has to come before resized, which lays out the parts made visible here and measures their
    // new texts.
    content->update();

    if (relayout)
        resized();
}

void MetadataViewerDialogContent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Changes made in quick succession merge into one pending update, so a burst of them costs one
    // comparison, at most one file write and one refresh.
    triggerAsyncUpdate();
}

void MetadataViewerDialogContent::handleAsyncUpdate()
{
    // Counts the updates that ran, not the property changes: three changes before the message loop
    // comes round add one.
    ++postedRefreshes;
    writeMusicChanges();
    refresh (true);
}

void MetadataViewerDialogContent::rememberWrittenMusic()
{
    writtenTempo = songEntry.getTempo();
    // A ValueTree is a reference to shared data. Without the copy, the later comparison would set
    // the tuning against itself and never find a change.
    writtenTuning = songEntry.getTuningEntry().createCopy();
}

// Runs for every posted update, whatever property changed, and goes on only if tempo or tuning
// differs from what was last remembered. With 120 remembered and the tempo now 128, the song is
// saved once; the next update finds 128 on both sides and returns.
void MetadataViewerDialogContent::writeMusicChanges()
{
    if (! isSong() || ! hasLocalFile() || ! isEditable())
        return;

    if (songEntry.getTempo() == writtenTempo && songEntry.getTuningEntry().isEquivalentTo (writtenTuning))
        return;

    // Remembered first: a write that fails is shown once, not again at every later refresh.
    rememberWrittenMusic();
    const auto file = songEntry.getFile();

    // On failure the locations keep their old CRC and nothing here takes the edit back. As the new
    // values are already remembered, the next attempt comes only when tempo or tuning changes
    // again.
    if (const auto saved = songEntry.save (file); saved.failed())
    {
        VeltLogger::log ("MetadataViewer", "Failed saving file: " + file.getFullPathName() + ".\nError Message: " + saved.getErrorMessage());
        navigateTo (makeErrorMessageRequest ("Saving " + getEntryName() + " failed."));
        return;
    }

    const auto uuid = getEntryUuid();
    const auto url = songEntry.getUrl();
    auto& locations = getLocations();
    // The CRC is computed from the file's new contents, so this has to follow a successful save.
    // The old entry goes first, so that the URL is not left listed with its former CRC.
    locations.removeUrl (uuid, url);
    locations.addUrl (uuid, url, MediaLocations::computeCrc (juce::URL (file)));
}

void MetadataViewerDialogContent::performAction()
{
    if (isSong())
    {
        // A song the device lacks goes there whole; one it holds is only loaded into its slot.
        if (getAvailability().state == sendToDeviceState)
            return sendSongToDevice();

        SongManager::loadSongOnDevice (songEntry.getTree(), deviceTree);
        closeDialog();
        return;
    }

    // The callbacks can run after the viewer has been closed, so they hold a pointer that becomes
    // null with it instead of a plain this.
    juce::Component::SafePointer<MetadataViewerDialogContent> safe (this);
    auto callbacks = makeDialogCallbacks (*this, [safe] { if (safe != nullptr) safe->closeDialog(); });

    performPresetAction (false, transfer, viewProperties.getMode(), getEntryUuid(), applicationTree, deviceTree,
                         getAvailability(), std::move (callbacks));
}

void MetadataViewerDialogContent::sendSongToDevice()
{
    // The sender outlives this viewer until its send has ended.
    juce::Component::SafePointer<MetadataViewerDialogContent> safe (this);

    // Built now and captured by value, because the viewer and its entry may be gone when the send
    // ends.
    const auto sent = songEntry.getName() + " is on Kiru now.";

    SongDeviceSender::sendOnItsOwn (applicationTree, deviceTree, songEntry.getTree(),
                                    [safe] { if (safe != nullptr) safe->openOverlayAsync (ViewNames::progressDialog); },
                                    [safe, sent] (const juce::Result& result) { endOverlayWork (safe.getComponent(), result, {}, sent); });
}

void MetadataViewerDialogContent::layoutContent()
{
    const auto w = getWidth(), h = getHeight();
    closeButton.setBounds (13, 13, closeIconSize, closeIconSize);

    // The smallest of width, height and 315: a viewer of 400 x 700 gets a cover 315 high, one of
    // 280 x 700 a cover 280 high.
    const auto coverHeight = juce::jmin (w, h, 315);
    coverImage.setBounds (0, 0, w, coverHeight);
    // The name under the cover, not over it: on a light or busy picture a caption cannot be read.
    const auto titleTop = juce::jmin (h, coverHeight + titleGap);
    const auto titleHeight = juce::jmin (h - titleTop, (int) std::ceil (titleLookAndFeel.getLabelFont (titleLabel).getHeight()) + titleGap);
    titleLabel.setBounds (15, titleTop, juce::jmax (0, w - 30), titleHeight);
    const auto contentTop = titleLabel.getBottom();

    auto remaining = juce::jmax (0, h - contentTop);

    if (navigationTab != nullptr)
    {
        const auto tabHeight = juce::jmin (remaining, 80);
        navigationTab->setBounds (0, h - tabHeight, w, tabHeight);
        // The details scroll above the tab, not under it.
        remaining -= tabHeight;
    }

    viewport.setBounds (0, contentTop, w, remaining);

    // The rows are measured at full width first. If they are too tall, the scroll bar takes some
    // of that width, the description may wrap into more lines, and so the rows are laid out again
    // at the narrower width.
    auto contentWidth = viewport.getWidth();
    auto needed = content->layout ({ 0, 0, contentWidth, viewport.getHeight() }).getHeight();

    if (needed > viewport.getHeight())
    {
        contentWidth -= viewport.getScrollBarThickness();
        needed = content->layout ({ 0, 0, contentWidth, viewport.getHeight() }).getHeight();
    }

    // The content gets the width its rows were last laid out for, and its full height, which the
    // viewport then scrolls.
    content->setBounds (0, 0, contentWidth, needed);
}

//==================================================================================================
MetadataViewerDialogContent::Content::Content (MetadataViewerDialogContent& owner)
    : viewer (owner)
{
    artistLabel.setLookAndFeel (&bold16);
    artistLabel.setColour (juce::Label::textColourId, titleColour);
    artistLabel.setMinimumHorizontalScale (1.0f);
    artistLabel.setBorderSize ({});
    // Added hidden, like the grid buttons and the tags below; update shows each one when there is
    // something to show.
    addChildComponent (artistLabel);

    buttonGrid = makeGrid();

    detailsButton.icon = Pictures::createDrawable (LibraryPictures::glyphEdit);
    detailsButton.label.setText (juce::translate ("Details"), juce::dontSendNotification);
    detailsButton.label.setLookAndFeel (&regular15);
    detailsButton.onClick = [this]
    {
        // Works on a copy, so that the editor's view name and way out do not end up in the
        // viewer's own properties.
        SolvaneViewProperties request (viewer.viewProperties.getTree().createCopy());
        request.setViewName (ViewNames::metadataEditor);
        request.setNavigateOut (SolvaneViewProperties::goBackTwice);
        viewer.navigateTo (request.getTree());
    };

    for (auto* button : { &keyButton, &tempoButton })
    {
        button->topLabel.setLookAndFeel (&regular27);
        button->bottomLabel.setLookAndFeel (&regular15);
    }

    keyButton.bottomLabel.setText (juce::translate ("Key"), juce::dontSendNotification);
    tempoButton.bottomLabel.setText (juce::translate ("BPM"), juce::dontSendNotification);
    keyButton.onClick = [this] { viewer.openEntryView (ViewNames::editKey); };
    tempoButton.onClick = [this] { viewer.openEntryView (ViewNames::editTempo); };

    for (auto* button : std::initializer_list<juce::Button*> { &detailsButton, &keyButton, &tempoButton })
    {
        button->setColour (juce::TextButton::buttonColourId, gridButtonColour);
        button->setColour (juce::TextButton::buttonOnColourId, gridButtonColour);
        addChildComponent (*button);
    }

    addChildComponent (tags);

    actionButton.setColour (juce::TextButton::buttonColourId, accent);
    actionButton.setColour (juce::TextButton::buttonOnColourId, accent);
    actionButton.onClick = [this] { viewer.performAction(); };
    addAndMakeVisible (actionButton);
}

// Undoes each setLookAndFeel of the constructor; a label given one there needs its counterpart
// here.
MetadataViewerDialogContent::Content::~Content()
{
    artistLabel.setLookAndFeel (nullptr);
    detailsButton.label.setLookAndFeel (nullptr);

    for (auto* button : { &keyButton, &tempoButton })
    {
        button->topLabel.setLookAndFeel (nullptr);
        button->bottomLabel.setLookAndFeel (nullptr);
    }
}

// Decides what is shown and what it says, but sets no bounds. Without a local file the grid, tags,
// description and artist are all empty, and only the action button is left.
void MetadataViewerDialogContent::Content::update()
{
    const auto local = viewer.hasLocalFile();
    const auto editable = viewer.isEditable();

    // Built anew each time, because an item whose button is hidden would still take up a column.
    // An editable song gets three columns, a read-only song two, an editable preset one and a
    // read-only preset none.
    buttonGrid.items.clear();

    for (auto* button : std::initializer_list<juce::Component*> { &detailsButton, &keyButton, &tempoButton })
        button->setVisible (false);

    if (local)
    {
        if (editable)
            buttonGrid.items.add (juce::GridItem (detailsButton));

        if (viewer.isSong())
        {
            keyButton.topLabel.setText (viewer.tuning.getKey(), juce::dontSendNotification);
            tempoButton.topLabel.setText (juce::String (viewer.songEntry.getTempo()), juce::dontSendNotification);
            keyButton.setEnabled (editable);
            tempoButton.setEnabled (editable);
            buttonGrid.items.add (juce::GridItem (keyButton));
            buttonGrid.items.add (juce::GridItem (tempoButton));
        }

        for (auto& item : buttonGrid.items)
            item.associatedComponent->setVisible (true);
    }

    const auto state = viewer.getAvailability().state;
    actionButton.setEnabled (true);
    actionButton.setButtonText (juce::translate (availabilityText (state)));

    // These states name something the user has to sort out first, so a click could do nothing;
    // from 3 on the button leads to performAction.
    if (state <= 2)
        actionButton.setEnabled (false);

    tagTexts = local ? viewer.getEntryTags() : juce::StringArray();
    tags.setTags (tagTexts);
    tags.setVisible (! tagTexts.isEmpty());

    description.clear();
    description.append (local ? viewer.getEntryDescription() : juce::String(), regular18.getLabelFont (artistLabel),
                        juce::Colours::white);

    const auto artist = local ? viewer.getEntryArtist() : juce::String();
    artistLabel.setVisible (artist.isNotEmpty());
    // An artist "Blue" gives "by Blue". An empty one would leave a bare "by ", which is why the
    // label is hidden then.
    artistLabel.setText (juce::String ("by XYZ").replace ("XYZ", artist), juce::dontSendNotification);
}

// Stacks the visible parts from top to bottom and may be called repeatedly, as it keeps no
// position between calls. Only the width and origin of the area count; its height is not used.
juce::Rectangle<int> MetadataViewerDialogContent::Content::layout (juce::Rectangle<int> area)
{
    const auto left = area.getX() + gap;
    auto bottom = area.getY() + gap;
    const auto rowWidth = juce::jmax (0, area.getWidth() - 30);
    auto remaining = budget;

    // Hands out at most what is left of the budget, so the remainder never drops below zero. Once
    // it is used up, further gaps and rows get a height of 0.
    const auto take = [&remaining] (int wanted) { const auto taken = juce::jlimit (0, remaining, wanted); remaining -= taken; return taken; };
    const auto row = [&] (int wanted, bool withGap)
    {
        if (withGap)
            bottom += take (gap);

        const auto height = take (wanted);
        const juce::Rectangle<int> bounds (left, bottom, rowWidth, height);
        bottom += height;
        return bounds;
    };

    if (artistLabel.isVisible())
        artistLabel.setBounds (row ((int) std::ceil (bold16.getLabelFont (artistLabel).getHeight()), false));

    // Cleared first, so that paint does not draw an earlier text after the description has become
    // empty.
    descriptionArea = {};

    if (description.getText().isNotEmpty())
    {
        descriptionLayout.createLayout (description, (float) rowWidth);
        descriptionArea = row ((int) std::ceil (descriptionLayout.getHeight()), true).toFloat();
    }

    if (tags.isVisible())
        tags.setBounds (row (15, true));

    if (! buttonGrid.items.isEmpty())
    {
        // One column per button, sharing the row between the gaps.
        const auto bounds = row (70, true);
        const auto count = buttonGrid.items.size();
        // With a row 370 wide, three buttons share 370 - 14 = 356 and get about 118.7 each, while
        // a single button gets all 370. The lower limit of 0 covers rows narrower than their gaps.
        const auto itemWidth = juce::jmax (0.0f, ((float) bounds.getWidth() - 7.0f * (float) (count - 1)) / (float) count);

        for (auto& item : buttonGrid.items)
            item = item.withSize (itemWidth, (float) bounds.getHeight());

        buttonGrid.performLayout (bounds);
    }

    if (actionButton.isVisible())
        actionButton.setBounds (row (50, true));

    // layoutContent reads only the height. As it passes an area starting at 0, bottom plus a
    // closing gap is the full height of the content.
    return { left, bottom, rowWidth, bottom + gap };
}

void MetadataViewerDialogContent::Content::paint (juce::Graphics& g)
{
    // Draws the text as last wrapped by layout; the area is empty before the first layout, without
    // a description, or when the budget left it no height.
    if (descriptionArea.getWidth() > 0 && descriptionArea.getHeight() > 0)
        descriptionLayout.draw (g, descriptionArea);
}

//==================================================================================================
MetadataViewerDialogContent::NavigationTab::NavigationTab (MetadataViewerDialogContent& owner)
    : viewer (owner)
{
    grid = makeGrid();
    setTabImages (deleteButton, LibraryPictures::glyphDelete, juce::Colour (0xffff2d55));
    setTabImages (duplicateButton, LibraryPictures::glyphDuplicate, juce::Colours::white);
    setTabImages (shareButton, LibraryPictures::glyphShare, juce::Colours::white);

    deleteButton.onClick = [this] { viewer.navigateTo (makeDeleteDialogRequest (viewer.getEntry())); };
    duplicateButton.onClick = [this] { MetadataContentBase::duplicateSongAndTell (viewer, viewer.songLibrary, viewer.getEntryTree()); };
    shareButton.onClick = [this] { viewer.openEntryView (ViewNames::shareSong); };

    // Unlike the grid in Content, this one keeps its three items for good; refresh only enables or
    // disables the buttons.
    for (auto* button : { &deleteButton, &duplicateButton, &shareButton })
    {
        addAndMakeVisible (*button);
        grid.items.add (juce::GridItem (*button));
    }
}

void MetadataViewerDialogContent::NavigationTab::resized()
{
    // Each glyph keeps the size it has in a 23 px button with an edge of 3 (17 px); its target is
    // a 44 x 44 square about it.
    const auto rowHeight = juce::jmin (getHeight(), 44);

    for (auto& item : grid.items)
        item = item.withSize ((float) rowHeight, (float) rowHeight);

    // Centres the row vertically: a tab 80 high gives a row of 44 starting at 40 - 22 = 18.
    grid.performLayout ({ 0, getHeight() / 2 - rowHeight / 2, getWidth(), rowHeight });

    // Runs after the grid layout because it reads the buttons' new sizes. A 44 px button gets an
    // indent of 27 / 2 = 13 in whole pixels, and one of 17 px or less gets 0.
    for (auto* button : { &deleteButton, &duplicateButton, &shareButton })
        button->setEdgeIndent (juce::jmax (0, juce::jmin (button->getWidth(), button->getHeight()) - 17) / 2);
}

void MetadataViewerDialogContent::NavigationTab::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Half the width or height caps the radius, so the corner curves cannot overlap in a very
    // small tab. Only the two top corners are rounded; the bottom ones stay square against the
    // viewer's lower edge.
    const auto cornerX = juce::jmin (12.0f, bounds.getWidth() / 2.0f);
    const auto cornerY = juce::jmin (12.0f, bounds.getHeight() / 2.0f);
    juce::Path path;
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), cornerX, cornerY,
                              true, true, false, false);
    g.setColour (juce::Colour (0xff2e2e2e));
    g.fillPath (path);
}
