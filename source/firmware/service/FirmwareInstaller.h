#pragma once

class FirmwareUpdaterService;

/**
    The install step of a firmware update job: puts every file of the job on the chip it belongs
    to. The service calls installUpdate on its "FW Update Thread" once the files are unpacked and
    the generation check has passed, and blocks for as long as it runs.

    Everything the installer needs comes through the running service: the files
    (getUpdateFiles, areFilesTemporary), the port and the connection (getSerialPortName,
    getConnectionState, waitForConnectionState), the tools folder (getUtilitiesFolder), the stop
    request (shouldStop), the update log (addLogLine, setStatusAndLog, reportError, writeLogFile,
    markInstallAttempted), the device (setUploadRunningForced, setUpdateStarted,
    requestBootloaderMode) and the request lock for its install attempts (getRequestLock).

    The installer never writes a final status itself: it calls setStatusAndLog with "Upload
    Successful" when every file went on, and reportError for a failure; the service writes the
    one final status of the job when installUpdate has returned.
*/
class FirmwareInstaller
{
public:
    virtual ~FirmwareInstaller() = default;

    /** Installs the service's update files; service thread only. */
    virtual void installUpdate (FirmwareUpdaterService& service) = 0;
};
