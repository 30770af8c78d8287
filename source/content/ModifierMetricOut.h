#pragma once

#include "content/TextCallback.h"

/**
    One metric output a modifier drives, in a "MetricOut" tree: its index 0 or 1, length, stride and
    curve. New trees hold "default" and "linear".

    Setters notify this wrapper too. The wrapper listens to its tree from construction.
*/
class ModifierMetricOut : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "MetricOut" };
        static inline const juce::Identifier index    { "index" };
        static inline const juce::Identifier length   { "length" };
        static inline const juce::Identifier stride   { "stride" };
        static inline const juce::Identifier curve    { "curve" };
    };

    ModifierMetricOut();

    static juce::ValueTree create (int index, const juce::String& length, const juce::String& stride,
                                   const juce::String& curve);

    int getIndex() const;
    juce::String getLength() const;
    juce::String getStride() const;
    juce::String getCurve() const;

    void setIndex (int index);
    void setLength (const juce::String& length);
    void setStride (const juce::String& stride);
    void setCurve (const juce::String& curve);

    // Called only when set, with the new value.
    std::function<void (int)> onIndexChanged;
    TextCallback onLengthChanged;
    TextCallback onStrideChanged;
    TextCallback onCurveChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;
};
