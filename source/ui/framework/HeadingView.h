#pragma once

#include "ui/framework/SolvaneFullViewWithBack.h"

/**
    A page with a back button and one centred heading across its top fifth, the heading reading the
    view's component name. The explore page's information pages and the stand-in of a screen that
    is not built yet are such pages.
*/
class HeadingView : public SolvaneFullViewWithBack
{
public:
    /** The page named `name` (its component name and heading text). */
    HeadingView (const juce::String& name, juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~HeadingView() override;

    /** The heading takes the top fifth between the back button's columns (headingBounds). */
    void resizedContent() override;

    const juce::Label& getHeading() const noexcept  { return heading; }

private:
    juce::Label heading;
};
