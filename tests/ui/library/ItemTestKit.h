#pragma once

#include "LibraryTestKit.h"

#include "ui/framework/SolvaneDialog.h"

#include "support/TestHelpers.h"

#include <functional>
#include <map>

/** Items with real files, their locations, and a controller that records what is opened, for the
    action sheets and the metadata dialogs. */
namespace itemtest
{
    inline constexpr const char* serial = "SN0042";

    /** Where copies of an item live. */
    struct Copies
    {
        bool local = false;
        bool onDevice = false;
        bool inSync = true;         // with both: the device copy's CRC equals the file's
        bool factory = false;
        bool readOnly = false;
    };

    /** Test folders for Documents, Public Documents and the temporary folder, and the two trees. */
    struct World
    {
        World();

        /** A preset of the mode ("Drums" ...) in the library, its file and locations as asked. */
        juce::ValueTree addPreset (const juce::String& mode, const juce::String& name, const Copies& copies);
        /** A song in the library, its file and locations as asked. */
        juce::ValueTree addSong (const juce::String& name, const Copies& copies);

        /** link: "SerialCommType" or "MidiCommType"; portName for MIDI. */
        void connect (const juce::String& link = "SerialCommType", const juce::String& portName = {});
        void disconnect();

        juce::File presetFolder (const juce::String& modeFolder) const;
        juce::File fileOf (const juce::ValueTree& entry) const;
        juce::ValueTree locationsOf (const juce::ValueTree& entry) const;

        test::ScopedTestFolder folder;
        test::ScopedFolderOverrides overrides { folder.get() };
        libtest::Trees trees;

    private:
        void record (juce::ValueTree entry, const juce::File& file, const juce::String& deviceUrl, const Copies& copies,
                     const juce::Identifier& locationsType);
    };

    /** A controller that opens the registered library views and records every request, opening a
        plain view for the names it fakes. Ok/Cancel actions are copied while the dialog is built. */
    class Controller : public ViewController
    {
    public:
        explicit Controller (World& world);

        std::vector<juce::ValueTree> requests;     // of the faked views only
        std::vector<juce::ValueTree> songs;        // the song each request pointed at, read while it was built

        juce::ValueTree lastRequest (const juce::String& viewName) const;
        juce::ValueTree lastSong (const juce::String& viewName) const;
        int count (const juce::String& viewName) const;

        /** Opens a view (as its opener would) and returns the dialog's content, if it is one. */
        template <typename Content>
        Content* open (juce::ValueTree request)
        {
            navigateTo (request);
            auto* view = getCurrentView();
            auto* dialog = dynamic_cast<SolvaneDialog*> (view);
            return dialog != nullptr ? dynamic_cast<Content*> (dialog->getContent()) : nullptr;
        }

        std::function<void()> okAction, cancelAction;
    };

    /** A request for a sheet, viewer or editor of the entry. */
    juce::ValueTree requestFor (const juce::String& viewName, const juce::ValueTree& entry);
}
