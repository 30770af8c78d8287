#pragma once

#include "shell/TreeProperty.h"

#include <functional>

/** One registered device type in the run-time root's "DeviceTypeList": its "Name" is the type id
    ("PelundType"). */
class DeviceType : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType   { "DeviceType" };
        static inline const juce::Identifier Name       { "Name" };
    };

    DeviceType();

    juce::String getName() const                    { return name.get(); }
    /** Heard by this wrapper too. */
    void setName (const juce::String& newName)      { name.set (newName, true); }

    /** Called only when set, with the new "Name" of a "DeviceType" tree this wrapper listens to. */
    std::function<void (const juce::String&)> onNameChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override               { name.writeDefault (false); }

private:
    TreeProperty<juce::String> name { *this, Ids::Name };
};

/** True when the tree's type is "DeviceType". */
bool isDeviceTypeTree (const juce::ValueTree& tree);
