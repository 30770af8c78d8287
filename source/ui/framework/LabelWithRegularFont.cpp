/*
 * Sets up a borderless label that draws with a look-and-feel it owns.
 */
#include "ui/framework/LabelWithRegularFont.h"

LabelWithRegularFont::LabelWithRegularFont (const juce::String& text, juce::Justification justificationToUse, float fontHeight)
    : ownLookAndFeel (fontHeight)
{
    setText (text, juce::dontSendNotification);
    setJustificationType (justificationToUse);
    setBorderSize ({});
    setLookAndFeel (&ownLookAndFeel);
}

LabelWithRegularFont::~LabelWithRegularFont()
{
    // Detached here because ownLookAndFeel is destroyed before the Label base.
    setLookAndFeel (nullptr);
}
