#pragma once

#include <juce_core/juce_core.h>

#include <utility>

/**
    The device protocol's vocabulary: the command byte, the acknowledgement error codes, the
    parameter groups and the names of the parameters, for log lines and error reports.
*/

/** The protocol's numbers, by kind; they convert to the bytes and codes they stand for. */
namespace KiruProtocol
{
    /** Byte 0 of every request and reply payload. */
    enum KiruPacketCommand
    {
        kiruCommandAck = 1,    // device to application only
        kiruCommandGet = 2,
        kiruCommandSet = 3
    };

    /** The 16-bit error code of an acknowledgement. */
    enum KiruAckError
    {
        kErrorNone                  = 0,
        kErrorInvalidGroupId        = 1,
        kErrorInvalidParameterId    = 2,
        kErrorReadOnlyParameter     = 3,
        kErrorWriteOnlyParameter    = 4,
        kErrorNotAClientCommand     = 6,
        kErrorNotADeviceCommand     = 7,
        kErrorInvalidCommand        = 8,
        kErrorLengthMismatch        = 9,
        kErrorCypressBootloadEnter  = 10,
        kErrorTooManyRequestedBytes = 11,
        kErrorBulkTransferOverflow  = 12,
        kErrorBulkTransferBusy      = 13,
        kErrorFileCrcMismatch       = 14,
        kErrorFileFileNotFound      = 15,
        kErrorFileNoOpenFile        = 16,
        kErrorFileDirectoryExists   = 17,
        kErrorFileFileExists        = 18,
        kErrorFileFileIsOpen        = 19,
        kErrorFileUnableToDelete    = 20,
        kErrorFileUnableToRname     = 21,
        kErrorFileUnableToCreate    = 22,
        kErrorFileDirectoryNotFound = 23,
        kErrorFileNoWriteAccess     = 24,
        kErrorFileCloseError        = 25,
        kErrorFileCommsBusy         = 26
    };

    /** Byte 1 of a request: the parameter group. There is no group 8. */
    enum KiruParameterGroup
    {
        kiruGroupInvalid     = 0,
        kiruGroupSystem      = 1,
        kiruGroupAudioEngine = 2,
        kiruGroupState       = 3,
        kiruGroupImu         = 4,
        kiruGroupEsp32       = 5,
        kiruGroupCapsense    = 6,
        kiruGroupLooper      = 7,
        kiruGroupFile        = 9
    };

    /** The parameters of the System group that the link itself uses. */
    enum KiruSystemParameter
    {
        kSystemParameterInfo                  = 1,
        kSystemParameterRxBulkTransfer        = 4,
        kSystemParameterProcessRxBulkTransfer = 5,
        kSystemParameterSerialNumber          = 6,
        kSystemParameterSaveModifiers         = 8,
        kSystemParameterSaveRouters           = 9,
        kSystemParameterCheckProcessRxStatus  = 10,
        kSystemParameterTxBulkTransfer        = 16,
        kSystemParameterProcessTxBulkTransfer = 17,
        kSystemParameterCheckProcessTxStatus  = 18
    };
}

/** The name of an acknowledgement error, "<unknown> (code)" for a code without one. */
juce::String kiruAckErrorName (int code);

/** (parameter name, group name) of a request:
      group 0                     -> ("", "Invalid")
      named id of a known group   -> (its name, the group's name)
      unnamed id of a known group -> ("<unknown> (id)", the group's name); in the Audio Engine
                                     group "(" + id in lower-case hexadecimal + ")"
      unknown group               -> ("<unknown (id)>", "<unknown (group)>") */
std::pair<juce::String, juce::String> kiruParameterName (int group, int id);
