/*
 * Configures widgets that the caller owns and attaches them to a parent, so that views share one
 * look and behaviour. The button helpers build on setUpButton, which attaches the button before
 * the more specific settings are made. Nothing here takes ownership of a widget, so each must
 * outlive its use by the parent.
 */
#include "ui/framework/ComponentSetUp.h"

#include "ui/framework/ValueTreeButton.h"
#include "ui/framework/widgets/ButtonRowLookAndFeel.h"

void setUpButton (juce::Component& parent, juce::Button& button, const juce::String& text, std::function<void()> clickAction)
{
    button.setButtonText (text);
    button.setAlwaysOnTop (true);
    parent.addAndMakeVisible (button);

    // An empty action leaves an onClick set earlier in place.
    if (clickAction)
        button.onClick = std::move (clickAction);
}

void setUpDrawableButton (juce::Component& parent, juce::DrawableButton& button, const juce::String& text,
                          const char* normalSvg, int normalSvgSize, int edgeIndent, std::function<void()> clickAction,
                          const char* downSvg, int downSvgSize)
{
    setUpButton (parent, button, text, std::move (clickAction));

    std::unique_ptr<juce::Drawable> normal, down;

    // Missing or empty SVG data leaves the pointer null, which means no image for that state.
    if (normalSvg != nullptr && normalSvgSize > 0)
        normal = juce::Drawable::createFromImageData (normalSvg, (size_t) normalSvgSize);

    if (downSvg != nullptr && downSvgSize > 0)
        down = juce::Drawable::createFromImageData (downSvg, (size_t) downSvgSize);

    // The button makes its own copies, so the local drawables may go at the end of this function.
    // The null is the mouse-over image, for which the button falls back to the normal one.
    button.setImages (normal.get(), nullptr, down.get());
    button.setEdgeIndent (edgeIndent);
    button.repaint();
    button.resized();
}

void setUpToggleButton (juce::Component& parent, juce::Button& button, int radioGroupId, const juce::String& text,
                        ButtonRowLookAndFeel* lookAndFeel, std::function<void()> clickAction, bool connectOnLeft)
{
    setUpButton (parent, button, text, std::move (clickAction));
    // Radio groups work among children of the same parent, so the button has to be attached before
    // it joins one.
    button.setRadioGroupId (radioGroupId, juce::sendNotification);
    button.setClickingTogglesState (true);
    // Not owned: it must outlive its use by the button. Null means the look inherited from the
    // parent.
    button.setLookAndFeel (lookAndFeel);

    // The cast selects the 0..255 overload, since a plain int would be ambiguous with the float
    // one. 0x54 is 84 of 255, about a third opaque.
    const auto offText = juce::Colours::white.withAlpha ((juce::uint8) 0x54);

    // Each button class reads its text colour under its own id; other kinds of button keep their
    // default.
    if (dynamic_cast<juce::TextButton*> (&button) != nullptr)
        button.setColour (juce::TextButton::textColourOffId, offText);
    else if (dynamic_cast<juce::DrawableButton*> (&button) != nullptr)
        button.setColour (juce::DrawableButton::textColourId, offText);

    // Added to the present flags, so edges already connected stay so.
    if (connectOnLeft)
        button.setConnectedEdges (button.getConnectedEdgeFlags() | juce::Button::ConnectedOnLeft);
}

void setUpLabel (juce::Component& parent, juce::Label& label, const juce::String& text, juce::Justification justification)
{
    label.setJustificationType (justification);
    label.setBorderSize ({});
    label.setText (text, juce::dontSendNotification);
    parent.addAndMakeVisible (label);
}

void setUpTextEditor (juce::Component& parent, juce::TextEditor& editor, const juce::String& text,
                      std::function<void()> textChangedAction, juce::Justification justification)
{
    editor.setClicksOutsideDismissVirtualKeyboard (true);
    editor.setJustification (justification);
    // The change notification is sent while this call's action is not yet installed.
    editor.setText (text, true);

    if (textChangedAction)
        editor.onTextChange = std::move (textChangedAction);

    parent.addAndMakeVisible (editor);
}

void setUpViewport (juce::Component& parent, juce::Viewport& viewport, juce::Viewport::ScrollOnDragMode mode)
{
    viewport.setScrollBarsShown (true, false, true, false);
    viewport.setScrollOnDragMode (mode);
    parent.addAndMakeVisible (viewport);
}

void setUpViewport (juce::Component& viewed, juce::Component& parent, juce::Viewport& viewport,
                    juce::Viewport::ScrollOnDragMode mode)
{
    // False leaves ownership with the caller: the viewport won't delete the viewed component.
    viewport.setViewedComponent (&viewed, false);
    setUpViewport (parent, viewport, mode);
}

void setUpScrollableText (juce::Component& parent, DragScrollableText& text, const juce::String& content)
{
    parent.addAndMakeVisible (text);
    text.editor.setText (content, false);
    text.setColours (getSecondaryTextColour(), juce::Colours::transparentBlack);
}

void setUpValueTreeButton (juce::Component& parent, ValueTreeButton& button, const juce::String& text,
                           std::function<void (juce::ValueTree)> clickAction)
{
    // The null action keeps the inner button's onClick untouched; the caller's action goes to the
    // wrapper, which takes a tree. Unlike onClick, it is replaced even by an empty function.
    setUpButton (parent, button.getButton(), text, nullptr);
    button.clickAction = std::move (clickAction);
}

//==================================================================================================
juce::Colour getAccentColour()                  { return juce::Colour (0xff1dafe7); }
juce::Colour getDarkGreyColour()                { return juce::Colour (0xff323232); }
juce::Colour getSecondaryTextColour()           { return juce::Colour (0x78ffffff); }
juce::Colour getViewBackgroundColour (bool dark){ return dark ? juce::Colours::black : juce::Colours::white; }
juce::Colour getPanelColour (bool dark)         { return dark ? juce::Colour (0xff323232) : juce::Colours::white; }

void addClampedColourStop (juce::ColourGradient& gradient, double proportion, juce::Colour colour)
{
    // The finite test comes first because a NaN passes through jlimit unchanged. A zero radius
    // giving 0/0 becomes 0, as does infinity, while 1.2 becomes 1 and -0.1 becomes 0.
    gradient.addColour (juce::jlimit (0.0, 1.0, std::isfinite (proportion) ? proportion : 0.0), colour);
}
