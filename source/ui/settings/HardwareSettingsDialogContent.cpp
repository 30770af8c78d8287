/*
 * Lays out a title above a viewport and sizes the column of rows inside it. The column reports a
 * new height of its audio selector through onSelectorResized, which leads to followAudioSelector
 * and a new layout with an adjusted scroll position.
 */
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
    column.onSelectorResized = [this] { followAudioSelector(); };
}

HardwareSettingsDialogContent::~HardwareSettingsDialogContent()
{
    column.onSelectorResized = nullptr;
    viewport.setViewedComponent (nullptr, false);
}

int HardwareSettingsDialogContent::getColumnHeight() const
{
    const auto notes = (column.isOutOfDate() ? 1 : 0) + (column.isUsbMidiForAll() ? 1 : 0);
    // Hidden children count too. With 18 children and one note the first figure is 300 + 45 * 19 +
    // 60 = 1215.
    return std::max ({ 300 + 45 * (column.getNumChildComponents() + 1) + 60 * notes, column.getNeededHeight(), 0 });
}

void HardwareSettingsDialogContent::followAudioSelector()
{
    const auto before = viewport.getViewPosition();
    const auto* selector = column.audioDeviceSelector.get();
    // Taken before the new layout: the selector counts as in view when its top lies above the
    // lower edge of the window.
    const auto wasInView = selector->getY() < before.y + viewport.getViewHeight();
    layoutContent();

    const auto end = column.getNeededHeight();
    auto y = viewport.getViewPosition().y;

    // With a view 600 high, a selector at 765 and an end at 1200, y becomes 600 and the end shows.
    // With an end at 1500 it stops at 765, so that the selector's top is not scrolled away.
    if (wasInView && end > y + viewport.getViewHeight())
        y = std::min (selector->getY(), end - viewport.getViewHeight());

    viewport.setViewPosition (before.x, y);
}

void HardwareSettingsDialogContent::layoutContent()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto top = std::min (h, 13);
    const auto left = std::min (w, 62);
    const auto titleHeight = std::min (h - top, 45);

    // Laid out again while the user has scrolled (the link came or went, the audio selector
    // grew), the column keeps its place under the window.
    const auto position = viewport.getViewPosition();
    title.setBounds (left, top, w - left, titleHeight);
    viewport.setBounds (0, top + titleHeight, w, h - top - titleHeight);
    column.setBounds (4, top + titleHeight, std::max (w - 8, 0), getColumnHeight());
    // Setting the column's bounds has moved it inside the viewport, which is how a Viewport holds
    // its scroll position, so the saved position is put back last.
    viewport.setViewPosition (position);
}
