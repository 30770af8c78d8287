/*
 * Gives widgets their fonts, drawable-button captions, rotary sliders and theme lookup. Button and
 * combo box fonts grow with the widget up to a cap, while the label font is fixed. A drawable
 * button is painted in two steps, background and then caption, so that a subclass can replace one
 * and reuse the other. findThemeOf() reads the dark flag from the view controller above a
 * component.
 */
#include "ui/framework/widgets/SolvaneLookAndFeel.h"

#include "ui/framework/Typefaces.h"
#include "ui/framework/ViewController.h"

#include <cmath>

SolvaneLookAndFeel::SolvaneLookAndFeel()
{
    // Setting the default typeface also clears JUCE's typeface cache.
    setDefaultSansSerifTypeface (getRegularTypeface());
}

void SolvaneLookAndFeel::useDarkTheme()
{
    // findThemeOf() reports this flag, so it has to change together with the colour scheme.
    dark = 1;
    setColourScheme (juce::LookAndFeel_V4::getDarkColourScheme());
}

void SolvaneLookAndFeel::drawDrawableButtonBackground (juce::Graphics& g, juce::Button& button)
{
    g.fillAll (button.findColour (button.getToggleState() ? juce::DrawableButton::backgroundOnColourId
                                                          : juce::DrawableButton::backgroundColourId));
}

juce::Rectangle<int> SolvaneLookAndFeel::getDrawableButtonTextArea (juce::Button& button, int textHeight)
{
    // Leaves 2 px at each side and 1 px below: a 100 x 80 button with 20 px of text gives x 2, y
    // 59 and width 96.
    return { 2, button.getHeight() - textHeight - 1, button.getWidth() - 4, textHeight };
}

juce::Font SolvaneLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A 20 px button gets a 12 px font; the cap takes over at about 27 px.
    return makeRegularFont (juce::jmin (0.6f * (float) buttonHeight, 16.0f));
}

int SolvaneLookAndFeel::drawableButtonTextHeight (int buttonHeight) noexcept
{
    // A quarter of the height, at most 26: a 60 px button gives 15, a 200 px one 26.
    return juce::jmin (juce::roundToInt (0.25f * (float) buttonHeight), 26);
}

void SolvaneLookAndFeel::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool)
{
    drawDrawableButtonBackground (g, button);
    drawDrawableButtonText (g, button);
}

void SolvaneLookAndFeel::drawDrawableButtonText (juce::Graphics& g, juce::DrawableButton& button)
{
    if (button.getStyle() != juce::DrawableButton::ImageAboveTextLabel)
        return;

    const auto textHeight = drawableButtonTextHeight (button.getHeight());

    // A button 1 px high rounds to a text height of 0 and gets no caption.
    if (textHeight <= 0)
        return;

    // The font method needs a TextButton argument, though the implementation here does not read
    // it; a temporary one lets both kinds of button share the rule.
    juce::TextButton measure;
    g.setFont (getTextButtonFont (measure, button.getHeight()));

    const auto colour = button.findColour (button.getToggleState() ? juce::DrawableButton::textColourOnId
                                                                   : juce::DrawableButton::textColourId);
    g.setColour (colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.4f));
    g.drawFittedText (button.getButtonText(), getDrawableButtonTextArea (button, textHeight),
                      juce::Justification::centred, 1);
}

juce::Font SolvaneLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // A 16 px box gets a 13.6 px font; from about 19 px on the cap holds.
    return makeBoldFont (juce::jmin (0.85f * (float) box.getHeight(), 16.0f));
}

juce::Font SolvaneLookAndFeel::getLabelFont (juce::Label&)
{
    return makeBoldFont (26.0f);
}

void SolvaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<int> (x, y, width, height).reduced (10).toFloat();
    const auto centre = area.getCentre();
    // The 1.5 px is half the track's stroke, which keeps its outer edge inside the reduced area. A
    // 100 x 100 slider has a radius of 80 / 2 - 1.5 = 38.5.
    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f - 1.5f;
    const auto valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (track, juce::PathStrokeType (3.0f, joint, juce::PathStrokeType::rounded));

    // A disabled slider keeps its track and thumb but shows no value arc.
    if (slider.isEnabled())
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, rotaryStartAngle, valueAngle, true);
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        g.strokePath (value, juce::PathStrokeType (5.0f, joint, juce::PathStrokeType::rounded));
    }

    // Arc angles run clockwise from the top, whereas cos and sin start at the right, hence the
    // quarter turn taken off. Angle 0 puts the thumb at (0, -radius) from the centre, straight
    // above it.
    const auto thumbCentre = centre + juce::Point<float> (radius * std::cos (valueAngle - juce::MathConstants<float>::halfPi),
                                                          radius * std::sin (valueAngle - juce::MathConstants<float>::halfPi));
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (juce::Rectangle<float> (24.0f, 24.0f).withCentre (thumbCentre));
}

int SolvaneLookAndFeel::findThemeOf (const juce::Component& component)
{
    // The search starts at the parent, so the component itself is not tested, and the nearest
    // controller wins.
    for (auto* c = component.getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* controller = dynamic_cast<ViewController*> (c))
            return controller->getSolvaneLookAndFeel().dark;

    // No controller above, as for a component not yet added to one; callers must keep this apart
    // from themes 0 and 1.
    return -1;
}
