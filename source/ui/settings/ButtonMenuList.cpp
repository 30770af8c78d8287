/*
 * Shows one radio button per key and ties them to the song's stored tuning key. A click does not
 * mark its key as current: it applies the scale and key to the song, and the tuning's key change
 * comes back through showStoredKey to selectKey, which sets currentKey.
 */
#include "ui/settings/ButtonMenuList.h"

#include "content/KeyNames.h"
#include "library/PresetList.h"
#include "library/SongManager.h"
#include "ui/framework/ComponentSetUp.h"

juce::String ButtonMenuList::flatKeyName (const juce::String& key)
{
    // keyNameToPitchClass reads the empty name as C; a song without a key shows none.
    return key.isEmpty() ? juce::String() : keyNames()[keyNameToPitchClass (key)];
}

ButtonMenuList::ButtonMenuList (juce::ValueTree songTree, juce::ValueTree, juce::ValueTree device,
                                const juce::StringArray& keys, std::function<bool()> majorQuery)
    : song (songTree), deviceTree (device), isMajor (std::move (majorQuery))
{
    tuning.attachExisting (song.getTuningEntry());
    tuning.onKeyChanged = [this] (const juce::String&) { showStoredKey(); };

    for (const auto& key : keys)
    {
        auto button = std::make_unique<juce::TextButton>();
        // The button is moved into the vector below, so the click handler keeps a plain pointer;
        // the button itself stays where it is on the heap.
        auto* raw = button.get();
        // The radio group also "clicks" the button it turns off: only the one turned on applies.
        setUpToggleButton (*this, *button, radioGroupId, key, &lookAndFeel,
                           [this, raw, key] { if (raw->getToggleState()) keyClicked (key); }, ! buttons.empty());
        buttons.push_back (std::move (button));
    }

    // Posted, so that an owner can set onKeySelected before the first selection. The list may be
    // deleted before the message runs, hence the SafePointer.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ButtonMenuList> (this)]
    {
        if (safe != nullptr)
            safe->showStoredKey();
    });
}

ButtonMenuList::~ButtonMenuList()
{
    tuning.onKeyChanged = nullptr;

    // lookAndFeel is declared after the buttons and so destroyed before them; they must let go of
    // it first.
    for (auto& button : buttons)
        button->setLookAndFeel (nullptr);
}

void ButtonMenuList::showStoredKey()
{
    selectKey (flatKeyName (tuning.getKey()));
}

void ButtonMenuList::selectKey (const juce::String& key)
{
    // A key that matches no button leaves the old selection and currentKey as they were, and
    // onKeySelected is not called.
    for (auto& button : buttons)
    {
        if (button->getButtonText() == key)
        {
            currentKey = key;
            button->setToggleState (true, juce::dontSendNotification);

            if (onKeySelected)
                onKeySelected();

            return;
        }
    }
}

juce::String ButtonMenuList::getSelectedKey() const
{
    for (const auto& button : buttons)
        if (button->getToggleState())
            return button->getButtonText();

    return {};
}

void ButtonMenuList::keyClicked (const juce::String& key)
{
    if (key == currentKey)
        return;

    // 0 stands for major and 1 for minor; without a query the scale is minor.
    const auto minor = isMajor && isMajor() ? 0 : 1;
    SongManager::applyScaleAndKeyToSong (song.getTree(), minor, flatKeyName (key), deviceTree);
}

void ButtonMenuList::resized()
{
    const auto n = (int) buttons.size();
    auto x = (getWidth() - n * buttonWidth) / 2;

    for (auto& button : buttons)
    {
        button->setBounds (x, 0, buttonWidth, getHeight());
        x += buttonWidth;
    }
}
