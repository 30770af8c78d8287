#pragma once

#include "shell/ValueTreeWrapper.h"

#include <functional>

/** The user-interface state of the active device type: the library search and filter texts and the
    connection buttons' pulse. Lives in the runtime tree, never saved. */
class UiProperties : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType               { "UI" };
        static inline const juce::Identifier searchText             { "searchText" };
        static inline const juce::Identifier filterText             { "filterText" };
        static inline const juce::Identifier bluetoothButtonClicked { "bluetoothButtonClicked" };
    };

    UiProperties();

    void setSearchText (const juce::String& text, bool notifySelf);
    void setFilterText (const juce::String& text, bool notifySelf);
    juce::String getFilterText() const;

    // Called only when set; the text callbacks receive the new text.
    std::function<void (const juce::String&)> onSearchTextChanged;
    std::function<void (const juce::String&)> onFilterTextChanged;
    std::function<void()> onBluetoothButtonClicked;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;
};
