/*
 * Exercises SolvaneViewProperties, a typed wrapper over a juce::ValueTree that holds a view's
 * name, transition and navigation as properties. The tests write through one side and read through
 * the other: setters against the raw tree, raw texts against the getters. A ValueTree is a handle
 * to shared data, so a write through getTree() is seen by the wrapper it came from. An object made
 * without a descriptor is unbound, and setting values on it must leave it so.
 */
#include "ui/model/SolvaneViewProperties.h"

#include <gtest/gtest.h>

TEST (SolvaneViewProperties, FreshDescriptorHoldsTheDefaults)
{
    SolvaneViewProperties properties ("MessageDialog");
    const auto tree = properties.getTree();

    EXPECT_EQ (tree.getType().toString(), "SolvaneViewProperties");
    EXPECT_EQ (properties.getViewName(), "MessageDialog");
    // The getter answers with the place of the stored text in its list, so 0 here is the
    // "goBackOnce" read from the raw tree further down.
    EXPECT_EQ (properties.getNavigateOut(), 0);
    // No text is stored under this key, and the getter still answers 0, the same as for an empty
    // text.
    EXPECT_EQ (properties.getNavigateOutFromCancel(), 0);
    EXPECT_EQ (properties.getTransition(), 1);
    EXPECT_FALSE (properties.getTransparent());
    EXPECT_FALSE (properties.getHome());
    // The text is empty but the key is written, which hasProperty tells apart below from a key
    // that was left out.
    EXPECT_TRUE (properties.getString (SolvaneViewProperties::Ids::referenceType).isEmpty());

    // Texts are stored as texts; the three optional keys are not written.
    EXPECT_EQ (tree.getProperty ("NavigateOut").toString(), "goBackOnce");
    EXPECT_EQ (tree.getProperty ("Transition").toString(), "easeLeft");
    EXPECT_TRUE (tree.hasProperty ("referenceType"));
    EXPECT_FALSE (tree.hasProperty ("NavigateOutFromCancel"));
    EXPECT_FALSE (tree.hasProperty ("Uuid"));
    EXPECT_FALSE (tree.hasProperty ("Mode"));
}

TEST (SolvaneViewProperties, ConstructorFormsSetTransitionAndTransparency)
{
    // The object is built by a function so that each row can pick its own constructor overload. An
    // int after the name is the transition; a lone bool is the transparency and leaves the
    // transition at 3, "easeBottom", whichever value the bool has.
    struct Case { std::function<std::unique_ptr<SolvaneViewProperties>()> make; int transition; bool transparent; };
    const Case cases[] = {
        { [] { return std::make_unique<SolvaneViewProperties> ("A", 4); }, 4, false },
        { [] { return std::make_unique<SolvaneViewProperties> ("A", true); }, 3, true },
        { [] { return std::make_unique<SolvaneViewProperties> ("A", false); }, 3, false },
        { [] { return std::make_unique<SolvaneViewProperties> ("A", 2, true); }, 2, true },
    };

    for (const auto& c : cases)
    {
        const auto properties = c.make();
        EXPECT_EQ (properties->getTransition(), c.transition);
        EXPECT_EQ (properties->getTransparent(), c.transparent);
        EXPECT_EQ (properties->getNavigateOut(), 0);
        EXPECT_FALSE (properties->getHome());
        EXPECT_EQ (properties->getViewName(), "A");
    }
}

TEST (SolvaneViewProperties, StoredTextsReadAsListIndexes)
{
    struct Case { const char* key; const char* text; int expected; };
    // A text that is not in the list reads as 0, so "slide" cannot be told from "noTransition" by
    // its index.
    const Case cases[] = {
        { "NavigateOut", "goBackTwice", 1 },
        { "NavigateOut", "dontGoBack", 2 },
        { "NavigateOut", "GoBackTwice", 0 },        // case-sensitive
        { "NavigateOut", "", 0 },
        { "NavigateOut", "2", 0 },                  // never the number
        { "NavigateOutFromCancel", "goBackTwice", 1 },
        { "NavigateOutFromCancel", "", 0 },
        { "Transition", "fade", 4 },
        { "Transition", "easeBottom", 3 },
        { "Transition", "slide", 0 },
        { "Transition", "noTransition", 0 },
    };

    for (const auto& c : cases)
    {
        SolvaneViewProperties properties ("X");
        // The text goes straight into the tree because setTransition takes an index and so cannot
        // put in an unlisted text such as "slide".
        properties.getTree().setProperty (c.key, c.text, nullptr);
        // The key is wrapped in a juce::String because == on two char pointers would compare
        // addresses, not texts.
        const auto got = juce::String (c.key) == "Transition" ? properties.getTransition()
                       : juce::String (c.key) == "NavigateOut" ? properties.getNavigateOut()
                                                               : properties.getNavigateOutFromCancel();
        EXPECT_EQ (got, c.expected) << c.key << " = '" << c.text << "'";
    }
}

TEST (SolvaneViewProperties, ModeAndReferenceType)
{
    struct Case { const char* mode; int expected; };
    // "Drum" and "Drums" are both accepted for mode 0. Matching is case-sensitive, so "drums" ends
    // at -1 just as the unknown "Piano" does.
    const Case modes[] = { { "Drum", 0 }, { "Drums", 0 }, { "Chord", 2 }, { "Lead", 3 }, { "Piano", -1 }, { "drums", -1 } };

    for (const auto& c : modes)
    {
        SolvaneViewProperties properties ("X");
        properties.setString (c.mode, SolvaneViewProperties::Ids::Mode, false);
        EXPECT_EQ ((int) properties.getMode(), c.expected) << c.mode;
    }

    struct Reference { const char* type; bool song, preset; };
    // The type must match exactly: an empty text or "songentry" is neither a song nor a preset
    // reference.
    const Reference references[] = { { "SongEntry", true, false }, { "PresetEntry", false, true }, { "", false, false }, { "songentry", false, false } };

    for (const auto& r : references)
    {
        SolvaneViewProperties properties ("X");
        properties.setReferenceType (r.type);
        EXPECT_EQ (properties.isSongReference(), r.song) << r.type;
        EXPECT_EQ (properties.isPresetReference(), r.preset) << r.type;
    }

    // A setter on an unbound object must not create a descriptor behind the caller's back.
    SolvaneViewProperties unbound;
    unbound.setReferenceType ("SongEntry");
    EXPECT_FALSE (unbound.isBound());
}

TEST (SolvaneViewProperties, CallbacksFireWithTypedValues)
{
    SolvaneViewProperties properties ("X");
    // Listening is switched on before the setters run, so that the changes below are heard.
    properties.setListening (true);

    std::vector<int> transitions;
    int others = 0;
    // A default-constructed juce::Uuid is random, so uuid and heardUuid start out different and
    // can become equal only through the callback.
    juce::Uuid uuid;
    juce::Uuid heardUuid;
    KiruMode::ModeId heardMode = KiruMode::Invalid;
    properties.onTransitionChanged = [&] (int index) { transitions.push_back (index); };
    properties.onUuidChanged = [&] (juce::Uuid u) { heardUuid = u; };
    // The view name is not changed after this, so a count above 0 would mean that another
    // property's change was sent to the wrong callback.
    properties.onViewNameChanged = [&] (const juce::String&) { ++others; };
    properties.onModeChanged = [&] (KiruMode::ModeId m) { heardMode = m; };

    properties.setTransition (4);
    properties.setReferenceType ("SongEntry");   // no callback
    properties.setItemName ("Amber Tide");       // no callback
    properties.setUuid (uuid);
    properties.setMode (KiruMode::Chords);

    // One change gives one call, and the callback receives the index, not the stored text "fade".
    EXPECT_EQ (transitions, (std::vector<int> { 4 }));
    EXPECT_EQ (heardUuid, uuid);
    EXPECT_EQ (properties.getUuid(), uuid);
    EXPECT_EQ (heardMode, KiruMode::Chords);
    EXPECT_EQ (others, 0);

    // referenceType set to its own value notifies nobody.
    struct Listener : juce::ValueTree::Listener
    {
        int heard = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++heard; }
    } listener;
    properties.getTree().addListener (&listener);
    properties.setReferenceType ("SongEntry");
    EXPECT_EQ (listener.heard, 0);
    properties.getTree().removeListener (&listener);
}

TEST (SolvaneViewProperties, BindsToADescriptorOrItsChild)
{
    juce::ValueTree holder ("Holder");
    holder.appendChild (makeViewPropertiesTree ("Inner"), nullptr);

    // The holder is not a descriptor itself, so the name has to come from its child.
    EXPECT_EQ (SolvaneViewProperties (holder).getViewName(), "Inner");
    EXPECT_FALSE (SolvaneViewProperties (juce::ValueTree ("Other")).isBound());
    // An unbound object answers 0, not the 1 that a fresh descriptor holds.
    EXPECT_EQ (SolvaneViewProperties (juce::ValueTree ("Other")).getTransition(), 0);
}

TEST (SolvaneViewProperties, ItemParametersAreStoredUnderTheKeysTheViewsRead)
{
    // Whatever reads a descriptor straight from the tree finds these keys and texts: they stay.
    const juce::Uuid uuid ("0123456789abcdef0123456789abcdef");
    SolvaneViewProperties properties ("X");
    properties.setUuid (uuid);
    properties.setMode (KiruMode::Lead);
    // The quotation marks must come back as they went in, without escaping.
    properties.setItemName ("Amber \"Tide\"");

    struct Stored { const char* key; juce::String text; };
    const Stored stored[] = {
        { "Uuid", "0123456789abcdef0123456789abcdef" },
        { "Mode", "Lead" },
        { "name", "Amber \"Tide\"" },
    };

    for (const auto& s : stored)
    {
        // The type is checked as well as the text, because toString() would also turn a number
        // into a matching text: a mode stored as an int would pass unnoticed in other comparisons.
        EXPECT_TRUE (properties.getTree().getProperty (s.key).isString()) << s.key;
        EXPECT_EQ (properties.getTree().getProperty (s.key).toString(), s.text) << s.key;
    }

    EXPECT_EQ (properties.getMode(), KiruMode::Lead);
    EXPECT_EQ (properties.getItemName(), "Amber \"Tide\"");

    SolvaneViewProperties unbound;
    unbound.setUuid (uuid);
    unbound.setItemName ("A");
    EXPECT_FALSE (unbound.isBound());
    EXPECT_EQ (unbound.getItemName(), "");
}
