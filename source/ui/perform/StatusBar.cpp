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

    commProperties.attachExisting (deviceTree);
    commProperties.onConnectedStatus = [this] (ConnectionStatus status)
    {
        runOnComponent (*this, [status] (StatusBar& bar) { bar.showConnectionStatus (status); });
    };
    commProperties.setListening (true);

    setLookAndFeel (&lookAndFeel);
    showConnectionStatus (commProperties.getConnectedStatus());
}

StatusBar::~StatusBar()
{
    commProperties.setListening (false);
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

void StatusBar::showConnectionStatus (ConnectionStatus status)
{
    if (status == ConnectionStatus::notConnected)
    {
        timeout.stop();
        showingNoDevice = true;
        setVisible (true);
        label.setText (noDeviceText, juce::dontSendNotification);
    }
    else if (showingNoDevice)
    {
        showingNoDevice = false;
        label.setText ({}, juce::dontSendNotification);
        setVisible (false);
    }
}

void StatusBar::showText (const juce::String& text)
{
    showingNoDevice = false;
    setVisible (true);
    label.setText (text, juce::dontSendNotification);
    timeout.start (displayTimeMs);
}

void StatusBar::timeoutPassed()
{
    timeout.stop();

    // A device that went while a text was up leaves the no-device text behind it.
    if (commProperties.getConnectedStatus() == ConnectionStatus::notConnected)
    {
        showConnectionStatus (ConnectionStatus::notConnected);
        return;
    }

    label.setText ({}, juce::dontSendNotification);
    setVisible (false);
}

void StatusBar::resized()
{
    label.setBounds (getLocalBounds());
}
