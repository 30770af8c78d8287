#pragma once

#include "ui/framework/SolvaneFullViewWithBack.h"
#include "ui/framework/ViewController.h"

#include <gtest/gtest.h>

#include <vector>

/** Trees, entries and a recording controller for the library pages' tests. Entries are built as
    plain trees, without the library's wrappers. */
namespace libtest
{
    /** The run-time device tree as the program holds it, and the application tree. */
    struct Trees
    {
        juce::ValueTree application { "PelundType" };
        juce::ValueTree device { "PelundType" };

        /** withPresetLists: the library's four preset lists (Drums, Bass, Chords, Lead). */
        explicit Trees (bool withPresetLists = true);

        juce::ValueTree songLibrary() const     { return device.getChildWithName ("SongLibrary"); }
        juce::ValueTree presetList (const juce::String& mode) const;
        juce::ValueTree ui() const              { return device.getChildWithName ("UI"); }
        juce::ValueTree kiru() const            { return device.getChildWithName ("Kiru"); }
        juce::ValueTree comm() const            { return device.getChildWithName ("CommProperties"); }
        juce::ValueTree presetLocations() const { return application.getChildWithName ("PresetLocations"); }

        /** The device's current song (a "SongEntry" child of the device tree) with that name. */
        juce::ValueTree setCurrentSong (const juce::String& name);
        /** An edit-buffer preset of the mode on the device tree. */
        void setLoadedPreset (const juce::String& mode, const juce::String& name);
        void connect (const juce::String& serial);
    };

    struct EntryFields
    {
        juce::String name;
        juce::String tags;
        bool readOnly = false;
        juce::String url;
    };

    juce::ValueTree makeSong (const EntryFields& fields);
    juce::ValueTree makePreset (const juce::String& mode, const EntryFields& fields);

    /** The program's factory content bundle unpacked where the program unpacks it (the shared
        "Veltrano/Common" folder, whose "Images" the covers are found in); returns that folder. */
    juce::File installFactoryContent();

    /** The factory items in a folder of the installed content ("Songs", "Presets/Drum"), in the
        order of their names, each as the library holds it: its file's tree with its "url". */
    std::vector<juce::ValueTree> factoryEntries (const juce::String& folder, const juce::String& pattern);

    /** A controller that records every request it is asked to open, and opens a plain view. */
    class RecordingController : public ViewController
    {
    public:
        explicit RecordingController (Trees& trees, std::initializer_list<const char*> names);

        std::vector<juce::ValueTree> requests;
    };
}

namespace libtest
{
    /** What a click does, without the message loop: flips a toggling button, then its onClick. */
    void click (juce::Button& button);
}

class LibraryTileListBase;

namespace libtest
{
    /** The names of the entries of the list's cells, in order; fixed tiles read "*". */
    juce::StringArray tileNames (LibraryTileListBase& list);
}
