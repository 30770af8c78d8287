#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/**
    The command layer's tables: the groups and parameter ids it uses, the part table, and one
    table per command family (single-value SETs, GETs, polls) with each command's request name,
    address and failure text. The commands read their rows here and hold no literals of their own.
*/
namespace KiruCommandTables
{
    namespace group
    {
        constexpr std::uint8_t system = 1, audioEngine = 2, state = 3, looper = 7, file = 9;
    }

    namespace id
    {
        // System
        constexpr std::uint16_t systemEnterBootloader = 2, systemMode = 3, systemReloadSynthPart = 11,
                                systemSeekerVersion = 12, systemModifierVersion = 13, systemLockUi = 14,
                                systemRestart = 19, systemAutoPowerDown = 20, systemUsbMode = 21;
        // State
        constexpr std::uint16_t stateAmpVolume = 1, stateSpeakerEnable = 12, stateMidiMode = 13, statePitchBendRange = 14,
                                stateBattery = 15, stateRootNote = 18, stateScale = 19, stateLooperCrcs = 20,
                                stateSongName = 21, statePresetCrcs = 23, stateVibration = 29, stateMetronomeMode = 32,
                                statePresetDirCounter = 44, stateSongDirCounter = 45, stateSamplePoolDirCounter = 46;
        // Looper
        constexpr std::uint16_t looperTransportState = 1, looperTransportCommand = 2, looperTempo = 7, looperAnyEvents = 8;
        // File
        constexpr std::uint16_t fileGetCrc = 6;
    }

    constexpr std::uint8_t transportCodeEraseActiveLoop = 2, transportCodeEraseSong = 3, transportCodeStop = 6;
    constexpr float defaultTempo = 120.0f;

    /** The Chords modifier a failed modifier pull leaves (177 bytes, base64). */
    inline constexpr const char* defaultChordsModifierRecord =
        "AgAAAAAAAAAAAAABAAAAAAAAAAAAAAAAAAAAAQgAAAAEAAAAAAAAAAABAAEAIAAAAAAABwwQAAcMDwAHDA8ABAcQAAQHDAADBwwAAwz8AAQM+wADBwAAAwgAAAQHAAADBwAAAwcAAAQHAAAEBwAAAwcAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

    /** The song and preset name field: zero-filled, a name of exactly this many bytes has no zero. */
    constexpr size_t nameFieldSize = 63;

    //==============================================================================================
    // The part table, indexed by KiruMode::ModeId 0 to 3; otherModeRow for any other mode.

    struct ModeRow
    {
        std::uint8_t deviceIndex;
        std::uint16_t presetNameId, quantizeId, tuningId, volumeAddress, reverbAddress, delayAddress;
        const char* defaultTuning;
    };

    constexpr ModeRow modeRows[] {
        { 3, 28, 6, 11, 0x5018, 0x5019, 0,      "36, 38, 42, 49, 43, 45, 70, 51" },    // Drums: no delay send
        { 2, 27, 5, 10, 0x5010, 0x5012, 0x5013, "48, 50, 52, 53, 55, 57, 59, 60" },    // Bass
        { 1, 26, 4, 9,  0x5008, 0x500A, 0x500B, "48, 50, 52, 53, 55, 57, 59, 60" },    // Chords
        { 0, 25, 3, 8,  0x5000, 0x5002, 0x5003, "60, 62, 64, 67, 69, 72, 74, 76" },    // Lead
    };

    constexpr ModeRow otherModeRow { 0, 0xFFFF, 6, 0xFFFF, 0, 0, 0, "" };

    constexpr const ModeRow& modeRow (int mode)
    {
        return mode >= 0 && mode < (int) std::size (modeRows) ? modeRows[mode] : otherModeRow;
    }

    /** The mode whose column holds `value`; -1 when none does (0 belongs to no mode). */
    inline int findMode (std::uint16_t ModeRow::* column, std::uint16_t value)
    {
        if (value == 0)
            return -1;

        for (int mode = 0; mode < (int) std::size (modeRows); ++mode)
            if (modeRows[mode].*column == value)
                return mode;

        return -1;
    }

    //==============================================================================================
    // Single requests: the SETs, then the GETs and the polls. A row's id of 0 in a mode-indexed
    // command is replaced by the mode's id from the part table.

    struct RequestRow
    {
        const char* name;
        std::uint8_t group;
        std::uint16_t id;
        const char* failure;    // critical comms error; none: the failure reports nothing
    };

    enum SetCommand
    {
        setVibration, setUsbMode, setTempo, setSpeakerEnable, setSongName, setMetronomeMode, setDeviceUiLock,
        setAmpVolume, setScaleIndex, setRootNote, setQuantize, setPresetName, setPresetCrcs, setPitchBendRange,
        setModeTuning, setMidiMode, setEraseSong, setEraseActiveLoop, setActiveMode
    };

    constexpr RequestRow setRows[] {
        { "queueVibration",         group::state,  id::stateVibration,         "queueVibrationCommand failure" },
        { "queueUsbMode",           group::system, id::systemUsbMode,          "queueUsbModeCommand failure" },
        { "queueTempo",             group::looper, id::looperTempo,            "queueTempoCommand failure" },
        { "queueSpeakerEnable",     group::state,  id::stateSpeakerEnable,     "queueSpeakerEnableCommand failure" },
        { "queueSetSongName",       group::state,  id::stateSongName,          "queueSetSongName failed" },
        { "queueSetMetronomeMode",  group::state,  id::stateMetronomeMode,     "queueSetMetronomeMode failed" },
        { "queueSetDeviceUiLock",   group::system, id::systemLockUi,           "queueSetDeviceUiLock failure" },
        { "queueSetAmpVolume",      group::state,  id::stateAmpVolume,         "queueSetAmpVolume failed" },
        { "queueScaleIndex",        group::state,  id::stateScale,             "queueScaleIndex failure" },
        { "queueRootNote",          group::state,  id::stateRootNote,          "queueRootNoteChange failure" },
        { "queueQuantize",          group::looper, 0,                          "queueQuantizeSetting failure" },
        { "queuePresetName",        group::state,  0,                          "queuePresetName failure" },
        { "queuePresetCrcs",        group::state,  id::statePresetCrcs,        "queuePresetCrcs failure" },
        { "queuePitchBendRange",    group::state,  id::statePitchBendRange,    "queuePitchBendRange failure" },
        { "queueModeTuning",        group::state,  0,                          "queueModeTuning failure" },
        { "queueMidiModeCommand",   group::state,  id::stateMidiMode,          "queueMidiModeCommand failure" },
        { "queueEraseSong",         group::looper, id::looperTransportCommand, "queueEraseSong failure" },
        { "queueEraseActiveLoop",   group::looper, id::looperTransportCommand, "queueEraseActiveLoop failure" },
        { "queueActiveMode",        group::system, id::systemMode,             "queueActiveMode failed" },
    };

    enum GetCommand
    {
        getVibration, getUsbMode, getSpeakerEnable, getPitchBendRange, getMidiMode, getMetronomeMode, getModeReverb,
        getModeDelay, getTempo, getScaleIndex, getRootNote, getQuantize, getTuning, getPresetName, getPresetCrcs
    };

    constexpr RequestRow getRows[] {
        { "queueRequestVibration",      group::state,       id::stateVibration,      nullptr },
        { "queueRequestUsbMode",        group::system,      id::systemUsbMode,       nullptr },
        { "queueRequestSpeakerEnable",  group::state,       id::stateSpeakerEnable,  nullptr },
        { "queueRequestPitchBendRange", group::state,       id::statePitchBendRange, nullptr },
        { "queueRequestMidiMode",       group::state,       id::stateMidiMode,       nullptr },
        { "queueRequestMetronomeMode",  group::state,       id::stateMetronomeMode,  "queueRequestMetronomeMode failure" },
        { "queueRequestModeReverb",     group::audioEngine, 0,                       "queueRequestModeReverb failure" },
        { "queueRequestModeDelay",      group::audioEngine, 0,                       "queueRequestModeDelay failure" },
        { "queueRequestTempo",          group::looper,      id::looperTempo,         "queueRequestTempo failure" },
        { "queueRequestScaleIndex",     group::state,       id::stateScale,          "queueRequestScaleIndex failure" },
        { "queueRequestRootNote",       group::state,       id::stateRootNote,       "kStateSongRootNote failure" },
        { "queueRequestQuantize",       group::looper,      0,                       "queueRequestQuantize failure" },
        { "queueRequestTuning",         group::state,       0,                       "queueRequestTuning failure" },
        { "queueRequestPresetName",     group::state,       0,                       nullptr },     // stores "<part> Default"
        { "queueRequestPresetCrcs",     group::state,       id::statePresetCrcs,     nullptr },     // stores four zero CRCs
    };

    enum PollCommand
    {
        pollTransportState, pollAmpVolume, pollAnyEvents, pollBattery, pollLooperCrcs, pollTempo, pollModeVolume
    };

    constexpr RequestRow pollRows[] {
        { "queueRequestTransportState",       group::looper,      id::looperTransportState, nullptr },
        { "queueRequestAmpVolume",            group::state,       id::stateAmpVolume,       nullptr },
        { "queueRequestAnyEventsInLooper",    group::looper,      id::looperAnyEvents,      nullptr },
        { "queueRequestBatteryChargePercent", group::state,       id::stateBattery,         nullptr },
        { "queueRequestLooperCrcs",           group::state,       id::stateLooperCrcs,      nullptr },
        { "queuePollTempo",                   group::looper,      id::looperTempo,          nullptr },
        { "queueRequestModeVolume",           group::audioEngine, 0,                        nullptr },
    };

    //==============================================================================================
    // Encodings

    /** The name's UTF-8 bytes in a zero-filled field of nameFieldSize bytes, cut after the last
        whole character that fits, so that the device never shows half a character. */
    std::vector<std::uint8_t> nameField (const juce::String& name);

    /** One byte per comma-separated token, each read as the C library's atoi reads it (leading
        blanks, digits up to the first other character, 0 without any), cut to its low 8 bits. */
    std::vector<std::uint8_t> tuningBytes (const juce::String& tuning);
}
