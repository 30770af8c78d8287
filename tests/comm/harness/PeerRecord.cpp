/*
 * Turns the peer's list of JSON events into answers a test can assert on. The constructor copies
 * the events, and the queries scan that copy from the start and build a fresh result, so the
 * peer's order is kept. Queries for one kind go through of(), which drops repeats, while frames()
 * walks the events itself and keeps them. Frame events stay as JSON until a query decodes them
 * with frameOf().
 */
#include "harness/PeerRecord.h"

#include <algorithm>

namespace
{
    // An event without the field counts as a first occurrence.
    bool isRepeat (const juce::var& e)      { return (bool) e.getProperty ("repeat", false); }

    PeerFrame frameOf (const juce::var& e)
    {
        juce::MemoryBlock bytes;
        bytes.loadFromHexString (e["payload"].toString());
        const auto* p = static_cast<const std::uint8_t*> (bytes.getData());

        PeerFrame frame;
        frame.payload.assign (p, p + bytes.getSize());
        frame.sequence = (int) e["seq"];
        frame.variant = (int) e["variant"];
        frame.time = (double) e["t"];
        frame.raw = e["raw"].toString();
        frame.repeat = isRepeat (e);

        // A payload shorter than the four header bytes leaves command, group and id at 0 and data
        // empty; its bytes can still be read in payload.
        if (frame.payload.size() >= 4)
        {
            frame.command = p[0];
            frame.group = p[1];
            // High byte first: p[2] = 1 and p[3] = 2 give 1 << 8 | 2 = 258.
            frame.id = p[2] << 8 | p[3];
            frame.data.assign (p + 4, p + bytes.getSize());
        }

        return frame;
    }
}

bool PeerFrame::startsWith (const Bytes& head) const
{
    // The size test must come first, since std::equal reads as many payload bytes as head holds.
    // An empty head matches every frame, which is how requests() without an argument returns them
    // all.
    return payload.size() >= head.size() && std::equal (head.begin(), head.end(), payload.begin());
}

//==================================================================================================
PeerRecord::PeerRecord (const juce::var& list, juce::String reason)
    : failure (std::move (reason))
{
    // getArray() is null for a var that is not an array, such as the empty one passed with a
    // failed barrier; the record then has no events.
    if (const auto* array = list.getArray())
        events.assign (array->begin(), array->end());
}

std::vector<PeerRecord::Event> PeerRecord::of (const juce::String& kind, const std::function<bool (const Event&)>& matches) const
{
    std::vector<Event> found;

    // An empty matches accepts every event of the kind; it is tested before the call because
    // calling an empty std::function throws.
    for (const auto& e : events)
        if (e["event"].toString() == kind && ! isRepeat (e) && (! matches || matches (e)))
            found.push_back (e);

    return found;
}

std::vector<PeerFrame> PeerRecord::frames() const
{
    std::vector<PeerFrame> found;

    for (const auto& e : events)
        if (e["event"].toString() == "frame")
            found.push_back (frameOf (e));

    return found;
}

std::vector<PeerFrame> PeerRecord::requests (const Bytes& head) const
{
    std::vector<PeerFrame> found;

    for (const auto& e : of ("frame"))
        if (auto frame = frameOf (e); frame.startsWith (head))
            found.push_back (std::move (frame));

    return found;
}

std::vector<PeerFrame> PeerRecord::gets (const juce::String& group, int id) const
{
    // The leading 2 is the command byte that isGet() tests for. The id is split the way frameOf()
    // joins it: 258 becomes 1 and 2, the last cast keeping only the low eight bits.
    return requests ({ 2, (std::uint8_t) groupNumber (group), (std::uint8_t) (id >> 8), (std::uint8_t) id });
}

std::vector<PeerFrame> PeerRecord::sets (const juce::String& group, int id) const
{
    return requests ({ 3, (std::uint8_t) groupNumber (group), (std::uint8_t) (id >> 8), (std::uint8_t) id });
}

std::vector<PeerRecord::Event> PeerRecord::files (int id) const
{
    return of ("file", [id] (const Event& e) { return (int) e["id"] == id; });
}

std::vector<PeerRecord::Event> PeerRecord::slots (const juce::String& action) const
{
    return of ("slot", [&action] (const Event& e) { return action.isEmpty() || e["action"].toString() == action; });
}

juce::StringArray PeerRecord::listings() const
{
    juce::StringArray folders;

    for (const auto& e : of ("listing"))
        folders.add (e["folder"].toString());

    return folders;
}

PeerRecord& PeerRecord::operator+= (const PeerRecord& later)
{
    events.insert (events.end(), later.events.begin(), later.events.end());

    // The first failure is kept, so a sum with one failed barrier stays incomplete whatever is
    // added later.
    if (failure.isEmpty())
        failure = later.failure;

    return *this;
}

std::string PeerRecord::describe() const
{
    juce::StringArray lines;

    if (failure.isNotEmpty())
        lines.add ("the barrier failed: " + failure);

    for (const auto& e : events)
        lines.add (juce::JSON::toString (e, true));

    return lines.joinIntoString ("\n").toStdString();
}

int PeerRecord::groupNumber (const juce::String& name)
{
    static const std::pair<const char*, int> groups[] { { "System", 1 }, { "Audio Engine", 2 }, { "State", 3 },
                                                        { "Looper", 7 }, { "File", 9 } };

    // The comparison is exact, including case and the space in "Audio Engine".
    for (const auto& [groupName, number] : groups)
        if (name == groupName)
            return number;

    return 0;
}
