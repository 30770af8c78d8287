#pragma once

#include "ui/framework/widgets/DragScrollableText.h"

#include <functional>

class ButtonRowLookAndFeel;
class ValueTreeButton;

/**
    The small helpers with which every view builds its widgets, and the shared colours.

    Each set-up helper takes the parent first, makes the child visible and adds it as the parent's
    topmost child.
*/

/** Text; always on top; the click action as onClick when given. */
void setUpButton (juce::Component& parent, juce::Button& button, const juce::String& text,
                  std::function<void()> clickAction);

/** setUpButton, then the normal image (and the pressed image when given) built from SVG data, the
    edge indent, and a repaint and layout. */
void setUpDrawableButton (juce::Component& parent, juce::DrawableButton& button, const juce::String& text,
                          const char* normalSvg, int normalSvgSize, int edgeIndent, std::function<void()> clickAction,
                          const char* downSvg = nullptr, int downSvgSize = 0);

/** setUpButton; the radio group; clicking toggles; the row look-and-feel; text colour white at
    alpha 0x54; connected on the left edge when asked. */
void setUpToggleButton (juce::Component& parent, juce::Button& button, int radioGroupId, const juce::String& text,
                        ButtonRowLookAndFeel* lookAndFeel, std::function<void()> clickAction, bool connectOnLeft);

/** Justification, no border, text without notification. */
void setUpLabel (juce::Component& parent, juce::Label& label, const juce::String& text, juce::Justification justification);

/** Clicks outside dismiss the keyboard; justification; text with a change notification; then the
    text-changed action (so the initial text does not call it). */
void setUpTextEditor (juce::Component& parent, juce::TextEditor& editor, const juce::String& text,
                      std::function<void()> textChangedAction, juce::Justification justification);

/** Vertical scroll bar when needed, none horizontally; vertical scrolling without a bar; the
    scroll-on-drag mode. */
void setUpViewport (juce::Component& parent, juce::Viewport& viewport, juce::Viewport::ScrollOnDragMode mode);
void setUpViewport (juce::Component& viewed, juce::Component& parent, juce::Viewport& viewport,
                    juce::Viewport::ScrollOnDragMode mode);

/** The text set without notification, in the secondary text colour on a transparent background. */
void setUpScrollableText (juce::Component& parent, DragScrollableText& text, const juce::String& content);

/** setUpButton for the served button without an action, then the tree action stored. */
void setUpValueTreeButton (juce::Component& parent, ValueTreeButton& button, const juce::String& text,
                           std::function<void (juce::ValueTree)> clickAction);

//==================================================================================================
juce::Colour getAccentColour();                 // 0xff1dafe7
juce::Colour getDarkGreyColour();               // 0xff323232
juce::Colour getSecondaryTextColour();          // white at alpha 0.47 (0x78ffffff)
juce::Colour getViewBackgroundColour (bool dark);   // black when dark, white otherwise
juce::Colour getPanelColour (bool dark);            // 0xff323232 when dark, white otherwise

/** Adds a colour stop with its proportion held to 0 .. 1: stops computed from sizes (inner over
    outer radius, minus a margin) leave that range on very small components. */
void addClampedColourStop (juce::ColourGradient& gradient, double proportion, juce::Colour colour);
