#pragma once

#include "ui/settings/ButtonMenuList.h"

/** A sideways-scrolling viewport over the key row; the row is at least as wide as its buttons. */
class ButtonMenuViewport : public juce::Component
{
public:
    ButtonMenuViewport (juce::ValueTree songTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                        const juce::StringArray& keys, std::function<bool()> isMajor);
    ~ButtonMenuViewport() override;

    void resized() override;

    juce::Viewport viewport;
    ButtonMenuList list;
};
