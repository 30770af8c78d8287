#pragma once

#include "comm/VeltComm.h"
#include "support/Patience.h"

#include <condition_variable>
#include <functional>
#include <optional>
#include <mutex>
#include <vector>

/**
    A transport that stands in for the serial one inside the process: open and close report their
    status sequence at once, every packet the engine sends is recorded, and the test answers,
    times packets out or closes the link as the device would. One packet in flight, as on the
    serial link: the next is refused until the reply is reported or the packet times out.
*/
class ScriptedTransport : public VeltComm
{
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Sent
    {
        Bytes payload;
        std::uint8_t sequence;
        int variant;
        juce::String port;
    };

    ScriptedTransport() : VeltComm (CommType::serialCommType) {}

    /** Answers every packet at once, from the sending thread (none: the test answers). */
    using Responder = std::function<std::optional<Bytes> (const Bytes& payload)>;
    void setResponder (Responder newResponder)   { std::lock_guard<std::mutex> l (mutex); responder = std::move (newResponder); }

    /** Whether close reports closingSuccess (a stuck port does not). */
    void setCloseReports (bool shouldReport)    { closeReports = shouldReport; }

    void setNextSequenceNumber (std::uint8_t number)  { nextSequenceNumber = number; }

    /** Ports whose open fails. */
    void failOpening (const juce::String& port)
    {
        std::lock_guard<std::mutex> l (mutex);
        failingPorts.push_back (port);
    }

    void open() override
    {
        bool fail = false;
        {
            std::lock_guard<std::mutex> l (mutex);
            opens.push_back (portName);
            fail = std::find (failingPorts.begin(), failingPorts.end(), portName) != failingPorts.end();
            changed.notify_all();
        }

        setStatus (VeltCommStatus::openingStart);
        setStatus (VeltCommStatus::opening);
        opened = ! fail;
        setStatus (fail ? VeltCommStatus::openingFailed : VeltCommStatus::openingSuccess);
        pendingRequest = VeltCommStatus::idle;
    }

    void close() override
    {
        {
            std::lock_guard<std::mutex> l (mutex);
            ++closes;
            pending = false;
        }

        if (! closeReports.load())
            return;

        setStatus (VeltCommStatus::closingStart);
        setStatus (VeltCommStatus::closing);
        opened = false;
        setStatus (VeltCommStatus::closingSuccess);
        pendingRequest = VeltCommStatus::idle;
    }

    bool isOpen() const override            { return opened.load(); }

    bool isReadyToSend() const override
    {
        std::lock_guard<std::mutex> l (mutex);
        return opened.load() && ! pending;
    }

    void setResponseReceived (std::uint8_t sequenceNumber) override
    {
        bool freed = false;
        {
            std::lock_guard<std::mutex> l (mutex);
            if (pending && sequenceNumber == pendingSequence)
                pending = false, freed = true;
        }

        if (freed)
            notifyReady();
    }

    void sendPacket (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequenceNumber,
                     bool expectsReply, int variant) override
    {
        Responder respond;
        const Bytes bytes (payload, payload + length);

        {
            std::lock_guard<std::mutex> l (mutex);

            if (! opened.load() || pending)
                return;

            sent.push_back ({ bytes, sequenceNumber, variant, portName });
            pending = expectsReply;
            pendingSequence = sequenceNumber;
            respond = responder;
            changed.notify_all();
        }

        if (respond)
            if (auto answer = respond (bytes))
                reply (*answer, sequenceNumber);
    }

    void setPortName (const juce::String& name) override   { std::lock_guard<std::mutex> l (mutex); portName = name; }
    juce::String getPortName() const override              { std::lock_guard<std::mutex> l (mutex); return portName; }

    //==============================================================================================
    // The device's side

    /** Delivers a reply packet, as the transport's receiving thread would. */
    void reply (const Bytes& payload, std::uint8_t sequence)
    {
        parser.packetCallback (payload.data(), (std::uint16_t) payload.size(), sequence);
    }

    /** The acknowledgement [1][error hi][error lo]. */
    void acknowledge (std::uint8_t sequence, int error = 0)
    {
        reply ({ 1, static_cast<std::uint8_t> (error >> 8), static_cast<std::uint8_t> (error & 0xFF) }, sequence);
    }

    /** The transport gives up on the pending packet. */
    void timeOut (std::uint8_t sequence)
    {
        {
            std::lock_guard<std::mutex> l (mutex);
            pending = false;
        }

        {
            const juce::ScopedLock sl (lock);
            if (statusCallback)
                statusCallback (VeltCommStatus::timeout, sequence);
        }

        notifyReady();
    }

    /** Waits until `count` packets have been sent in all. */
    bool waitForSent (size_t count)
    {
        std::unique_lock<std::mutex> l (mutex);
        return changed.wait_for (l, std::chrono::milliseconds (test::patienceMs), [&] { return sent.size() >= count; });
    }

    /** Waits for the next packet after the first `already` ones and returns it (empty payload on
        a time-out). */
    Sent waitForNext (size_t already)
    {
        if (! waitForSent (already + 1))
            return {};

        std::lock_guard<std::mutex> l (mutex);
        return sent[already];
    }

    std::vector<Sent> getSent() const       { std::lock_guard<std::mutex> l (mutex); return sent; }
    size_t sentCount() const                { std::lock_guard<std::mutex> l (mutex); return sent.size(); }
    std::vector<juce::String> getOpens() const { std::lock_guard<std::mutex> l (mutex); return opens; }
    int getCloses() const                   { std::lock_guard<std::mutex> l (mutex); return closes; }

    bool waitForOpens (size_t count)
    {
        std::unique_lock<std::mutex> l (mutex);
        return changed.wait_for (l, std::chrono::milliseconds (test::patienceMs), [&] { return opens.size() >= count; });
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    Responder responder;
    std::atomic<bool> closeReports { true };
    std::atomic<bool> opened { false };
    bool pending = false;
    std::uint8_t pendingSequence = 0;
    juce::String portName;
    std::vector<Sent> sent;
    std::vector<juce::String> opens, failingPorts;
    int closes = 0;
};
