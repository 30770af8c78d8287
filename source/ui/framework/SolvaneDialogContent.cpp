/*
 * Draws the card and makes sure that a dialog closes once, whichever way is taken. The close
 * button and a click outside the card go through closeContent to the callback given at
 * construction, while closeOneLayer and closeToPage turn to the view controller. These three pass
 * beginClosing first and share its flag, so the first request wins and onDialogClosing runs once.
 * The controller is looked up among the ancestors at each use; outside one, the panel paints
 * nothing and its navigation calls do nothing.
 */
#include "ui/framework/SolvaneDialogContent.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/SolvaneView.h"
#include "ui/framework/ViewController.h"

#include <cmath>

SolvaneDialogContent::SolvaneDialogContent (std::function<void()> onClose, juce::ValueTree descriptor,
                                            juce::ValueTree application, juce::ValueTree device)
    : applicationTree (std::move (application)),
      deviceTree (std::move (device)),
      viewProperties (std::move (descriptor)),
      entryUuid (viewProperties.getUuid()),
      closeCallback (std::move (onClose))
{
    const auto image = Pictures::findByTitle (Pictures::closeCross);
    setUpDrawableButton (*this, closeButton, "X", image.data, image.size, 8, [this] { closeContent(); });
    closeButton.setLookAndFeel (&closeButtonLookAndFeel);

    appProperties.attachExisting (applicationTree);
    deviceProperties.attachExisting (deviceTree);
    commProperties.attachExisting (deviceTree);
}

SolvaneDialogContent::~SolvaneDialogContent()
{
    // JUCE expects that no component still refers to a look and feel when that is destroyed, so
    // the button lets go of it before the members go.
    closeButton.setLookAndFeel (nullptr);
}

juce::Rectangle<float> SolvaneDialogContent::getContentArea()
{
    const auto height = (float) getHeight();
    // At a height of 800 a ratio of 0.5 gives a panel 400 high, starting at y = 400. The base
    // ratio of -1 is clamped to an empty panel, for which every click counts as outside.
    const auto panelHeight = juce::jlimit (0.0f, height, getHeightRatio() * height);
    return { 0.0f, height - panelHeight, (float) getWidth(), panelHeight };
}

bool SolvaneDialogContent::beginClosing()
{
    if (closing)
        return false;

    // Set before the hook runs, so that a close requested from within onDialogClosing is turned
    // away.
    closing = true;
    onDialogClosing();
    return true;
}

void SolvaneDialogContent::closeContent()
{
    if (beginClosing() && closeCallback)
        closeCallback();
}

void SolvaneDialogContent::closeOneLayer()
{
    if (! beginClosing())
        return;

    // Only the top view goes: a panel below the top one that is asked closes nothing else.
    if (auto* controller = findViewController(); controller != nullptr && controller->getCurrentView() == getParentComponent())
        controller->goBack (false);
}

void SolvaneDialogContent::closeToPage()
{
    if (! beginClosing())
        return;

    // The levels are counted after onDialogClosing, at the moment of leaving: with two dialogs
    // stacked over the page, both go in one call.
    if (auto* controller = findViewController())
        controller->goBackLevels (controller->getNumDialogsOnTop());
    else if (closeCallback)
        closeCallback();
}

ViewController* SolvaneDialogContent::findViewController() const
{
    return findParentComponentOfClass<ViewController>();
}

void SolvaneDialogContent::navigateTo (juce::ValueTree descriptor)
{
    if (auto* controller = findViewController())
        controller->navigateTo (std::move (descriptor));
}

void SolvaneDialogContent::closeViewAsync (const juce::String& viewName)
{
    // The nearest SolvaneView above, the dialog holding this panel, goes along as the opener,
    // which ties the overlay's name to this dialog.
    if (auto* controller = findViewController())
        controller->closeOverlayAsync (viewName, findParentComponentOfClass<SolvaneView>());
}

void SolvaneDialogContent::goBackFromOverlay (const juce::String& viewName)
{
    if (auto* controller = findViewController())
        controller->goBackFromOverlay (viewName, findParentComponentOfClass<SolvaneView>());
}

void SolvaneDialogContent::openOverlayAsync (const juce::String& viewName)
{
    if (auto* controller = findViewController())
        controller->openOverlayAsync (viewName, SolvaneViewProperties::goBackTwice, findParentComponentOfClass<SolvaneView>());
}

void SolvaneDialogContent::paint (juce::Graphics& g)
{
    auto* controller = findViewController();

    if (controller == nullptr)
        return;

    const auto area = getContentArea();
    juce::Path panel;
    // The top corners are always rounded; the bottom ones only on request, as the default card
    // ends at the dialog's bottom edge.
    panel.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), cornerRadius, cornerRadius,
                               true, true, roundBottomCorners, roundBottomCorners);
    g.setColour (getPanelColour (controller->getSolvaneLookAndFeel().dark != 0));
    g.fillPath (panel);
}

void SolvaneDialogContent::resized()
{
    auto area = getContentArea();
    // Each slice is capped by what is left of the card: one 40 wide leaves 24 after the margin, so
    // the button is 24 wide instead of 30.
    area.removeFromLeft (juce::jmin (16.0f, area.getWidth()));
    area.removeFromTop (juce::jmin (13.0f, area.getHeight()));
    closeButton.setBounds (area.removeFromLeft (juce::jmin (30.0f, area.getWidth()))
                               .removeFromTop (juce::jmin (30.0f, area.getHeight()))
                               .toNearestInt());
    // Comes after the close button is placed, because titleBounds reads the button's bounds.
    layoutContent();
}

juce::Rectangle<int> SolvaneDialogContent::titleBounds (const juce::Label& title, juce::Rectangle<int> strip) const
{
    // For a strip from x = 0, 300 wide, and a button ending at 46, each side loses 46 and the
    // title keeps 208. The cap at half the strip keeps the room from going negative.
    const auto side = closeButton.isVisible() ? juce::jlimit (0, strip.getWidth() / 2, closeButton.getRight() - strip.getX()) : 0;
    const auto room = strip.getWidth() - 2 * side;
    const auto font = title.getLookAndFeel().getLabelFont (const_cast<juce::Label&> (title));
    const auto height = juce::jmax (strip.getHeight(), (int) std::ceil (font.getHeight()));

    return juce::Rectangle<int> (strip.getX() + side, strip.getY(), room, strip.getHeight())
               .withSizeKeepingCentre (room, height);
}

void SolvaneDialogContent::mouseUp (const juce::MouseEvent& e)
{
    // The release position counts, and getContentArea is virtual, so a centred card can be left by
    // a click on any side of it.
    if (getContentArea().toNearestInt().contains (e.getPosition()))
        return;

    closeContent();
}
