/*
 * Shows two buttons of one radio group side by side; turning one on through showScale makes the
 * group turn the other off, without a click action running.
 */
#include "ui/settings/MajorMinorButtons.h"

#include "ui/framework/ComponentSetUp.h"

MajorMinorButtons::MajorMinorButtons()
{
    setUpToggleButton (*this, majorButton, radioGroupId, "Major", &lookAndFeel, {}, false);
    setUpToggleButton (*this, minorButton, radioGroupId, "Minor", &lookAndFeel, {}, false);
}

MajorMinorButtons::~MajorMinorButtons()
{
    majorButton.setLookAndFeel (nullptr);
    minorButton.setLookAndFeel (nullptr);
}

void MajorMinorButtons::showScale (bool minor)
{
    (minor ? minorButton : majorButton).setToggleState (true, juce::dontSendNotification);
}

void MajorMinorButtons::resized()
{
    const auto half = getWidth() / 2;
    majorButton.setBounds (0, 0, half, getHeight());
    // Takes the odd pixel: a width of 101 splits into 50 and 51.
    minorButton.setBounds (half, 0, getWidth() - half, getHeight());
}
