#pragma once

#include "content/TextCallback.h"
#include "shell/TreeProperty.h"
#include "shell/SharedIds.h"

/**
    One metric source a modifier reads, in a "MetricSource" tree: its index 0 to 3, its type ("MPE
    X", "MPE Y", "MPE Z", or "Modifier" with chain, priority and sub-index 0 to 3, blank-separated),
    length, stride and gain (a decimal, 1 being unity). New trees hold "none" and "default".

    Setters notify this wrapper too. The wrapper listens to its tree from construction.
*/
class ModifierMetricSource : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "MetricSource" };
        static inline const juce::Identifier& index    = SharedIds::index;
        static inline const juce::Identifier& type     = SharedIds::type;
        static inline const juce::Identifier length   { "length" };
        static inline const juce::Identifier stride   { "stride" };
        static inline const juce::Identifier gain     { "gain" };
    };

    ModifierMetricSource();

    static juce::ValueTree create (int indexValue, const juce::String& typeText, const juce::String& lengthText,
                                   const juce::String& strideText, const juce::String& gainText);

    int getIndex() const                                    { return index.get(); }
    juce::String getSourceType() const                      { return type.get(); }
    juce::String getLength() const                          { return length.get(); }
    juce::String getStride() const                          { return stride.get(); }
    juce::String getGain() const                            { return gain.get(); }

    void setIndex (int value)                               { index.set (value, true); }
    void setSourceType (const juce::String& sourceType)     { type.set (sourceType, true); }
    void setLength (const juce::String& text)               { length.set (text, true); }
    void setStride (const juce::String& text)               { stride.set (text, true); }
    void setGain (const juce::String& text)                 { gain.set (text, true); }

    // Called only when set, with the new text; index changes call nothing.
    TextCallback onTypeChanged;
    TextCallback onLengthChanged;
    TextCallback onStrideChanged;
    TextCallback onGainChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<int> index             { *this, Ids::index, 0 };
    TreeProperty<juce::String> type     { *this, Ids::type, "none" };
    TreeProperty<juce::String> length   { *this, Ids::length, "default" };
    TreeProperty<juce::String> stride   { *this, Ids::stride, "default" };
    TreeProperty<juce::String> gain     { *this, Ids::gain, "default" };
};
