#pragma once

#include "shell/TreeProperty.h"

#include <cstdint>
#include <functional>

/**
    The device's user-tunable gesture, motion-sensor, MIDI velocity and pitch-bend parameters
    (type "KiruUserParams", a child of the device tree). The device link sends them as one record
    when the device tree's sendUserConfig trigger fires.

    Each row: X (name, Name, type of the accessors and callback, stored type, default). Unsigned
    values are stored zero-extended, the pitch-bend values sign-extended; a missing property reads 0.
    Setters take the base setters' notifySelf flag. The wrapper listens to its tree from
    construction; a callback gets the value read back with its getter.
*/
#define KIRU_USER_PARAMETERS(X) \
    X (gestureGyroMinRate,    GestureGyroMinRate,    uint32_t, juce::int64, 5) \
    X (imuMinTilt,            ImuMinTilt,            float,    float,       0.0f) \
    X (imuMaxTilt,            ImuMaxTilt,            float,    float,       90.0f) \
    X (imuMinShakeMtrc,       ImuMinShakeMtrc,       float,    float,       3.0f) \
    X (imuMaxShakeMtrc,       ImuMaxShakeMtrc,       float,    float,       18.0f) \
    X (imuMinMove,            ImuMinMove,            float,    float,       2.0f) \
    X (imuMaxMove,            ImuMaxMove,            float,    float,       9.81f) \
    X (imuMinBump,            ImuMinBump,            float,    float,       1500.0f) \
    X (imuMaxBump,            ImuMaxBump,            float,    float,       2500.0f) \
    X (imuBumpDurationMs,     ImuBumpDurationMs,     uint16_t, int,         75) \
    X (imuMinShakeEvt,        ImuMinShakeEvt,        float,    float,       1.2f) \
    X (imuMaxShakeEvt,        ImuMaxShakeEvt,        float,    float,       15.0f) \
    X (imuShakeEvtDurationMs, ImuShakeEvtDurationMs, uint16_t, int,         100) \
    X (midiNoteOnVelMax,      MidiNoteOnVelMax,      uint8_t,  int,         127) \
    X (midiNoteOnVelMin,      MidiNoteOnVelMin,      uint8_t,  int,         0) \
    X (midiNoteOffVelMax,     MidiNoteOffVelMax,     uint8_t,  int,         127) \
    X (midiNoteOffVelMin,     MidiNoteOffVelMin,     uint8_t,  int,         0) \
    X (midiPitchBendMin,      MidiPitchBendMin,      int16_t,  int,         7509) \
    X (midiPitchBendMax,      MidiPitchBendMax,      int16_t,  int,         8874) \
    X (midiPitchBendDeadband, MidiPitchBendDeadband, int16_t,  int,         7500) \
    X (imuAdvLpfAccFc,        ImuAdvLpfAccFc,        uint32_t, juce::int64, 50) \
    X (imuAdvLpfGyrFc,        ImuAdvLpfGyrFc,        uint32_t, juce::int64, 10) \
    X (imuAdvCfAccThresh,     ImuAdvCfAccThresh,     float,    float,       600.0f) \
    X (imuAdvCfAccWeight,     ImuAdvCfAccWeight,     float,    float,       0.025f) \
    X (imuAdvCfGyrBiasWeight, ImuAdvCfGyrBiasWeight, float,    float,       0.00005f) \
    X (capAdvPadFc,           CapAdvPadFc,           uint32_t, juce::int64, 20)

class KiruUserParams : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "KiruUserParams" };
#define KIRU_USER_PARAMETER_ID(name, Name, Type, Stored, value) static inline const juce::Identifier name { #name };
        KIRU_USER_PARAMETERS (KIRU_USER_PARAMETER_ID)
#undef KIRU_USER_PARAMETER_ID
    };

    KiruUserParams();
    ~KiruUserParams() override;

#define KIRU_USER_PARAMETER_ACCESSORS(name, Name, Type, Stored, value) \
    Type get##Name() const                              { return static_cast<Type> (name.get()); } \
    void set##Name (Type newValue, bool notifySelf)     { name.set (static_cast<Stored> (newValue), notifySelf); }
    KIRU_USER_PARAMETERS (KIRU_USER_PARAMETER_ACCESSORS)
#undef KIRU_USER_PARAMETER_ACCESSORS

    // Called only when set, on the message thread (docs/device-tree-threads.md).
#define KIRU_USER_PARAMETER_CALLBACK(name, Name, Type, Stored, value) std::function<void (Type)> on##Name;
    KIRU_USER_PARAMETERS (KIRU_USER_PARAMETER_CALLBACK)
#undef KIRU_USER_PARAMETER_CALLBACK

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
#define KIRU_USER_PARAMETER_MEMBER(name, Name, Type, Stored, value) TreeProperty<Stored> name { *this, Ids::name, static_cast<Stored> (value) };
    KIRU_USER_PARAMETERS (KIRU_USER_PARAMETER_MEMBER)
#undef KIRU_USER_PARAMETER_MEMBER
};
