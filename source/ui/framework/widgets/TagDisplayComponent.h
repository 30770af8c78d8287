#pragma once

#include "ui/framework/widgets/FontLabelLookAndFeel.h"

#include <memory>
#include <vector>

/** A list of tags, each a small grey rounded label, laid out in columns by a flex box. */
class TagDisplayComponent : public juce::Component
{
public:
    class TagLabelLookAndFeel : public RegularFontLabelLookAndFeel
    {
    public:
        TagLabelLookAndFeel();

        juce::Font getLabelFont (juce::Label&) override;
        juce::BorderSize<int> getLabelBorderSize (juce::Label&) override;
        void drawLabel (juce::Graphics& g, juce::Label& label) override;
    };

    TagDisplayComponent();
    ~TagDisplayComponent() override;

    /** Stores the list, rebuilds the tag labels and lays them out. */
    void setTags (const juce::StringArray& newTags);

    const juce::StringArray& getTags() const noexcept   { return tags; }
    int getNumTagLabels() const noexcept                { return (int) tagLabels.size(); }
    juce::Label* getTagLabel (int index) const;
    const juce::FlexBox& getFlexBox() const noexcept    { return flexBox; }

    void resized() override;

    static constexpr float maximumLineWidth = 128.0f;

private:
    TagLabelLookAndFeel tagLookAndFeel;
    juce::StringArray tags;
    std::vector<std::unique_ptr<juce::Label>> tagLabels;
    juce::FlexBox flexBox;
};
