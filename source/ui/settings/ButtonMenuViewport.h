#pragma once

#include "ui/settings/ButtonMenuList.h"

/** A sideways-scrolling viewport over the key row; the row is at least as wide as its buttons.
    A row wider than the viewport shows a scrollbar under the keys (the sign that it drags), and
    the chosen key is scrolled to the middle whenever it changes or the row is laid out. */
class ButtonMenuViewport : public juce::Component
{
public:
    ButtonMenuViewport (juce::ValueTree songTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                        const juce::StringArray& keys, std::function<bool()> isMajor);
    ~ButtonMenuViewport() override;

    void resized() override;

    /** The chosen key scrolled as near the middle as the row allows. */
    void showSelectedKey();

    /** The height the row needs: the keys and the room for the scrollbar under them. */
    static constexpr int getRowHeight()     { return keyHeight + scrollBarThickness; }

    static constexpr int keyHeight = 50;
    static constexpr int scrollBarThickness = 8;

    juce::Viewport viewport;
    ButtonMenuList list;
};
