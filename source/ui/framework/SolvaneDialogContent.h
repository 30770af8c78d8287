#pragma once

#include "comm/state/KiruAppProperties.h"
#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "ui/model/SolvaneViewProperties.h"
#include "ui/framework/widgets/DrawableButtonNoBackground.h"

#include <functional>

class ViewController;

/**
    The panel of a dialog. It covers the whole dialog; the panel proper (getContentArea) is a
    rounded card anchored to the bottom by default, with a close button in its top-left corner.

    A tap outside the panel, or the close button, runs the close-once action: the first request
    calls onDialogClosing and then the close callback; later requests do nothing (a dialog closes at
    most once this way).
*/
class SolvaneDialogContent : public juce::Component
{
public:
    SolvaneDialogContent (std::function<void()> closeCallback, juce::ValueTree descriptor,
                          juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~SolvaneDialogContent() override;

    /** Places the panel's own widgets inside getContentArea. */
    virtual void layoutContent() {}
    /** The panel rectangle: the full width, min (height, ratio x height) high, at the bottom. */
    virtual juce::Rectangle<float> getContentArea();
    /** The panel's share of the dialog's height; -1 means none (contents that keep the base's
        area rule give one). */
    virtual float getHeightRatio()          { return -1.0f; }
    /** Called once, just before the close callback, when the dialog is closed by its close button
        or a tap outside the panel. */
    virtual void onDialogClosing() {}

    /** Whether Escape closes the dialog (closeOneLayer); panels that must be answered or that
        show running work say no. */
    virtual bool closesOnEscape() const     { return false; }
    /** What Escape does once closesOnEscape says yes: closeOneLayer here. */
    virtual void answerEscape()             { closeOneLayer(); }

    /** The close-once action. */
    void closeContent();
    /** The close-once action for Escape: onDialogClosing, then back over this dialog alone,
        whatever NavigateOut says, so that one Escape takes off one layer. */
    void closeOneLayer();
    /** The close-once action of a finished task: onDialogClosing, then back over this dialog and
        every dialog stacked under it, to the page they were opened over; outside a controller,
        the close callback. */
    void closeToPage();
    bool isClosing() const noexcept         { return closing; }

    /** The controller among the ancestors navigates to the descriptor. */
    void navigateTo (juce::ValueTree descriptor);
    /** Opens the named view over this dialog from the bottom, transparent, with NavigateOut
        "goBackTwice", so that closing it closes this dialog too; the overlay is this dialog's
        (ViewController::openOverlayAsync with an opener). */
    void openOverlayAsync (const juce::String& viewName);
    /** Closes the overlay of the name that this dialog opened, wherever it lies, as its
        NavigateOut says (ViewController::closeOverlayAsync); with none, ViewController::closeViewAsync. */
    void closeViewAsync (const juce::String& viewName);
    /** The overlay of the name that this dialog opened goes alone (its work failed; this dialog
        stays for the message); with none, ViewController::goBackFrom. */
    void goBackFromOverlay (const juce::String& viewName);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;

    juce::DrawableButton& getCloseButton() noexcept     { return closeButton; }

    static constexpr float defaultCornerRadius = 20.0f;

protected:
    ViewController* findViewController() const;

    /** A centred title's bounds in the given strip of the card: where the strip reaches into the
        close button's column, less that much at either end (so the title stays centred and clear
        of the button), and
        at least as high as the title's font, centred on the strip, so that no stroke is cut. */
    juce::Rectangle<int> titleBounds (const juce::Label& title, juce::Rectangle<int> strip) const;

    juce::ValueTree applicationTree;
    juce::ValueTree deviceTree;
    SolvaneViewProperties viewProperties;
    juce::Uuid entryUuid;
    DrawableButtonNoBackground::LookAndFeel closeButtonLookAndFeel;
    juce::DrawableButton closeButton { "xButton", juce::DrawableButton::ImageFitted };
    KiruAppProperties appProperties;
    CommProperties commProperties;
    KiruDeviceProperties deviceProperties;
    bool roundBottomCorners = false;
    float cornerRadius = defaultCornerRadius;
    std::function<void()> closeCallback;

private:
    /** Once only: marks the dialog closing and calls onDialogClosing; false when it already was. */
    bool beginClosing();

    bool closing = false;
};
