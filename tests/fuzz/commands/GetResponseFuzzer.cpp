// Feeds arbitrary GET replies to the second-generation command layer's reply parser, on the real
// layer object bound to a device tree, then runs the message loop so that the tree writes the
// parser posted are made too. The input is a run of replies, each one length byte and that many
// bytes (the first reply's group and id chosen by the input like any other), so that one input can
// set a value and then send a reply that depends on it.
//
// What must hold for any input: nothing is read past a reply (AddressSanitizer), no undefined
// behaviour (UndefinedBehaviorSanitizer), and the values stored stay within what their rows can
// hold.

#include "device/commands/KiruComm.h"
#include "shell/VeltLogger.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    /** The layer, bound to its tree without being started: no thread runs and no port opens. */
    class ParserUnderTest : public KiruComm
    {
    public:
        ParserUnderTest() : KiruComm (makeOptions())
        {
            initialise (applicationTree, deviceTree);
        }

        void parse (const std::uint8_t* reply, std::uint16_t length)
        {
            parseGetResponse (reply, length, 0, {});
        }

    private:
        static Options makeOptions()
        {
            Options options;
            options.useMidiHub = false;
            options.listSerialPorts = [] { return juce::StringArray(); };
            return options;
        }

        juce::ValueTree applicationTree { "PelundType" };
        juce::ValueTree deviceTree { "Kiru" };
    };

    /** The layer logs every short reply; those lines would interleave with libFuzzer's own output,
        whose last lines the fuzz script reads. */
    struct QuietLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    ParserUnderTest& parser()
    {
        // Made once: the logger, the message manager and the layer live for the whole run.
        static auto* layer = []
        {
            VeltLogger::setCurrentLogger (new QuietLogger());
            juce::MessageManager::getInstance();
            return new ParserUnderTest();
        }();

        return *layer;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& layer = parser();

    for (size_t i = 0; i < size;)
    {
        const size_t length = std::min<size_t> (data[i], size - i - 1);
        // A copy of exactly the reply's bytes, so that a read past it is a read past a block.
        const std::vector<std::uint8_t> reply (data + i + 1, data + i + 1 + length);
        layer.parse (reply.empty() ? nullptr : reply.data(), (std::uint16_t) reply.size());
        i += 1 + length;
    }

    // The tree writes are posted in order: once a message posted after them has run, they have too.
    bool drained = false;
    juce::MessageManager::callAsync ([&drained] { drained = true; });

    while (! drained)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);

    const auto& tree = layer.getDeviceProperties();
    const auto tempo = tree.getTempo();
    check (tempo >= 0.0f && tempo <= 655.35f + 0.01f);
    check (! tree.getSongName().containsChar (0));
    return 0;
}
