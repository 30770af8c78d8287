#pragma once

#include "ui/framework/ValueTreeButton.h"

#include <memory>

/** A drawable button that calls its tree action with the tree it remembers (a tile's "more" and
    "new" buttons). */
class ValueTreeDrawableButton : public juce::DrawableButton,
                                public ValueTreeButton
{
public:
    /** onBackground: image on the button background; otherwise the image fitted. */
    explicit ValueTreeDrawableButton (bool onBackground);

    /** Draws this picture in every state, where and as setImages with it alone would (centred in
        the image bounds, at 0.4 opacity while disabled), but without a copy of its own: a page of
        thousands of tiles holds one "more" picture. For a button given no images by setImages
        (they would show under it); null draws nothing. */
    void setSharedImage (std::shared_ptr<const juce::Drawable> picture);
    const juce::Drawable* getSharedImage() const noexcept   { return sharedImage.get(); }

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    std::shared_ptr<const juce::Drawable> sharedImage;
};
