/*
 * Builds the value trees, entries and files that the library tests run on, and helps them press
 * buttons and read lists back. The Trees constructor adds the children which the accessors later
 * look up by type, so a test fills the very trees it hands to a controller. Entries come from
 * makeSong and makePreset with a random uuid, or from factoryEntries, which unpacks the bundled
 * content and parses its files. RecordingController keeps the requests it was asked to open, while
 * click and tileNames work without a message loop.
 */
#include "LibraryTestKit.h"

#include "shell/Pathfinder.h"
#include "ui/library/LibraryTileListBase.h"

#include "FactoryContent.h"

#include <gtest/gtest.h>

namespace libtest
{
    // The accessors find their child by type and hand back an invalid tree when it is missing, so
    // the children they name have to be added here.
    Trees::Trees (bool withPresetLists)
    {
        application.appendChild (juce::ValueTree ("KiruAppProperties"), nullptr);
        application.appendChild (juce::ValueTree ("PresetLocations"), nullptr);
        application.appendChild (juce::ValueTree ("SongLocations"), nullptr);

        juce::ValueTree kiruTree ("Kiru");
        for (auto* mode : { "Drums", "Bass", "Chords", "Lead" })
            kiruTree.appendChild (juce::ValueTree ("modePresetName").setProperty ("mode", mode, nullptr), nullptr);
        device.appendChild (kiruTree, nullptr);
        device.appendChild (juce::ValueTree ("CommProperties"), nullptr);
        device.appendChild (juce::ValueTree ("UI").setProperty ("searchText", "", nullptr).setProperty ("filterText", "", nullptr), nullptr);

        juce::ValueTree presets ("PresetLibrary");

        // Without the lists the PresetLibrary child is still there but empty, and presetList()
        // then returns an invalid tree.
        if (withPresetLists)
            for (auto* mode : { "Drums", "Bass", "Chords", "Lead" })
                presets.appendChild (juce::ValueTree ("PresetList").setProperty ("mode", mode, nullptr), nullptr);

        device.appendChild (presets, nullptr);
        device.appendChild (juce::ValueTree ("SongLibrary"), nullptr);
    }

    juce::ValueTree Trees::presetList (const juce::String& mode) const
    {
        // An unknown mode gives an invalid tree, since a lookup on an invalid tree is harmless and
        // invalid again.
        return device.getChildWithName ("PresetLibrary").getChildWithProperty ("mode", mode);
    }

    juce::ValueTree Trees::setCurrentSong (const juce::String& name)
    {
        // Looks at direct children only, so songs inside SongLibrary are not taken for the current
        // one. A second call renames the same entry and keeps its uuid.
        auto current = device.getChildWithName ("SongEntry");

        if (! current.isValid())
        {
            current = juce::ValueTree ("SongEntry");
            current.setProperty ("uuid", juce::Uuid().toString(), nullptr);
            device.appendChild (current, nullptr);
        }

        current.setProperty ("name", name, nullptr);
        return current;
    }

    void Trees::setLoadedPreset (const juce::String& mode, const juce::String& name)
    {
        for (const auto& child : device)
        {
            if (child.hasType ("PresetEntry") && child["mode"].toString() == mode)
            {
                // The loop variable is const, but a copied ValueTree shares its node, so the name
                // is set in the device tree itself.
                juce::ValueTree (child).setProperty ("name", name, nullptr);
                return;
            }
        }

        device.appendChild (juce::ValueTree ("PresetEntry").setProperty ("mode", mode, nullptr).setProperty ("name", name, nullptr), nullptr);
    }

    void Trees::connect (const juce::String& serial)
    {
        // The serial number goes in before the status, so a listener that reacts to the connection
        // can already read it.
        comm().setProperty ("hardwareSerialNumber", serial, nullptr);
        comm().setProperty ("connectedStatus", 1, nullptr);
    }

    namespace
    {
        juce::ValueTree makeEntry (const juce::Identifier& type, const EntryFields& fields)
        {
            juce::ValueTree entry (type);
            entry.setProperty ("uuid", juce::Uuid().toString(), nullptr);
            entry.setProperty ("name", fields.name, nullptr);
            entry.setProperty ("tagList", fields.tags, nullptr);
            entry.setProperty ("readOnly", fields.readOnly, nullptr);

            // An entry without a url lacks the property altogether instead of holding an empty
            // one.
            if (fields.url.isNotEmpty())
                entry.setProperty ("url", fields.url, nullptr);

            return entry;
        }
    }

    juce::ValueTree makeSong (const EntryFields& fields)
    {
        return makeEntry ("SongEntry", fields);
    }

    juce::ValueTree makePreset (const juce::String& mode, const EntryFields& fields)
    {
        return makeEntry ("PresetEntry", fields).setProperty ("mode", mode, nullptr);
    }

    juce::File installFactoryContent()
    {
        const auto common = Pathfinder::getMakerFolder (Pathfinder::publicDocuments, "Common");
        // The stream does not copy the bundle's bytes and the zip does not own the stream, so the
        // stream is declared first and outlives it.
        juce::MemoryInputStream stream (FactoryContent::ContentBundle_zip, (size_t) FactoryContent::ContentBundle_zipSize, false);
        juce::ZipFile zip (stream);
        // Existing files are overwritten, which lets each test unpack again into the same folder.
        EXPECT_TRUE (zip.uncompressTo (common, true).wasOk());
        return common;
    }

    std::vector<juce::ValueTree> factoryEntries (const juce::String& folder, const juce::String& pattern)
    {
        auto files = installFactoryContent().getChildFile (folder).findChildFiles (juce::File::findFiles, false, pattern);
        // The file system promises no order, so the files are sorted to keep lists and pictures
        // the same on each run.
        files.sort();
        std::vector<juce::ValueTree> entries;
        // A file that is not valid XML is left out without an error, so callers that need a
        // certain number check the size.
        for (const auto& file : files)
            if (const auto xml = juce::parseXML (file))
                entries.push_back (juce::ValueTree::fromXml (*xml).setProperty ("url", juce::URL (file).toString (false), nullptr));
        return entries;
    }

    RecordingController::RecordingController (Trees& trees, std::initializer_list<const char*> names)
    {
        setSize (375, 667);
        setTrees (trees.application, trees.device);

        for (auto* name : names)
            registerView (name, [this] (juce::ValueTree d, juce::ValueTree a, juce::ValueTree v) -> std::unique_ptr<SolvaneView>
            {
                // The recorded tree is a shared handle, not a snapshot: later changes to the
                // request show in it too.
                requests.push_back (d);
                return std::make_unique<SolvaneFullViewWithBack> (d, a, v);
            });
    }
}

namespace libtest
{
    void click (juce::Button& button)
    {
        // The state flips silently and before onClick, so the handler sees the new state and runs
        // just once.
        if (button.getClickingTogglesState())
            button.setToggleState (! button.getToggleState(), juce::dontSendNotification);

        if (button.onClick)
            button.onClick();
    }

    juce::StringArray tileNames (LibraryTileListBase& list)
    {
        juce::StringArray names;

        for (int i = 0; i < list.getNumTiles(); ++i)
        {
            const auto tree = list.getEntry (i);
            // An entry whose name is empty reads as an empty string, which keeps it apart from a
            // fixed tile.
            names.add (tree.hasProperty ("name") ? tree["name"].toString() : juce::String ("*"));
        }

        return names;
    }
}
