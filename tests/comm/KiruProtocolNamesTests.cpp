#include "comm/state/CommType.h"
#include "comm/KiruProtocolNames.h"

#include <gtest/gtest.h>

TEST (KiruProtocolNames, AckErrorNames)
{
    struct Case { int code; const char* name; };
    const Case cases[] {
        { 0,  "kErrorNone" },
        { 1,  "kErrorInvalidGroupId" },
        { 4,  "kErrorWriteOnlyParameter" },
        { 5,  "<unknown> (5)" },
        { 6,  "kErrorNotAClientCommand" },
        { 13, "kErrorBulkTransferBusy" },
        { 21, "kErrorFileUnableToRname" },
        { 26, "kErrorFileCommsBusy" },
        { 27, "<unknown> (27)" },
        { -1, "<unknown> (-1)" },
        { 65535, "<unknown> (65535)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kiruAckErrorName (c.code), c.name) << c.code;
}

TEST (KiruProtocolNames, ParameterNames)
{
    struct Case { int group, id; const char* parameter; const char* groupName; };
    const Case cases[] {
        { 0, 0,      "",                                                     "Invalid" },
        { 0, 12,     "",                                                     "Invalid" },
        { 1, 0,      "kSystemParameterInvalid",                              "System" },
        { 1, 1,      "kSystemParameterInfo",                                 "System" },
        { 1, 22,     "kSystemParameterEventSources",                         "System" },
        { 1, 23,     "<unknown> (23)",                                       "System" },
        { 2, 0x1234, "(1234)",                                               "Audio Engine" },
        { 2, 0x10DC, "(10dc)",                                               "Audio Engine" },
        { 2, 0x5002, "kAudioEngineParameterMixerPart1MixFxA/Lead Delay",     "Audio Engine" },
        { 2, 0x5019, "kAudioEngineParameterMixerDrumsReverbLevel/Drums Reverb", "Audio Engine" },
        { 3, 0,      "<unknown> (0)",                                        "State" },
        { 3, 21,     "kStateSongName",                                       "State" },
        { 3, 22,     "<unknown> (22)",                                       "State" },
        { 3, 23,     "kStatePresetCrcs",                                     "State" },
        { 3, 24,     "<unknown> (24)",                                       "State" },
        { 3, 32,     "kStateMetronomeMode",                                  "State" },
        { 3, 33,     "<unknown> (33)",                                       "State" },
        { 4, 19,     "kIMU_CF_Gyro_Bias_Weight",                             "IMU" },
        { 5, 4,      "kESP32ConnectionMTU",                                  "ESP32" },
        { 6, 1,      "kCapWedge0Pad0",                                       "Capsense" },
        { 6, 24,     "kCapWedge7Pad2",                                       "Capsense" },
        { 6, 25,     "kCapWedgeCentre",                                      "Capsense" },
        { 6, 26,     "kCapWedge0Pad0Raw",                                    "Capsense" },
        { 6, 29,     "kCapWedge1Pad0Raw",                                    "Capsense" },
        { 6, 49,     "kCapWedge7Pad2Raw",                                    "Capsense" },
        { 6, 50,     "kCapWedgeCentreRaw",                                   "Capsense" },
        { 6, 0,      "<unknown> (0)",                                        "Capsense" },
        { 6, 51,     "<unknown> (51)",                                       "Capsense" },
        { 7, 7,      "kLooperTempo",                                         "Looper" },
        { 8, 3,      "<unknown (3)>",                                        "<unknown (8)>" },
        { 9, 10,     "kFileRenameDirectory",                                 "File" },
        { 9, 11,     "<unknown> (11)",                                       "File" },
        { 10, 1,     "<unknown (1)>",                                        "<unknown (10)>" },
    };

    for (const auto& c : cases)
    {
        const auto [parameter, group] = kiruParameterName (c.group, c.id);
        EXPECT_EQ (parameter, c.parameter) << c.group << "/" << c.id;
        EXPECT_EQ (group, c.groupName) << c.group << "/" << c.id;
    }
}

TEST (KiruProtocolNames, TheTableNames157ParametersBesidesTheInvalidGroup)
{
    int named = 0;
    juce::StringArray all;

    for (int group = 1; group <= 9; ++group)
        for (int id = 0; id <= 0xFFFF; ++id)
            if (auto name = kiruParameterName (group, id).first; ! name.startsWith ("<unknown") && ! name.startsWith ("("))
            {
                ++named;
                all.add (name);
            }

    EXPECT_EQ (named, 157);
    all.removeDuplicates (false);
    EXPECT_EQ (all.size(), 157) << "every name is used once";
}

TEST (CommTypeText, RoundTripsAndFallsBackToNone)
{
    struct Case { int value; const char* text; };
    const Case toText[] {
        { 0, "SerialCommType" }, { 1, "MidiCommType" }, { 2, "SimulatorCommType" },
        { 3, "NoneCommType" }, { 7, "NoneCommType" }, { -1, "NoneCommType" },
    };
    for (const auto& c : toText)
        EXPECT_EQ (commTypeToString (static_cast<CommType> (c.value)), c.text) << c.value;

    struct FromCase { const char* text; CommType value; };
    const FromCase fromText[] {
        { "SerialCommType", CommType::serialCommType }, { "MidiCommType", CommType::midiCommType },
        { "SimulatorCommType", CommType::simulatorCommType }, { "NoneCommType", CommType::noneCommType },
        { "midicommtype", CommType::noneCommType }, { "", CommType::noneCommType }, { " MidiCommType", CommType::noneCommType },
    };
    for (const auto& c : fromText)
        EXPECT_EQ (commTypeFromString (c.text), c.value) << c.text;
}
