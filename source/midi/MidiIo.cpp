/*
 * Keeps three ports in step with the devices present. A timer re-reads the device lists, and a
 * list that differs from the stored one leads to updateInput or updateOutput, which close a port
 * whose device is gone or look for a device for a port that is closed. Messages take a separate
 * path, from the input's callback through dispatch to the listeners and the thru port. The two
 * paths meet at the thru port, which is why thruLock guards it.
 */
#include "midi/MidiIo.h"

#include "midi/PipeMidiSystem.h"

namespace
{
    std::mutex instanceMutex;
    MidiIo* instance = nullptr;
    bool creatingInstance = false;

    bool containsDevice (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier)
    {
        for (const auto& device : devices)
            if (device.identifier == identifier)
                return true;

        return false;
    }

    // The first match in list order wins, so with "Synth A" and "Synth B" listed, the prefix
    // "Synth" gives "Synth A". The result points into the given array and is valid only while that
    // array is unchanged.
    const juce::MidiDeviceInfo* findByNamePrefix (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& prefix)
    {
        for (const auto& device : devices)
            if (device.name.startsWith (prefix))
                return &device;

        return nullptr;
    }
}

MidiIo* MidiIo::getInstance()
{
    std::lock_guard<std::mutex> lock (instanceMutex);

    if (instance == nullptr && ! creatingInstance)
    {
        creatingInstance = true;
        // A pipe named in the environment stands in for the system's MIDI (machines without a sequencer).
        std::shared_ptr<MidiSystem> system = PipeMidiSystem::fromEnvironment();
        instance = new MidiIo (system != nullptr ? system : MidiSystem::getDefault());   // owned by the delete-at-shutdown list
        creatingInstance = false;
    }

    return creatingInstance ? nullptr : instance;
}

MidiIo::MidiIo (std::shared_ptr<MidiSystem> systemToUse)
    : system (std::move (systemToUse))
{
    output.kind = "Out";
    thru.kind = "Thru";
}

MidiIo::~MidiIo()
{
    {
        std::lock_guard<std::mutex> lock (instanceMutex);

        // A hub built directly through the constructor is not the shared one, so its end must
        // leave the shared pointer alone.
        if (instance == this)
            instance = nullptr;
    }

    closePorts();
}

//==================================================================================================
void MidiIo::openPorts (const juce::String& wantedInput, const juce::String& wantedOutput, const juce::String& wantedThru)
{
    inputName = wantedInput;

    // Done before start, so that the first scan already lists the pipe under the wanted name and
    // the prefix search finds it.
    if (auto* pipeSystem = dynamic_cast<PipeMidiSystem*> (system.get()))
        pipeSystem->setInputName (wantedInput);     // the pipe is shown as the device's input
    output.wantedName = wantedOutput;
    thru.wantedName = wantedThru;
    start();
}

void MidiIo::closePorts()
{
    stopTimer();
    // The input goes first, so that it delivers nothing more while the outputs are being closed.
    input.reset();
    output.port.reset();

    {
        // The MIDI thread may be inside dispatch, sending on this port; the lock makes the
        // deletion wait until it has finished.
        const juce::ScopedLock sl (thruLock);
        thru.port.reset();
    }

    // With the lists empty, the next refresh finds a difference as soon as the system has a
    // device, and so opens the ports again.
    inputDevices.clear();
    outputDevices.clear();
}

void MidiIo::start()
{
    if (isTimerRunning())
        return;

    // The first scan runs here, since the timer's first tick comes only after a full period.
    refreshPorts();
    startTimer (scanPeriodMs);
}

void MidiIo::timerCallback()
{
    refreshPorts();
}

void MidiIo::refreshPorts()
{
    const auto systemInputs = system->getInputs();

    // The comparison covers names as well as identifiers, so a renamed device also counts as a
    // change. updateInput then keeps an open port whose identifier is still listed.
    if (systemInputs != inputDevices)
    {
        inputDevices = systemInputs;
        updateInput();
    }

    const auto systemOutputs = system->getOutputs();

    if (systemOutputs != outputDevices)
    {
        outputDevices = systemOutputs;
        updateOutput (output);
        updateOutput (thru);
    }
}

void MidiIo::updateInput()
{
    if (input != nullptr)
    {
        if (containsDevice (inputDevices, inputId))
            return;

        // Announced before the identifier is cleared, because the message carries it.
        announce (false, "In", inputName, inputId);
        input.reset();
        inputId.clear();
        return;
    }

    // Without a wanted name nothing is opened (a blank name would match every device).
    if (inputName.isEmpty())
        return;

    if (const auto* device = findByNamePrefix (inputDevices, inputName))
    {
        // A device that cannot be opened leaves input null and inputId empty, and nothing is
        // announced.
        if ((input = system->openInput (device->identifier, *this)) != nullptr)
        {
            input->start();
            inputId = device->identifier;
            announce (true, "In", device->name, device->identifier);
        }
    }
}

// Serves both the output and the thru port, told apart by the struct passed in. The lock is needed
// only for thru but is taken for either, which keeps one path for both.
void MidiIo::updateOutput (OutputPort& port)
{
    if (port.port != nullptr)
    {
        if (containsDevice (outputDevices, port.id))
            return;

        announce (false, port.kind, port.name, port.id);

        {
            const juce::ScopedLock sl (thruLock);
            port.port.reset();
        }

        port.id.clear();
        return;
    }

    // As for the input, an empty prefix would match the first device of the list.
    if (port.wantedName.isEmpty())
        return;

    if (const auto* device = findByNamePrefix (outputDevices, port.wantedName))
    {
        // Opened before the lock is taken, so that a slow device does not hold up the MIDI thread
        // in dispatch; only the pointer's move happens under the lock.
        auto opened = system->openOutput (device->identifier);

        if (opened != nullptr)
        {
            {
                const juce::ScopedLock sl (thruLock);
                port.port = std::move (opened);
            }

            port.id = device->identifier;
            port.name = device->name;
            announce (true, port.kind, device->name, device->identifier);
        }
    }
}

void MidiIo::announce (bool opened, const juce::String& kind, const juce::String& name, const juce::String& identifier)
{
    // An output "Synth" with identifier "7" gives "+~Out~Synth~7" when opened. The broadcaster
    // delivers it later, from the message loop.
    sendActionMessage (juce::String (opened ? "+" : "-") + "~" + kind + "~" + name + "~" + identifier);
}

//==================================================================================================
void MidiIo::addListener (MidiListenerType* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void MidiIo::removeListener (MidiListenerType* listener)
{
    if (listener != nullptr)
        listeners.remove (listener);
}

void MidiIo::dispatch (const juce::MidiMessage& message)
{
    listeners.call ([&] (MidiListenerType& listener) { listener.handleIncomingMidi (juce::MidiMessage (message)); });

    // Taken only after the listeners have run, so that their work does not keep a scan waiting for
    // the lock.
    const juce::ScopedLock sl (thruLock);

    if (thru.port != nullptr)
        thru.port->sendMessageNow (message);
}

void MidiIo::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    dispatch (message);
}
