#pragma once

#include "shell/TreeProperty.h"
#include "shell/SharedIds.h"

#include <functional>

/**
    The common part of the three curve trees of a preset: a name and one binary block kept as base64
    text in a data property. Each subclass fixes its tree type, its data property, the name a
    defaulted tree gets and its default block.

    Setters notify this wrapper too, so its own callbacks run. The wrapper listens to its tree from
    construction.
*/
class CurveBlockEntry : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier& name = SharedIds::name;
    };

    juce::String getName() const                    { return name.get(); }
    void setName (const juce::String& newName)      { name.set (newName, true); }

    // Called only when set, with the new text.
    std::function<void (const juce::String&)> onNameChanged;
    std::function<void (const juce::String&)> onDataChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    CurveBlockEntry (const juce::Identifier& treeType, const juce::Identifier& dataProperty,
                     juce::String defaultName, std::function<juce::String()> defaultData);

    juce::String getData() const                    { return data.get(); }
    void setData (const juce::String& base64)       { data.set (base64, true); }

    /** Makes a new tree of the entry's type; empty data gives the default name and block, otherwise
        the given name and data are stored as they are (unchecked). */
    juce::ValueTree createFilled (const juce::String& name, const juce::String& data);

    /** Name empty, data the default block. */
    void initialiseNewTree() override;

    const juce::Identifier dataProperty;
    const juce::String defaultName;
    const std::function<juce::String()> defaultData;

private:
    TreeProperty<juce::String> name { *this, Ids::name };
    TreeProperty<juce::String> data { *this, dataProperty };
};
