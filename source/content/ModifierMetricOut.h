#pragma once

#include "content/TextCallback.h"
#include "shell/TreeProperty.h"
#include "shell/SharedIds.h"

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
        static inline const juce::Identifier& index    = SharedIds::index;
        static inline const juce::Identifier length   { "length" };
        static inline const juce::Identifier stride   { "stride" };
        static inline const juce::Identifier curve    { "curve" };
    };

    ModifierMetricOut();

    static juce::ValueTree create (int indexValue, const juce::String& lengthText, const juce::String& strideText,
                                   const juce::String& curveText);

    int getIndex() const                            { return index.get(); }
    juce::String getLength() const                  { return length.get(); }
    juce::String getStride() const                  { return stride.get(); }
    juce::String getCurve() const                   { return curve.get(); }

    void setIndex (int value)                       { index.set (value, true); }
    void setLength (const juce::String& text)       { length.set (text, true); }
    void setStride (const juce::String& text)       { stride.set (text, true); }
    void setCurve (const juce::String& text)        { curve.set (text, true); }

    // Called only when set, with the new value.
    std::function<void (int)> onIndexChanged;
    TextCallback onLengthChanged;
    TextCallback onStrideChanged;
    TextCallback onCurveChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<int> index             { *this, Ids::index, 0 };
    TreeProperty<juce::String> length   { *this, Ids::length, "default" };
    TreeProperty<juce::String> stride   { *this, Ids::stride, "default" };
    TreeProperty<juce::String> curve    { *this, Ids::curve, "linear" };
};
