/*
 * Runs the link over MIDI ports found by a periodic scan. open and close only change midiState;
 * timerCallback does the work, matching the port lists to the system's devices, opening ports and
 * reporting the result. Outbound packets become System Exclusive messages that are repeated until
 * some System Exclusive message comes back or the retries run out. Three locks split the shared
 * state: listLock for the port lists, retryLock for the message awaiting an answer, parserLock for
 * the parser and its callback.
 */
#include "comm/VeltCommMidi.h"

#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"
#include "comm/VeltCommPacket.h"
#include "comm/VeltCommSysEx.h"

namespace
{
    const char* directionName (bool input)     { return input ? "input" : "output"; }

    juce::String describeDevices (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::String text;
        for (const auto& device : devices)
            text << device.name << " " << device.identifier << ", ";
        return text;
    }

    bool sameMessage (const juce::MidiMessage& a, const juce::MidiMessage& b)
    {
        // The sizes are compared first, so memcmp never reads past the shorter message.
        return a.getRawDataSize() == b.getRawDataSize()
            && std::memcmp (a.getRawData(), b.getRawData(), (size_t) a.getRawDataSize()) == 0;
    }
}

VeltCommMidi::VeltCommMidi()
    : VeltCommMidi (MidiSystem::getDefault(), MidiIo::getInstance())
{
}

VeltCommMidi::VeltCommMidi (std::shared_ptr<MidiSystem> systemToUse, MidiIo* hubToUse)
    : VeltComm (CommType::midiCommType),
      system (std::move (systemToUse)),
      hub (hubToUse)
{
    retryTimeout.onFire = [this] { resend(); };
}

VeltCommMidi::~VeltCommMidi()
{
    // Both timers lead to code that uses the port lists, so they are stopped before the lists are
    // cleared.
    stopTimer();
    retryTimeout.stopTimer();

    const juce::ScopedLock sl (listLock);
    inputs.clear();
    outputs.clear();
}

void VeltCommMidi::initialise (juce::ValueTree linkStateTree, VeltCommParser::PacketCallback packetCallback, StatusCallback callback)
{
    linkState.attachExisting (linkStateTree);
    setStatusCallback (std::move (callback));
    setPacketCallback (std::move (packetCallback));
}

void VeltCommMidi::setPacketCallback (VeltCommParser::PacketCallback callback)
{
    // The same lock is held while a frame is parsed, so the callback cannot be replaced while it
    // is running.
    const juce::ScopedLock sl (parserLock);
    parser.packetCallback = std::move (callback);
}

void VeltCommMidi::log (const juce::String& message)
{
    VeltLogger::log ("MidiComm", message);
}

//==================================================================================================
void VeltCommMidi::open()
{
    log ("VeltCommMidi::open");

    const auto state = midiState.load();

    if (state == openState || state == openingState)
        return;

    // This also replaces a closingState the timer has not acted on yet. The ports are then still
    // listed, and if both directions have one the next tick reports openingSuccess again.
    midiState = openingState;

    // The hub's ports belong to the message thread; the engine opens from its detection thread.
    if (hub != nullptr)
        runOnMessageThread ([hubToClose = hub] { hubToClose->closePorts(); });

    startTimer (scanPeriodMs);
}

void VeltCommMidi::close()
{
    log ("VeltCommMidi::close ()");

    auto state = midiState.load();

    // Only an open or opening transport moves to closingState; the next timer tick closes the
    // ports. A failed exchange reloads `state` and the condition is checked again, so a change
    // made meanwhile by the timer is not overwritten.
    while ((state == openState || state == openingState) && ! midiState.compare_exchange_weak (state, closingState))
    {
    }
}

bool VeltCommMidi::isOpen() const
{
    const auto state = midiState.load();
    // True while still scanning for the device as well, so it does not mean that a port has been
    // found.
    return state == openState || state == openingState;
}

bool VeltCommMidi::isReadyToSend() const
{
    const juce::ScopedLock sl (listLock);
    return ! outputs.isEmpty();
}

void VeltCommMidi::sendPacket (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequenceNumber,
                               bool, int variant)
{
    VeltCommPacket packet;

    // A payload that cannot be framed is dropped here, before any retry is armed, so no timeout
    // follows for it.
    if (! packet.build (sequenceNumber, payload, length, variant))
        return;

    const auto message = VeltCommSysEx::makeMessage (packet.getData(), packet.getTotalLength(), variant);
    sendMessage (juce::MidiMessage (message.data(), (int) message.size()));
}

void VeltCommMidi::cancelPendingRequest()
{
    const juce::ScopedLock sl (retryLock);
    retryCount = 0;
    hasRetry = false;
    retryTimeout.stopTimer();
}

void VeltCommMidi::setResponseReceived (std::uint8_t)
{
    // The sequence number is not compared: any response ends the retries of the message in flight.
    cancelPendingRequest();
}

int VeltCommMidi::getRetryCount() const
{
    const juce::ScopedLock sl (retryLock);
    return retryCount;
}

//==================================================================================================
void VeltCommMidi::sendMessage (const juce::MidiMessage& message)
{
    {
        const juce::ScopedLock sl (listLock);

        for (auto* entry : outputs)
            if (entry->midiOutput != nullptr)
                entry->midiOutput->sendMessageNow (message);
    }

    bool timedOut = false;

    {
        const juce::ScopedLock sl (retryLock);

        // Sending the same bytes while a message is pending counts as a retry, and different bytes
        // start again at 0. If maxRetries were 3, the first send and two repeats (counts 0, 1, 2)
        // would each arm the timer, and the next repeat would reach 3 and report the timeout.
        if (hasRetry)
            retryCount = sameMessage (message, retryMessage) ? retryCount + 1 : 0;

        if (retryCount < maxRetries)
        {
            retryMessage = message;
            hasRetry = true;
            retryTimeout.startTimer (retryIntervalMs.load());
        }
        else
        {
            timedOut = true;
        }
    }

    if (timedOut)
    {
        // Cleared before the report: whoever hears it may send the next request at once (the
        // engine fails the timed-out one and starts the next), and clearing afterwards would
        // take that request's retries away, leaving it to wait for ever.
        cancelPendingRequest();
        log ("!!! Timed out !!!");
        setStatus (VeltCommStatus::timeout);
    }
}

void VeltCommMidi::resend()
{
    juce::MidiMessage message;

    {
        const juce::ScopedLock sl (retryLock);

        if (! hasRetry)
            return;

        log ("auto retry timeout #" + juce::String (retryCount));
        // Copied so that sendMessage runs with retryLock released: it takes listLock first, and no
        // thread should wait for that while holding retryLock. Going through sendMessage is also
        // what raises the count.
        message = retryMessage;
    }

    sendMessage (message);
}

//==================================================================================================
void VeltCommMidi::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // Input is dropped until both directions are listed and openState is set, so nothing reaches
    // the parser or the hub during a scan.
    if (midiState.load() != openState)
        return;

    {
        const juce::ScopedLock sl (parserLock);

        // Without a packet callback the message is ignored altogether: it is not passed to the hub
        // and does not end the retries.
        if (! parser.packetCallback)
            return;
    }

    if (! message.isSysEx())
    {
        if (hub != nullptr)
            hub->dispatch (message);

        return;
    }

    // Any System Exclusive message from the device ends the retries, good frame or not.
    cancelPendingRequest();

    const auto frame = VeltCommSysEx::unpackMessageData (message.getSysExData(), (size_t) message.getSysExDataSize());

    const juce::ScopedLock sl (parserLock);
    // Each message is parsed from a clean start, so the remains of an incomplete frame cannot run
    // into the next one.
    parser.reset();
    parser.parse (frame.data(), frame.size());
}

//==================================================================================================
bool VeltCommMidi::isKnownDevice (const juce::String& name, bool allowUsbMidi4All)
{
    // The match is case-sensitive: "Bass" in a name rules the port out, "bass" does not. A name
    // with "USB" passes only when the link state allows it.
    return name.contains ("Veltrano Kiru")
        && ! name.contains ("Drum") && ! name.contains ("Bass") && ! name.contains ("Chord")
        && (! name.contains ("USB") || allowUsbMidi4All);
}

juce::ReferenceCountedArray<MidiDeviceListEntry>& VeltCommMidi::listOf (Direction direction)
{
    return direction == Direction::input ? inputs : outputs;
}

void VeltCommMidi::timerCallback()
{
    // A requested close is carried out here, before any scan, so that no port is opened on the way
    // out. Stopping the timer ends the scanning until the next open.
    if (midiState.load() == closingState)
    {
        closeInternal (true);
        stopTimer();
        return;
    }

    const bool inputClosed = updateDeviceList (Direction::input);
    const bool outputClosed = updateDeviceList (Direction::output);

    if (midiState.load() != openState)
    {
        bool bothKnown = false;

        {
            const juce::ScopedLock sl (listLock);
            bothKnown = ! inputs.isEmpty() && ! outputs.isEmpty();
        }

        if (bothKnown)
        {
            log ("deviceOpened = true");
            // Set before the report, because a listener may send at once and the answer would be
            // dropped in any other state.
            midiState = openState;
            setStatus (VeltCommStatus::openingSuccess);
            return;
        }

        if (midiState.load() == closedState)
            return;
    }

    // Losing an open port in one direction closes the other as well. Both lists are then empty, so
    // the next tick can take the device afresh when it is back, and openingSuccess is reported
    // again.
    if (inputClosed || outputClosed)
    {
        log ("deviceOpened = false");

        // The transport goes on scanning for the device, so it keeps the ports from the hub.
        closeInternal (false);
        midiState = openingState;
    }
}

bool VeltCommMidi::updateDeviceList (Direction direction)
{
    const bool isInput = direction == Direction::input;
    auto& list = listOf (direction);
    const auto available = isInput ? system->getInputs() : system->getOutputs();

    juce::Array<juce::MidiDeviceInfo> listed;
    for (auto* entry : list)
        listed.add (entry->info);

    // Equal means the same devices in the same order. One unrelated port in the system is enough
    // to make the lists differ on every tick, which is why the logging below compares texts first.
    if (available == listed)
        return false;

    if (const auto connected = describeDevices (listed); connected != lastConnectedText)
    {
        lastConnectedText = connected;
        log ("The connected midi devices have changed: " + connected);
    }

    if (const auto availableText = describeDevices (available); availableText != lastAvailableText)
    {
        lastAvailableText = availableText;
        log ("The available midi devices have changed: " + availableText);
    }

    int closedCount = 0;

    // Runs backwards so that a removal does not shift the entries still to be visited. Only ports
    // that had been opened are counted, so a listed device that never opened can vanish without
    // closing the link.
    for (int i = list.size(); --i >= 0;)
    {
        if (! available.contains (list[i]->info))
        {
            if (list[i]->opened)
            {
                closeDeviceAt (direction, i);
                ++closedCount;
            }

            const juce::ScopedLock sl (listLock);
            list.remove (i);
        }
    }

    // New devices are taken only while the list is empty.
    if (! list.isEmpty())
        return closedCount > 0;

    const bool allowUsb = linkState.getAllowUsbMidi4All();
    juce::ReferenceCountedArray<MidiDeviceListEntry> kept;

    for (const auto& device : available)
    {
        if (isKnownDevice (device.name, allowUsb))
            kept.add (new MidiDeviceListEntry (device));
        else
            log ("VeltCommMidi::updateDeviceList: skipping " + juce::String (directionName (isInput))
                 + " device with unknown name " + device.name + " " + device.identifier);
    }

    const auto hasUsb = [] (const MidiDeviceListEntry* entry) { return entry->info.name.contains ("USB"); };

    // With several matches, of which at least one has "USB" in its name, only USB ports without
    // "MIDIOUT" stay. From "A", "A USB" and "MIDIOUT2 (A USB)" just "A USB" is left. A single
    // match is kept whatever its name.
    if (kept.size() > 1 && std::any_of (kept.begin(), kept.end(), hasUsb))
    {
        for (int i = kept.size(); --i >= 0;)
        {
            const auto& name = kept[i]->info.name;

            if (! name.contains ("USB") || name.contains ("MIDIOUT"))
            {
                log ("Because there's a USB device available, ignoring midi device " + kept[i]->describe());
                kept.remove (i);
            }
        }
    }

    {
        // sendMessage and isReadyToSend read the outputs under this lock from other threads, so
        // the new list is put in place in one step.
        const juce::ScopedLock sl (listLock);
        list = kept;
    }

    for (int i = 0; i < list.size(); ++i)
    {
        if (list[i]->opened)
            continue;

        log ("VeltCommMidi::updateDeviceList: attempting to open " + juce::String (directionName (isInput))
             + " device " + list[i]->describe());
        openDevice (direction, i);

        if (isInput)
            linkState.setMidiPortNameId (list[i]->info.name);
    }

    return closedCount > 0;
}

void VeltCommMidi::openDevice (Direction direction, int index)
{
    auto* entry = listOf (direction)[index].get();

    if (direction == Direction::input)
    {
        // The port is opened and started without listLock, so a slow driver does not hold up
        // senders; only the hand-over to the entry is guarded.
        auto port = system->openInput (entry->info.identifier, *this);
        const bool ok = port != nullptr;

        if (ok)
        {
            port->start();
            const juce::ScopedLock sl (listLock);
            entry->midiInput = std::move (port);
            entry->opened = true;
        }

        log ("VeltCommMidi::openDevice: opening input device " + entry->describe() + (ok ? " succeeded !" : " failed !"));
        return;
    }

    auto port = system->openOutput (entry->info.identifier);

    if (port != nullptr)
    {
        {
            const juce::ScopedLock sl (listLock);
            entry->midiOutput = std::move (port);
            entry->opened = true;
        }

        log ("VeltCommMidi::openDevice: opening output device" + entry->describe() + " succeeded !");
        // Called after listLock is released, since the callback may lead another thread to ask
        // isReadyToSend, which needs that lock.
        notifyReady();
    }
    else
    {
        log ("VeltCommMidi::openDevice: opening output device " + entry->describe() + " failed !");
    }
}

void VeltCommMidi::closeDeviceAt (Direction direction, int index)
{
    auto* entry = listOf (direction)[index].get();

    // The input stops outside the list lock: its MIDI thread may be delivering to this transport.
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;

    {
        // Once the pointers are moved out, sendMessage finds no output in this entry and skips it,
        // so the ports can be destroyed below without the lock.
        const juce::ScopedLock sl (listLock);
        input = std::move (entry->midiInput);
        output = std::move (entry->midiOutput);
        entry->opened = false;
    }

    if (input != nullptr)
        input->stop();

    input.reset();
    output.reset();

    log ("closing " + juce::String (directionName (direction == Direction::input)) + " port " + entry->describe() + " succeeded !");
}

void VeltCommMidi::closeAll (Direction direction)
{
    auto& list = listOf (direction);

    // closeDeviceAt leaves the entry in the list, so the indices stay valid; the entries
    // themselves go in the clear below.
    for (int i = list.size(); --i >= 0;)
        if (list[i]->midiInput != nullptr || list[i]->midiOutput != nullptr)
            closeDeviceAt (direction, i);

    const juce::ScopedLock sl (listLock);
    list.clear();
}

void VeltCommMidi::closeInternal (bool giveBackPorts)
{
    log ("VeltCommMidi::closeInternal ()");
    closeAll (Direction::input);
    closeAll (Direction::output);
    // Stored before the report, so that a listener already finds isOpen false. When the scan goes
    // on, the caller sets openingState afterwards.
    midiState = closedState;
    setStatus (VeltCommStatus::closingSuccess);

    // The hub gets the ports back only after they have been closed here, and only on a requested
    // close; a hub that is already scanning is left alone.
    if (giveBackPorts && hub != nullptr && ! hub->isScanning())
        hub->start();
}
