#pragma once

#include "shell/TreeProperty.h"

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

    void setSearchText (const juce::String& text, bool notifySelf)  { searchText.set (text, notifySelf); }
    juce::String getSearchText() const                              { return searchText.get(); }
    void setFilterText (const juce::String& text, bool notifySelf)  { filterText.set (text, notifySelf); }
    juce::String getFilterText() const                              { return filterText.get(); }
    /** Flips "bluetoothButtonClicked": always a change, so every listener hears the click. */
    void pulseBluetoothButtonClicked (bool notifySelf)              { bluetoothButtonClicked.toggle (notifySelf); }

    // Called only when set; the text callbacks receive the new text.
    std::function<void (const juce::String&)> onSearchTextChanged;
    std::function<void (const juce::String&)> onFilterTextChanged;
    std::function<void()> onBluetoothButtonClicked;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> searchText       { *this, Ids::searchText };
    TreeProperty<juce::String> filterText       { *this, Ids::filterText };
    TreeProperty<bool> bluetoothButtonClicked   { *this, Ids::bluetoothButtonClicked };
};
