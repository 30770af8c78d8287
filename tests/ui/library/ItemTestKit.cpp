/*
 * Builds library items with real files and matching location entries, and a controller that keeps
 * the requests it receives. addPreset and addSong work out file name and device URL, let record
 * write the file and the locations, and then file the entry in the library. The controller
 * registers the real library views and puts recording factories on a few dialog names; its lookups
 * search those records by view name. World and controller share the same trees, so the world has
 * to outlive the controller.
 */
#include "ItemTestKit.h"

#include "library/SongEntryContext.h"

#include "device/PelundLoadedPresets.h"
#include "library/MediaEntry.h"
#include "library/MediaLocations.h"
#include "ui/framework/OkCancelDialogContext.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/LibraryViews.h"

namespace itemtest
{
    namespace
    {
        // Two modes have a folder name that differs from the mode's: "Drums" gives "Drum" and
        // "Chords" gives "Chord". Other names pass through unchanged.
        juce::String modeFolderOf (const juce::String& mode)
        {
            if (mode == "Drums")  return "Drum";
            if (mode == "Chords") return "Chord";
            return mode;
        }
    }

    World::World()
    {
        trees.application.getChildWithName ("KiruAppProperties").setProperty ("commType", "SerialCommType", nullptr);
        trees.application.appendChild (juce::ValueTree ("SampleLocations"), nullptr);

        // The device's slot lists, so that a load into a slot can be read back.
        PelundLoadedPresets slots;
        // The lists are kept in the device tree, so they remain after this local object is gone.
        slots.attachOrCreate (trees.kiru());
    }

    juce::File World::presetFolder (const juce::String& modeFolder) const
    {
        return overrides.documents.getChildFile ("Veltrano/Common/Presets").getChildFile (modeFolder);
    }

    juce::File World::fileOf (const juce::ValueTree& entry) const
    {
        return MediaEntry (entry).getFile();
    }

    // Gives an invalid tree when the item has no locations entry, so callers can test for a
    // removed entry with isValid.
    juce::ValueTree World::locationsOf (const juce::ValueTree& entry) const
    {
        const auto type = entry.hasType ("SongEntry") ? "SongLocations" : "PresetLocations";
        return trees.application.getChildWithName (type).getChildWithProperty ("uuid", entry["uuid"]);
    }

    // The entry needs its uuid before this call, since the locations are filed under it. With
    // neither copy asked for, only the two flags are set.
    void World::record (juce::ValueTree entry, const juce::File& file, const juce::String& deviceUrl, const Copies& copies,
                        const juce::Identifier& locationsType)
    {
        MediaEntry wrapper (entry);
        wrapper.setFactory (copies.factory);
        wrapper.setReadOnly (copies.readOnly);

        MediaLocations locations (locationsType, trees.application);
        std::uint16_t crc = 1234;

        if (copies.local)
        {
            // Removed before saving, so the file does not carry a url. A copy is saved to keep the
            // library's entry apart from the saving.
            entry.removeProperty ("url", nullptr);
            EXPECT_TRUE (MediaEntry (entry.createCopy()).save (file).wasOk());
            // Read from the finished file, so it has to follow the save.
            crc = MediaLocations::computeCrc (juce::URL (file));
            wrapper.setUrl (file);
            locations.addUrl (wrapper.getUuid(), juce::URL (file), crc);
        }

        if (copies.onDevice)
        {
            // For a file with CRC 500 the device copy gets 500 when in sync and 501 when not. The
            // cast wraps 65535 to 0, which still differs. Without a local file `inSync` has no
            // effect and the starting value is used.
            locations.addUrl (wrapper.getUuid(), juce::URL (deviceUrl), copies.local && ! copies.inSync ? (std::uint16_t) (crc + 1) : crc);

            // With both copies the entry's url stays on the local file.
            if (! copies.local)
                entry.setProperty ("url", deviceUrl, nullptr);
        }
    }

    // "Dusty Kit" in "Drums" becomes DustyKit_<uuid>.veltpreset in the Drum folder, and the device
    // URL ends in the same folder and file name. The uuid keeps items of the same name apart.
    juce::ValueTree World::addPreset (const juce::String& mode, const juce::String& name, const Copies& copies)
    {
        auto preset = libtest::makePreset (mode, { name });
        const auto fileName = name.removeCharacters (" ") + "_" + preset["uuid"].toString() + ".veltpreset";
        const auto modeFolder = modeFolderOf (mode);
        record (preset, presetFolder (modeFolder).getChildFile (fileName),
                "kiru://" + juce::String (serial) + "/Presets/" + modeFolder + "/" + fileName, copies, "PresetLocations");
        // Filed last, so that whoever listens to the list sees an entry with its url and locations
        // complete.
        trees.presetList (mode).appendChild (preset, nullptr);
        return preset;
    }

    juce::ValueTree World::addSong (const juce::String& name, const Copies& copies)
    {
        auto song = libtest::makeSong ({ name });
        const auto fileName = name.removeCharacters (" ") + "_" + song["uuid"].toString() + ".veltsong";
        record (song, overrides.documents.getChildFile ("Veltrano/Common/Songs").getChildFile (fileName),
                "kiru://" + juce::String (serial) + "/Songs/" + fileName, copies, "SongLocations");
        trees.songLibrary().appendChild (song, nullptr);
        return song;
    }

    // Link and port are written before the connection itself, so listeners to the connection find
    // them set.
    void World::connect (const juce::String& link, const juce::String& portName)
    {
        trees.application.getChildWithName ("KiruAppProperties").setProperty ("commType", link, nullptr);
        trees.comm().setProperty ("midiPortNameId", portName, nullptr);
        trees.connect (serial);
    }

    // Changes the status alone; the serial, the link and the port name stay as they were.
    void World::disconnect()
    {
        trees.comm().setProperty ("connectedStatus", 0, nullptr);
    }

    Controller::Controller (World& world)
    {
        setSize (375, 667);
        setTrees (world.trees.application, world.trees.device);
        registerLibraryViews (*this);

        // These names get a factory that records the request and then opens a plain dialog, so a
        // test can check what was asked without the real dialog's behaviour.
        for (auto* name : { ViewNames::messageDialog, ViewNames::okCancelDialog, ViewNames::deleteDialog,
                            ViewNames::progressDialog, ViewNames::editKey, ViewNames::editTempo, ViewNames::shareSong })
            registerView (name, [this] (juce::ValueTree d, juce::ValueTree a, juce::ValueTree v) -> std::unique_ptr<SolvaneView>
            {
                requests.push_back (d);
                // Pushed together with the request, so both lists keep the same index; lastSong
                // relies on that.
                songs.push_back (SongEntryContext (d).getSongTree());

                // A request without this context leaves the actions of the previous question in
                // place.
                if (d.getChildWithName (OkCancelDialogContext::Ids::treeType).isValid())
                {
                    OkCancelDialogContext context;
                    context.attachExisting (d);
                    okAction = context.copyOkFunction();
                    cancelAction = context.copyCancelFunction();
                }

                return std::make_unique<SolvaneDialog> (d, a, v);
            });
    }

    // Searches from the newest request back, and gives an invalid tree when the view was never
    // asked for.
    juce::ValueTree Controller::lastRequest (const juce::String& viewName) const
    {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if ((*it)["ViewName"].toString() == viewName)
                return *it;

        return {};
    }

    juce::ValueTree Controller::lastSong (const juce::String& viewName) const
    {
        // The index is tested before it is lowered, so the unsigned counter ends cleanly at 0 and
        // an empty list skips the loop.
        for (size_t i = requests.size(); i-- > 0;)
            if (requests[i]["ViewName"].toString() == viewName)
                return songs[i];

        return {};
    }

    int Controller::count (const juce::String& viewName) const
    {
        return (int) std::count_if (requests.begin(), requests.end(),
                                    [&] (const juce::ValueTree& r) { return r["ViewName"].toString() == viewName; });
    }

    // The entry's type name, "SongEntry" for a song, becomes the reference type. The mode is
    // copied only from entries that have one.
    juce::ValueTree requestFor (const juce::String& viewName, const juce::ValueTree& entry)
    {
        SolvaneViewProperties request (viewName, true);
        auto tree = request.getTree();
        tree.setProperty ("Uuid", entry["uuid"], nullptr);
        tree.setProperty ("referenceType", entry.getType().toString(), nullptr);

        if (entry.hasProperty ("mode"))
            tree.setProperty ("Mode", entry["mode"], nullptr);

        return tree;
    }
}
