#pragma once

#include "shell/TreeProperty.h"
#include "device/KiruMode.h"

#include <functional>

/**
    The device state tree (type "Kiru") as the screens see it.

    For now this holds only the keys the view framework reads and writes: the active part and the
    text of the progress overlay. The rest of the device's state joins this class with the device
    state model.
*/
class KiruDeviceProperties : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType        { "Kiru" };
        static inline const juce::Identifier activeMode      { "activeMode" };
        static inline const juce::Identifier progressMessage { "progressMessage" };
    };

    KiruDeviceProperties();

    KiruMode::ModeId getActiveMode() const                  { return activeMode.get(); }
    void setActiveMode (int mode, bool notifySelf)          { activeMode.set ((KiruMode::ModeId) mode, notifySelf); }

    /** The text the progress overlay shows; the long-running work keeps it current. */
    juce::String getProgressMessage() const                 { return progressMessage.get(); }
    void setProgressMessage (const juce::String& text, bool notifySelf)    { progressMessage.set (text, notifySelf); }

    // Called only when set, on the message thread, where every tree is changed (docs/device-tree-threads.md).
    std::function<void (KiruMode::ModeId)> onActiveMode;
    std::function<void (const juce::String&)> onProgressMessage;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

private:
    TreeProperty<KiruMode::ModeId> activeMode   { *this, Ids::activeMode, KiruMode::Drums };
    TreeProperty<juce::String> progressMessage  { *this, Ids::progressMessage };
};
