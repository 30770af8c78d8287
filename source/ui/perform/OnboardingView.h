#pragma once

#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/widgets/DrawableButtonNoBackground.h"
#include "ui/framework/widgets/FontLabelLookAndFeel.h"
#include "ui/framework/widgets/TransparentReadOnlyTextEditor.h"

/**
    The base of the numbered first-run steps ("PowerOnView", "ConnectDeviceView",
    "FirmwareUpdateView"): a coloured full screen with the close button at the top left, the
    step's illustration, "STEP nn", a title, a paragraph, optionally an action area, and arrow
    buttons at the bottom. The close button leaves the steps for the start view.

    Every widget keeps its size and is centred on its band of the layout; on a window too short
    for the column the illustration gives up what is lacking (down to 120), so that the bands
    keep their heights and nothing lies over its neighbour.
*/
class OnboardingView : public SolvaneFullView
{
public:
    static constexpr int textColumnWidth = 325;
    static constexpr int illustrationSize = 235;
    static constexpr int arrowButtonSize = 50;
    static constexpr int closeButtonSize = 38;

    // Picture titles, spelt as the documents carry them.
    static constexpr const char* heroPower       = "Glyphs / HeroPower";
    static constexpr const char* heroConnect     = "Glyphs / HeroConnect";
    static constexpr const char* heroDownload    = "Glyphs / HeroDownload";
    static constexpr const char* paginationLeft  = "Glyphs/PaginationLeft";
    static constexpr const char* paginationRight = "Glyphs/PaginationRight";

    OnboardingView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~OnboardingView() override;

    void paintContent (juce::Graphics& g) override;
    void resized() override;

    virtual bool hasActionArea() const                  { return false; }
    /** Places the step's own component in the action area; nothing by default. */
    virtual void layoutActionArea() {}
    virtual juce::Colour getBackgroundColour() const = 0;
    virtual juce::Component* getIllustration() = 0;

    //==============================================================================================
    // Parts, for the tests

    juce::DrawableButton& getCloseButton() noexcept     { return closeButton; }
    juce::DrawableButton& getBackButton() noexcept      { return backButton; }
    juce::DrawableButton& getForwardButton() noexcept   { return forwardButton; }
    juce::Label& getStepLabel() noexcept                { return stepLabel; }
    juce::Label& getTitle() noexcept                    { return title; }
    juce::TextEditor& getBody() noexcept                { return body; }
    juce::Rectangle<float> getActionArea() const        { return actionArea; }
    /** Whether the close button's picture is the black one (steps with black text). */
    bool hasBlackCloseImage() const noexcept            { return closeImageIsBlack; }

protected:
    /** Fills the texts of the step and lays the view out. */
    void setContent (const juce::String& stepNumber, const juce::String& titleText, const juce::String& bodyText,
                     juce::Colour textColour);

    /** An arrow button with its picture and click action; the picture is drawn in the step's text
        colour once setContent gives it. */
    void setUpArrowButton (juce::DrawableButton& button, const juce::String& text, const char* pictureTitle,
                           std::function<void()> clickAction);

    /** Clears the saved welcome-screen flag, so that the next start opens on the start view,
        and navigates home to it, which deletes the steps. */
    void leaveSteps();

    juce::Rectangle<float> actionArea;

private:
    DrawableButtonNoBackground::LookAndFeel buttonLookAndFeel;
    juce::DrawableButton closeButton { "xButton", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton backButton { "prevButton", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton forwardButton { "nextButton", juce::DrawableButton::ImageOnButtonBackground };
    BoldFontLabelLookAndFeel stepLabelLookAndFeel { 16.0f };
    RegularFontLabelLookAndFeel titleLookAndFeel { 38.0f };
    RegularFontLabelLookAndFeel bodyLookAndFeel { 20.0f };
    juce::Label stepLabel, title;
    TransparentReadOnlyTextEditor body;
    bool closeImageIsBlack = false;
    const char* backPicture = nullptr;
    const char* forwardPicture = nullptr;

    /** The arrows' pictures, their black drawn in the colour. */
    void colourArrows (juce::Colour colour);

    JUCE_DECLARE_NON_COPYABLE (OnboardingView)
};

/** A step that the back arrow may leave. */
class OnboardingViewCanGoBack : public OnboardingView
{
public:
    using OnboardingView::OnboardingView;

    bool canGoBack() const override                     { return true; }
};
