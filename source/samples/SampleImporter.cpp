/*
 * Reads the start of an audio file into a mono buffer, brings it to the pool's rate and hands it
 * to the engine as an instrument, then builds a preset file around the sound the engine returns.
 * importMelodic leaves the path in lastSourceFile and beginImport leaves the name and uuid;
 * createPatchData and createPresetFromTemplate take the last two from there, so they have to run
 * after it. A failed step ends a save with false, and lastError gets a text only where writing the
 * samples or the preset failed. The constructor prepares the folders and the engine's pool
 * settings that these steps build on.
 */
#include "samples/SampleImporter.h"

#include "content/PresetTemplateParts.h"
#include "filenames/MediaFileNames.h"
#include "samples/PoolRate.h"
#include "engine/SampleSetManager.h"
#include "library/PresetEntry.h"
#include "shell/FileReplacement.h"
#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace
{
    const juce::String writeErrorText { "ERROR writing preset file." };

    juce::String singularName (int mode)
    {
        return mode >= KiruMode::Drums && mode <= KiruMode::Lead ? KiruMode::getInfo (mode).singularName : "Invalid";
    }

    // Unchecked: Lead (3) gives 0 and Drums (0) gives 3, but a mode outside that range gives a
    // part that does not exist, which is why createPatchData tests the range before it asks for a
    // part's manager.
    int partOf (int mode)
    {
        return 3 - mode;
    }

    // A juce::Result carries a text and no error code, so the system's own wording is looked for.
    // A used-up quota (EDQUOT) counts as a full disk as well.
    bool isDiskFull (const juce::String& reason)
    {
        return reason.contains (std::strerror (ENOSPC)) || reason.contains (std::strerror (EDQUOT));
    }

    /** What did not fit where, for the user: "The disk is full: its samples could not be written
        to <folder> (No space left on device)." */
    juce::String notWrittenText (const juce::String& what, const juce::File& folder, const juce::Result& failure)
    {
        const auto reason = FileReplacement::reasonOf (failure);
        const auto text = what + " could not be written to " + folder.getFullPathName() + " (" + reason + ").";
        // The sentence can stand alone with its capital; after the colon its first letter is
        // lowered, so "Its samples could" becomes "The disk is full: its samples could".
        return isDiskFull (reason) ? "The disk is full: " + text.substring (0, 1).toLowerCase() + text.substring (1) : text;
    }
}

SampleImporter::SampleImporter (EngineAudioSource& e)
    : engine (e),
      userCommonFolder (Pathfinder::getMakerFolder (Pathfinder::documents, "Common")),
      sharedCommonFolder (Pathfinder::getMakerFolder (Pathfinder::publicDocuments, "Common"))
{
    Pathfinder::ensureDirectoryExists (userCommonFolder);
    Pathfinder::ensureDirectoryExists (sharedCommonFolder);
    Pathfinder::ensureDirectoryExists (getSamplePoolsFolder());

    engine.setMessageCallback ([] (const juce::String& text)
    {
        VeltLogger::log (logSource, "Audio engine error: " + text);
    });
    engine.addPoolDirectory (getSamplePoolsFolder().getFullPathName());
    engine.setUserPoolName (userPoolName);
}

SampleImporter::~SampleImporter()
{
    // The engine outlives the importer, so the callback set in the constructor is taken back here.
    engine.setMessageCallback (nullptr);
}

bool SampleImporter::readAudioFile (const juce::String& path, juce::AudioBuffer<float>& buffer, float& sampleRate)
{
    // A relative path becomes the empty File, which is never opened and ends in the same "unable
    // to create reader" failure.
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    auto reader = file != juce::File() ? engine.getManager (0).openReader (file) : nullptr;
    if (reader == nullptr)
    {
        VeltLogger::log (logSource, "Unable to create reader for audio file " + path);
        return false;
    }

    sampleRate = float (reader->sampleRate);
    // The shorter of the limit and the file: at 44100 Hz the limit is 882000 frames, while a 5
    // second file gives its own 220500. An empty file gives 0 and is refused below.
    const auto count = juce::jmin (juce::int64 (reader->sampleRate * maxSeconds), reader->lengthInSamples);
    if (count <= 0)
    {
        VeltLogger::log (logSource, "No samples available in " + path);
        return false;
    }

    buffer.setSize (1, int (count));
    buffer.clear();
    // The two flags choose the reader's left channel alone, so a stereo file is not mixed down and
    // its right channel is lost.
    if (! reader->read (&buffer, 0, int (count), 0, true, false))
    {
        VeltLogger::log (logSource, "Error reading samples from " + path);
        return false;
    }
    return true;
}

bool SampleImporter::importMelodic (const juce::String& path, const juce::String& sampleName, KiruMode::ModeId mode)
{
    VeltLogger::log (logSource, "importMelodic: " + path);
    // Kept before the file is read, so savePreset later works from this path even if this import
    // fails.
    lastSourceFile = path;

    juce::AudioBuffer<float> audio;
    float rate = 0.0f;
    if (! readAudioFile (path, audio, rate))
    {
        VeltLogger::log (logSource, "Error reading audio file: " + path);
        return false;
    }

    pendingSampleName = sampleName;

    // An exact comparison will do: both sides are floats holding a nominal rate, and a file that
    // is off by even a little is converted.
    if (rate != (float) PoolRate::rate)
    {
        if (const auto converted = PoolRate::convert (audio, rate); converted.failed())
        {
            VeltLogger::log (logSource, "Error converting " + path + ": " + converted.getErrorMessage());
            return false;
        }

        VeltLogger::log (logSource, "converted from " + juce::String (rate) + " Hz to the pool's " + juce::String (PoolRate::rate) + " Hz");
        // The buffer now holds converted audio; passing on the file's old rate would make the
        // engine play it at the wrong pitch.
        rate = (float) PoolRate::rate;
    }

    if (! engine.createSampleInstrument (partOf (mode), audio, rate, sampleName))
    {
        VeltLogger::log (logSource, "Audio engine error making instrument for " + sampleName);
        return false;
    }
    return true;
}

// Each call draws a new uuid, so two saves under one name are still two different presets. An
// empty name changes nothing and leaves the earlier name and uuid in place.
bool SampleImporter::beginImport (const juce::String& name)
{
    if (name.isEmpty())
        return false;

    presetName = name;
    presetUuid = juce::Uuid();
    VeltLogger::log (logSource, "starting sample import: " + name + "_" + presetUuid.toString());
    return true;
}

// Names the part, finds the template, has the engine write the sound and then writes the preset
// around it. Needs the name and uuid from beginImport and the instrument that importMelodic put on
// the same part.
bool SampleImporter::createPatchData (KiruMode::ModeId mode, const juce::String& templatePrefix)
{
    VeltLogger::log (logSource + "::createPatchData", {});
    VeltLogger::log (logSource, "Setting patch name to " + presetName);
    lastError.clear();

    const int part = partOf (mode);
    engine.setPartName (part, presetName);
    if (part >= 0 && part < EngineAudioSource::numParts)
        engine.getManager (part).setName (presetName);   // the pool subfolder carries the preset's name

    // The template first: without one, no sample is written for a preset that cannot be made.
    const auto templatePath = findTemplatePreset (mode, templatePrefix);
    if (templatePath.isEmpty() || ! juce::File (templatePath).existsAsFile())
    {
        VeltLogger::log (logSource, writeErrorText);
        return false;
    }

    const auto userPool = getSamplePoolsFolder().getChildFile (userPoolName);
    Pathfinder::ensureDirectoryExists (userPool);

    const auto soundPreset = engine.createSoundPreset (part, userPool.getFullPathName());
    if (! soundPreset.isValid())
    {
        // Only a write failure gives the user a reason; when the sound is invalid for another
        // cause, lastError stays empty and just the general text is logged.
        if (part >= 0 && part < EngineAudioSource::numParts)
            if (const auto written = engine.getManager (part).getLastWriteResult(); written.failed())
                lastError = notWrittenText ("Its samples", failedFolderOf (written, userPool), written);

        VeltLogger::log (logSource, writeErrorText + (lastError.isNotEmpty() ? " " + lastError : juce::String()));
        return false;
    }

    if (createPresetFromTemplate (mode, templatePath, soundPreset))
        return true;

    // A preset that could not be written leaves none of its sounds behind.
    if (part >= 0 && part < EngineAudioSource::numParts)
        engine.getManager (part).removeLastWrite();
    return false;
}

// For example, 'Cannot write "/pools/User/Pad/a.wav": reason' gives /pools/User/Pad. A message
// without quotes leaves an empty path, which is not absolute, so the fallback is used.
juce::File SampleImporter::failedFolderOf (const juce::Result& failure, const juce::File& fallback)
{
    // The failure names the file in quotes: 'Cannot write "<path>": <reason>'.
    const auto path = failure.getErrorMessage().fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    return juce::File::isAbsolutePath (path) ? juce::File (path).getParentDirectory() : fallback;
}

void SampleImporter::discardPendingSamplePool()
{
    if (pendingSampleName.isNotEmpty())
        pendingSampleName.clear();
}

KiruMode::ModeId SampleImporter::saveModeFor (KiruMode::ModeId mode) noexcept
{
    return mode == KiruMode::Drums ? KiruMode::Lead : mode;
}

bool SampleImporter::savePreset (const juce::String& name, KiruMode::ModeId mode, const juce::String& templatePrefix)
{
    const auto saveMode = saveModeFor (mode);
    pendingSampleName.clear();
    lastError.clear();
    // The file is imported again instead of reusing the current instrument, so that it lies on the
    // part of saveMode and bears the new name. The path passed is lastSourceFile itself, which
    // importMelodic assigns to itself without harm. An empty name is refused only by beginImport,
    // after the instrument has been made.
    return importMelodic (lastSourceFile, name, saveMode)
        && beginImport (name)
        && createPatchData (saveMode, templatePrefix);
}

juce::String SampleImporter::makeTemplatePattern (const juce::String& prefix)
{
    const juce::String any = "*" + presetExtension;
    // The prefix "Pad" gives "Pad_*.veltpreset"; no prefix gives "*.veltpreset".
    return prefix.isEmpty() ? any : prefix + "_" + any;
}

juce::String SampleImporter::findTemplatePreset (KiruMode::ModeId mode, const juce::String& prefix) const
{
    const auto folder = mode >= KiruMode::Drums && mode <= KiruMode::Lead
                            ? Pathfinder::getModePresetsFolder (sharedCommonFolder, mode, false) : juce::File();

    if (folder != juce::File())
    {
        // Listing order is the system's; the first match is the template.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, makeTemplatePattern (prefix), juce::File::findFiles))
            return entry.getFile().getFullPathName();
    }

    // Tries once more without the prefix. The second call has an empty prefix, so the recursion
    // ends there and the error is logged once.
    if (prefix.isNotEmpty())
        return findTemplatePreset (mode, {});

    VeltLogger::log (logSource, "ERROR finding template preset for mode " + singularName (mode));
    return {};
}

// Fills a template's tree with the new preset's data and saves it under the user's folder. It
// works on the tree parsed from the template's text, so the template file stays as it is.
bool SampleImporter::createPresetFromTemplate (KiruMode::ModeId mode, const juce::String& templatePath,
                                               const juce::ValueTree& soundPreset)
{
    auto tree = MediaEntry::parseFileText (juce::File (templatePath).loadFileAsString());
    if (! tree.isValid() || ! tree.hasType (PresetEntry::Ids::treeType))
    {
        VeltLogger::log (logSource, "ERROR loading template preset data from " + templatePath);
        return false;
    }

    {
        PresetEntry entry (tree);
        entry.setName (presetName);
        entry.setDescription ("User sample created on " + juce::Time::getCurrentTime().formatted ("%a %d %b %Y %H-%M"));
        entry.setReadOnly (false);
        entry.setFactory (false);
        // The template's author is the maker's; the user's own sample has none.
        entry.setArtist ({});
        entry.setUuid (presetUuid);
        entry.setTags ({});
        entry.setTagListFromText ("#custom");
        entry.setCoverImageRef (coverImageName);
    }

    // The new sound takes the place of the template's. Without a SoundPreset child the index is
    // -1: nothing is removed, and addChild appends the sound at the end.
    const int index = tree.indexOf (tree.getChildWithName (PresetEntry::Ids::SoundPreset));
    if (index >= 0)
        tree.removeChild (index, nullptr);
    tree.addChild (soundPreset, index, nullptr);

    // Only a tree without a ModifierChain goes this way. It is passed on as a deep copy, so
    // soundPreset stays a child of the former tree and can still be read below.
    if (! tree.getChildWithName ("ModifierChain").isValid())
        tree = copySeekersAndModifiers (tree.createCopy());

    const auto folder = Pathfinder::getModePresetsFolder (userCommonFolder, mode, true);
    std::array<uint8_t, 16> id {};
    // A juce::Uuid is 16 raw bytes, the size of the array. The same uuid was put into the entry
    // above, so file name and content are made from one id.
    std::memcpy (id.data(), presetUuid.getRawData(), id.size());
    const auto fileName = makeSafeFileName (fileNameWithId (presetName, presetExtension, maxFileNameLength, id));

    if (folder == juce::File() || fileName.isEmpty())
    {
        VeltLogger::log (logSource, writeErrorText);
        return false;
    }

    const auto file = folder.getChildFile (fileName);
    VeltLogger::log (logSource, "Saving preset to " + file.getFullPathName());

    PresetEntry preset (tree);
    const auto written = preset.save (file);
    if (written.failed())
    {
        lastError = notWrittenText ("The preset", folder, written);
        VeltLogger::log (logSource, writeErrorText + " " + written.getErrorMessage());
        return false;
    }

    // Set only after a successful write, so a failed save leaves the values of the one before.
    // Both are in place before the change message is sent, and listeners can read them when it
    // arrives.
    savedPresetFile = file.getFullPathName();
    samplePoolFolder = findSamplePoolFolder (soundPreset);
    sendChangeMessage();
    return true;
}

juce::String SampleImporter::findSamplePoolFolder (const juce::ValueTree& soundPreset) const
{
    const auto set = soundPreset.getChildWithName (PresetEntry::Ids::SampleSet);
    if (! set.isValid() || set.getNumChildren() == 0)
        return {};

    const auto sound = set.getChild (0);
    const auto pools = getSamplePoolsFolder();
    auto folder = pools;
    // A sound without a pool name is looked for directly below SamplePools, otherwise below
    // SamplePools/<pool>.
    if (const auto pool = sound["pool"].toString(); pool.isNotEmpty())
        folder = folder.getChildFile (pool);
    folder = folder.getChildFile (sound[PresetEntry::Ids::subdirectory].toString());

    // Names from a file: only a folder below the pools counts.
    if (! folder.isAChildOf (pools) || ! folder.isDirectory())
        return {};
    return folder.getFullPathName();
}
