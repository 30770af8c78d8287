#pragma once

#include "comm/protocol/Comm.h"
#include "comm/KiruProtocolNames.h"

#include <condition_variable>
#include <mutex>

/**
    A command layer for tests: on connection it asks for the serial number (and runs the extra
    connect-time requests a test adds); it polls the parameters it is given, each with its own
    in-flight byte; its reply parser stores the bulk-exchange rows, clears the in-flight byte of a
    polled reply and records every reply it decodes.
*/
class TestCommandLayer : public Comm
{
public:
    struct Poll
    {
        std::uint8_t group;
        std::uint16_t id;
    };

    explicit TestCommandLayer (CommOptions commOptions, std::vector<Poll> highPriority = {}, std::vector<Poll> lowPriority = {},
                               bool askForSerialNumber = true)
        : Comm (std::move (commOptions)), high (std::move (highPriority)), low (std::move (lowPriority)), askSerialNumber (askForSerialNumber)
    {
    }

    ~TestCommandLayer() override
    {
        stop();
    }

    /** The in-flight byte of the poll of (group, id), or none. */
    std::atomic<std::uint8_t>* inFlightOf (std::uint8_t group, std::uint16_t id)
    {
        for (size_t i = 0; i < high.size(); ++i)
            if (high[i].group == group && high[i].id == id)
                return &flags[i];

        for (size_t i = 0; i < low.size(); ++i)
            if (low[i].group == group && low[i].id == id)
                return &flags[high.size() + i];

        return nullptr;
    }

    using Comm::postCommsEvent;

    /** The written flag and write time of a high-priority poll entry. */
    const PollEntry* pollEntry (std::uint8_t group, std::uint16_t id)     { return findHighPriorityPoll (group, id); }

    /** Every reply the parser saw: (group, id, data). */
    struct Reply { std::uint8_t group; std::uint16_t id; std::vector<std::uint8_t> data; };

    std::vector<Reply> getReplies() const
    {
        std::lock_guard<std::mutex> l (mutex);
        return replies;
    }

    /** Runs before the serial-number request when SystemInfo is accepted. */
    std::function<void()> extraOnConnected;

    using Comm::addBulkTransfer;
    using Comm::storeBulkTransferReply;

protected:
    void initialise (juce::ValueTree, juce::ValueTree) override
    {
        for (size_t i = 0; i < high.size(); ++i)
            addPoll (PollPriority::high, PollEntry (&flags[i], makePoll (high[i], &flags[i]), high[i].group, high[i].id));

        for (size_t i = 0; i < low.size(); ++i)
            addPoll (PollPriority::low, PollEntry (&flags[high.size() + i], makePoll (low[i], &flags[high.size() + i]), low[i].group, low[i].id));

        onConnectedCallbacks.push_back ([this]
        {
            if (extraOnConnected)
                extraOnConnected();

            if (askSerialNumber)
                queueRequestSerialNumber();
        });
    }

    void parseGetResponse (const std::uint8_t* reply, std::uint16_t length, std::uint8_t sequence, Action completion) override
    {
        if (length >= 3)
        {
            const auto group = reply[0];
            const auto id = static_cast<std::uint16_t> (reply[1] << 8 | reply[2]);

            storeBulkTransferReply (reply, length);

            if (auto* flag = inFlightOf (group, id))
                flag->exchange (0);

            std::lock_guard<std::mutex> l (mutex);
            replies.push_back ({ group, id, std::vector<std::uint8_t> (reply + 3, reply + length) });
        }

        completeGetResponse (sequence, completion);
    }

private:
    std::function<void()> makePoll (Poll poll, std::atomic<std::uint8_t>* flag)
    {
        return [this, poll, flag]
        {
            queuePollRequest ("poll " + juce::String (poll.group) + "/" + juce::String (poll.id), poll.group, poll.id, flag);
        };
    }

    const std::vector<Poll> high, low;
    const bool askSerialNumber;
    std::array<std::atomic<std::uint8_t>, 16> flags {};

    mutable std::mutex mutex;
    std::vector<Reply> replies;
};
