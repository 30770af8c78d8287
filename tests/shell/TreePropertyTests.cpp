/*
 * Tests typed properties that read and write one identifier of a wrapper's value tree. The
 * properties of the main test wrapper share a single identifier, so a value stored through one
 * type can be read through the others, and each write replaces the last. The tests follow a value
 * from the setter through the tree to the listeners, then check reads, stored kinds, defaults and
 * rebinding. The last two cover dispatch, which hands a change to the property's callback and
 * reports whether the identifier matched.
 */
#include "shell/TreeProperty.h"
#include "NotificationCases.h"

#include <gtest/gtest.h>

#include <memory>

using namespace notification_cases;

namespace
{
    // The numbers matter: a colour is stored as its int, and red, being 0, is what a missing value
    // reads as.
    enum class Colour { red = 0, green = 1, blue = 2 };

    /** One property of every type on the same identifier, and a count of what reaches the wrapper. */
    class TypedThing : public ValueTreeWrapper
    {
    public:
        TypedThing() : ValueTreeWrapper ("Thing") {}

        int heard = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override  { ++heard; }

        // The defaults differ from what a missing value reads as (true against false, 7 against
        // 0), so a test can tell which of the two it got.
        TreeProperty<bool> flag          { *this, valueId, true };
        TreeProperty<int> number         { *this, valueId, 7 };
        TreeProperty<juce::int64> wide   { *this, valueId, 1 };
        TreeProperty<float> level        { *this, valueId, 0.5f };
        TreeProperty<juce::String> text  { *this, valueId, "default" };
        TreeProperty<Colour> colour      { *this, valueId, Colour::blue };
    };

    template <typename T>
    void setThrough (TreeProperty<T>& property, const T& value, bool notifySelf, bool forced)
    {
        if (forced)
            property.setForced (value, notifySelf);
        else
            property.set (value, notifySelf);
    }

    // Turns the table's run-time kind into a compile-time type, so that one row can drive any of
    // the properties. There is no default branch: a kind not listed would set nothing.
    void setTyped (TypedThing& thing, Kind kind, const juce::var& value, bool notifySelf, bool forced)
    {
        switch (kind)
        {
            case Kind::boolean: setThrough (thing.flag, (bool) value, notifySelf, forced); break;
            case Kind::int32:   setThrough (thing.number, (int) value, notifySelf, forced); break;
            case Kind::int64:   setThrough (thing.wide, (juce::int64) value, notifySelf, forced); break;
            case Kind::float32: setThrough (thing.level, (float) (double) value, notifySelf, forced); break;
            case Kind::text:    setThrough (thing.text, value.toString(), notifySelf, forced); break;
        }
    }

    struct Fixture
    {
        explicit Fixture (const std::optional<juce::var>& stored) : trees (wrapper, stored) {}

        // Declared before `trees`, whose constructor takes it; the two references come last
        // because they bind to members of `trees`.
        TypedThing wrapper;
        ListenedTrees trees;
        CountingListener& other = trees.other;
        CountingListener& ancestor = trees.ancestor;
    };
}

// The same matrix as the wrapper's own setters: a typed property is only another way to call them.
TEST (TreeProperty, NotificationMatrix)
{
    for (const auto& c : notifyCases)
    {
        SCOPED_TRACE (c.name);
        Fixture f (c.stored);

        // The table says whether to notify only on change; the opposite of that is a forced set.
        setTyped (f.wrapper, c.kind, c.value, c.notifySelf, ! c.onlyNotifyOnChange);

        EXPECT_EQ (f.wrapper.heard, c.heardBySelf);
        EXPECT_EQ (f.other.heard, c.heardByOthers);
        // A tree passes property changes on to the listeners of its parents, so the ancestor hears
        // as many as a direct listener.
        EXPECT_EQ (f.ancestor.heard, c.heardByOthers);
        // A forced set must leave the wrapper's own setting as it was, or later plain sets would
        // notify without a change.
        EXPECT_TRUE (f.wrapper.getOnlyNotifyOnChange());
    }
}

TEST (TreeProperty, ReadsFollowTheWrappersRules)
{
    struct ReadCase
    {
        const char* name;
        std::optional<juce::var> stored;
        bool flag;
        int number;
        juce::int64 wide;
        float level;
        juce::String text;
        Colour colour;
    };

    // A missing property reads as the wrapper's getters read it, not as the default a new tree gets.
    const ReadCase cases[] = {
        { "missing",                 std::nullopt,                      false, 0,  0,                     0.0f,  "",      Colour::red   },
        { "int",                     juce::var (2),                     true,  2,  2,                     2.0f,  "2",     Colour::blue  },
        { "text of a loaded file",   juce::var ("1"),                   true,  1,  1,                     1.0f,  "1",     Colour::green },
        { "decimal text",            juce::var ("0.25"),                false, 0,  0,                     0.25f, "0.25",  Colour::red   },
        { "wide int",                juce::var ((juce::int64) 1 << 40), true,  0,  (juce::int64) 1 << 40, (float) ((juce::int64) 1 << 40), "1099511627776", Colour::red },
        { "double",                  juce::var (0.1),                   true,  0,  0,                     0.1f,  "0.1",   Colour::red   },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f (c.stored);
        const auto& w = f.wrapper;

        // A number is true unless it is 0, so 0.1 is true, but text goes by its whole number, so
        // "0.25" is false.
        EXPECT_EQ (w.flag.get(), c.flag);
        // The int takes the low 32 bits: 1 << 40 has none of them set and reads as 0, while 0.1
        // and "0.25" lose their fraction.
        EXPECT_EQ (w.number.get(), c.number);
        EXPECT_EQ (w.wide.get(), c.wide);
        EXPECT_EQ (w.level.get(), c.level);
        EXPECT_EQ (w.text.get(), c.text);
        // Read through the int, so 1 << 40 gives red as well, and the text "1" gives green.
        EXPECT_EQ (w.colour.get(), c.colour);

        // The typed reads are the wrapper's own.
        EXPECT_EQ (w.number.get(), w.getInt (valueId));
        EXPECT_EQ (w.text.get(), w.getString (valueId));
        EXPECT_EQ (w.flag.get(), w.getBool (valueId));
        EXPECT_EQ (w.level.get(), w.getFloat (valueId));
        EXPECT_EQ (w.wide.get(), w.getInt64 (valueId));
    }

    // Without a tree, reads must give the empty values and not the declared defaults such as 7 or
    // blue.
    TypedThing unbound;
    EXPECT_FALSE (unbound.flag.get());
    EXPECT_EQ (unbound.number.get(), 0);
    EXPECT_TRUE (unbound.text.get().isEmpty());
    EXPECT_EQ (unbound.colour.get(), Colour::red);
    EXPECT_FALSE (unbound.number.isStored());
}

TEST (TreeProperty, WritesStoreTheKindTheGettersExpect)
{
    TypedThing thing;
    thing.createNewTree();
    // A ValueTree is a handle to shared data, so this copy sees the writes made through the
    // wrapper.
    const auto tree = thing.getTree();

    thing.colour.set (Colour::green, false);
    EXPECT_TRUE (tree[valueId].isInt());
    EXPECT_EQ ((int) tree[valueId], 1);

    thing.level.set (0.1f, false);
    EXPECT_TRUE (tree[valueId].isDouble());
    // The float is widened as it is: (double) 0.1f is about 0.10000000149, so a comparison with
    // the double 0.1 would fail.
    EXPECT_EQ ((double) tree[valueId], (double) 0.1f);

    thing.wide.set ((juce::int64) 1 << 40, false);
    EXPECT_TRUE (tree[valueId].isInt64());

    thing.flag.set (false, false);
    EXPECT_TRUE (tree[valueId].isBool());

    thing.text.set ("x", false);
    EXPECT_TRUE (tree[valueId].isString());
}

TEST (TreeProperty, DefaultsTogglesAndForcedSets)
{
    {
        SCOPED_TRACE ("writeDefault stores the declared default");
        TypedThing thing;
        thing.createNewTree();
        EXPECT_FALSE (thing.number.isStored());

        thing.number.writeDefault (false);
        EXPECT_TRUE (thing.number.isStored());
        EXPECT_EQ (thing.number.get(), 7);

        // The 7 is already stored under the shared identifier, so this also shows that
        // writeDefault overwrites: the tree now holds 2, for blue.
        thing.colour.writeDefault (false);
        EXPECT_EQ (thing.colour.get(), Colour::blue);
        EXPECT_EQ (thing.text.getDefault(), "default");
    }
    {
        SCOPED_TRACE ("a toggle is always heard, a forced unchanged enum too");
        Fixture f (juce::var (false));
        f.wrapper.flag.toggle (false);
        // False to true and back again: both are real changes, so the other listener counts 2,
        // while the wrapper hears nothing because notifySelf is false.
        f.wrapper.flag.toggle (false);
        EXPECT_FALSE (f.wrapper.flag.get());
        EXPECT_EQ (f.other.heard, 2);
        EXPECT_EQ (f.wrapper.heard, 0);

        f.wrapper.colour.set (Colour::red, true);   // bool false becomes int 0: a change of kind
        EXPECT_EQ (f.wrapper.heard, 1);
        // Int 0 over int 0 is no change, so the count stays at 1 until the forced set below
        // repeats the same value.
        f.wrapper.colour.set (Colour::red, true);
        EXPECT_EQ (f.wrapper.heard, 1);
        f.wrapper.colour.setForced (Colour::red, true);
        EXPECT_EQ (f.wrapper.heard, 2);
        EXPECT_TRUE (f.wrapper.getOnlyNotifyOnChange());
    }
    {
        SCOPED_TRACE ("nothing happens on an unbound wrapper");
        TypedThing unbound;
        unbound.flag.toggle (true);
        unbound.number.set (3, true);
        unbound.number.setForced (3, true);
        unbound.number.writeDefault (true);
        EXPECT_FALSE (unbound.isBound());
        // Writes without a tree are dropped, not kept for later, so the read gives 0 and neither 3
        // nor the default 7.
        EXPECT_EQ (unbound.number.get(), 0);
    }
}

TEST (TreeProperty, NothingIsCached)
{
    juce::ValueTree first ("Thing"), second ("Thing");
    first.setProperty (valueId, 1, nullptr);
    second.setProperty (valueId, 2, nullptr);

    TypedThing thing;
    thing.attachExisting (first);
    EXPECT_EQ (thing.number.get(), 1);

    // Another wrapper of the same tree, or the tree itself, changes what the property reads.
    TypedThing otherWrapper;
    otherWrapper.attachExisting (first);
    otherWrapper.number.set (5, true);
    EXPECT_EQ (thing.number.get(), 5);

    // Once moved to `second`, the wrapper must write there alone: `first` keeps its 5.
    thing.attachExisting (second);
    EXPECT_EQ (thing.number.get(), 2);
    thing.number.set (9, false);
    EXPECT_EQ ((int) second[valueId], 9);
    EXPECT_EQ ((int) first[valueId], 5);
}

TEST (TreeProperty, DispatchCallsTheMatchingCallbackOnly)
{
    const juce::Identifier otherId ("other");

    TypedThing thing;
    thing.createNewTree();
    thing.number.set (4, false);

    std::vector<int> values;
    int triggers = 0;
    const std::function<void (int)> withValue = [&] (int v) { values.push_back (v); };
    const std::function<void()> trigger = [&] { ++triggers; };
    const std::function<void (int)> unset;

    struct DispatchCase { const char* name; const juce::Identifier* changed; bool matches; };
    const DispatchCase cases[] = {
        { "this property", &valueId, true  },
        { "another one",   &otherId, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        values.clear();
        triggers = 0;

        EXPECT_EQ (thing.number.dispatch (*c.changed, withValue), c.matches);
        EXPECT_EQ (thing.number.dispatch (*c.changed, trigger), c.matches);
        // Calling an empty std::function would throw std::bad_function_call, so it must be
        // skipped. The result still reports the match, so a chain of dispatches ends here even
        // with no callback set.
        EXPECT_EQ (thing.number.dispatch (*c.changed, unset), c.matches);

        EXPECT_EQ (values, c.matches ? std::vector<int> { 4 } : std::vector<int> {});
        EXPECT_EQ (triggers, c.matches ? 1 : 0);
    }
}

// A callback may destroy its wrapper (a dialog closing on the change it hears): neither dispatch
// itself nor the || chain of a wrapper's properties may touch the wrapper after the callback. The
// address sanitizer sees a use after free if they do.
TEST (TreeProperty, DispatchChainStopsAtTheMatch)
{
    struct SelfDestroying : public ValueTreeWrapper
    {
        explicit SelfDestroying (std::unique_ptr<SelfDestroying>& ownerToUse)
            : ValueTreeWrapper ("Thing"), owner (ownerToUse) {}

        std::unique_ptr<SelfDestroying>& owner;
        std::function<void (int)> onFirst;
        std::function<void (int)> onSecond;

        TreeProperty<int> first  { *this, "first" };
        TreeProperty<int> second { *this, "second" };

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            // dispatch returns true on a match, and || then skips `second`, a member of a wrapper
            // that onFirst may just have destroyed.
            first.dispatch (property, onFirst) || second.dispatch (property, onSecond);
        }
    };

    juce::ValueTree tree ("Thing");
    std::unique_ptr<SelfDestroying> wrapper;
    wrapper = std::make_unique<SelfDestroying> (wrapper);
    wrapper->attachExisting (tree);

    int firstHeard = 0;
    // The count comes first: the reset destroys the wrapper and with it the std::function member
    // that was given this lambda.
    wrapper->onFirst = [&] (int) { ++firstHeard; wrapper.reset(); };
    wrapper->onSecond = [&] (int) { ADD_FAILURE() << "second callback for a change of first"; };

    // Called as the tree would call it, without the tree's own listener loop around it.
    tree.setProperty ("first", 1, nullptr);
    wrapper->valueTreePropertyChanged (tree, "first");
    EXPECT_EQ (firstHeard, 1);
    EXPECT_EQ (wrapper, nullptr);
}
