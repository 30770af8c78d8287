#pragma once

#include "content/TuningEntry.h"
#include "ui/framework/widgets/DoubleTextButton.h"
#include "ui/framework/widgets/FontLabelLookAndFeel.h"
#include "ui/framework/widgets/IconAndTextButton.h"
#include "ui/framework/widgets/TagDisplayComponent.h"
#include "ui/library/MetadataContentBase.h"

/**
    Shows one song or preset: its cover with the name under it, then a details page (artist,
    description, tags, for a song its key and tempo, a Details button that opens the editor) and
    the button of the item's availability action. A song gets a tab bar with Delete, Duplicate and
    Share. A device-only item shows no details; a factory or read-only one has no Details button.

    It shows the library's own tree and refreshes after every change of the item, its locations
    or the link state. The key and tempo dialogs it opens change a song's tree at once; the viewer
    writes those changes into the song's own file (and renews its location's CRC) as they come,
    once per message-thread step, for a song it may edit. A failed write is logged and shown. The refresh is posted to the message thread and runs once for all the
    changes made before it (a relisting touches every preset's locations in one go), never once
    the viewer is gone.
*/
class MetadataViewerDialogContent : private juce::AsyncUpdater,  // first: it outlives the base's listeners
                                    public MetadataContentBase
{
public:
    /** The details page, laid out in rows from the top within a 1000-pixel budget. */
    class Content : public juce::Component
    {
    public:
        explicit Content (MetadataViewerDialogContent& viewer);
        ~Content() override;

        void update();
        /** Places the rows from the rectangle's top; returns (left, bottom, row width, needed height). */
        juce::Rectangle<int> layout (juce::Rectangle<int> area);
        void paint (juce::Graphics& g) override;

        juce::Label& getArtistLabel() noexcept              { return artistLabel; }
        juce::TextButton& getActionButton() noexcept        { return actionButton; }
        IconAndTextButton& getDetailsButton() noexcept      { return detailsButton; }
        DoubleTextButton& getKeyButton() noexcept           { return keyButton; }
        DoubleTextButton& getTempoButton() noexcept         { return tempoButton; }
        TagDisplayComponent& getTags() noexcept             { return tags; }
        int getNumGridItems() const noexcept                { return buttonGrid.items.size(); }
        juce::Rectangle<float> getDescriptionArea() const noexcept { return descriptionArea; }

        static constexpr int budget = 1000, gap = 15;

    private:
        MetadataViewerDialogContent& viewer;
        BoldFontLabelLookAndFeel bold16 { 16.0f };
        RegularFontLabelLookAndFeel regular18 { 18.0f }, regular27 { 27.0f }, regular15 { 15.0f };
        juce::AttributedString description;
        juce::TextLayout descriptionLayout;
        juce::Rectangle<float> descriptionArea;
        juce::Label artistLabel;
        juce::Grid buttonGrid;
        IconAndTextButton detailsButton;
        TagDisplayComponent tags;
        DoubleTextButton keyButton, tempoButton;
        juce::StringArray tagTexts;
        juce::TextButton actionButton;
    };

    /** The song's tab bar: Delete, Duplicate and Share. */
    class NavigationTab : public juce::Component
    {
    public:
        explicit NavigationTab (MetadataViewerDialogContent& viewer);

        void resized() override;
        void paint (juce::Graphics& g) override;

        juce::DrawableButton deleteButton { "deleteButton", juce::DrawableButton::ImageFitted };
        juce::DrawableButton duplicateButton { "duplicateButton", juce::DrawableButton::ImageFitted };
        juce::DrawableButton shareButton { "shareButton", juce::DrawableButton::ImageFitted };

    private:
        MetadataViewerDialogContent& viewer;
        juce::Grid grid;
    };

    MetadataViewerDialogContent (std::function<void()> closeCallback, juce::ValueTree descriptor,
                                 juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~MetadataViewerDialogContent() override;

    void refresh (bool relayout);
    /** The action button: a song the device lacks is sent whole (SongDeviceSender) under the
        progress dialog, which closes the viewer with it when done; a failure is shown. */
    void performAction();
    void sendSongToDevice();

    /** The availability state whose action sends the item to the device. */
    static constexpr int sendToDeviceState = 4;
    void layoutContent() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    Content& getContent() noexcept                          { return *content; }
    NavigationTab* getNavigationTab() noexcept              { return navigationTab.get(); }
    juce::ImageComponent& getCoverImage() noexcept          { return coverImage; }
    juce::Label& getTitleLabel() noexcept                   { return titleLabel; }
    juce::Viewport& getViewport() noexcept                  { return viewport; }

    /** The posted refreshes that have run: one per message-thread step that changed what the
        viewer hears, however many changes the step made. */
    int getPostedRefreshCount() const noexcept              { return postedRefreshes; }

    /** The grid settings the tab bar and the details buttons share. */
    static juce::Grid makeGrid();

private:
    void handleAsyncUpdate() override;
    /** Writes the song's file when its tempo or tuning differs from what was last written. */
    void writeMusicChanges();
    void rememberWrittenMusic();

    TuningEntry tuning;
    RegularFontLabelLookAndFeel titleLookAndFeel { 38.0f };
    static constexpr int titleGap = 8;      // above the name, and added under it
    juce::ImageComponent coverImage;
    juce::Label titleLabel;
    juce::Viewport viewport;
    Content* content = nullptr;     // owned by the viewport
    std::unique_ptr<NavigationTab> navigationTab;
    int postedRefreshes = 0;
    float writtenTempo = 0.0f;
    juce::ValueTree writtenTuning;
};
