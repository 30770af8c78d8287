#pragma once

#include "content/TextCallback.h"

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
        static inline const juce::Identifier index    { "index" };
        static inline const juce::Identifier type     { "type" };
        static inline const juce::Identifier length   { "length" };
        static inline const juce::Identifier stride   { "stride" };
        static inline const juce::Identifier gain     { "gain" };
    };

    ModifierMetricSource();

    static juce::ValueTree create (int index, const juce::String& type, const juce::String& length,
                                   const juce::String& stride, const juce::String& gain);

    int getIndex() const;
    juce::String getSourceType() const;
    juce::String getLength() const;
    juce::String getStride() const;
    juce::String getGain() const;

    void setIndex (int index);
    void setSourceType (const juce::String& sourceType);
    void setLength (const juce::String& length);
    void setStride (const juce::String& stride);
    void setGain (const juce::String& gain);

    // Called only when set, with the new text; index changes call nothing.
    TextCallback onTypeChanged;
    TextCallback onLengthChanged;
    TextCallback onStrideChanged;
    TextCallback onGainChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;
};
