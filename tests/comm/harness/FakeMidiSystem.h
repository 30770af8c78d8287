/*
 * Stands in for the MIDI system with lists in memory, all guarded by one mutex. Opening a port
 * enters it in the open tables and the port's destructor takes it out again, so the tables hold
 * plain pointers and ids while the caller owns the ports. Each port keeps a reference to the
 * system and locks its mutex, so ports must be destroyed before the system and never while that
 * mutex is held. What an output sends is kept by id and outlives the port.
 */
#pragma once

#include "midi/MidiSystem.h"

#include <map>
#include <mutex>
#include <set>

/** A scripted MIDI system: the test plugs and unplugs devices, makes chosen devices fail to
    open, reads what was sent to each output and delivers messages from inputs (on the calling
    thread, standing in for the system's MIDI thread). */
class FakeMidiSystem : public MidiSystem
{
public:
    void plugInput (const juce::String& name, const juce::String& id)      { std::lock_guard<std::mutex> l (mutex); inputs.add ({ name, id }); }
    void plugOutput (const juce::String& name, const juce::String& id)     { std::lock_guard<std::mutex> l (mutex); outputs.add ({ name, id }); }

    /** An input and an output of the same name, with ids "in-" + id and "out-" + id. */
    void plugDevice (const juce::String& name, const juce::String& id)
    {
        plugInput (name, "in-" + id);
        plugOutput (name, "out-" + id);
    }

    // Takes a bare id or a full one: "7" removes "7", "in-7" and "out-7", while "in-7" leaves the
    // output listed. Only the lists change; a port already open stays open and can still deliver.
    void unplug (const juce::String& id)
    {
        std::lock_guard<std::mutex> l (mutex);
        inputs.removeIf ([&] (const auto& d) { return d.identifier == id || d.identifier == "in-" + id; });
        outputs.removeIf ([&] (const auto& d) { return d.identifier == id || d.identifier == "out-" + id; });
    }

    // The id is matched exactly, so a device made by plugDevice needs its "in-" or "out-" form.
    // The device stays listed.
    void failToOpen (const juce::String& id)    { std::lock_guard<std::mutex> l (mutex); failing.insert (id); }

    /** Delivers a message from an input, when it is open and started. */
    bool deliver (const juce::String& inputId, const juce::MidiMessage& message)
    {
        // The callback is fetched under the lock but called after it is released: a handler that
        // sends a reply or opens a port locks the same mutex, which is not recursive. The input
        // must therefore stay alive until the call returns.
        juce::MidiInputCallback* callback = nullptr;
        {
            std::lock_guard<std::mutex> l (mutex);
            auto it = openInputs.find (inputId);
            if (it == openInputs.end() || ! it->second->started)
                return false;
            callback = &it->second->callback;
        }
        // The source is null, so a handler tested here cannot read the input it came from.
        callback->handleIncomingMidiMessage (nullptr, message);
        return true;
    }

    // Returns a copy of everything sent since the system was made. The list only grows, so a
    // reader such as FakeMidiDevice can keep an index into it between calls.
    std::vector<juce::MidiMessage> sentTo (const juce::String& outputId) const
    {
        std::lock_guard<std::mutex> l (mutex);
        auto it = sent.find (outputId);
        return it == sent.end() ? std::vector<juce::MidiMessage>() : it->second;
    }

    bool isOpen (const juce::String& id) const
    {
        std::lock_guard<std::mutex> l (mutex);
        return openInputs.count (id) > 0 || openOutputs.count (id) > 0;
    }

    // Failed attempts count as well: one refused opening and one that succeeds give 2.
    int timesOpened (const juce::String& id) const
    {
        std::lock_guard<std::mutex> l (mutex);
        auto it = opens.find (id);
        return it == opens.end() ? 0 : it->second;
    }

    //==============================================================================================
    juce::Array<juce::MidiDeviceInfo> getInputs() override    { std::lock_guard<std::mutex> l (mutex); return inputs; }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override   { std::lock_guard<std::mutex> l (mutex); return outputs; }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& id, juce::MidiInputCallback& callback) override
    {
        std::lock_guard<std::mutex> l (mutex);
        // Counted before the failure check, so that a test can see retries on a device that
        // refuses to open.
        ++opens[id];
        if (failing.count (id) > 0)
            return {};
        auto port = std::make_unique<Input> (*this, id, callback);
        // The new port is listed at once but not started, so deliver returns false until start()
        // is called.
        openInputs[id] = port.get();
        return port;
    }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& id) override
    {
        std::lock_guard<std::mutex> l (mutex);
        ++opens[id];
        if (failing.count (id) > 0)
            return {};
        openOutputs.insert (id);
        return std::make_unique<Output> (*this, id);
    }

private:
    struct Input : MidiInputPort
    {
        Input (FakeMidiSystem& s, juce::String i, juce::MidiInputCallback& c) : system (s), id (std::move (i)), callback (c) {}
        ~Input() override
        {
            std::lock_guard<std::mutex> l (system.mutex);
            system.openInputs.erase (id);
        }
        // `started` is guarded by the system's mutex because deliver reads it, possibly from
        // another thread.
        void start() override   { std::lock_guard<std::mutex> l (system.mutex); started = true; }
        void stop() override    { std::lock_guard<std::mutex> l (system.mutex); started = false; }

        FakeMidiSystem& system;
        const juce::String id;
        juce::MidiInputCallback& callback;
        bool started = false;
    };

    struct Output : MidiOutputPort
    {
        Output (FakeMidiSystem& s, juce::String i) : system (s), id (std::move (i)) {}
        ~Output() override
        {
            std::lock_guard<std::mutex> l (system.mutex);
            system.openOutputs.erase (id);
        }
        void sendMessageNow (const juce::MidiMessage& message) override
        {
            std::lock_guard<std::mutex> l (system.mutex);
            system.sent[id].push_back (message);
        }

        FakeMidiSystem& system;
        const juce::String id;
    };

    mutable std::mutex mutex;
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    std::set<juce::String> failing, openOutputs;
    std::map<juce::String, Input*> openInputs;
    std::map<juce::String, std::vector<juce::MidiMessage>> sent;
    std::map<juce::String, int> opens;
};
