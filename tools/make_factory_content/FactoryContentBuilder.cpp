#include "FactoryContentBuilder.h"

#include "FactoryPictures.h"
#include "FactorySounds.h"

#include <vector>

#include "content/DefaultContent.h"
#include "content/ModifierChain.h"
#include "content/ModifierList.h"
#include "content/PresetTemplateParts.h"
#include "content/SeekerList.h"
#include "engine/EngineAudioSource.h"
#include "engine/EngineParameterTables.h"
#include "engine/EnginePatchDefaults.h"
#include "engine/KitRecordLayout.h"
#include "engine/MediaFileNames.h"
#include "engine/SampleSetUtilities.h"
#include "engine/SoundPresetTrees.h"
#include "engine/Wav16Mono.h"
#include "library/PresetEntry.h"
#include "library/SongEntry.h"

#include "SolvaneResources.h"

namespace
{
    using namespace FactoryCatalogue;

    // Twelve o'clock local time: the archive stores the local date and time fields, which then
    // read the same in every time zone.
    juce::Time entryTime()
    {
        return juce::Time (2026, 0, 1, 12, 0, 0, 0, true);
    }

    juce::String coverFile (const juce::String& coverName)
    {
        const auto* cover = findCover (coverName);
        jassert (cover != nullptr);
        return cover == nullptr ? juce::String() : FactoryFileNames::itemFile (cover->name, cover->uuid, ".png");
    }

    void describeItem (MediaEntry& entry, const char* uuid, const char* name, const char* description,
                       const char* tags, const char* cover)
    {
        entry.setUuid (juce::Uuid (juce::String (uuid)));
        entry.setName (name);
        entry.setDescription (description);
        entry.setArtist (artist);
        entry.setTags (juce::StringArray::fromTokens (tags, " ", ""));
        entry.setCoverImageRef (coverFile (cover));
        entry.setReadOnly (true);
        entry.setFactory (true);
    }

    int engineSlotOf (KiruMode::ModeId mode)
    {
        return KiruMode::toDevicePartIndex (mode);
    }
}

//==================================================================================================
namespace FactoryFileNames
{
    juce::String itemFile (const juce::String& name, const juce::String& uuid, const juce::String& extension)
    {
        return juce::File::createLegalFileName (name) + "_" + uuid + extension;
    }

    juce::String sampleFile (const FactoryCatalogue::Sample& sample)
    {
        const juce::Uuid id { juce::String (sample.uuid) };
        std::array<uint8_t, 16> bytes {};
        std::copy (id.getRawData(), id.getRawData() + 16, bytes.begin());
        return makeSafeFileName (fileNameWithId (makeSafeFileName (sample.name), ".wav", 63, bytes));
    }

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
    written.clear();
    if (folder.exists() && ! folder.deleteRecursively())
        return juce::Result::fail ("cannot empty " + folder.getFullPathName());
    if (const auto made = folder.createDirectory(); made.failed())
        return made;

    for (auto step : { &FactoryContentBuilder::writeCovers, &FactoryContentBuilder::writeSamples,
                       &FactoryContentBuilder::writePresets, &FactoryContentBuilder::writeSongs })
        if (const auto result = (this->*step)(); result.failed())
            return result;

    written.sort (false);
    return juce::Result::ok();
}

juce::StringArray FactoryContentBuilder::getEntryPaths() const
{
    return written;
}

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
    for (const auto& path : written)
        builder.addEntry (new juce::FileInputStream (folder.getChildFile (path)), 9, path, entryTime());

    juce::TemporaryFile temporary (archive);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (out.failedToOpen())
            return juce::Result::fail ("cannot write " + temporary.getFile().getFullPathName());
        if (! builder.writeToStream (out, nullptr))
            return juce::Result::fail ("cannot pack " + archive.getFullPathName());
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
    const auto file = folder.getChildFile (relativePath);
    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return made;
    if (! file.replaceWithData (data, size))
        return juce::Result::fail ("cannot write " + file.getFullPathName());
    written.add (relativePath);
    return juce::Result::ok();
}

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

    auto pictures = std::vector<Cover> (covers().begin(), covers().end());
    pictures.insert (pictures.end(), stockArt().begin(), stockArt().end());

    for (const auto& cover : pictures)
    {
        const auto png = FactoryPictures::drawCover (cover);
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
    for (const auto& instrument : instruments())
        for (const auto& sample : instrument.samples)
        {
            const auto frames = FactorySounds::synthesise (sample);
            juce::MemoryOutputStream wav;
            if (! writeWav16Mono (wav, frames.data(), (int) frames.size()))
                return juce::Result::fail (juce::String ("cannot make the sample ") + sample.name);

            const auto path = juce::String (samplePoolsFolder) + "/" + poolName + "/" + instrument.subdirectory + "/"
                              + FactoryFileNames::sampleFile (sample);
            if (const auto result = writeFile (path, wav.getData(), wav.getDataSize()); result.failed())
                return result;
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
    const auto path = juce::String (songsFolder) + "/" + defaultSongFileName;
    return recordSaved (path, writeSong (defaultSong(), folder.getChildFile (path)));
}

//==================================================================================================
juce::Result FactoryContentBuilder::writePreset (const Preset& preset)
{
    PresetEntry entry (preset.mode);
    describeItem (entry, preset.uuid, preset.name, preset.description, preset.tags, preset.coverName);

    auto tree = entry.getTree();
    const auto oldSound = entry.getSoundPreset();
    tree.addChild (makeSoundPreset (preset), tree.indexOf (oldSound), nullptr);
    tree.removeChild (oldSound, nullptr);

    // The mode's own seekers and modifiers in the device form, then turned into the file form
    // that preset files carry: decoded seekers and one "ModifierChain" per chain.
    SeekerList seekers;
    seekers.attachExisting (entry.getSeekerList());
    seekers.setFromSeekerData (getDefaultSeekerRecords (preset.mode));
    ModifierList modifiers;
    modifiers.attachExisting (entry.getModifierList());
    modifiers.setFromModifierData (getDefaultModifierRecords (preset.mode));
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

juce::ValueTree FactoryContentBuilder::makeSoundPreset (const Preset& preset) const
{
    const int slot = engineSlotOf (preset.mode);
    EngineAudioSource engine;
    engine.setPartName (slot, preset.name);

    if (preset.instrument != nullptr)
    {
        const auto& bytes = EnginePatchDefaults::samplePatch();
        for (int i = 0; i < (int) bytes.size(); ++i)
            engine.setPatchByte (slot, i, bytes[(size_t) i]);
    }

    for (const auto& value : preset.patch)
    {
        if (slot == EngineAudioSource::kitSlot)
        {
            const int row = EngineParameters::findParameter (EngineParameters::drumPatch, value.id);
            jassert (row >= 0);
            for (const auto& block : KitRecordLayout::blocks())
                if (juce::String (block.instrumentType) == "DrumPatch" && ! block.isMix)
                    engine.setPatchByte (slot, block.offset + row, (uint8_t) value.value);
        }
        else
        {
            const int row = EngineParameters::findParameter (EngineParameters::synthPatch, value.id);
            jassert (row >= 0);
            engine.setPatchByte (slot, row, (uint8_t) value.value);
        }
    }

    // The engine's pool folder is never written to: its sample set holds no sounds of its own.
    auto soundPreset = engine.createSoundPreset (slot, folder.getChildFile ("unused").getFullPathName());
    if (preset.instrument != nullptr)
    {
        soundPreset.removeChild (soundPreset.getChildWithName (SampleSetUtilities::sampleSetType), nullptr);
        soundPreset.appendChild (makeSampleSet (preset), nullptr);
    }
    return soundPreset;
}

juce::ValueTree FactoryContentBuilder::makeSampleSet (const Preset& preset)
{
    using U = SampleSetUtilities;
    const auto& samples = preset.instrument->samples;

    juce::StringArray notes, velocities, map;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        if (i > 0)
            notes.add (juce::String (samples[i].lowestNote - 1));
        velocities.add ("[]");
        map.add ("[" + juce::String ((int) i) + "]");
    }

    juce::ValueTree set (U::sampleSetType);
    set.setProperty (U::nameId, preset.name, nullptr);
    set.setProperty (U::noteThresholdsId, notes.joinIntoString (","), nullptr);
    set.setProperty (U::velocityThresholdsId, velocities.joinIntoString (""), nullptr);
    set.setProperty (U::sampleMapId, map.joinIntoString (""), nullptr);

    for (size_t i = 0; i < samples.size(); ++i)
    {
        juce::ValueTree sound (U::sampledSoundType);
        sound.setProperty (U::sampleIndexId, juce::String ((int) i), nullptr);
        sound.setProperty (U::nameId, samples[i].name, nullptr);
        sound.setProperty (U::fileNameId, FactoryFileNames::sampleFile (samples[i]), nullptr);
        sound.setProperty (U::poolId, poolName, nullptr);
        sound.setProperty (U::subdirectoryId, preset.instrument->subdirectory, nullptr);
        sound.setProperty (U::pitchId, juce::String (samples[i].frequency, 2), nullptr);
        sound.setProperty (U::loopStartId, "0", nullptr);
        sound.setProperty (U::loopEndId, "0", nullptr);
        set.appendChild (sound, nullptr);
    }
    return set;
}

juce::Result FactoryContentBuilder::writeSong (const Song& song, const juce::File& file)
{
    SongEntry entry;
    describeItem (entry, song.uuid, song.name, song.description, song.tags, song.coverName);
    entry.setTempo (song.tempo);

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
        ref.setFileName (FactoryFileNames::itemFile (preset->name, preset->uuid, ".veltpreset"));
    }

    // Factory songs carry the engine's mix, as the program stores it.
    EngineAudioSource engine;
    const auto mix = engine.createSoundPreset (EngineAudioSource::mixerSlot, {})
                         .getChildWithName (SoundPresetTrees::mixPatchType);
    entry.getTree().appendChild (mix.createCopy(), nullptr);

    return entry.save (file);
}
