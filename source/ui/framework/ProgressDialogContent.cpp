#include "ui/framework/ProgressDialogContent.h"

#include "shell/ValueTreeHelpers.h"
#include "ui/framework/Typefaces.h"

namespace
{
    void prepare (juce::AttributedString& s, juce::Colour colour)
    {
        s.setJustification (juce::Justification::centred);
        s.setWordWrap (juce::AttributedString::byWord);
        s.setColour (colour);
        s.setFont (makeRegularFont (ProgressDialogContent::textHeight));
    }
}

ProgressDialogContent::ProgressDialogContent (std::function<void()> closeAction, juce::ValueTree descriptor,
                                              juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialogContent (std::move (closeAction), std::move (descriptor), std::move (application), std::move (device))
{
    closeButton.setVisible (false);
    progressSource.attachExisting (deviceTree);

    setText (progressSource.getProgressMessage());

    juce::WeakReference<ProgressDialogContent> weakThis (this);
    progressSource.onProgressMessage = [weakThis] (const juce::String& newText)
    {
        runOnMessageThread ([weakThis, newText]
        {
            if (auto* content = weakThis.get())
                content->setText (newText);
        });
    };
    progressSource.setListening (true);

    closeCallback = nullptr;

    addAndMakeVisible (waitingAnimation);
    waitingAnimation.setProgress (progress);
    ticks.start (KiruWaitingAnimation::tickIntervalMs);
}

ProgressDialogContent::~ProgressDialogContent()
{
    ticks.stop();
    progressSource.setListening (false);
    progressSource.onProgressMessage = nullptr;
}

void ProgressDialogContent::setText (const juce::String& newText)
{
    if (newText == text)
        return;

    text = newText;

    mainText = {};
    mainText.append (text);
    prepare (mainText, juce::Colour (0xffffffff));

    shadowText = {};
    shadowText.append (text);
    prepare (shadowText, juce::Colour (0xbf000000));

    layoutContent();
}

juce::Rectangle<float> ProgressDialogContent::getContentArea()
{
    const auto side = juce::jmin (130.0f, 0.4f * (float) getHeight());
    return juce::Rectangle<float> (side, side).withCentre (getLocalBounds().toFloat().getCentre());
}

void ProgressDialogContent::layoutContent()
{
    ++layoutCount;
    const auto square = getContentArea();
    waitingAnimation.setBounds (square.toNearestInt());

    const auto width = (float) juce::jmax (getWidth(), 1);
    mainLayout.createLayout (mainText, width);
    textArea = { (int) square.getX(), (int) square.getBottom() + 5, (int) square.getWidth(),
                 (int) mainLayout.getHeight() + 1 };
    shadowLayout.createLayout (shadowText, width);
    repaint();
}

void ProgressDialogContent::paint (juce::Graphics& g)
{
    shadowLayout.draw (g, textArea.translated (1, 1).toFloat());
    mainLayout.draw (g, textArea.toFloat());
}

void ProgressDialogContent::stepProgress()
{
    auto next = progress + progressStep;

    if (next >= progressMaximum)
        next = 0.0f;

    progress = juce::jlimit (0.0f, progressMaximum, next);
    waitingAnimation.setProgress (progress);
    repaint();
}
