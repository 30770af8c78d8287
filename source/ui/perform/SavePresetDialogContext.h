#pragma once

#include "ui/framework/OkCancelDialogContext.h"

#include <functional>

/**
    What the "Save Preset Dialog" shows and does: an OkCancelDialogContext (same tree, same keys)
    whose description is the preset's name, plus the opener's preview action, a function of one
    bool (down), passed by address like the two others. The dialog's name field writes every edit
    back into description, where the opener's save action reads it.
*/
class SavePresetDialogContext : public OkCancelDialogContext
{
public:
    struct Ids : OkCancelDialogContext::Ids
    {
        static inline const juce::Identifier PreviewFunctionPointerProperty { "PreviewFunctionPointerProperty" };
    };

    using PreviewFunction = std::function<void (bool down)>;

    /** Stores the address of the opener's preview action (which must outlive the dialog's
        construction). */
    void setPreviewFunction (const PreviewFunction* action);

    /** A copy of the preview action the address points to; empty for a missing or zero address. */
    PreviewFunction getPreviewFunction() const;
};
