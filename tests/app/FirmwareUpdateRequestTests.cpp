/*
 * Checks how update requests meet the single updater service, using a real service on a temporary
 * folder. The first test watches the progress message and upload statuses through accepted and
 * refused requests, with a gated installer to hold a job open; the second asks questions while no
 * service exists. Both delete the shared instance at the start and at the end, so that no state
 * passes between tests.
 */
#include "app/ServiceFirmwareUpdateAccess.h"
#include "firmware/service/FirmwareUpdaterService.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Holds the job in its install step until released.
    struct GateInstaller : FirmwareInstaller
    {
        // Shared ownership lets the test keep both events after the installer itself has moved
        // into the service.
        std::shared_ptr<juce::WaitableEvent> entered = std::make_shared<juce::WaitableEvent>();
        std::shared_ptr<juce::WaitableEvent> gate = std::make_shared<juce::WaitableEvent>();

        void installUpdate (FirmwareUpdaterService& service) override
        {
            entered->signal();
            // The wait is bounded, so a test that fails before opening the gate does not block the
            // job's thread for good.
            gate->wait (test::patienceMs);
            service.setStatusAndLog (FirmwareUpdateProperties::Status::uploadSuccessful);
        }
    };
}

TEST (FirmwareUpdateRequest, ShowsProgressOnlyForARequestTheServiceTook)
{
    test::ScopedTestFolder folder;
    juce::ValueTree branch ("PelundType");
    KiruDeviceProperties device;
    device.attachOrCreate (branch);
    CommProperties link;
    link.attachOrCreate (branch);
    link.setHardwareSerialNumber ("0123456789");
    link.setConnectedStatus (ConnectionStatus::connected, true);
    FirmwareUpdateProperties state;
    state.attachOrCreate (branch);
    juce::StringArray statuses;
    state.onUploadStatusChanged = [&] (juce::String status) { statuses.add (status); };
    // Listening starts before the first request, so the list holds its statuses from the
    // beginning.
    state.setListening (true);

    FirmwareUpdaterService::deleteInstance();
    auto& service = FirmwareUpdaterService::getInstance ((folder / "UpdateUtilities").getFullPathName(), {}, branch);
    auto installer = std::make_unique<GateInstaller>();
    // Both events are copied out before the move, after which `installer` is empty.
    auto entered = installer->entered;
    auto gate = installer->gate;
    service.setInstaller (std::move (installer));

    // Nothing in the feed: the job ends with its one failure, the dialog was shown.
    EXPECT_TRUE (startFirmwareUpdateRequest (nullptr, device.getTree(), "/dev/ttyA"));
    EXPECT_EQ (device.getProgressMessage(), "Updating Firmware");
    ASSERT_TRUE (test::pumpMessagesUntil ("the update service's thread to end", [&] { return ! service.isThreadRunning(); }));
    // The thread can end with status changes still queued; pumping on delivers them before the
    // list is compared.
    test::pumpMessages (30);
    EXPECT_EQ (statuses.joinIntoString (" | "), "Downloading Update Info | Upload Failed");

    // A refused file shows nothing.
    device.setProgressMessage ({});
    EXPECT_FALSE (startFirmwareUpdateRequest (nullptr, device.getTree(), "/dev/ttyA", { (folder / "x.hex").getFullPathName() }));
    EXPECT_EQ (device.getProgressMessage(), "");

    // A request while a job runs changes nothing.
    const auto file = folder / "a.bin";
    ASSERT_TRUE (file.replaceWithText ("nxp"));
    ASSERT_TRUE (startFirmwareUpdateRequest (nullptr, device.getTree(), "/dev/ttyA", { file.getFullPathName() }));
    device.setProgressMessage ({});
    // Once this event fires the job is inside its install step and waits at the gate, so the next
    // request surely meets a running job.
    ASSERT_TRUE (entered->wait (test::patienceMs));
    // The port differs from the running job's, which lets the check on the port name show that the
    // refused request did not replace it.
    EXPECT_FALSE (startFirmwareUpdateRequest (nullptr, device.getTree(), "/dev/ttyB"));
    EXPECT_EQ (device.getProgressMessage(), "");
    EXPECT_EQ (service.getSerialPortName(), "/dev/ttyA");

    // The gate has to open before the wait for the thread, which would otherwise sit in the
    // installer.
    gate->signal();
    ASSERT_TRUE (test::pumpMessagesUntil ("the update service's thread to end", [&] { return ! service.isThreadRunning(); }));
    FirmwareUpdaterService::deleteInstance();
}

TEST (FirmwareUpdateAccess, TheProgramsAccessNeverMakesTheService)
{
    // An instance left by another test would hide whether the access object makes one.
    FirmwareUpdaterService::deleteInstance();
    ServiceFirmwareUpdateAccess access;

    // Asked with no service: false, and still none afterwards.
    EXPECT_FALSE (access.isUpdateThreadRunning());
    EXPECT_FALSE (access.isNewerThanInstalled ("0.0.1"));
    // The static questions are put after the access object's, when a service made by those calls
    // would already exist.
    EXPECT_FALSE (FirmwareUpdaterService::isNewerListedThan ("0.0.1"));
    EXPECT_FALSE (FirmwareUpdaterService::isUpdateThreadRunning());

    // With a service whose feed lists nothing: nothing is newer.
    test::ScopedTestFolder folder;
    FirmwareUpdaterService::getInstance ((folder / "UpdateUtilities").getFullPathName(), {}, juce::ValueTree ("PelundType"));
    EXPECT_FALSE (access.isNewerThanInstalled ("0.0.1"));
    FirmwareUpdaterService::deleteInstance();
}
