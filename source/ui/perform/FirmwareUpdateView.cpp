/*
 * Builds one onboarding step around an update block and starts the update from it. The constructor
 * wires the block's click to startUpdate, which checks the version and hands a filled request to
 * the access object.
 */
#include "ui/perform/FirmwareUpdateView.h"

#include "ui/framework/Pictures.h"

FirmwareUpdateView::FirmwareUpdateView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device,
                                        FirmwareUpdateAccess& access)
    : OnboardingViewCanGoBack (std::move (descriptor), std::move (application), std::move (device)),
      firmwareUpdates (access),
      illustration (Pictures::createDrawable (heroDownload), juce::Colour (discColour)),
      updateBlock (applicationTree, deviceTree, blockColour)
{
    addAndMakeVisible (illustration);

    // Must come before setContent, whose colourArrows recolours just the arrows whose picture
    // title is already stored.
    setUpArrowButton (getBackButton(), "prev", paginationLeft, [this]
    {
        if (auto* controller = findViewController(); controller != nullptr && canGoBack())
            controller->goBack (false);
    });
    // This runs resized, and through it this class's getIllustration and layoutActionArea, so the
    // members they use must exist by now.
    setContent ("03", "Update Available",
                "Update your device firmware to the latest version by connecting it to this computer using USB "
                "and clicking the update below.",
                juce::Colours::black);

    addAndMakeVisible (updateBlock);
    updateBlock.onClick = [this] { startUpdate(); };
    firmwareProperties.attachExisting (deviceTree);
    layoutActionArea();
}

ViewController::ViewFactory FirmwareUpdateView::makeFactory (FirmwareUpdateAccess& access)
{
    // The access is captured by reference, so it must outlive the factory and the views made from
    // it.
    return [&access] (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device) -> std::unique_ptr<SolvaneView>
    {
        return std::make_unique<FirmwareUpdateView> (std::move (descriptor), std::move (application), std::move (device), access);
    };
}

void FirmwareUpdateView::layoutActionArea()
{
    updateBlock.setBounds (actionArea.toNearestInt());
}

void FirmwareUpdateView::startUpdate()
{
    // Asked again at each press, since the answer may have changed since the page was shown.
    if (! firmwareUpdates.isNewerThanInstalled (commProperties.getFirmwareVersion()))
        return;

    FirmwareUpdateRequest request;
    request.controller = findViewController();
    request.deviceTree = deviceTree;
    request.serialPortName = firmwareProperties.getSerialPortName();
    firmwareUpdates.startRequest (request);
}
