#pragma once

#include "library/MediaEntry.h"
#include "device/KiruMode.h"

#include <vector>

class PresetEntry;

/**
    One song: a media entry of type "SongEntry" with its tempo, its tuning ("TuningEntry") and one
    "Mode" child per play mode, each holding the part's loop ("LoopData"), the preset it plays
    ("PresetRef"), its quantizer mode and its volume. Attributes this class does not know (the
    "MixPatch" of factory songs, a fileHash on a preset reference) stay in the tree untouched.

    A new song carries no uuid, url, tags, flags or "Visuals": whoever stores or lists it sets
    them. Parts that a song lacks come back as detached trees, so writing through them changes no
    song.
*/
class SongEntry : public MediaEntry
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType           { "SongEntry" };
        static inline const juce::Identifier tempo              { "tempo" };
        static inline const juce::Identifier TuningEntry        { "TuningEntry" };
        static inline const juce::Identifier Mode               { "Mode" };
        static inline const juce::Identifier PresetRef          { "PresetRef" };
        static inline const juce::Identifier LoopData           { "LoopData" };
        static inline const juce::Identifier quantizationMode   { "quantizationMode" };
        static inline const juce::Identifier volume             { "volume" };
        static inline const juce::Identifier fileName           { "fileName" };
    };

    /** The preset one part plays: its name and the name of its file (name, "_", uuid, extension). */
    class PresetRef : public ValueTreeWrapper
    {
    public:
        /** A new reference named after a new song, with an empty file name. */
        PresetRef();
        /** Wraps the tree or its "PresetRef" child; else a new empty one (appended to a valid tree). */
        explicit PresetRef (juce::ValueTree treeToWrap);

        juce::String getName() const                        { return name.get(); }
        juce::String getFileName() const                    { return fileName.get(); }
        // Written only while bound to a "PresetRef" tree.
        void setName (const juce::String& text);
        void setFileName (const juce::String& text);

    private:
        TreeProperty<juce::String> name      { *this, SharedIds::name };
        TreeProperty<juce::String> fileName  { *this, Ids::fileName };
    };

    /** One part of a song. Reads and writes only while bound to a "Mode" tree. */
    class Mode : public ValueTreeWrapper
    {
    public:
        /** A new part for the mode, with its loop and preset reference. */
        explicit Mode (KiruMode::ModeId modeId);
        /** Wraps the tree or its "Mode" child; else a new empty one (appended to a valid tree). */
        explicit Mode (juce::ValueTree treeToWrap);

        /** The part named by `name` (plural or singular); -1 when no part matches. */
        KiruMode::ModeId getModeId() const;

        int getQuantizationMode() const;
        void setQuantizationMode (int modeValue);
        /** 1 and 2 are kept, any other value stores 0. */
        void setQuantizationModeChecked (int modeValue);
        int getVolume() const;
        /** Stores the low eight bits. */
        void setVolume (int newVolume);

        /** The part's reference; a detached empty one when the part has none. */
        PresetRef getPresetRef() const;
        juce::ValueTree getLoopData() const                 { return tree.getChildWithName (Ids::LoopData); }

    private:
        bool isModeTree() const                             { return tree.hasType (Ids::Mode); }

        TreeProperty<juce::String> name          { *this, SharedIds::name };
        TreeProperty<int> quantizationMode       { *this, Ids::quantizationMode, 0 };
        TreeProperty<int> volume                 { *this, Ids::volume, 0 };
    };

    /** A new parentless song: "New Song", tempo 120, a tuning and the four play-mode parts. */
    SongEntry();
    /** Wraps the tree or its first "SongEntry" child; else stays on a new song of its own. */
    explicit SongEntry (juce::ValueTree treeToWrap);

    float getTempo() const                                  { return tempo.get(); }
    void setTempo (float beatsPerMinute)                    { tempo.set (beatsPerMinute, true); }

    juce::ValueTree getTuningEntry() const                  { return tree.getChildWithName (Ids::TuningEntry); }

    /** The song's part for the mode; a detached part named "Invalid" when the song has none. */
    Mode getMode (KiruMode::ModeId modeId) const;
    PresetRef getPresetRef (KiruMode::ModeId modeId) const;
    juce::String getPresetFileName (KiruMode::ModeId modeId) const;
    /** The uuid in the part's preset file name; the zero uuid when it carries none. */
    juce::Uuid getPresetFile (KiruMode::ModeId modeId) const;
    juce::Uuid getPresetUuid (KiruMode::ModeId modeId) const { return getPresetFile (modeId); }
    /** getPresetFile for Drums, Bass, Chords and Lead. */
    std::vector<juce::Uuid> getPresetFiles() const;

    /** Points the part at the preset: its name, and the file name of its local file. */
    void setPreset (KiruMode::ModeId modeId, const PresetEntry& preset);

private:
    void buildNewSong();

    TreeProperty<float> tempo { *this, Ids::tempo, 120.0f };
};

/** True when the tree, taken as a song ("SongEntry", or a tree holding one), has exactly this name. */
bool songNameEquals (const juce::String& name, juce::ValueTree tree);

/** The song a tree holds: the tree itself when it is a "SongEntry", else its first "SongEntry"
    child, else an invalid tree. Nothing is created. */
juce::ValueTree songEntryTreeOf (const juce::ValueTree& tree);
