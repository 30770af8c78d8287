#pragma once

#include "content/TuningEntry.h"
#include "library/SongEntry.h"
#include "ui/framework/widgets/ButtonRowLookAndFeel.h"

#include <functional>
#include <memory>
#include <vector>

/**
    The row of key buttons of the key dialog, 62 wide each, centred. A click on another key than
    the current one applies it to the song through SongManager::applyScaleAndKeyToSong (the scale from
    the Major query); the tuning's key change then makes it current. The first selection is posted.
*/
class ButtonMenuList : public juce::Component
{
public:
    ButtonMenuList (juce::ValueTree songTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                    const juce::StringArray& keys, std::function<bool()> isMajor);
    ~ButtonMenuList() override;

    /** The first key button of that text becomes current and on, without notification (but for
        onKeySelected). */
    void selectKey (const juce::String& key);
    /** Called after selectKey has turned a key on. */
    std::function<void()> onKeySelected;
    /** The first key button that is on; empty when none. */
    juce::String getSelectedKey() const;
    juce::String getCurrentKey() const      { return currentKey; }

    int getNumButtons() const noexcept      { return (int) buttons.size(); }
    juce::TextButton& getButton (int index) { return *buttons[(size_t) index]; }

    void resized() override;

    /** The flat name of a key's pitch class; empty for a key without one (the empty key too). */
    static juce::String flatKeyName (const juce::String& key);

    static constexpr int buttonWidth = 62;
    static constexpr int radioGroupId = 1614481672;

private:
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    TuningEntry tuning;
    SongEntry song;
    juce::String currentKey;
    ButtonRowLookAndFeel lookAndFeel;
    juce::ValueTree deviceTree;
    std::function<bool()> isMajor;

    void keyClicked (const juce::String& key);
    void showStoredKey();
};
