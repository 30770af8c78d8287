#include "library/UuidIndex.h"
#include "shell/ValueTreeWrapper.h"

#include <gtest/gtest.h>

namespace
{
    /** The plain walk the index must agree with. */
    struct Walker : public ValueTreeWrapper
    {
        Walker() : ValueTreeWrapper ("Items") {}
    };

    juce::ValueTree makeItem (const juce::Uuid& uuid, int serial)
    {
        juce::ValueTree item ("Item");
        item.setProperty ("uuid", uuid.toString(), nullptr);
        item.setProperty ("serial", serial, nullptr);
        return item;
    }
}

// Random edits of a tree whose few uuids repeat, each followed by every lookup through the index
// and through the walk: the index must give the same child every time.
TEST (UuidIndexTests, AgreesWithTheWalkThroughRandomEdits)
{
    const juce::Uuid pool[] = { {}, {}, {}, {}, {} };
    const juce::Uuid absent;
    juce::Random random (1234);
    Walker walker;
    walker.attachOrCreate ({});
    auto items = walker.getTree();
    auto other = items.createCopy();
    UuidIndex index;
    int serial = 0;

    const char* stepNames[] = { "append", "insert", "remove", "move", "uuid changed", "uuid removed", "child's child",
                                "other tree", "rebound" };

    for (int step = 0; step < 2000; ++step)
    {
        const auto count = items.getNumChildren();
        const auto kind = random.nextInt (9);
        const auto& uuid = pool[random.nextInt (5)];
        SCOPED_TRACE (juce::String (step) + " " + stepNames[kind]);

        switch (kind)
        {
            case 0: items.appendChild (makeItem (uuid, ++serial), nullptr); break;
            case 1: items.addChild (makeItem (uuid, ++serial), random.nextInt (count + 1), nullptr); break;
            case 2: if (count > 0) items.removeChild (random.nextInt (count), nullptr); break;
            case 3: if (count > 1) items.moveChild (random.nextInt (count), random.nextInt (count), nullptr); break;
            case 4: if (count > 0) items.getChild (random.nextInt (count)).setProperty ("uuid", uuid.toString(), nullptr); break;
            case 5: if (count > 0) items.getChild (random.nextInt (count)).removeProperty ("uuid", nullptr); break;
            case 6: if (count > 0) items.getChild (random.nextInt (count)).appendChild (makeItem (uuid, ++serial), nullptr); break;
            case 7: EXPECT_EQ (index.find (other, uuid), other.getChildWithProperty ("uuid", uuid.toString())); break;
            default:
            {
                // The wrapper rebound to a copy: the index must follow the tree it is asked about.
                walker.attachExisting (items.createCopy());
                items = walker.getTree();
                break;
            }
        }

        for (const auto& wanted : pool)
            ASSERT_EQ (index.find (items, wanted), walker.findChildByUuid (wanted));

        ASSERT_FALSE (index.find (items, absent).isValid());
    }
}
