#pragma once

#include "ui/framework/ValueTreeButton.h"

/** A drawable button that calls its tree action with the tree it remembers (a tile's "more" and
    "new" buttons). */
class ValueTreeDrawableButton : public juce::DrawableButton,
                                public ValueTreeButton
{
public:
    /** onBackground: image on the button background; otherwise the image fitted. */
    explicit ValueTreeDrawableButton (bool onBackground);
};
