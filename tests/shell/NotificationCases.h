/*
 * Holds a table of property sets with the number of change notices each must cause, and the trees
 * on which to count them. A row's stored value goes into ListenedTrees, its value is then set
 * through the wrapper, and heardBySelf is the count for the wrapper while heardByOthers is the
 * count for each of the two listeners beside it.
 */
#pragma once

#include "shell/ValueTreeWrapper.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// Who hears a set, case by case: shared by the tests of the wrapper's setters and of the typed
// properties, which must follow the same rules.
namespace notification_cases
{
    inline const juce::Identifier valueId ("value");

    // A juce::ValueTree passes its changes on to the listeners of the trees above it, so one set
    // on the thing raises heard on both listeners.
    struct CountingListener : juce::ValueTree::Listener
    {
        int heard = 0;
        int childrenAdded = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override  { ++heard; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override              { ++childrenAdded; }
    };

    /** A "Thing" tree under a "Parent", its property as a case stores it, with a listener on each
        tree beside the wrapper under test, which listens from the start. */
    struct ListenedTrees
    {
        // The stored value goes in before a listener is attached, so the counts start at 0. With
        // nullopt the property stays absent, which is not the same as holding a void value.
        ListenedTrees (ValueTreeWrapper& wrapper, const std::optional<juce::var>& stored)
        {
            parent.appendChild (thing, nullptr);

            if (stored)
                thing.setProperty (valueId, *stored, nullptr);

            wrapper.attachExisting (parent);
            wrapper.setListening (true);
            thing.addListener (&other);
            parent.addListener (&ancestor);
        }

        // JUCE keeps raw listener pointers in the very ValueTree object they were added to, so
        // they are removed through the same members, before the listeners are destroyed.
        ~ListenedTrees()
        {
            thing.removeListener (&other);
            parent.removeListener (&ancestor);
        }

        juce::ValueTree parent { "Parent" }, thing { "Thing" };
        CountingListener other, ancestor;
    };

    // A var has no float type and holds 0.1f as a double, so a row has to say which type is meant.
    enum class Kind { boolean, int32, int64, float32, text };

    struct NotifyCase
    {
        const char* name;
        std::optional<juce::var> stored;   // the property before the set; none: missing
        Kind kind;
        juce::var value;
        bool notifySelf;
        bool onlyNotifyOnChange;
        int heardBySelf;
        int heardByOthers;                 // the same count reaches the parent's listeners
    };

    // With onlyNotifyOnChange false, a set that changes nothing still gives one notice, which the
    // wrapper hears even if notifySelf is false. A forced 0 over a missing property gives two:
    // storing it is a change, heard by the others alone, and the forced notice reaches the wrapper
    // too, hence 1 and 2. A forced 6 over 5 gives just the change, 0 and 1. An equal value of
    // another type, such as 42 over "42", counts as a change.
    inline const NotifyCase notifyCases[] = {
        { "same int, plain set",                      juce::var (5),      Kind::int32,   5,     true,  true,  0, 0 },
        { "same int, forced, not notifying self",     juce::var (5),      Kind::int32,   5,     false, false, 1, 1 },
        { "same int, forced, notifying self",         juce::var (5),      Kind::int32,   5,     true,  false, 1, 1 },
        { "new int, not notifying self",              juce::var (5),      Kind::int32,   6,     false, true,  0, 1 },
        { "new int, notifying self",                  juce::var (5),      Kind::int32,   6,     true,  true,  1, 1 },
        { "new int, forced",                          juce::var (5),      Kind::int32,   6,     false, false, 0, 1 },
        { "0 over missing, forced",                   std::nullopt,       Kind::int32,   0,     false, false, 1, 2 },
        { "0 over missing, plain",                    std::nullopt,       Kind::int32,   0,     false, true,  0, 1 },
        { "bool true over int 1, forced",             juce::var (1),      Kind::boolean, true,  false, false, 1, 2 },
        { "bool true over bool true, plain",          juce::var (true),   Kind::boolean, true,  true,  true,  0, 0 },
        { "int 42 over text 42, plain",               juce::var ("42"),   Kind::int32,   42,    false, true,  0, 1 },
        { "same text, forced",                        juce::var ("a"),    Kind::text,    "a",   true,  false, 1, 1 },
        { "text differing in case, plain",            juce::var ("a"),    Kind::text,    "A",   true,  true,  1, 1 },
        { "same int64, plain",                        juce::var ((juce::int64) 1 << 40), Kind::int64, (juce::int64) 1 << 40, true, true, 0, 0 },
        { "same int64, forced",                       juce::var ((juce::int64) 1 << 40), Kind::int64, (juce::int64) 1 << 40, false, false, 1, 1 },
        { "same float, forced",                       juce::var ((double) 0.1f), Kind::float32, 0.1f, false, false, 1, 1 },
        { "float over int of the same value, plain",  juce::var (2),      Kind::float32, 2.0f,  false, true,  0, 1 },
    };
}
