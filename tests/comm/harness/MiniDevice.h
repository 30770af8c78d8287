#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

/**
    The least device the engine's in-process tests need, answering request payloads with reply
    payloads: SystemInfo (firmware 1.2.3 and a chosen largest packet), the serial number, GETs of
    the values it was given (error 2 for others), SETs acknowledged with 0 (or the error chosen for
    that parameter), and the System group's bulk exchange with prompt results: push and pull status
    2, save status as chosen, and the data of each pull taken from a queue of prepared answers.
    Thread-safe; the test reads what it received.
*/
class MiniDevice
{
public:
    using Bytes = std::vector<std::uint8_t>;

    int largestPacket = 512;
    std::uint8_t saveStatus = 2;
    size_t pieceSize = 500;           // data bytes per transmit-data answer

    void setValue (std::uint8_t group, std::uint16_t id, Bytes value)   { std::lock_guard<std::mutex> l (mutex); values[{ group, id }] = std::move (value); }
    void setError (std::uint8_t group, std::uint16_t id, int error)     { std::lock_guard<std::mutex> l (mutex); errors[{ group, id }] = error; }
    /** Answers the parameter as before setError again. */
    void clearError (std::uint8_t group, std::uint16_t id)              { std::lock_guard<std::mutex> l (mutex); errors.erase ({ group, id }); }

    /** The bytes that the next prepared pull hands out. */
    void queuePullAnswer (Bytes data)                                   { std::lock_guard<std::mutex> l (mutex); pullAnswers.push_back (std::move (data)); }
    /** Drops the prepared answers no pull took. */
    void clearPullAnswers()                                             { std::lock_guard<std::mutex> l (mutex); pullAnswers.clear(); }

    /** Every request payload received, in order. */
    std::vector<Bytes> getReceived() const                              { std::lock_guard<std::mutex> l (mutex); return received; }

    std::optional<Bytes> answer (const Bytes& request)
    {
        std::lock_guard<std::mutex> l (mutex);
        received.push_back (request);

        if (request.size() < 4)
            return ack (8);

        const auto command = request[0], group = request[1];
        const std::uint16_t id = (std::uint16_t) (request[2] << 8 | request[3]);

        if (auto e = errors.find ({ group, id }); e != errors.end())
            return ack (e->second);

        if (command == 3)
        {
            if (group == 1 && id == 17)
            {
                transmit = pullAnswers.empty() ? Bytes() : pullAnswers.front();
                if (! pullAnswers.empty())
                    pullAnswers.pop_front();
                position = 0;
            }

            return ack (0);
        }

        Bytes value;

        if (group == 1 && id == 1)
            value = { 1, 2, 3, (std::uint8_t) (largestPacket >> 8), (std::uint8_t) (largestPacket & 0xFF) };
        else if (group == 1 && id == 6)
            value = { 'K', '2', 'A', '0', '0', '0', '1', '2', '3', '4', 0 };
        else if (group == 1 && (id == 10 || id == 18))
            value = { 2 };
        else if (group == 1 && (id == 8 || id == 9))
            value = { saveStatus };
        else if (group == 1 && id == 16)
        {
            const auto count = std::min (pieceSize, transmit.size() - position);
            value.assign (transmit.begin() + (std::ptrdiff_t) position, transmit.begin() + (std::ptrdiff_t) (position + count));
            position += count;
        }
        else if (auto v = values.find ({ group, id }); v != values.end())
            value = v->second;
        else
            return ack (2);

        Bytes reply { 2, group, request[2], request[3] };
        reply.insert (reply.end(), value.begin(), value.end());
        return reply;
    }

    static Bytes ack (int error)    { return { 1, (std::uint8_t) (error >> 8), (std::uint8_t) (error & 0xFF) }; }

private:
    mutable std::mutex mutex;
    std::map<std::pair<int, int>, Bytes> values;
    std::map<std::pair<int, int>, int> errors;
    std::deque<Bytes> pullAnswers;
    Bytes transmit;
    size_t position = 0;
    std::vector<Bytes> received;
};
