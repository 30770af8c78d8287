#include "ui/perform/StatusBar.h"

#include "ui/framework/Typefaces.h"
#include "ui/perform/RunOnComponent.h"

juce::Font StatusBar::LookAndFeel::getLabelFont (juce::Label&)
{
    return makeRegularFont (16.0f);
}

StatusBar::StatusBar (juce::ValueTree, juce::ValueTree deviceTree)
{
    addAndMakeVisible (label);
    label.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setJustificationType (juce::Justification::centred);
    label.setInterceptsMouseClicks (false, false);

    deviceProperties.attachExisting (deviceTree);
    deviceProperties.onFileListDirectoryData = [this] (juce::String) { onDirectoryListingReceived(); };
    deviceProperties.setListening (true);
    setLookAndFeel (&lookAndFeel);
}

StatusBar::~StatusBar()
{
    timeout.stop();
    setLookAndFeel (nullptr);
}

juce::String StatusBar::makeScanningText (const juce::String& folderPath)
{
    juce::StringArray tokens;
    tokens.addTokens (folderPath, "/", {});

    // Device paths start with "/", so token 1 is the top folder; a token beyond the end is empty.
    const auto token = [&tokens] (int index) { return index < tokens.size() ? tokens[index] : juce::String(); };
    auto text = juce::String ("Scanning Kiru 2: ");
    const auto top = token (1);

    if (top == "Songs")
        text += "Songs";
    else if (top == "Presets")
        text += juce::String ("Presets ($MODE)").replace ("$MODE", token (2));
    else if (top == "SamplePools")
        text += tokens.size() >= 4 && token (3).isNotEmpty()
                    ? juce::String ("Samples ($SAMPLESET)").replace ("$SAMPLESET", token (3))
                    : juce::String ("Samples");

    return text;
}

void StatusBar::onDirectoryListingReceived()
{
    const auto path = deviceProperties.getFileListDirectoryPath();
    runOnComponent (*this, [path] (StatusBar& bar) { bar.showScanning (path); });
}

void StatusBar::showScanning (const juce::String& folderPath)
{
    showText (makeScanningText (folderPath));
}

void StatusBar::showText (const juce::String& text)
{
    setVisible (true);
    label.setText (text, juce::dontSendNotification);
    timeout.start (displayTimeMs);
}

void StatusBar::timeoutPassed()
{
    label.setText ({}, juce::dontSendNotification);
    setVisible (false);
    timeout.stop();
}

void StatusBar::resized()
{
    label.setBounds (getLocalBounds());
}
