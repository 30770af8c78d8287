/*
 * Draws the busy card: an animated spinner, the progress message and, once showWaitHint has been
 * called, a hint. Message changes arrive through progressSource and reach setText on the message
 * thread. setText and showWaitHint both end in layoutContent, which measures the texts, sizes the
 * card from them and stores the areas that paint draws into.
 */
#include "ui/framework/ProgressDialogContent.h"

#include "shell/ValueTreeHelpers.h"
#include "ui/framework/Typefaces.h"

namespace
{
    // Call it after the text is appended: colour and font are applied to the characters already
    // there.
    void prepare (juce::AttributedString& s, juce::Colour colour, float height)
    {
        s.setJustification (juce::Justification::centred);
        s.setWordWrap (juce::AttributedString::byWord);
        s.setColour (colour);
        s.setFont (makeRegularFont (height));
    }

    constexpr float spinnerGap = 10.0f;    // between the spinner and the text
    constexpr float hintGap = 8.0f;        // between the text and the hint
}

ProgressDialogContent::ProgressDialogContent (std::function<void()> closeAction, juce::ValueTree descriptor,
                                              juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialogContent (std::move (closeAction), std::move (descriptor), std::move (application), std::move (device))
{
    closeButton.setVisible (false);
    // Uses the base class's deviceTree, as the device parameter has been moved from.
    progressSource.attachExisting (deviceTree);

    setText (progressSource.getProgressMessage());

    // The inner call may run after the panel is gone; the weak reference is then null and the text
    // is dropped.
    juce::WeakReference<ProgressDialogContent> weakThis (this);
    progressSource.onProgressMessage = [weakThis] (const juce::String& newText)
    {
        runOnMessageThread ([weakThis, newText]
        {
            if (auto* content = weakThis.get())
                content->setText (newText);
        });
    };
    // Started only once the callback is in place.
    progressSource.setListening (true);

    // The panel keeps no close callback of its own; closeProgressDialog closes the overlay from
    // outside.
    closeCallback = nullptr;

    hintText.append (waitHint);
    prepare (hintText, juce::Colour (hintColour), hintHeight);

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
    // showProgressDialog notifies even for an unchanged text; that ends here without a new layout.
    if (newText == text)
        return;

    text = newText;

    // append adds to what is there, so the old text is cleared first.
    mainText = {};
    mainText.append (text);
    prepare (mainText, juce::Colour (0xffffffff), textHeight);

    layoutContent();
}

void ProgressDialogContent::showWaitHint()
{
    if (hintShown)
        return;

    hintShown = true;
    layoutContent();
}

float ProgressDialogContent::getSpinnerSide() const
{
    // 40% of the height, at most 130: a height of 200 gives 80, and from 325 upwards it stays 130.
    return juce::jmin (130.0f, 0.4f * (float) getHeight());
}

float ProgressDialogContent::getCardWidth() const
{
    const auto room = juce::jmin (cardMaxWidth, (float) getWidth() - 2.0f * windowMargin);
    // In a narrow window, room for the spinner and its margins wins over windowMargin.
    return juce::jmax (room, getSpinnerSide() + 2.0f * cardMargin);
}

juce::Rectangle<float> ProgressDialogContent::getContentArea()
{
    // Reads the layouts made in layoutContent, so those must be up to date. With a spinner of 130
    // and text 20 high, the height is 2 * cardMargin + 160, the gap of 10 included; it is capped
    // at the component's height.
    const auto width = getCardWidth();
    auto height = 2.0f * cardMargin + getSpinnerSide();

    if (text.isNotEmpty())
        height += spinnerGap + mainLayout.getHeight();

    if (hintShown)
        height += hintGap + hintLayout.getHeight();

    return juce::Rectangle<float> (width, juce::jmin (height, (float) getHeight()))
               .withCentre (getLocalBounds().toFloat().getCentre());
}

juce::Rectangle<float> ProgressDialogContent::getSpinnerArea()
{
    const auto side = getSpinnerSide();
    const auto card = getContentArea();
    return { card.getCentreX() - side / 2.0f, card.getY() + cardMargin, side, side };
}

void ProgressDialogContent::layoutContent()
{
    ++layoutCount;
    // The text's lines first: the card's height follows them.
    const auto textWidth = juce::jmax (getCardWidth() - 2.0f * cardMargin, 1.0f);
    // The floor of 1 keeps the width positive while the panel has no size: the card is then just
    // its two margins wide, which leaves 0 for the text.
    mainLayout.createLayout (mainText, textWidth);
    hintLayout.createLayout (hintText, textWidth);

    const auto card = getContentArea();
    const auto square = getSpinnerArea();
    waitingAnimation.setBounds (square.toNearestInt());

    const auto textX = (int) (card.getX() + cardMargin);
    textArea = { textX, (int) (square.getBottom() + spinnerGap), (int) textWidth, (int) std::ceil (mainLayout.getHeight()) };
    hintArea = hintShown ? juce::Rectangle<int> (textX, (int) (textArea.getBottom() + hintGap), (int) textWidth,
                                                 (int) std::ceil (hintLayout.getHeight()))
                         : juce::Rectangle<int>();
    repaint();
}

void ProgressDialogContent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (cardColour));
    g.fillRoundedRectangle (getContentArea(), defaultCornerRadius);
    mainLayout.draw (g, textArea.toFloat());

    if (hintShown)
        hintLayout.draw (g, hintArea.toFloat());
}

void ProgressDialogContent::stepProgress()
{
    auto next = progress + progressStep;

    // Reaching progressMaximum exactly already wraps to 0, so the maximum itself is not shown.
    if (next >= progressMaximum)
        next = 0.0f;

    progress = juce::jlimit (0.0f, progressMaximum, next);
    waitingAnimation.setProgress (progress);
    repaint();
}
