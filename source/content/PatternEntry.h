#pragma once

#include "shell/TreeProperty.h"
#include "shell/SharedIds.h"

#include <functional>

/**
    One pattern of a preset, in a "PatternEntry" tree: a name, the pattern's events as base64 text
    (a run of 8-byte records; empty for no pattern), its duration, and the "TuningEntry" child in
    which the events were written, so that their notes can be carried into another tuning.

    Setters notify this wrapper too. The wrapper listens to its tree from construction and hears
    only its own properties (not those of its tuning child).
*/
class PatternEntry : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType        { "PatternEntry" };
        static inline const juce::Identifier& name            = SharedIds::name;
        static inline const juce::Identifier patternData     { "patternData" };
        static inline const juce::Identifier patternDuration { "patternDuration" };
    };

    PatternEntry();

    /** A new parentless pattern with a tonal tuning child, the given name and data, duration 0. */
    static juce::ValueTree create (const juce::String& name, const juce::String& patternData);

    juce::String getName() const                        { return name.get(); }
    juce::String getPatternData() const                 { return patternData.get(); }
    int getPatternDuration() const                      { return patternDuration.get(); }

    void setName (const juce::String& newName)          { name.set (newName, true); }
    void setPatternData (const juce::String& base64)    { patternData.set (base64, true); }
    void setPatternDuration (int duration)              { patternDuration.set (duration, true); }

    /** The "TuningEntry" child, or an invalid tree. */
    juce::ValueTree getTuningEntry() const;

    // Called only when set, with the new value.
    std::function<void (const juce::String&)> onNameChanged;
    std::function<void (const juce::String&)> onPatternDataChanged;
    std::function<void (int)> onPatternDurationChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    /** Empty name and a tonal tuning child; data and duration are left to create. */
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> name        { *this, Ids::name };
    TreeProperty<juce::String> patternData { *this, Ids::patternData };
    TreeProperty<int> patternDuration      { *this, Ids::patternDuration, 0 };
};
