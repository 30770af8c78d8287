/*
 * Turns the catalogue's tables into picture, sample, preset and song files below one folder and
 * packs them into a ZIP archive. The stages share two pieces of state: writing the samples fills
 * loops, which sampled presets read afterwards, and a successful write adds its path to written,
 * the list that decides what the archive holds. A preset goes from parameter ids to byte
 * positions, through a fresh engine, and returns as a tree that replaces the one in a new entry.
 * Failures come back as juce::Result and end the run, so writeContent has to succeed before
 * writeBundle can pack a full set.
 */
#include "FactoryContentBuilder.h"

#include "FactoryLoops.h"
#include "FactoryPictures.h"
#include "FactorySounds.h"

#include <vector>

#include "content/DefaultContent.h"
#include "content/ModifierChain.h"
#include "content/ModifierList.h"
#include "content/PresetTemplateParts.h"
#include "content/SeekerList.h"
#include "engine/EngineAudioSource.h"
#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/EnginePatchDefaults.h"
#include "engine/dsp/KitRecordLayout.h"
#include "filenames/MediaFileNames.h"
#include "engine/SampleSetUtilities.h"
#include "engine/SoundPresetTrees.h"
#include "engine/Wav16Mono.h"
#include "library/PresetEntry.h"
#include "library/SongEntry.h"
#include "library/SongManager.h"
#include "shell/ValueTreeHelpers.h"

#include "SolvaneResources.h"

namespace
{
    using namespace FactoryCatalogue;

    // Twelve o'clock local time: the archive stores the local date and time fields, which then
    // read the same in every time zone.
    juce::Time entryTime()
    {
        // The month counts from 0, so 0 is January; the final true asks for local time.
        return juce::Time (2026, 0, 1, 12, 0, 0, 0, true);
    }

    // Gives the file name without its folder. The default cover has constants of its own and is
    // answered before the catalogue is searched; an unknown name trips the assertion in a debug
    // build and otherwise yields an empty reference.
    juce::String coverFile (const juce::String& coverName)
    {
        if (coverName == defaultCoverName)
            return FactoryFileNames::itemFile (defaultCoverName, defaultCoverUuid, ".png");

        const auto* cover = findCover (coverName);
        jassert (cover != nullptr);
        return cover == nullptr ? juce::String() : FactoryFileNames::itemFile (cover->name, cover->uuid, ".png");
    }

    // Presets and songs both pass through here, so the fields they share as media entries are
    // filled in the same way.
    void describeItem (MediaEntry& entry, const char* uuid, const char* name, const char* description,
                       const char* tags, const char* cover)
    {
        entry.setUuid (juce::Uuid (juce::String (uuid)));
        entry.setName (name);
        entry.setDescription (description);
        entry.setArtist (artist);
        // Tags come as one string split at blanks: "warm slow" gives two tags, so a tag cannot
        // contain a space itself.
        entry.setTags (juce::StringArray::fromTokens (tags, " ", ""));
        entry.setCoverImageRef (coverFile (cover));
        entry.setReadOnly (true);
        entry.setFactory (true);
    }

    int engineSlotOf (KiruMode::ModeId mode)
    {
        return KiruMode::toDevicePartIndex (mode);
    }

    /** Where a kit parameter of a voice lies in the kit record; -1 when the voice has no such row. */
    int kitByte (const KitParameter& parameter)
    {
        using namespace KitRecordLayout;
        namespace T = EngineParameters;

        // The enumerator's position is the instrument number in the kit record (kick is 0, shaker
        // is 8), so KitVoice must keep the layout's order: synthesised drums, then cymbals, then
        // the shaker. Reordering the enum would send values to another instrument's bytes.
        const int instrument = (int) parameter.voice;
        const std::string_view id (parameter.id);
        const auto at = [&id] (EngineParameterTable table, int offset)
        {
            // A table row takes one byte of the record: row 3 of a block that starts at 40 lies at
            // byte 43. A miss is returned before the offset is added, as 40 - 1 would pass for a
            // real position.
            const int row = T::findParameter (table, id);
            return row < 0 ? -1 : offset + row;
        };

        if (instrument < numSynthDrums)
        {
            // The pitch is not looked up in a table; its position comes straight from the layout.
            if (id == "note")
                return drumNote (instrument);
            const int sound = at (T::drumPatch, drumSound (instrument));
            // The sound table is asked first, so an id present in both tables means the sound's
            // row. With a miss in both, the -1 of the second lookup is what the caller sees.
            return sound >= 0 ? sound : at (T::drumMix, drumMix (instrument));
        }
        if (instrument < shakerInstrument)
        {
            // Cymbal blocks are numbered from zero within their own group, so the first cymbal's
            // instrument number is taken off.
            const int cymbal = instrument - firstCymbalInstrument;
            const int sound = at (T::cymbalPatch, cymbalSound (cymbal));
            return sound >= 0 ? sound : at (T::instrumentMix, cymbalMix (cymbal));
        }
        // Whatever is left is treated as the shaker, which has a single sound block and a single
        // mix block and needs no index.
        const int sound = at (T::shakerPatch, shakerSound);
        return sound >= 0 ? sound : at (T::instrumentMix, shakerMix);
    }

    /** The notes of a song's part, read from its line. */
    juce::Result songNotes (const Song& song, KiruMode::ModeId mode, std::vector<FactoryLoops::Note>& notes)
    {
        // Drums are read from one pattern per voice, while the other three parts share the melodic
        // reader. The default case makes an unexpected mode an error instead of an empty loop.
        switch (mode)
        {
            case KiruMode::Drums:   return FactoryLoops::readDrumLines (song.drums, song.bars, notes);
            case KiruMode::Bass:    return FactoryLoops::readMelodicLine (song.bass, song.bars, notes);
            case KiruMode::Chords:  return FactoryLoops::readMelodicLine (song.chords, song.bars, notes);
            case KiruMode::Lead:    return FactoryLoops::readMelodicLine (song.lead, song.bars, notes);
            default:                return juce::Result::fail ("no such part");
        }
    }
}

//==================================================================================================
namespace FactoryFileNames
{
    // Both the files and the references to them get their names here, so a change to the pattern
    // moves the two together. The uuid is joined on after the name has been made legal and so
    // stays as given.
    juce::String itemFile (const juce::String& name, const juce::String& uuid, const juce::String& extension)
    {
        return juce::File::createLegalFileName (name) + "_" + uuid + extension;
    }

    // Called once when the WAV file is written and again when a sample set refers to it; the two
    // agree because the result depends on nothing but the zone.
    juce::String sampleFile (const FactoryCatalogue::Zone& zone)
    {
        const juce::Uuid id { juce::String (zone.uuid) };
        // The id is handed over as the uuid's 16 raw bytes, not as its text.
        std::array<uint8_t, 16> bytes {};
        std::copy (id.getRawData(), id.getRawData() + 16, bytes.begin());
        return makeSafeFileName (fileNameWithId (makeSafeFileName (zone.name), ".wav", 63, bytes));
    }

    // The result serves as a path below the folder and as the entry's name in the archive, hence
    // the "/" separators on every platform.
    juce::String presetPath (const FactoryCatalogue::Preset& preset)
    {
        return juce::String (presetsFolder) + "/" + modeFolderName (preset.mode) + "/"
               + itemFile (preset.name, preset.uuid, ".veltpreset");
    }
}

//==================================================================================================
FactoryContentBuilder::FactoryContentBuilder (juce::File contentFolder)
    : folder (std::move (contentFolder))
{
}

juce::Result FactoryContentBuilder::writeContent()
{
    // The list and the folder start empty together, so written describes this run alone. Whatever
    // else the folder held is deleted with it.
    written.clear();
    if (folder.exists() && ! folder.deleteRecursively())
        return juce::Result::fail ("cannot empty " + folder.getFullPathName());
    if (const auto made = folder.createDirectory(); made.failed())
        return made;

    // Samples must come before presets: makeSampleSet looks up loop points that writeSamples
    // stores. Covers and songs could stand anywhere, as they work from the catalogue and not from
    // files written earlier.
    for (auto step : { &FactoryContentBuilder::writeCovers, &FactoryContentBuilder::writeSamples,
                       &FactoryContentBuilder::writePresets, &FactoryContentBuilder::writeSongs })
        if (const auto result = (this->*step)(); result.failed())
            return result;

    // Files are written as covers, samples, presets, songs, but the archive wants path order:
    // Images, Presets, SamplePools, Songs. The comparison is case-sensitive, so "B" sorts before
    // "a".
    written.sort (false);
    return juce::Result::ok();
}

// After a failed run this holds the paths written up to the failure, still in writing order,
// because sorting is the last step of writeContent.
juce::StringArray FactoryContentBuilder::getEntryPaths() const
{
    return written;
}

// Sizes are read from the disk at the time of the call, so the folder must still hold the files
// that were written.
juce::String FactoryContentBuilder::describeEntries() const
{
    juce::String text;
    for (const auto& path : written)
        text << juce::String (folder.getChildFile (path).getSize()) << " " << path << "\n";
    return text;
}

juce::Result FactoryContentBuilder::writeBundle (const juce::File& archive) const
{
    juce::ZipFile::Builder builder;
    // The ZIP builder takes ownership of the stream and reads it when the archive is written, so
    // the files must stay in place until then. Level 9 is the strongest compression.
    for (const auto& path : written)
        builder.addEntry (new juce::FileInputStream (folder.getChildFile (path)), 9, path, entryTime());

    // The archive is packed into a temporary file first, so a failure on the way leaves an
    // existing archive as it was; the temporary's destructor clears up what remains.
    juce::TemporaryFile temporary (archive);
    {
        // The inner block closes the stream before the temporary file is moved over the target; an
        // open file could not be moved on Windows.
        juce::FileOutputStream out (temporary.getFile());
        if (out.failedToOpen())
            return juce::Result::fail ("cannot write " + temporary.getFile().getFullPathName());
        if (! builder.writeToStream (out, nullptr))
            return juce::Result::fail ("cannot pack " + archive.getFullPathName());
        // Written data may still sit in the stream's buffer, so the status is asked only after the
        // flush, when a full disk would have shown itself.
        out.flush();
        if (out.getStatus().failed())
            return out.getStatus();
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + archive.getFullPathName());
    return juce::Result::ok();
}

//==================================================================================================
juce::Result FactoryContentBuilder::writeFile (const juce::String& relativePath, const void* data, size_t size)
{
    // Parent folders are made on demand, so no stage has to set up its own. The path joins the
    // list only once the data is on disk, which keeps failed files out of the archive.
    const auto file = folder.getChildFile (relativePath);
    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return made;
    if (! file.replaceWithData (data, size))
        return juce::Result::fail ("cannot write " + file.getFullPathName());
    written.add (relativePath);
    return juce::Result::ok();
}

// The counterpart of writeFile for entries that save themselves. The save has already run as the
// argument; its result is handed back unchanged so that the caller can test it in the same
// expression.
juce::Result FactoryContentBuilder::recordSaved (const juce::String& relativePath, const juce::Result& saved)
{
    if (saved.wasOk())
        written.add (relativePath);
    return saved;
}

juce::Result FactoryContentBuilder::writeCovers()
{
    // The default cover is the program's own embedded picture, byte for byte.
    const auto defaultPath = juce::String (imagesFolder) + "/" + FactoryFileNames::itemFile (defaultCoverName, defaultCoverUuid, ".png");
    if (const auto result = writeFile (defaultPath, SolvaneResources::StockArtKiru_8224e32e548046ebb6842619d5dbaae6_png,
                                       (size_t) SolvaneResources::StockArtKiru_8224e32e548046ebb6842619d5dbaae6_pngSize);
        result.failed())
        return result;

    // The begin and end iterators come from two separate calls, so covers() and stockArt() must
    // view the same storage each time they are called.
    auto pictures = std::vector<Cover> (covers().begin(), covers().end());
    pictures.insert (pictures.end(), stockArt().begin(), stockArt().end());

    for (const auto& cover : pictures)
    {
        const auto png = FactoryPictures::drawCover (cover);
        // An empty block is how a failed drawing shows; it is caught here so that the error can
        // name the cover.
        if (png.isEmpty())
            return juce::Result::fail (juce::String ("cannot draw the cover ") + cover.name);
        if (const auto result = writeFile (juce::String (imagesFolder) + "/" + FactoryFileNames::itemFile (cover.name, cover.uuid, ".png"),
                                           png.getData(), png.getSize());
            result.failed())
            return result;
    }
    return juce::Result::ok();
}

juce::Result FactoryContentBuilder::writeSamples()
{
    // Points from an earlier run are dropped, so a later lookup cannot find a zone that this run
    // did not synthesise.
    loops.clear();
    for (const auto& instrument : instruments())
        for (const auto& zone : instrument.zones)
        {
            const auto tone = FactorySounds::synthesise (instrument, zone);
            juce::MemoryOutputStream wav;
            if (! writeWav16Mono (wav, tone.frames.data(), (int) tone.frames.size()))
                return juce::Result::fail (juce::String ("cannot make the sample ") + zone.name);

            const auto path = juce::String (samplePoolsFolder) + "/" + poolName + "/" + instrument.subdirectory + "/"
                              + FactoryFileNames::sampleFile (zone);
            if (const auto result = writeFile (path, wav.getData(), wav.getDataSize()); result.failed())
                return result;
            // The WAV writer is given the frames alone, so the loop points and pitch are kept here
            // for makeSampleSet. The key is the uuid, so zones that share a name do not overwrite
            // each other.
            loops[zone.uuid] = { tone.loopStart, tone.loopEnd, tone.pitch };
        }
    return juce::Result::ok();
}

juce::Result FactoryContentBuilder::writePresets()
{
    for (const auto& preset : presets())
        if (const auto result = writePreset (preset); result.failed())
            return result;
    return juce::Result::ok();
}

juce::Result FactoryContentBuilder::writeSongs()
{
    for (const auto& song : songs())
    {
        const auto path = juce::String (songsFolder) + "/" + FactoryFileNames::itemFile (song.name, song.uuid, ".veltsong");
        if (const auto result = recordSaved (path, writeSong (song, folder.getChildFile (path))); result.failed())
            return result;
    }
    // The default song is written like the others but under a fixed file name, without its name
    // and uuid.
    const auto path = juce::String (songsFolder) + "/" + defaultSongFileName;
    return recordSaved (path, writeSong (defaultSong(), folder.getChildFile (path)));
}

//==================================================================================================
juce::Result FactoryContentBuilder::writePreset (const Preset& preset)
{
    PresetEntry entry (preset.mode);
    describeItem (entry, preset.uuid, preset.name, preset.description, preset.tags, preset.coverName);

    juce::ValueTree sound;
    // The messages from makeSoundPreset name just the parameter or instrument, so the preset's
    // name is put in front here.
    if (const auto made = makeSoundPreset (preset, sound); made.failed())
        return juce::Result::fail (juce::String (preset.name) + ": " + made.getErrorMessage());

    // A ValueTree is a shared handle: changes made through this copy are changes to the entry that
    // is saved below.
    auto tree = entry.getTree();
    const auto oldSound = entry.getSoundPreset();
    // Inserting at the old child's index before removing it keeps the order of the children. With
    // the old sound at 2, the new one takes 2, the old one moves to 3 and is then removed.
    tree.addChild (sound, tree.indexOf (oldSound), nullptr);
    tree.removeChild (oldSound, nullptr);

    // The mode's own seekers and modifiers in the device form, then turned into the file form
    // that preset files carry: decoded seekers and one "ModifierChain" per chain.
    SeekerList seekers;
    seekers.attachExisting (entry.getSeekerList());
    seekers.setFromSeekerData (getDefaultSeekerRecords (preset.mode));
    ModifierList modifiers;
    modifiers.attachExisting (entry.getModifierList());
    modifiers.setFromModifierData (getDefaultModifierRecords (preset.mode));
    // This must follow both lists, since it works on the tree they have just been filled in.
    copySeekersAndModifiers (tree);

    // A mode without default modifiers still gets its (empty) chain: the sample importer takes
    // only templates that have one as they are.
    if (! tree.getChildWithName (ModifierChain::Ids::treeType).isValid())
    {
        ModifierChain chain;
        chain.attachOrCreate ({});
        tree.appendChild (chain.getTree(), nullptr);
    }

    const auto path = FactoryFileNames::presetPath (preset);
    return recordSaved (path, entry.save (folder.getChildFile (path)));
}

// Each preset gets an engine of its own, so no byte set for an earlier one can leak in. A kit
// changes single bytes of the engine's defaults; a synth patch is zeroed and built up from the
// tables.
juce::Result FactoryContentBuilder::makeSoundPreset (const Preset& preset, juce::ValueTree& soundPreset) const
{
    const int slot = engineSlotOf (preset.mode);
    // No instrument means a synthesised sound, whereas a name that is not in the catalogue is an
    // error.
    const auto* instrument = preset.instrument != nullptr ? findInstrument (preset.instrument) : nullptr;
    if (preset.instrument != nullptr && instrument == nullptr)
        return juce::Result::fail (juce::String ("no instrument ") + preset.instrument);

    EngineAudioSource engine;
    juce::StringArray errors;
    // Messages are collected while the name and bytes go in and are looked at once the sound
    // preset has been made.
    engine.setMessageCallback ([&errors] (const juce::String& text) { errors.add (text); });
    engine.setPartName (slot, preset.name);

    if (slot == EngineAudioSource::kitSlot)
    {
        // Over the engine's own kit, voice by voice.
        for (const auto& parameter : preset.kit)
        {
            const int index = kitByte (parameter);
            if (index < 0)
                return juce::Result::fail (juce::String ("no kit parameter ") + parameter.id);
            engine.setPatchByte (slot, index, (uint8_t) parameter.value);
        }
    }
    else
    {
        // Every byte from the base table, then the preset's own rows; signed values go in as
        // their two's complement, as the patch stores them.
        for (int i = 0; i < EngineAudioSource::getPatchSize (slot); ++i)
            engine.setPatchByte (slot, i, 0);
        // The order matters: the preset's rows come second and overwrite the base's. A parameter
        // named in neither table stays 0.
        for (const auto& rows : { instrument != nullptr ? sampleBase() : synthBase(), preset.synth })
            for (const auto& parameter : rows)
            {
                const int row = EngineParameters::findParameter (EngineParameters::synthPatch, parameter.id);
                if (row < 0)
                    return juce::Result::fail (juce::String ("no synth parameter ") + parameter.id);
                // The row number is the byte's position in the patch. A value of -12 is stored as
                // 256 - 12 = 244.
                engine.setPatchByte (slot, row, (uint8_t) parameter.value);
            }
    }

    // The engine's pool folder is never written to: its sample set holds no sounds of its own.
    soundPreset = engine.createSoundPreset (slot, folder.getChildFile ("unused").getFullPathName());
    // One message from the engine is enough to reject the preset, even though a tree has been
    // returned.
    if (! errors.isEmpty())
        return juce::Result::fail (errors.joinIntoString ("; "));

    if (instrument != nullptr)
    {
        // The engine's own set is taken out first; with two children of this type, a lookup by
        // type would return the first and miss the one added here.
        soundPreset.removeChild (soundPreset.getChildWithName (SampleSetUtilities::sampleSetType), nullptr);
        soundPreset.appendChild (makeSampleSet (preset, *instrument), nullptr);
    }
    return juce::Result::ok();
}

juce::ValueTree FactoryContentBuilder::makeSampleSet (const Preset& preset, const Instrument& instrument) const
{
    using U = SampleSetUtilities;
    const auto& zones = instrument.zones;

    // One range a zone: each range ends below the next zone's lowest note.
    juce::StringArray notes, velocities, map;
    // Three zones with lowest notes 36, 48 and 60 give the thresholds "47,59", the velocities
    // "[][][]" and the map "[0][1][2]": one threshold fewer than there are zones.
    for (size_t i = 0; i < zones.size(); ++i)
    {
        // The first zone has no range below it to close, so its lowestNote is not used here.
        if (i > 0)
            notes.add (juce::String (zones[i].lowestNote - 1));
        velocities.add ("[]");
        map.add ("[" + juce::String ((int) i) + "]");
    }

    juce::ValueTree set (U::sampleSetType);
    set.setProperty (U::nameId, preset.name, nullptr);
    set.setProperty (U::noteThresholdsId, notes.joinIntoString (","), nullptr);
    set.setProperty (U::velocityThresholdsId, velocities.joinIntoString (""), nullptr);
    set.setProperty (U::sampleMapId, map.joinIntoString (""), nullptr);

    for (size_t i = 0; i < zones.size(); ++i)
    {
        // at() throws when the uuid is missing, so writeSamples must have run for this zone.
        const auto& points = loops.at (zones[i].uuid);
        juce::ValueTree sound (U::sampledSoundType);
        // This number is what the map's brackets refer to, so both loops must go through the zones
        // in the same order.
        sound.setProperty (U::sampleIndexId, juce::String ((int) i), nullptr);
        sound.setProperty (U::nameId, zones[i].name, nullptr);
        sound.setProperty (U::fileNameId, FactoryFileNames::sampleFile (zones[i]), nullptr);
        sound.setProperty (U::poolId, poolName, nullptr);
        sound.setProperty (U::subdirectoryId, instrument.subdirectory, nullptr);
        // Numbers are stored as text, the pitch with two decimals: 220 becomes "220.00".
        sound.setProperty (U::pitchId, juce::String (points.pitch, 2), nullptr);
        sound.setProperty (U::loopStartId, juce::String (points.start), nullptr);
        sound.setProperty (U::loopEndId, juce::String (points.end), nullptr);
        set.appendChild (sound, nullptr);
    }
    return set;
}

juce::Result FactoryContentBuilder::makeLoop (const Song& song, KiruMode::ModeId mode, juce::ValueTree& loopData)
{
    std::vector<FactoryLoops::Note> notes;
    if (const auto read = songNotes (song, mode, notes); read.failed())
        return read;
    return FactoryLoops::recordLoop (notes, song.bars, FactoryLoops::channelOf (mode), loopData);
}

juce::Result FactoryContentBuilder::writeSong (const Song& song, const juce::File& file)
{
    SongEntry entry;
    describeItem (entry, song.uuid, song.name, song.description, song.tags, song.coverName);
    entry.setTempo (song.tempo);

    // The song's own key and scale, set as the program sets them on a song.
    SongManager::applyScaleAndKey (entry.getTree(), song.minor ? 1 : 0, song.key, makeBuiltInTuningLibraryTree(), {});

    // Counts along with the modes below, whose order must stay that of the song's presets and
    // volumes: Drums, Bass, Chords, Lead.
    size_t part = 0;
    for (auto mode : { KiruMode::Drums, KiruMode::Bass, KiruMode::Chords, KiruMode::Lead })
    {
        auto songPart = entry.getMode (mode);
        songPart.setVolume (song.volumes[part]);
        const auto* preset = findPreset (mode, song.presets[part]);
        ++part;
        if (preset == nullptr)
            return juce::Result::fail (juce::String ("the song ") + song.name + " names a preset the bundle lacks");

        auto ref = songPart.getPresetRef();
        ref.setName (preset->name);
        // Built by the same call, with the same arguments, as the file name in presetPath, so the
        // reference matches the file on disk.
        ref.setFileName (FactoryFileNames::itemFile (preset->name, preset->uuid, ".veltpreset"));

        // With no bars there is nothing to record, and the part keeps the loop data its new entry
        // came with.
        if (song.bars > 0)
        {
            juce::ValueTree loop;
            if (const auto made = makeLoop (song, mode, loop); made.failed())
                return juce::Result::fail (juce::String (song.name) + ", " + KiruMode::getName (mode) + ": " + made.getErrorMessage());
            auto modeTree = songPart.getTree();
            const auto oldLoop = songPart.getLoopData();
            modeTree.addChild (loop, modeTree.indexOf (oldLoop), nullptr);
            modeTree.removeChild (oldLoop, nullptr);
        }
    }

    // Factory songs carry the engine's mix, as the program stores it.
    EngineAudioSource engine;
    const auto mix = engine.createSoundPreset (EngineAudioSource::mixerSlot, {})
                         .getChildWithName (SoundPresetTrees::mixPatchType);
    // The mix already has a parent in the engine's tree, and a ValueTree child can have only one,
    // so a copy is added.
    entry.getTree().appendChild (mix.createCopy(), nullptr);

    // Saving comes last, so a song that fails on a preset or a loop leaves no file behind.
    return entry.save (file);
}
