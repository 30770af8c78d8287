#include "ui/settings/HardwareSettingsDialogContent.h"

#include "ui/framework/ComponentSetUp.h"

#include <algorithm>

HardwareSettingsDialogContent::HardwareSettingsDialogContent (std::function<void()> close, juce::ValueTree descriptor,
                                                              juce::ValueTree application, juce::ValueTree device,
                                                              FirmwareUpdateAccess& firmwareAccess)
    : DarkSolvaneDialogContent (close, descriptor, application, device),
      column (close, descriptor, application, device, firmwareAccess)
{
    setUpLabel (*this, title, "Kiru", juce::Justification::topLeft);
    setUpViewport (*this, viewport, juce::Viewport::ScrollOnDragMode::nonHover);
    viewport.setViewedComponent (&column, false);
}

HardwareSettingsDialogContent::~HardwareSettingsDialogContent()
{
    viewport.setViewedComponent (nullptr, false);
}

int HardwareSettingsDialogContent::getColumnHeight() const
{
    const auto notes = (column.isOutOfDate() ? 1 : 0) + (column.isUsbMidiForAll() ? 1 : 0);
    return std::max (300 + 45 * (column.getNumChildComponents() + 1) + 60 * notes, 0);
}

void HardwareSettingsDialogContent::layoutContent()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto top = std::min (h, 13);
    const auto left = std::min (w, 62);
    const auto titleHeight = std::min (h - top, 45);

    title.setBounds (left, top, w - left, titleHeight);
    viewport.setBounds (0, top + titleHeight, w, h - top - titleHeight);
    column.setBounds (4, top + titleHeight, std::max (w - 8, 0), getColumnHeight());
}
