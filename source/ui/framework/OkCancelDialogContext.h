#pragma once

#include "shell/TreeProperty.h"

#include <functional>

/**
    What an "Ok/Cancel Dialog" shows and does: tree "OkCancelDialogContext", hung under the
    request's descriptor. The two actions travel as the addresses of the opener's function objects
    (okFunctionPointer, cancelFunctionPointer); the dialog copies them while it is being built, so
    the opener keeps them alive until navigateTo has returned (or a posted navigation has run).
    An empty action means its button is not offered.
*/
class OkCancelDialogContext : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType              { "OkCancelDialogContext" };
        static inline const juce::Identifier title                 { "title" };
        static inline const juce::Identifier description           { "description" };
        static inline const juce::Identifier okButtonText          { "okButtonText" };
        static inline const juce::Identifier cancelButtonText      { "cancelButtonText" };
        static inline const juce::Identifier okFunctionPointer     { "okFunctionPointer" };
        static inline const juce::Identifier cancelFunctionPointer { "cancelFunctionPointer" };
    };

    OkCancelDialogContext();

    // Each without notifying this wrapper.
    void setTitle (const juce::String& text)                { title.set (text, false); }
    void setDescription (const juce::String& text)          { description.set (text, false); }
    void setOkButtonText (const juce::String& text)         { okButtonText.set (text, false); }
    void setCancelButtonText (const juce::String& text)     { cancelButtonText.set (text, false); }

    juce::String getTitle() const                           { return title.get(); }
    juce::String getDescription() const                     { return description.get(); }
    juce::String getOkButtonText() const                    { return okButtonText.get(); }
    juce::String getCancelButtonText() const                { return cancelButtonText.get(); }

    /** Stores the address of the opener's action (which must outlive the dialog's construction). */
    void setOkFunction (const std::function<void()>* action);
    void setCancelFunction (const std::function<void()>* action);

    /** Copies of the actions the addresses point to; empty for a missing or zero address. */
    std::function<void()> copyOkFunction() const;
    std::function<void()> copyCancelFunction() const;

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> title            { *this, Ids::title };
    TreeProperty<juce::String> description      { *this, Ids::description };
    TreeProperty<juce::String> okButtonText     { *this, Ids::okButtonText, "OK" };
    TreeProperty<juce::String> cancelButtonText { *this, Ids::cancelButtonText, "CANCEL" };
};
