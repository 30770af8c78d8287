#pragma once

#include "content/TextCallback.h"
#include "shell/TreeProperty.h"
#include "shell/SharedIds.h"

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
        static inline const juce::Identifier& uuid           = SharedIds::uuid;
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

    int getChainIndex() const                               { return chainIndex.get(); }
    int getPrioIndex() const                                { return prioIndex.get(); }
    juce::String getModifierData() const                    { return modifierData.get(); }
    juce::String getModifierUuid() const                    { return modifierUuid.get(); }
    juce::String getGestureUuid() const                     { return gestureUuid.get(); }
    juce::String getUuid() const                            { return uuid.get(); }
    juce::String getModifierType() const                    { return modifierType.get(); }
    juce::String getEventsInSource() const                  { return eventsInSource.get(); }
    juce::String getEventsInLength() const                  { return eventsInLength.get(); }
    juce::String getEventsInGain() const                    { return eventsInGain.get(); }
    juce::String getEventsOutCurve() const                  { return eventsOutCurve.get(); }

    void setChainIndex (int chain)                          { chainIndex.set (chain, true); }
    void setPrioIndex (int priority)                        { prioIndex.set (priority, true); }
    void setModifierData (const juce::String& base64)       { modifierData.set (base64, true); }
    void setModifierUuid (const juce::String& text)         { modifierUuid.set (text, true); }
    void setGestureUuid (const juce::String& text)          { gestureUuid.set (text, true); }
    void setModifierType (const juce::String& text)         { modifierType.set (text, true); }
    void setEventsInSource (const juce::String& text)       { eventsInSource.set (text, true); }
    void setEventsInLength (const juce::String& text)       { eventsInLength.set (text, true); }
    void setEventsInGain (const juce::String& text)         { eventsInGain.set (text, true); }
    void setEventsOutCurve (const juce::String& text)       { eventsOutCurve.set (text, true); }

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

private:
    TreeProperty<int> chainIndex                { *this, Ids::chainIndex, 0 };
    TreeProperty<int> prioIndex                 { *this, Ids::prioIndex, 0 };
    TreeProperty<juce::String> modifierData     { *this, Ids::modifierData };
    TreeProperty<juce::String> modifierUuid     { *this, Ids::modifierUuid };
    TreeProperty<juce::String> gestureUuid      { *this, Ids::gestureUuid };
    TreeProperty<juce::String> uuid             { *this, Ids::uuid };
    TreeProperty<juce::String> modifierType     { *this, Ids::modifierType, "MOD_NONE" };
    TreeProperty<juce::String> eventsInSource   { *this, Ids::eventsInSource, "default note source" };
    TreeProperty<juce::String> eventsInLength   { *this, Ids::eventsInLength, "default" };
    TreeProperty<juce::String> eventsInGain     { *this, Ids::eventsInGain, "1.0" };
    TreeProperty<juce::String> eventsOutCurve   { *this, Ids::eventsOutCurve, "linear" };
};
