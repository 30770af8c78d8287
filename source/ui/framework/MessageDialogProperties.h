#pragma once

#include "shell/TreeProperty.h"

/**
    What a "MessageDialog" shows: tree "MessageDialog", hung under the request's descriptor.
    DialogTypeProperty is one of "message", "error" and "custom" (in that order); "custom" shows
    CustomHeaderProperty as the title.
*/
class MessageDialogProperties : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType             { "MessageDialog" };
        static inline const juce::Identifier MessageProperty      { "MessageProperty" };
        static inline const juce::Identifier DialogTypeProperty   { "DialogTypeProperty" };
        static inline const juce::Identifier CustomHeaderProperty { "CustomHeaderProperty" };
    };

    enum DialogType { message = 0, error = 1, custom = 2 };

    MessageDialogProperties();

    /** A request for a "MessageDialog" of the error type with the text: transparent, from the
        bottom, closing one level. */
    static juce::ValueTree makeErrorRequest (const juce::String& text);

    /** The same request for a dialog of any type, a plain message by default. */
    static juce::ValueTree makeRequest (const juce::String& text, DialogType type = message);

    /** "message", "error", "custom". */
    const juce::StringArray& getDialogTypes() const noexcept    { return dialogTypes; }

    void setMessage (const juce::String& text)          { messageText.set (text, false); }
    juce::String getMessage() const                     { return messageText.get(); }
    /** Type "custom" and the header, without notifying this wrapper. */
    void setCustomHeader (const juce::String& header);
    juce::String getCustomHeader() const                { return customHeader.get(); }
    /** Sets DialogTypeProperty to the type's text. */
    void setDialogType (DialogType type);
    /** The type's position in the list; 0 when absent or unknown. */
    int getDialogTypeIndex() const;

protected:
    void initialiseNewTree() override;

private:
    const juce::StringArray dialogTypes { "message", "error", "custom" };

    TreeProperty<juce::String> messageText  { *this, Ids::MessageProperty };
    TreeProperty<juce::String> dialogType   { *this, Ids::DialogTypeProperty, dialogTypes[message] };
    TreeProperty<juce::String> customHeader { *this, Ids::CustomHeaderProperty };
};
