#pragma once

#include "content/TextCallback.h"

/**
    One modifier of a preset, in a "ModifierEntry" tree: a transformation of a mode's note events
    ahead of the seekers (a Chord modifier adds chord notes from its two chord tables). Modifiers
    sit in chains: chainIndex names the chain, prioIndex the position in it.

    Two forms: the device form carries only modifierData, the 177-byte device record
    (ModifierRecord) as base64; the file form adds what fromModifierData decodes: readable
    properties, a "ChordModifierParams" child for a Chord, "MetricSource" and "MetricOut" children.

    Setters notify this wrapper too. The wrapper listens to its tree from construction and hears
    only its own properties.
*/
class ModifierEntry : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType       { "ModifierEntry" };
        static inline const juce::Identifier chainIndex     { "chainIndex" };
        static inline const juce::Identifier prioIndex      { "prioIndex" };
        static inline const juce::Identifier modifierData   { "modifierData" };
        static inline const juce::Identifier modifierUuid   { "modifierUuid" };
        static inline const juce::Identifier gestureUuid    { "gestureUuid" };
        static inline const juce::Identifier uuid           { "uuid" };
        static inline const juce::Identifier modifierType   { "modifierType" };
        static inline const juce::Identifier eventsInSource { "eventsInSource" };
        static inline const juce::Identifier eventsInLength { "eventsInLength" };
        static inline const juce::Identifier eventsInGain   { "eventsInGain" };
        static inline const juce::Identifier eventsOutCurve { "eventsOutCurve" };
    };

    /** Entries of this modifierUuid are left out of active counts and collected records. */
    static inline const juce::String excludedModifierUuid { "1ec43ffb-15db-4708-b21b-cf2ce372e3fc" };

    ModifierEntry();

    /** Decodes the tree's modifierData into the readable properties and children (appended, so a
        second run adds a second set), then stores the record back as exactly 177 bytes. Text that
        is not base64, or decodes to other than 177 bytes, is not reported: missing bytes count as
        0 and extra bytes are ignored. */
    static void fromModifierData (juce::ValueTree modifierTree);

    /** True for an entry that counts as excluded (its modifierUuid). */
    static bool isExcluded (const juce::ValueTree& entryTree);

    int getChainIndex() const;
    int getPrioIndex() const;
    juce::String getModifierData() const;
    juce::String getModifierUuid() const;
    juce::String getGestureUuid() const;
    juce::String getUuid() const;
    juce::String getModifierType() const;
    juce::String getEventsInSource() const;
    juce::String getEventsInLength() const;
    juce::String getEventsInGain() const;
    juce::String getEventsOutCurve() const;

    void setChainIndex (int chain);
    void setPrioIndex (int priority);
    void setModifierData (const juce::String& base64);
    void setModifierUuid (const juce::String& text);
    void setGestureUuid (const juce::String& text);
    void setModifierType (const juce::String& text);
    void setEventsInSource (const juce::String& text);
    void setEventsInLength (const juce::String& text);
    void setEventsInGain (const juce::String& text);
    void setEventsOutCurve (const juce::String& text);

    /** Appends a new "ChordModifierParams" child (an existing one stays). */
    void setChordParams (const juce::String& majorChords, const juce::String& minorChords);
    /** The first "ChordModifierParams" child. */
    juce::ValueTree getChordParams() const;

    void addMetricSource (int index, const juce::String& sourceType, const juce::String& length,
                          const juce::String& stride, const juce::String& gain);
    void addMetricOut (int index, const juce::String& length, const juce::String& stride, const juce::String& curve);

    /** The first child of that type with that index, else an invalid tree. */
    juce::ValueTree getMetricSource (int index) const;
    juce::ValueTree getMetricOut (int index) const;
    int getNumMetricSources() const;
    int getNumMetricOuts() const;

    void removeChild (const juce::ValueTree& child);

    // Called only when set, with the new value.
    TextCallback onModifierDataChanged;
    std::function<void (int)> onChainIndexChanged;
    std::function<void (int)> onPrioIndexChanged;
    TextCallback onUuidChanged;
    TextCallback onGestureUuidChanged;
    TextCallback onModifierUuidChanged;
    TextCallback onModifierTypeChanged;
    TextCallback onEventsInSourceChanged;
    TextCallback onEventsInLengthChanged;
    TextCallback onEventsInGainChanged;
    TextCallback onEventsOutCurveChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;
};
