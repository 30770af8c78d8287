/*
 * Turns the numeric codes of the device protocol into readable text: the error codes of
 * acknowledgements, and pairs of group and parameter id. Most names sit in constant tables indexed
 * by id, while the sparse audio engine addresses are searched and the capsense names are composed
 * from the id. A missing name travels up as a null pointer or an empty string, and the two
 * functions outside the anonymous namespace replace it with a text that carries the number. No
 * state is kept between calls, so their order does not matter.
 */
#include "comm/KiruProtocolNames.h"

namespace
{
    // Indexed by code; code 5 has no name.
    constexpr const char* ackErrorNames[] {
        "kErrorNone", "kErrorInvalidGroupId", "kErrorInvalidParameterId", "kErrorReadOnlyParameter",
        "kErrorWriteOnlyParameter", nullptr, "kErrorNotAClientCommand", "kErrorNotADeviceCommand",
        "kErrorInvalidCommand", "kErrorLengthMismatch", "kErrorCypressBootloadEnter",
        "kErrorTooManyRequestedBytes", "kErrorBulkTransferOverflow", "kErrorBulkTransferBusy",
        "kErrorFileCrcMismatch", "kErrorFileFileNotFound", "kErrorFileNoOpenFile",
        "kErrorFileDirectoryExists", "kErrorFileFileExists", "kErrorFileFileIsOpen",
        "kErrorFileUnableToDelete", "kErrorFileUnableToRname", "kErrorFileUnableToCreate",
        "kErrorFileDirectoryNotFound", "kErrorFileNoWriteAccess", "kErrorFileCloseError",
        "kErrorFileCommsBusy"
    };

    // Groups whose ids run from 0 (or 1) without gaps; nullptr marks an id without a name.
    constexpr const char* systemNames[] {
        "kSystemParameterInvalid", "kSystemParameterInfo", "kSystemParameterEnterBootload",
        "kSystemParameterMode", "kSystemParameterRxBulkTransfer", "kSystemParameterProcessRxBulkTransfer",
        "kSystemParameterSerialNumber", "kSystemParameterSaveCalData", "kSystemParameterSaveModifiers",
        "kSystemParameterSaveRouters", "kSystemParameterCheckProcessRxStatus",
        "kSystemParameterReloadSynthPart", "kSystemParameterSeekerVersion", "kSystemParameterModVersion",
        "kSystemParameterLockUiFlag", "kSystemParameterRestoreDefaults", "kSystemParameterTxBulkTransfer",
        "kSystemParameterProcessTxBulkTransfer", "kSystemParameterCheckProcessTxStatus",
        "kSystemParameterRestartKiru", "kSystemParameterAutoPowerdownEnable", "kSystemParameterUsbMode",
        "kSystemParameterEventSources"
    };

    // The position is the id, so the gaps at 0, 22 and 24 must stay. Without the nullptr at 22
    // each later name would move down by one, and id 25 would read kStateChordPresetName instead
    // of kStateLeadPresetName.
    constexpr const char* stateNames[] {
        nullptr, "kStateAmplifierVolume", "kStateAmplifierMute", "kStateHeadphonePlug",
        "kStateCurrentPart", "kStateLoadCurrentPart", "kStateCurrentProgram", "kStateLoadCurrentProgram",
        "kStateTuningLead", "kStateTuningChord", "kStateTuningBass", "kStateTuningDrums",
        "kStateEnableAESound", "kStateMidiMode", "kStateUsrPitchBendScale", "kStateBatteryLevelPct",
        "kStateSpeakerEnOverride", "kStateHapticMotorOverride", "kStateSongRootNote", "kStateSongScale",
        "kStateLooperMemCrcs", "kStateSongName", nullptr, "kStatePresetCrcs", nullptr,
        "kStateLeadPresetName", "kStateChordPresetName", "kStateBassPresetName", "kStateDrumsPresetName",
        "kStateEnableHapticEngine", "kStateEnableBcastMsgs", "kStateDisableBatteryChg",
        "kStateMetronomeMode"
    };

    // Named ids start at 1: the leading nullptr keeps id 1 on kIMU_X_Accelerometer and makes id 0
    // come out as unknown.
    constexpr const char* imuNames[] {
        nullptr, "kIMU_X_Accelerometer", "kIMU_Y_Accelerometer", "kIMU_Z_Accelerometer",
        "kIMU_Mag_Accelerometer", "kIMU_X_Gyro", "kIMU_Y_Gyro", "kIMU_Z_Gyro", "kIMU_X_Gyro_Bias",
        "kIMU_Y_Gyro_Bias", "kIMU_Z_Gyro_Bias", "kIMU_Roll", "kIMU_Pitch", "kIMU_Yaw", "kIMU_Tilt",
        "kIMU_Min_Tilt", "kIMU_Max_Tilt", "kIMU_CF_Accel_Threshold", "kIMU_CF_Accel_Weight",
        "kIMU_CF_Gyro_Bias_Weight"
    };

    constexpr const char* esp32Names[] {
        nullptr, "kESP32FirmwareVersion", "kESP32ConnectionCount", "kESP32ConnectionCountTotal",
        "kESP32ConnectionMTU"
    };

    constexpr const char* looperNames[] {
        "kLooperParameterInvalid", "kLooperTransportState", "kLooperTransportCommand",
        "kLooperQuantizeSettingLead", "kLooperQuantizeSettingChord", "kLooperQuantizeSettingBass",
        "kLooperQuantizeSettingDrums", "kLooperTempo", "kLooperAnyEvts"
    };

    // Id 0 is a real command in this group, so the table starts without a placeholder.
    constexpr const char* fileNames[] {
        "kFileOpenForRead", "kFileOpenForWrite", "kFileClose", "kFileDeleteFile", "kFileRenameFile",
        "kFileCopyFile", "kFileGetFileCRC", "kFileListDirectory", "kFileCreateDirectory",
        "kFileDeleteDirectory", "kFileRenameDirectory"
    };

    // Carries its id explicitly, since a table indexed by id would need more than 20,000 entries
    // to reach 0x5000.
    struct AudioEngineName
    {
        int id;
        const char* name;
    };

    // Only the mixer addresses carry names.
    constexpr AudioEngineName audioEngineNames[] {
        { 0x5000, "kAudioEngineParameterMixerPart1MixLevel/Lead Volume" },
        { 0x5002, "kAudioEngineParameterMixerPart1MixFxA/Lead Delay" },
        { 0x5003, "kAudioEngineParameterMixerPart1MixFxB/Lead Reverb" },
        { 0x5008, "kAudioEngineParameterMixerPart2MixLevel/Chords Volume" },
        { 0x500A, "kAudioEngineParameterMixerPart2MixFxA/Chords Delay" },
        { 0x500B, "kAudioEngineParameterMixerPart2MixFxB/Chords Reverb" },
        { 0x5010, "kAudioEngineParameterMixerPart3MixLevel/Bass Volume" },
        { 0x5012, "kAudioEngineParameterMixerPart3MixFxA/Bass Delay" },
        { 0x5013, "kAudioEngineParameterMixerPart3MixFxB/Bass Reverb" },
        { 0x5018, "kAudioEngineParameterMixerDrumsLevel/Drums Volume" },
        { 0x5019, "kAudioEngineParameterMixerDrumsReverbLevel/Drums Reverb" }
    };

    // Deduces the table's length from the array reference, so a table can grow without a separate
    // count to update. Null means either that the id lies outside the table or that its entry is a
    // gap; callers treat both alike.
    template <size_t size>
    const char* lookUp (const char* const (&names)[size], int id)
    {
        // With the 9 entries of looperNames, id 8 gives kLooperAnyEvts, while 9 and -1 give null
        // without touching the array.
        return id >= 0 && id < (int) size ? names[id] : nullptr;
    }

    // Composes the name from the id; 0, negative ids and those above 50 give an empty string.
    juce::String capsenseName (int id)
    {
        // Eight wedges of three pads, then the centre; the same again for the raw readings.
        const auto padName = [] (int index) { return "kCapWedge" + juce::String (index / 3) + "Pad" + juce::String (index % 3); };

        // Ids count from 1 but pad indexes from 0: id 5 becomes index 4, so wedge 4 / 3 = 1 and
        // pad 4 % 3 = 1, "kCapWedge1Pad1". The last, id 24, gives "kCapWedge7Pad2".
        if (id >= 1 && id <= 24)    return padName (id - 1);
        if (id == 25)               return "kCapWedgeCentre";
        // Raw ids lie 25 above their pad's plain id: 30 also becomes index 4 and gives
        // "kCapWedge1Pad1Raw".
        if (id >= 26 && id <= 49)   return padName (id - 26) + "Raw";
        if (id == 50)               return "kCapWedgeCentreRaw";
        return {};
    }

    // Null tells kiruParameterName that the group is unknown, which ends its lookup there. A new
    // group therefore needs a case here as well as in namedParameter, or its parameter names are
    // never reached.
    const char* groupName (int group)
    {
        switch (group)
        {
            case KiruProtocol::kiruGroupInvalid:     return "Invalid";
            case KiruProtocol::kiruGroupSystem:      return "System";
            case KiruProtocol::kiruGroupAudioEngine: return "Audio Engine";
            case KiruProtocol::kiruGroupState:       return "State";
            case KiruProtocol::kiruGroupImu:         return "IMU";
            case KiruProtocol::kiruGroupEsp32:       return "ESP32";
            case KiruProtocol::kiruGroupCapsense:    return "Capsense";
            case KiruProtocol::kiruGroupLooper:      return "Looper";
            case KiruProtocol::kiruGroupFile:        return "File";
            default:                   return nullptr;
        }
    }

    // Gives an empty string when the id has no name. The null that lookUp may return becomes an
    // empty juce::String on conversion, so table gaps, ids out of range and unmatched addresses
    // look the same to the caller.
    juce::String namedParameter (int group, int id)
    {
        switch (group)
        {
            case KiruProtocol::kiruGroupSystem:   return lookUp (systemNames, id);
            case KiruProtocol::kiruGroupState:    return lookUp (stateNames, id);
            case KiruProtocol::kiruGroupImu:      return lookUp (imuNames, id);
            case KiruProtocol::kiruGroupEsp32:    return lookUp (esp32Names, id);
            case KiruProtocol::kiruGroupCapsense: return capsenseName (id);
            case KiruProtocol::kiruGroupLooper:   return lookUp (looperNames, id);
            case KiruProtocol::kiruGroupFile:     return lookUp (fileNames, id);
            case KiruProtocol::kiruGroupAudioEngine:
                // Ids must match exactly: 0x5001 lies between two named addresses but finds
                // nothing.
                for (const auto& entry : audioEngineNames)
                    if (entry.id == id)
                        return entry.name;
                return {};
            default:
                return {};
        }
    }
}

// Always gives a printable text: code 13 reads "kErrorBulkTransferBusy".
juce::String kiruAckErrorName (int code)
{
    if (const auto* name = lookUp (ackErrorNames, code))
        return name;

    // Reached by the unnamed code 5, by negative codes and by those from 27 up; 5 reads "<unknown>
    // (5)".
    return "<unknown> (" + juce::String (code) + ")";
}

// The parameter's text comes first in the pair and the group's second, the reverse of the argument
// order.
std::pair<juce::String, juce::String> kiruParameterName (int group, int id)
{
    const auto* nameOfGroup = groupName (group);

    // Without a known group the id cannot be interpreted, so both halves show bare numbers.
    if (nameOfGroup == nullptr)
        return { "<unknown (" + juce::String (id) + ")>", "<unknown (" + juce::String (group) + ")>" };

    // The invalid group has no parameters, so the first half stays empty whatever the id; this
    // must precede the fallbacks below, which would fill it.
    if (group == KiruProtocol::kiruGroupInvalid)
        return { {}, nameOfGroup };

    if (auto name = namedParameter (group, id); name.isNotEmpty())
        return { name, nameOfGroup };

    // Unnamed audio engine ids are shown in hexadecimal, like the addresses in the table: 0x5001
    // reads "(5001)", not "(20481)".
    if (group == KiruProtocol::kiruGroupAudioEngine)
        return { "(" + juce::String::toHexString (id) + ")", nameOfGroup };

    return { "<unknown> (" + juce::String (id) + ")", nameOfGroup };
}
