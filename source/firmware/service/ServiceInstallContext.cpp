/*
 * Forwards each call of the install sequence to the update service and hands back its answer
 * unchanged. Nothing is cached or locked here, so each query asks the service again and any
 * ordering or locking rule is the service's own. The service's full header is needed in this file
 * because the class header only declares its name.
 */
#include "firmware/service/ServiceInstallContext.h"

#include "firmware/service/FirmwareUpdaterService.h"

bool ServiceInstallContext::shouldStop() const                          { return service.shouldStop(); }
int ServiceInstallContext::getConnectionState() const                   { return service.getConnectionState(); }
bool ServiceInstallContext::waitForConnectionState (int wanted, int n)  { return service.waitForConnectionState (wanted, n); }
// The service's version ends early on a stop, which is how the false promised by InstallContext
// comes about.
bool ServiceInstallContext::pause (int ms)                        { return service.pauseUnlessStopped (ms); }
juce::String ServiceInstallContext::getSerialPortName() const           { return service.getSerialPortName(); }
juce::StringArray ServiceInstallContext::getUpdateFiles() const         { return service.getUpdateFiles(); }
bool ServiceInstallContext::areFilesTemporary() const                   { return service.areFilesTemporary(); }
juce::File ServiceInstallContext::getUtilitiesFolder() const            { return service.getUtilitiesFolder(); }
// Passed on as a reference, so the caller locks the very object the service returns and not a
// copy.
const juce::ReadWriteLock& ServiceInstallContext::getRequestLock() const { return service.getRequestLock(); }
void ServiceInstallContext::markInstallAttempted()                      { service.markInstallAttempted(); }
void ServiceInstallContext::addLogLine (const juce::String& text)       { service.addLogLine (text); }
void ServiceInstallContext::reportError (const juce::String& text)      { service.reportError (text); }
void ServiceInstallContext::setStatusAndLog (const juce::String& s)     { service.setStatusAndLog (s); }
void ServiceInstallContext::writeLogFile()                              { service.writeLogFile(); }
// The one call that goes through the class and not the object: it uses nothing of the running job.
juce::String ServiceInstallContext::formatLogTime (juce::Time t) const  { return FirmwareUpdaterService::formatLogTime (t); }
void ServiceInstallContext::setUploadRunningForced (bool running)       { service.setUploadRunningForced (running); }
void ServiceInstallContext::setUpdateStarted (bool started)             { service.setUpdateStarted (started); }
void ServiceInstallContext::requestBootloaderMode()                     { service.requestBootloaderMode(); }
