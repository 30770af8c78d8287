/*
 * Builds the shared world for the song action tests: one root tree under a run-time root, with
 * wrappers for the device, the link, the libraries and the edit buffer flags attached to it.
 * SongManager works on the same root, so what it writes can be read back through these wrappers,
 * and a test plays the device by triggering completions on them. A recorder turns property changes
 * of the device tree into lines of text, which expectSequence compares with the expected ones in
 * order.
 */
#pragma once

#include "comm/state/CommProperties.h"
#include "content/TuningLibrary.h"
#include "device/KiruDeviceProperties.h"
#include "library/LibraryContext.h"
#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "library/PresetList.h"
#include "library/SongEditBufferInterface.h"
#include "library/SongEntry.h"
#include "library/SongLibrary.h"
#include "library/SongManager.h"
#include "shell/RuntimeRootProperties.h"
#include "shell/ValueTreeHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace songactions
{
    /** Every property change of the device tree and its children, in order, as
        "property=value" or "ChildType[mode].property=value". */
    struct DeviceRecorder : juce::ValueTree::Listener
    {
        /* JUCE ties a listener to the ValueTree object it was added to, so the recorder keeps its
           own handle for as long as it listens. */
        explicit DeviceRecorder (juce::ValueTree treeToRecord) : tree (std::move (treeToRecord))  { tree.addListener (this); }
        ~DeviceRecorder() override  { tree.removeListener (this); }

        /* The new value is already stored when this runs, so reading the property back gives it.
           Writing a value that is already there causes no call unless the writer forces a
           notification, so such writes leave no line. */
        void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
        {
            juce::String line;

            /* ValueTree compares by shared node and not by content, so a child is told from the
               tree itself even if their properties agree. */
            if (changed != tree)
            {
                line << changed.getType().toString();

                /* The first property named "mode" or ending in "Mode" tells sibling children
                   apart: a delay of 50 on the Bass settings becomes "ModeSettings[Bass].delay=50".
                   A child without one gets no brackets, as in
                   "LoadedSong.SongFilenameProperty=...". */
                for (int i = 0; i < changed.getNumProperties(); ++i)
                    if (const auto name = changed.getPropertyName (i).toString(); name == "mode" || name.endsWith ("Mode"))
                    {
                        line << "[" << changed[changed.getPropertyName (i)].toString() << "]";
                        break;
                    }

                line << ".";
            }

            line << property.toString() << "=" << changed[property].toString();
            heard.push_back (line.toStdString());
        }

        int count (const std::string& prefix) const
        {
            int n = 0;
            for (const auto& line : heard)
                n += line.rfind (prefix, 0) == 0 ? 1 : 0;
            return n;
        }

        void clear()  { heard.clear(); }

        juce::ValueTree tree;
        std::vector<std::string> heard;
    };

    /** Expected lines; one ending in "=*" matches any value of its property. */
    inline void expectSequence (const std::vector<std::string>& heard, const std::vector<std::string>& expected)
    {
        const auto matches = [] (const std::string& line, const std::string& pattern)
        {
            /* Only the star is cut off and the "=" stays, so "presetCrcs=*" matches
               "presetCrcs=12" but no longer property name that merely begins alike. */
            if (pattern.size() >= 2 && pattern.compare (pattern.size() - 2, 2, "=*") == 0)
                return line.rfind (pattern.substr (0, pattern.size() - 1), 0) == 0;
            return line == pattern;
        };

        /* The sizes are compared first, which also keeps expected[i] in range. */
        bool same = heard.size() == expected.size();
        for (size_t i = 0; same && i < heard.size(); ++i)
            same = matches (heard[i], expected[i]);

        if (! same)
        {
            /* The failure is not fatal and is reported at this place, so callers with several
               cases name theirs with SCOPED_TRACE. */
            std::string text;
            for (const auto& line : heard)
                text += "  " + line + "\n";
            ADD_FAILURE() << "the device tree heard:\n" << text;
        }
    }

    /** The device type's run-time tree as the device instance lays it out under the run-time
        root, with a fresh device tree made by the link's mirror (which listens, as the link's does)
        and a connected link. */
    struct SongActionsWorld
    {
        SongActionsWorld()
        {
            runtime.attachOrCreate ({});
            /* The root hangs under the run-time root before anything binds, because a context is
               given only the root and has to find the run-time tree above it. */
            runtime.getTree().appendChild (root, nullptr);
            runtime.setPreferredQuitState (RuntimeRootProperties::quitNow);

            /* This creates the device tree, which the tests' later attachExisting calls rely on. */
            linkMirror.attachOrCreate (root);
            linkMirror.onAssignSongToSlot = [this] (juce::String, uint8_t) { ++assignsHeard; };
            linkMirror.onSetSelectedSongSlot = [this] (uint8_t) { ++selectsHeard; };
            linkMirror.setListening (true);

            comm.attachOrCreate (root);
            /* A pull or load started without a connected device is given up at once, so the world
               starts connected. */
            comm.setConnectedStatus (ConnectionStatus::connected, false);
            songs.attachOrCreate (root);
            presets.attachOrCreate (root);
            flags.attachOrCreate (root);
            tunings.attachOrCreate (root);
            tunings.setTree (makeBuiltInTuningLibraryTree());
        }

        /** A library preset of the mode, listed, with a local file named as the library names them. */
        juce::ValueTree addPreset (KiruMode::ModeId mode, const juce::String& name, const juce::String& urlText = {})
        {
            PresetEntry preset (mode);
            preset.setName (name);
            preset.setUuid (juce::Uuid());
            preset.getSoundPatch().setProperty ("mode", KiruMode::getName (mode), nullptr);

            /* The else branch builds the file name from the name and the uuid, so both have to be
               set before it. */
            if (urlText.isNotEmpty())
                preset.getTree().setProperty (MediaEntry::Ids::url, urlText, nullptr);
            else
                preset.setUrl (juce::File ("/library/Presets/" + KiruMode::getName (mode) + "/" + fileNameOf (preset)));

            PresetList (presets.getListForMode (mode)).addPreset (preset.getTree());
            return preset.getTree();
        }

        static juce::String fileNameOf (const PresetEntry& preset)
        {
            return preset.getName() + "_" + preset.getUuid().toString() + ".veltpreset";
        }

        /** A song in G minor at 98.5 beats a minute whose parts name the given presets' files. */
        juce::ValueTree makeSong (const juce::String& name, const juce::String& urlText)
        {
            SongEntry song;
            song.setName (name);
            song.setUuid (juce::Uuid());
            /* 98.5 is exact in binary, so it is recorded as "98.5". The key D in a minor scale
               should reach the device as root note 2 and scale 1. */
            song.setTempo (98.5f);
            song.getTuningEntry().setProperty ("name", "Natural Minor", nullptr);
            song.getTuningEntry().setProperty ("key", "D", nullptr);
            song.getTree().setProperty (MediaEntry::Ids::url, urlText, nullptr);
            return song.getTree();
        }

        static void pointPartAt (const juce::ValueTree& song, KiruMode::ModeId mode, const juce::String& fileName)
        {
            SongEntry (song).getPresetRef (mode).setFileName (fileName);
        }

        /** Mode settings and preset names unlike every default, so that each write is heard. */
        void makeModeSettingsStale()
        {
            /* A write equal to the stored value would be silent. The 7s and "stale" also show when
               a mode was left alone. */
            KiruMode::forEachPlayMode ([this] (KiruMode::ModeId mode)
            {
                linkMirror.setVolume (mode, 7);
                linkMirror.setReverb (mode, 7);
                linkMirror.setDelay (mode, 7);
                linkMirror.setModePresetName (mode, "stale");
            });
        }

        /* Needed by tests that wait for a pull, load or save; those that hand the root straight to
           SongManager do without. */
        void bindContext()  { SongManager::bindViewModel (context, {}, root); }

        /* Members are destroyed in reverse order, so the context goes before the wrappers and
           trees it is bound to. */
        RuntimeRootProperties runtime;
        juce::ValueTree root { "PelundType" };
        KiruDeviceProperties linkMirror;
        CommProperties comm;
        SongLibrary songs;
        PresetLibrary presets;
        SongEditBufferInterface flags;
        TuningLibrary tunings;
        LibraryContext context;

        int assignsHeard = 0, selectsHeard = 0;
    };

    /* Each test gets a fresh world; tests with many cases build a further SongActionsWorld for
       each case. */
    struct SongActionsFixture : ::testing::Test, SongActionsWorld {};
}
