#pragma once

#include "content/TextCallback.h"
#include "shell/TreeProperty.h"
#include "shell/SharedIds.h"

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
        static inline const juce::Identifier& uuid            = SharedIds::uuid;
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

    juce::String getSeekerData() const                      { return seekerData.get(); }
    juce::String getSeekerUuid() const                      { return seekerUuid.get(); }
    juce::String getUuid() const                            { return uuid.get(); }

    void setSeekerData (const juce::String& base64)         { seekerData.set (base64, true); }
    void setSeekerUuid (const juce::String& text)           { seekerUuid.set (text, true); }
    void setSeekerType (const juce::String& text)           { seekerType.set (text, true); }
    void setInputLength (const juce::String& text)          { inputLength.set (text, true); }
    void setInMin (const juce::String& text)                { inMin.set (text, true); }
    void setInMax (const juce::String& text)                { inMax.set (text, true); }
    void setOutMin (const juce::String& text)               { outMin.set (text, true); }
    void setOutMax (const juce::String& text)               { outMax.set (text, true); }
    void setEventSource (const juce::String& text)          { eventSource.set (text, true); }
    void setNoteOffset (const juce::String& text)           { noteOffset.set (text, true); }
    void setController (const juce::String& text)           { controller.set (text, true); }
    void setTriggerSource (const juce::String& text)        { triggerSource.set (text, true); }
    void setTriggerRule (const juce::String& text)          { triggerRule.set (text, true); }
    void setMetricSensor (const juce::String& text)         { metricSensor.set (text, true); }
    void setMetricSelection (const juce::String& text)      { metricSelection.set (text, true); }
    void setMaxRate (const juce::String& text)              { maxRate.set (text, true); }

    // Called only when set, with the new text.
    TextCallback onUuidChanged;
    TextCallback onSeekerDataChanged;
    TextCallback onSeekerUuidChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    /** Empty seekerData and seekerUuid. */
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> seekerData       { *this, Ids::seekerData };
    TreeProperty<juce::String> seekerUuid       { *this, Ids::seekerUuid };
    TreeProperty<juce::String> uuid             { *this, Ids::uuid };
    TreeProperty<juce::String> seekerType       { *this, Ids::seekerType };
    TreeProperty<juce::String> inputLength      { *this, Ids::inputLength };
    TreeProperty<juce::String> inMin            { *this, Ids::inMin };
    TreeProperty<juce::String> inMax            { *this, Ids::inMax };
    TreeProperty<juce::String> outMin           { *this, Ids::outMin };
    TreeProperty<juce::String> outMax           { *this, Ids::outMax };
    TreeProperty<juce::String> eventSource      { *this, Ids::eventSource };
    TreeProperty<juce::String> noteOffset       { *this, Ids::noteOffset };
    TreeProperty<juce::String> controller       { *this, Ids::controller };
    TreeProperty<juce::String> triggerSource    { *this, Ids::triggerSource };
    TreeProperty<juce::String> triggerRule      { *this, Ids::triggerRule };
    TreeProperty<juce::String> metricSensor     { *this, Ids::metricSensor };
    TreeProperty<juce::String> metricSelection  { *this, Ids::metricSelection };
    TreeProperty<juce::String> maxRate          { *this, Ids::maxRate };
};
