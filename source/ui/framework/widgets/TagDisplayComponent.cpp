/*
 * Turns a list of strings into labels sized to their text and flows them down and then across.
 * setTags measures each string with the same font and border that the look-and-feel paints with,
 * so the text fits the box made for it. Labels and flex items are rebuilt together, because each
 * item refers to a label owned by the vector. resized only places what setTags built.
 */
#include "ui/framework/widgets/TagDisplayComponent.h"

#include "ui/framework/Typefaces.h"

#include <cmath>

TagDisplayComponent::TagLabelLookAndFeel::TagLabelLookAndFeel()
{
    setColour (juce::Label::backgroundColourId, juce::Colour (0xff323232));
    setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
}

juce::Font TagDisplayComponent::TagLabelLookAndFeel::getLabelFont (juce::Label&)
{
    return makeRegularFont (13.0f);
}

juce::BorderSize<int> TagDisplayComponent::TagLabelLookAndFeel::getLabelBorderSize (juce::Label&)
{
    return juce::BorderSize<int> (5);
}

void TagDisplayComponent::TagLabelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.setColour (findColour (juce::Label::backgroundColourId));
    g.fillRoundedRectangle (label.getLocalBounds().toFloat(), 3.0f);

    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (getLabelFont (label));

    // The height inside the 5 pixel border divided by the label font's height, rounded down: 31
    // over 15 gives 2 lines. A very low label still gets one.
    const auto lines = juce::jmax (1, (int) ((float) (label.getHeight() - 10) / label.getFont().getHeight()));
    g.drawFittedText (label.getText(), juce::Rectangle<int> (5, 5, label.getWidth() - 10, label.getHeight() - 10),
                      label.getJustificationType(), lines, label.getMinimumHorizontalScale());
}

TagDisplayComponent::TagDisplayComponent()
{
    setLookAndFeel (&tagLookAndFeel);
    flexBox.flexDirection = juce::FlexBox::Direction::column;
    // Labels run downwards and start a new column when the height is used up.
    flexBox.flexWrap = juce::FlexBox::Wrap::wrap;
    flexBox.alignContent = juce::FlexBox::AlignContent::flexStart;
    flexBox.alignItems = juce::FlexBox::AlignItems::flexStart;
    flexBox.justifyContent = juce::FlexBox::JustifyContent::flexStart;
}

TagDisplayComponent::~TagDisplayComponent()
{
    flexBox.items.clear();
    tagLabels.clear();
    setLookAndFeel (nullptr);
}

juce::Label* TagDisplayComponent::getTagLabel (int index) const
{
    // A negative or too large index gives null. The label stays owned here and dies at the next
    // setTags.
    return juce::isPositiveAndBelow (index, (int) tagLabels.size()) ? tagLabels[(size_t) index].get() : nullptr;
}

void TagDisplayComponent::setTags (const juce::StringArray& newTags)
{
    // The items refer to the labels, so they go first.
    flexBox.items.clear();
    tagLabels.clear();
    tags = newTags;

    for (const auto& tag : tags)
    {
        auto label = std::make_unique<juce::Label> (tag, tag);
        label->setInterceptsMouseClicks (false, false);
        label->setJustificationType (juce::Justification::centred);
        // A scale of 1 keeps the text from being squeezed horizontally.
        label->setMinimumHorizontalScale (1.0f);

        // The label has no parent yet: measure with this component's look-and-feel.
        auto& lf = tagLookAndFeel;
        juce::AttributedString text;
        text.setJustification (juce::Justification::topLeft);
        text.append (tag, lf.getLabelFont (*label));

        juce::TextLayout layout;
        // Text wider than the limit wraps, while a shorter tag keeps its own width: a layout 40.3
        // wide becomes 41, plus 5 on each side, so 51.
        layout.createLayout (text, maximumLineWidth);

        const auto border = lf.getLabelBorderSize (*label);
        const auto width = std::ceil (layout.getWidth()) + (float) border.getLeftAndRight();
        const auto height = std::ceil (layout.getHeight()) + (float) border.getTopAndBottom();

        flexBox.items.add (juce::FlexItem (*label).withWidth (width).withHeight (height)
                                                  .withMargin (juce::FlexItem::Margin (0.0f, 10.0f, 0.0f, 0.0f)));
        addAndMakeVisible (*label);
        // Moving the pointer leaves the label where it is in memory, so the flex item and the
        // child list stay valid.
        tagLabels.push_back (std::move (label));
    }

    // New tags do not change this component's size, so the layout has to be asked for.
    resized();
}

void TagDisplayComponent::resized()
{
    flexBox.performLayout (getLocalBounds().toFloat());
}
