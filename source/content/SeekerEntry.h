#pragma once

#include "content/TextCallback.h"

/**
    One seeker of a preset, in a "SeekerEntry" tree: an output generator of a mode that emits notes
    taken from an event source (Note seeker) or a MIDI controller following a sensor metric
    (Controller seeker).

    Two forms: the device form carries only seekerData, the 28-byte device record (SeekerRecord) as
    base64; the file form adds the readable properties that fromSeekerData decodes from it. The
    readable properties are derived data: nothing turns them back into a record.

    Setters notify this wrapper too. The wrapper listens to its tree from construction.
*/
class SeekerEntry : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType        { "SeekerEntry" };
        static inline const juce::Identifier seekerData      { "seekerData" };
        static inline const juce::Identifier seekerUuid      { "seekerUuid" };
        static inline const juce::Identifier uuid            { "uuid" };
        static inline const juce::Identifier seekerType      { "seekerType" };
        static inline const juce::Identifier inputLength     { "inputLength" };
        static inline const juce::Identifier inMin           { "inMin" };
        static inline const juce::Identifier inMax           { "inMax" };
        static inline const juce::Identifier outMin          { "outMin" };
        static inline const juce::Identifier outMax          { "outMax" };
        static inline const juce::Identifier eventSource     { "eventSource" };
        static inline const juce::Identifier noteOffset      { "noteOffset" };
        static inline const juce::Identifier controller      { "controller" };
        static inline const juce::Identifier triggerSource   { "triggerSource" };
        static inline const juce::Identifier triggerRule     { "triggerRule" };
        static inline const juce::Identifier metricSensor    { "metricSensor" };
        static inline const juce::Identifier metricSelection { "metricSelection" };
        static inline const juce::Identifier maxRate         { "maxRate" };
    };

    SeekerEntry();

    /** Decodes the tree's seekerData into its readable properties. A Controller seeker's record is
        written back in normal form (28 bytes, unused bytes cleared, flags 0 or 1); a Note seeker's
        seekerData is left as it was. Text that is not base64, or decodes to other than 28 bytes,
        is not reported: missing bytes count as 0 and extra bytes are ignored. */
    static void fromSeekerData (juce::ValueTree seekerTree);

    juce::String getSeekerData() const;
    juce::String getSeekerUuid() const;
    juce::String getUuid() const;

    void setSeekerData (const juce::String& base64);
    void setSeekerUuid (const juce::String& text);
    void setSeekerType (const juce::String& text);
    void setInputLength (const juce::String& text);
    void setInMin (const juce::String& text);
    void setInMax (const juce::String& text);
    void setOutMin (const juce::String& text);
    void setOutMax (const juce::String& text);
    void setEventSource (const juce::String& text);
    void setNoteOffset (const juce::String& text);
    void setController (const juce::String& text);
    void setTriggerSource (const juce::String& text);
    void setTriggerRule (const juce::String& text);
    void setMetricSensor (const juce::String& text);
    void setMetricSelection (const juce::String& text);
    void setMaxRate (const juce::String& text);

    // Called only when set, with the new text.
    TextCallback onUuidChanged;
    TextCallback onSeekerDataChanged;
    TextCallback onSeekerUuidChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    /** Empty seekerData and seekerUuid. */
    void initialiseNewTree() override;
};
