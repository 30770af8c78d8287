#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/** A frame the device peer read: [command][group][id hi][id lo][data], with its sequence number,
    framing variant, time on the peer's clock (seconds) and whether it repeats the frame before it
    (the program wrote the request again, its answer not heard in time). */
struct PeerFrame
{
    using Bytes = std::vector<std::uint8_t>;

    int command = 0, group = 0, id = 0, sequence = 0, variant = 0;
    Bytes payload, data;
    juce::String raw;
    double time = 0.0;
    bool repeat = false;

    bool isGet (int g, int i) const     { return command == 2 && group == g && id == i; }
    bool isSet (int g, int i) const     { return command == 3 && group == g && id == i; }
    bool startsWith (const Bytes& head) const;
};

/**
    What the device peer saw and did between two barriers, oldest first, as the peer's sync hands
    it over (tests/comm/peer/kiru_peer.py lists the events). A case asserts on the record its
    barrier returned; several records add up with +=.

    The views leave out what the peer marks as a repeat (a request written again and what the
    device did for it), except frames(), which is the wire.
*/
class PeerRecord
{
public:
    using Event = juce::var;    // a JSON object: "event", "t" and the kind's fields
    using Bytes = PeerFrame::Bytes;

    PeerRecord() = default;

    /** The events of a sync's answer, or a failed barrier (empty, with the reason). */
    explicit PeerRecord (const juce::var& events, juce::String failure = {});

    /** False when the barrier failed; failure() says why. */
    bool isComplete() const noexcept                { return failure.isEmpty(); }
    const juce::String& getFailure() const noexcept { return failure; }

    /** Every event, repeats included. */
    const std::vector<Event>& all() const noexcept  { return events; }

    /** The events of one kind ("slot", "file", "rx-block", "reply"...), those that match. */
    std::vector<Event> of (const juce::String& kind, const std::function<bool (const Event&)>& matches = {}) const;

    /** Every frame as it came, repeats included. */
    std::vector<PeerFrame> frames() const;

    /** The requests, each once, whose payload starts with `head`, in order. */
    std::vector<PeerFrame> requests (const Bytes& head = {}) const;

    /** The GETs or SETs of a parameter of a group named "System", "Audio Engine", "State",
        "Looper" or "File". */
    std::vector<PeerFrame> gets (const juce::String& group, int id) const;
    std::vector<PeerFrame> sets (const juce::String& group, int id) const;

    /** The File-group SETs of this id the device took ("file" events: fields and error). */
    std::vector<Event> files (int id) const;

    /** The slot events, of one action ("assign", "select") unless empty. */
    std::vector<Event> slots (const juce::String& action = {}) const;

    /** The folders whose listing was asked for, in order. */
    juce::StringArray listings() const;

    /** This record followed by a later one. */
    PeerRecord& operator+= (const PeerRecord& later);

    /** One line per event, for failure messages. */
    std::string describe() const;

    /** The number of a group named as above; 0 for none. */
    static int groupNumber (const juce::String& name);

private:
    std::vector<Event> events;
    juce::String failure;
};
