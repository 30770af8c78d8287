/*
 * Offers the choice between a MIDI and a serial link as two radio buttons and stores it as the
 * application's link kind. The constructor shows the stored kind, and showCommType lets the owner
 * show later changes. Showing a kind sends no notification, so it does not write the property
 * again.
 */
#include "ui/settings/ConnectionButtons.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"

#include <algorithm>

ConnectionButtons::ConnectionButtons (juce::ValueTree applicationTree, juce::ValueTree deviceTree, juce::uint32 colour)
    : SettingsBlock (Pictures::findByTitle (Pictures::deviceGlyph).data, Pictures::findByTitle (Pictures::deviceGlyph).size,
                     "Connect Kiru", colour)
{
    appProperties.attachExisting (applicationTree);
    uiProperties.attachExisting (deviceTree);
    commProperties.attachExisting (deviceTree);

    setUpToggleButton (*this, midiButton, radioGroupId, "MIDI", &lookAndFeel, [this] { midiClicked(); }, false);
    setUpToggleButton (*this, serialButton, radioGroupId, "SERIAL", &lookAndFeel, [this] { serialClicked(); }, false);
    showCommType (appProperties.getCommType());
}

ConnectionButtons::~ConnectionButtons()
{
    icon.setLookAndFeel (nullptr);
    // The buttons are declared before lookAndFeel and outlive it, so they are detached from it
    // here.
    midiButton.setLookAndFeel (nullptr);
    serialButton.setLookAndFeel (nullptr);
}

void ConnectionButtons::showCommType (CommType type)
{
    if (type == CommType::serialCommType)
        serialButton.setToggleState (true, juce::dontSendNotification);
    else if (type == CommType::midiCommType)
        midiButton.setToggleState (true, juce::dontSendNotification);
}

void ConnectionButtons::midiClicked()
{
    // The radio group also calls this for the button it turns off. Without the test, choosing
    // "SERIAL" would write the MIDI kind as well.
    if (! midiButton.getToggleState())
        return;

    appProperties.setCommType (CommType::midiCommType);
    uiProperties.pulseBluetoothButtonClicked (false);
}

void ConnectionButtons::serialClicked()
{
    if (serialButton.getToggleState())
        appProperties.setCommType (CommType::serialCommType);
}

void ConnectionButtons::layoutContentArea (juce::Rectangle<float> area)
{
    // The serial button gets its width first. An area 300 wide gives 75 and 105; one 150 wide
    // gives 75 and 75; one 50 wide leaves the MIDI button no width.
    const auto s = std::min (area.getWidth(), 75.0f);
    serialButton.setBounds (juce::Rectangle<float> (area.getRight() - s, area.getY(), s, area.getHeight()).toNearestInt());
    const auto m = std::min (area.getWidth() - s, 105.0f);
    midiButton.setBounds (juce::Rectangle<float> (area.getRight() - s - m, area.getY(), m, area.getHeight()).toNearestInt());
}
