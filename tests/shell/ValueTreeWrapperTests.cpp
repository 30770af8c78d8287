/*
 * Checks ValueTreeWrapper, a base class bound to one juce::ValueTree node, through subclasses that
 * count callbacks and hook calls. A write goes from a typed setter into the tree, and from there
 * to the wrapper itself, to another listener and to one on an ancestor; tables of cases state how
 * many notifications each should hear. The remaining cases cover how a wrapper finds or creates
 * its tree, what reads and writes do while it is unbound, and how listening moves along when it is
 * bound to another tree. A wrapper has to be bound before its setters have an effect.
 */
#include "shell/ValueTreeWrapper.h"
#include "NotificationCases.h"

#include <gtest/gtest.h>

using namespace notification_cases;

namespace
{
    /** Counts the property notifications that reach it, and the hook calls of the base. */
    class CountingWrapper : public ValueTreeWrapper
    {
    public:
        CountingWrapper() : ValueTreeWrapper ("Thing") {}

        // The counters are never reset, so the table-driven cases build a new wrapper for each
        // row.
        int heard = 0, initialised = 0, attached = 0, redirected = 0;

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override  { ++heard; }
        void valueTreeRedirected (juce::ValueTree&) override                                { ++redirected; }

    protected:
        // Runs for a tree that the wrapper creates, not for one it finds. The 7 lets a case tell
        // the two apart: a found tree has no "defaultValue".
        void initialiseNewTree() override
        {
            ++initialised;
            setInt (7, "defaultValue", true);
        }

        // The counterpart hook: it counts existing trees that were taken over, and stays at 0 when
        // the tree was created.
        void treeAttached() override    { ++attached; }
    };

    // Lets one table hold values of several types as juce::var and still reach the typed setters.
    // There is no default branch, so a new Kind needs its own line here or nothing would be set.
    void set (ValueTreeWrapper& wrapper, Kind kind, const juce::var& value, bool notifySelf)
    {
        switch (kind)
        {
            case Kind::boolean: wrapper.setBool ((bool) value, valueId, notifySelf); break;
            case Kind::int32:   wrapper.setInt ((int) value, valueId, notifySelf); break;
            case Kind::int64:   wrapper.setInt64 ((juce::int64) value, valueId, notifySelf); break;
            case Kind::float32: wrapper.setFloat ((float) (double) value, valueId, notifySelf); break;
            case Kind::text:    wrapper.setString (value.toString(), valueId, notifySelf); break;
        }
    }
}

TEST (ValueTreeWrapper, NotificationMatrix)
{
    for (const auto& c : notifyCases)
    {
        SCOPED_TRACE (c.name);

        CountingWrapper wrapper;
        // Gets the value that is stored before the set, and supplies the two outside listeners
        // counted below.
        ListenedTrees trees (wrapper, c.stored);

        // forceNotification lifts the rule that only changes notify, for the duration of the
        // callback; the last check of the loop shows that the rule is back afterwards.
        if (c.onlyNotifyOnChange)
            set (wrapper, c.kind, c.value, c.notifySelf);
        else
            wrapper.forceNotification ([&] { set (wrapper, c.kind, c.value, c.notifySelf); });

        EXPECT_EQ (wrapper.heard, c.heardBySelf);
        EXPECT_EQ (trees.other.heard, c.heardByOthers);
        // A listener on an ancestor also hears property changes further down, so it must count the
        // same as one on the tree itself.
        EXPECT_EQ (trees.ancestor.heard, c.heardByOthers);
        EXPECT_TRUE (wrapper.getOnlyNotifyOnChange());
    }
}

TEST (ValueTreeWrapper, ForcedSetRestoresTheFlagWhenTheSetThrows)
{
    CountingWrapper wrapper;
    wrapper.createNewTree();

    // The flag has to be restored while the exception passes through. If it stayed off, later sets
    // of an unchanged value would notify as well.
    EXPECT_THROW (wrapper.forceNotification ([] { throw std::runtime_error ("set failed"); }), std::runtime_error);
    EXPECT_TRUE (wrapper.getOnlyNotifyOnChange());
}

TEST (ValueTreeWrapper, ASetForcedIsHeardOnceAndTheWritersOwnEchoIsMarked)
{
    // Counts what reaches it, and how much of it is its own echo.
    struct EchoCountingWrapper : ValueTreeWrapper
    {
        EchoCountingWrapper() : ValueTreeWrapper ("Thing") {}
        int heard = 0, echoes = 0;

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            ++heard;
            // The question is asked inside the callback because the mark holds only while the set
            // is running.
            echoes += isForcedEcho (property) ? 1 : 0;
        }

        // Lets the case ask for the mark from outside a callback, once the set has returned.
        bool echoing() const    { return isForcedEcho (valueId); }
    };

    struct Case
    {
        const char* name;
        // Empty means that the property is absent before the set, which differs from a stored 0.
        std::optional<juce::var> stored;
        Kind kind;
        juce::var value;
        bool notifySelf;
        // An echo also counts as heard, so the second number can never exceed the first.
        int heardBySelf, echoesHeardBySelf, heardByOthers;
    };

    // A real change notifies by itself, so the writer can be left out: 5 to 6 gives 0 for the
    // wrapper and 1 for the others. Setting 5 over 5 has to be forced out, and that reaches the
    // writer too, marked as its echo (1, 1, 1). With notifySelf the writer wants the call, so it
    // is not marked (1, 0, 1). A different type counts as a change, even where the values compare
    // equal, as with 5 over "5".
    const Case cases[] = {
        { "0 over missing",                 std::nullopt,       Kind::int32,   0,     false, 0, 0, 1 },
        { "0 over missing, notifying self", std::nullopt,       Kind::int32,   0,     true,  1, 0, 1 },
        { "bool true over int 1",           juce::var (1),      Kind::boolean, true,  false, 0, 0, 1 },
        { "int 5 over text 5",              juce::var ("5"),    Kind::int32,   5,     false, 0, 0, 1 },
        { "new int",                        juce::var (5),      Kind::int32,   6,     false, 0, 0, 1 },
        { "same int",                       juce::var (5),      Kind::int32,   5,     false, 1, 1, 1 },
        { "same int, notifying self",       juce::var (5),      Kind::int32,   5,     true,  1, 0, 1 },
        { "same float, held as a double",   juce::var (0.5),    Kind::float32, 0.5,   false, 1, 1, 1 },
        { "same text",                      juce::var ("a"),    Kind::text,    "a",   false, 1, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        EchoCountingWrapper wrapper;
        ListenedTrees trees (wrapper, c.stored);

        // All kinds share the name setForced, so the cast in each branch decides which type is
        // written.
        switch (c.kind)
        {
            case Kind::boolean: wrapper.setForced (valueId, (bool) c.value, c.notifySelf); break;
            case Kind::int32:   wrapper.setForced (valueId, (int) c.value, c.notifySelf); break;
            case Kind::int64:   wrapper.setForced (valueId, (juce::int64) c.value, c.notifySelf); break;
            // 0.5 is exact both as float and as double, so the stored double still equals the
            // row's value below. A value such as 0.1 would come back slightly different.
            case Kind::float32: wrapper.setForced (valueId, (float) (double) c.value, c.notifySelf); break;
            case Kind::text:    wrapper.setForced (valueId, c.value.toString(), c.notifySelf); break;
        }

        EXPECT_EQ (wrapper.heard, c.heardBySelf);
        EXPECT_EQ (wrapper.echoes, c.echoesHeardBySelf);
        EXPECT_EQ (trees.other.heard, c.heardByOthers);
        EXPECT_EQ (trees.ancestor.heard, c.heardByOthers);
        // A plain == between vars would accept the text "5" for the int 5; this comparison does
        // not.
        EXPECT_TRUE (trees.thing[valueId].equalsWithSameType (c.value)) << "stored in the setter's kind";
        EXPECT_FALSE (wrapper.echoing()) << "the mark ends with the set";
        EXPECT_TRUE (wrapper.getOnlyNotifyOnChange());
    }
}

TEST (ValueTreeWrapper, TogglesAndWritesOnOtherTrees)
{
    CountingWrapper wrapper;
    wrapper.createNewTree();
    // The wrapper must be listening here, or its count of 0 below would say nothing about the
    // setter leaving it out.
    wrapper.setListening (true);

    CountingListener other;
    auto tree = wrapper.getTree();
    tree.addListener (&other);

    // A missing value reads as false, so the first toggle stores true and the second false: two
    // changes for the other listener, none for the wrapper.
    wrapper.toggleBool ("pulse", false);
    wrapper.toggleBool ("pulse", false);
    EXPECT_FALSE (wrapper.getBool ("pulse"));
    EXPECT_EQ (other.heard, 2);
    EXPECT_EQ (wrapper.heard, 0);

    // These setters write to the tree they are given, which has no connection to the wrapper's
    // own.
    juce::ValueTree elsewhere ("Elsewhere");
    wrapper.setTrueOnTree (elsewhere, "flag");
    wrapper.setStringOnTree ("text", elsewhere, "label", true);
    EXPECT_TRUE ((bool) elsewhere["flag"]);
    EXPECT_EQ (elsewhere["label"].toString(), "text");

    CountingWrapper unbound;
    // Without a tree both calls do nothing, and they do not create one either.
    unbound.toggleBool ("pulse", true);
    unbound.setInt (1, valueId, true);
    EXPECT_FALSE (unbound.isBound());

    tree.removeListener (&other);
}

TEST (ValueTreeWrapper, GettersOfMissingValuesAndStoredKinds)
{
    CountingWrapper unbound;
    // An unbound wrapper answers with the zero value of each type or an empty text.
    EXPECT_FALSE (unbound.getBool (valueId));
    EXPECT_EQ (unbound.getInt (valueId), 0);
    EXPECT_EQ (unbound.getInt64 (valueId), 0);
    EXPECT_EQ (unbound.getFloat (valueId), 0.0f);
    EXPECT_TRUE (unbound.getString (valueId).isEmpty());
    EXPECT_TRUE (unbound.getNameProperty().isEmpty());

    CountingWrapper wrapper;
    wrapper.createNewTree();
    wrapper.setFloat (0.1f, valueId, false);
    EXPECT_TRUE (wrapper.getTree()[valueId].isDouble());
    // A float is stored as a double, so 0.1f keeps its float rounding and does not equal the
    // double 0.1. Narrowing it again gives exactly 0.1f.
    EXPECT_EQ ((double) wrapper.getTree()[valueId], (double) 0.1f);
    EXPECT_EQ (wrapper.getFloat (valueId), 0.1f);

    // A tree loaded from XML holds text.
    wrapper.getTree().setProperty ("loaded", "42", nullptr);
    EXPECT_EQ (wrapper.getInt ("loaded"), 42);
    wrapper.setBool (true, "flag", false);
    EXPECT_EQ (wrapper.getInt ("flag"), 1);
    // A stored true reads as text "1", not "true".
    EXPECT_EQ (wrapper.getString ("flag"), "1");
    // The static form reads from a tree passed to it and needs no wrapper.
    EXPECT_EQ (ValueTreeWrapper::getIntFromTree ("loaded", wrapper.getTree()), 42);
}

TEST (ValueTreeWrapper, FindsChildrenByUuid)
{
    CountingWrapper wrapper;
    wrapper.createNewTree();

    // A default-constructed juce::Uuid is random, so this one, the one stored in first and the one
    // looked up in vain below all differ.
    const juce::Uuid wanted;
    juce::ValueTree first ("Item"), second ("Item");
    first.setProperty ("uuid", juce::Uuid().toString(), nullptr);
    second.setProperty ("uuid", wanted.toString(), nullptr);
    wrapper.getTree().appendChild (first, nullptr);
    wrapper.getTree().appendChild (second, nullptr);

    EXPECT_EQ (wrapper.findChildByUuid (wanted), second);
    EXPECT_FALSE (wrapper.findChildByUuid (juce::Uuid()).isValid());
    // The text form used in the "uuid" properties has 32 hex digits and no dashes.
    EXPECT_EQ (wanted.toString().length(), 32);
}

TEST (ValueTreeWrapper, AttachRules)
{
    {
        SCOPED_TRACE ("created and appended after the last child, defaults written before");
        juce::ValueTree parent ("Parent");
        parent.appendChild (juce::ValueTree ("Other"), nullptr);
        CountingListener parentListener;
        parent.addListener (&parentListener);

        CountingWrapper wrapper;
        // The wrapper looks for "Thing" and the parent has only "Other", so a new tree is created
        // at index 1.
        wrapper.attachOrCreate (parent);

        EXPECT_EQ (parent.getNumChildren(), 2);
        EXPECT_EQ (parent.getChild (1), wrapper.getTree());
        EXPECT_EQ (wrapper.getInt ("defaultValue"), 7);
        EXPECT_EQ (wrapper.initialised, 1);
        EXPECT_EQ (wrapper.attached, 0);
        EXPECT_EQ (parentListener.childrenAdded, 1);
        // A default written after the tree had joined the parent would be heard here and raise
        // this to 1.
        EXPECT_EQ (parentListener.heard, 0);
        parent.removeListener (&parentListener);
    }
    {
        SCOPED_TRACE ("the first of two matching children");
        juce::ValueTree parent ("Parent"), first ("Thing"), second ("Thing");
        parent.appendChild (first, nullptr);
        parent.appendChild (second, nullptr);

        CountingWrapper wrapper;
        wrapper.attachExisting (parent);
        EXPECT_EQ (wrapper.getTree(), first);
        EXPECT_EQ (wrapper.attached, 1);
        EXPECT_EQ (wrapper.initialised, 0);
        // Defaults are not filled in on a tree that already existed.
        EXPECT_FALSE (wrapper.getTree().hasProperty ("defaultValue"));
    }
    {
        SCOPED_TRACE ("a tree of the wrapper's own type");
        juce::ValueTree thing ("Thing");
        CountingWrapper wrapper;
        // A tree that already has the wrapper's type is bound directly; no child is searched for
        // or created in it.
        wrapper.attachOrCreate (thing);
        EXPECT_EQ (wrapper.getTree(), thing);
        EXPECT_EQ (wrapper.attached, 1);
    }
    {
        SCOPED_TRACE ("no match and no creation keeps the previous tree");
        CountingWrapper wrapper;
        wrapper.createNewTree();
        const auto previous = wrapper.getTree();
        wrapper.attachExisting (juce::ValueTree ("Unrelated"));
        wrapper.attachExisting ({});
        // Both failed attempts must leave the binding on the same node, not on an equal copy.
        EXPECT_EQ (wrapper.getTree(), previous);
    }
    {
        SCOPED_TRACE ("an invalid tree with creation gives a parentless tree with defaults");
        CountingWrapper wrapper;
        wrapper.attachOrCreate ({});
        EXPECT_TRUE (wrapper.isBound());
        EXPECT_FALSE (wrapper.getTree().getParent().isValid());
        EXPECT_EQ (wrapper.getInt ("defaultValue"), 7);
    }
}

TEST (ValueTreeWrapper, ListeningFollowsTheWrapperToItsNewTree)
{
    juce::ValueTree first ("Thing"), second ("Thing");

    CountingWrapper wrapper;
    wrapper.attachExisting (first);
    wrapper.setListening (true);
    wrapper.setListening (true);   // a second add is ignored

    first.setProperty (valueId, 1, nullptr);
    // One change gives one call, although listening was switched on twice.
    EXPECT_EQ (wrapper.heard, 1);

    // Assigning another tree to a ValueTree keeps its listeners and tells them through
    // valueTreeRedirected.
    wrapper.attachExisting (second);
    EXPECT_EQ (wrapper.redirected, 1);

    first.setProperty (valueId, 2, nullptr);
    second.setProperty (valueId, 2, nullptr);
    // The change to the old tree is no longer heard, the one to the new tree is: 1 becomes 2.
    EXPECT_EQ (wrapper.heard, 2);

    wrapper.setListening (false);
    second.setProperty (valueId, 3, nullptr);
    EXPECT_EQ (wrapper.heard, 2);
}

TEST (ValueTreeWrapper, GetOrCreateChild)
{
    CountingWrapper wrapper;
    // With no tree to hold the child, the result is an invalid tree.
    EXPECT_FALSE (wrapper.getOrCreateChild ("PelundType").isValid());

    wrapper.createNewTree();
    const auto child = wrapper.getOrCreateChild ("PelundType");
    // The second call finds the node that the first one made, so the child count below stays at 1.
    EXPECT_EQ (wrapper.getOrCreateChild ("PelundType"), child);
    EXPECT_EQ (wrapper.getTree().getNumChildren(), 1);
}
