/*
 * Shows a small menu for the part that was active when it was built: two buttons that open other
 * dialogs, one that clears the loop, and a round close button. It listens to three trees: the
 * loop's checksum decides whether the clear button shows, while a lost connection or a switch to
 * another part closes the menu. The panel is sized from its button texts and the number of visible
 * rows, and layoutContent then fills that same area.
 */
#include "ui/settings/PartSettingsDialogContent.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"

#include <algorithm>
#include <cmath>

void PartSettingsDialogContent::XButtonLnf::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    // The circle follows the height and is centred across the width: a button 60 x 40 gets a
    // circle of 40 starting at x 10.
    const auto diameter = (float) button.getHeight();
    g.setColour (juce::Colour (0xff1ebeff));
    g.fillEllipse ((button.getWidth() - diameter) / 2.0f, 0.0f, diameter, diameter);
}

PartSettingsDialogContent::PartSettingsDialogContent (std::function<void()> close, juce::ValueTree descriptor,
                                                      juce::ValueTree application, juce::ValueTree device,
                                                      std::function<void()> openQuantizationSettings,
                                                      std::function<void()> openAudioSettings)
    : SolvaneDialogContent (std::move (close), descriptor, application, device)
{
    // Fixed for the panel's life: the button texts and loopTree both depend on it, which is why a
    // change of active part closes the panel instead of updating it.
    shownPart = (int) deviceProperties.getActiveMode();
    loopTree = KiruDeviceProperties::getLoopDataForMode (shownPart, deviceProperties.getTree());
    linkTree = commProperties.getTree();
    kiruTree = deviceProperties.getTree();

    // A juce::ValueTree keeps its listeners per handle, not per shared data, so the handles are
    // held as members and the same ones are used to remove the listener.
    loopTree.addListener (this);
    kiruTree.addListener (this);
    linkTree.addListener (this);

    const juce::String part (KiruMode::getInfo (shownPart).singularName);
    struct Entry { TextButtonWithDrawableOnRight& button; juce::String text; const char* glyph; std::function<void()> click; };
    const Entry entries[] = {
        { quantizationButton, part + " Quantization", "Glyphs/Quantization", std::move (openQuantizationSettings) },
        { audioSettingsButton, part + " Settings", "Glyphs/Effects", std::move (openAudioSettings) },
        { clearLoopButton, "Clear " + part + " Loop", "Glyphs/Delete", [this] { clearLoop(); } },
    };

    for (const auto& entry : entries)
    {
        const auto svg = Pictures::findByTitle (entry.glyph);
        setUpDrawableButton (*this, entry.button, entry.text, svg.data, svg.size, 3, entry.click);
        entry.button.textIndent = 0;
        entry.button.repaint();
    }

    closeButton.setLookAndFeel (&xButtonLookAndFeel);
    closeButton.setButtonStyle (juce::DrawableButton::ImageOnButtonBackgroundOriginalSize);
    updateClearLoopButton();
}

PartSettingsDialogContent::~PartSettingsDialogContent()
{
    // These trees outlive the panel: a later change must not reach it.
    loopTree.removeListener (this);
    kiruTree.removeListener (this);
    linkTree.removeListener (this);
    // Takes the button off xButtonLookAndFeel before that object is destroyed with the panel.
    closeButton.setLookAndFeel (&closeButtonLookAndFeel);
}

void PartSettingsDialogContent::updateClearLoopButton()
{
    const auto crc = loopTree.getProperty (KiruLoopData::Ids::eventDataCrc).toString();
    // A checksum of all f, in either case, hides the button; any other value, or a missing
    // property, leaves it visible.
    clearLoopButton.setVisible (! crc.equalsIgnoreCase ("ffffffff"));

    // The constructor calls this before the panel has a size, when there is nothing to lay out.
    // Later, a row that appears or goes changes the panel's height and moves the close button.
    if (getWidth() > 0 && getHeight() > 0)
        resized();
}

void PartSettingsDialogContent::clearLoop()
{
    // Erases the loop of the active part, not of shownPart; closing the panel on a change of part
    // is what keeps the two the same.
    deviceProperties.eraseActiveLoop();
    closeContent();
}

void PartSettingsDialogContent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Listeners also hear changes in subtrees, so the handles are compared, which tests for the
    // same underlying node and not for equal content.
    if (tree == loopTree && property == KiruLoopData::Ids::eventDataCrc)
        updateClearLoopButton();
    else if (tree == linkTree && property == CommProperties::Ids::connectedStatus && ! commProperties.isConnected())
        closeContent();
    else if (tree == kiruTree && property == KiruDeviceProperties::Ids::activeMode
             && (int) deviceProperties.getActiveMode() != shownPart)
        closeContent();
}

int PartSettingsDialogContent::getPanelWidth() const
{
    // At least 200, and room for the longest text beside the glyphs, inside the card's margins.
    float text = 0.0f;

    // The clear button is measured even while hidden, so the panel keeps its width when that
    // button comes or goes.
    for (const auto* button : { &quantizationButton, &audioSettingsButton, &clearLoopButton })
        text = std::max (text, TextButtonWithDrawableOnRight::textFont().getStringWidthFloat (button->getButtonText()));

    return std::max (minimumPanelWidth, (int) std::ceil (text) + TextButtonWithDrawableOnRight::pictureRoom + 2 * panelMargin);
}

juce::Rectangle<float> PartSettingsDialogContent::getContentArea()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // At a width of 800 the column is 550 with margins of 125, so the panel's right edge is at
    // 675; at 500 it is 430 with margins of 35, and the edge is at 465.
    const auto inner = w < 600.0f ? w - 70.0f : std::min (550.0f, w - 70.0f);
    const auto margin = (w - inner) / 2.0f;
    const auto right = w - margin;
    const auto width = std::min (w - margin, (float) getPanelWidth());
    const auto buttons = clearLoopButton.isVisible() ? 3 : 2;
    // The bottom edge stays 133 above the component's, so extra rows grow the panel upwards; the
    // limit stops its top from going above 0.
    const auto height = std::min (h - 133.0f, (float) (panelMargin + buttons * rowPitch + 60));
    return juce::Rectangle<float> (right - width, h - 133.0f - height, width, height).toNearestInt().toFloat();
}

void PartSettingsDialogContent::layoutContent()
{
    const auto area = getContentArea().toNearestInt();
    const auto x = area.getX(), w = area.getWidth();
    auto y = area.getY() + std::min (panelMargin, area.getHeight());

    for (auto* button : { &quantizationButton, &audioSettingsButton, &clearLoopButton })
    {
        if (! button->isVisible())
            continue;

        // A hidden button is skipped without moving y, so the rows below it close up.
        button->setBounds (x + panelMargin, y, std::max (0, w - 2 * panelMargin), 28);
        y += rowPitch;
    }

    const auto xWidth = std::min (60, w);
    // The close button takes the height left under the rows, which is the 60 added in
    // getContentArea, or less when the panel was cut to fit.
    closeButton.setBounds (x + w - xWidth, y, xWidth, std::max (area.getBottom() - y, 0));
}
