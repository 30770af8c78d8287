#include "export/SongExport.h"

#include "export/EngineRenderTarget.h"
#include "export/ExportFailure.h"
#include "export/SongRenderTiming.h"
#include "export/StillImageVideoWriter.h"
#include "content/Base64Text.h"
#include "content/KiruLoopData.h"
#include "looper/Looper.h"
#include "songmidi/MidiLooperWrapper.h"
#include "songmidi/SongMidiRender.h"
#include "engine/SampleSetUtilities.h"
#include "library/PresetEntry.h"
#include "shell/FileReplacement.h"
#include "library/PresetLibrary.h"
#include "library/PresetList.h"
#include "shell/Pathfinder.h"
#include "shell/SystemFolders.h"
#include "shell/VeltLogger.h"

#include "SolvaneResources.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    const juce::String logSource { "SongExport" };
    constexpr int fileBufferSize = 16384;
    constexpr int wavChunkFrames = 16384;
    constexpr int stopTimeoutMs = 10000;
    constexpr int maxBars = 65535;

    juce::String secondsText (double seconds)
    {
        std::ostringstream text;
        text << seconds;
        return juce::String (text.str());
    }

    /** A buffered stream on a file that writes every byte or says why not: a short write (a
        disk that fills up in the middle of a block) is carried on until the system refuses,
        and its refusal ("No space left on device", "File too large") is the status. JUCE's own
        file stream takes a short write for a failure without a reason. */
    class WholeWriteStream : public juce::OutputStream
    {
    public:
        explicit WholeWriteStream (const juce::File& file)
        {
            fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                status = juce::Result::fail (std::strerror (errno));
            buffer.reserve (fileBufferSize);
        }

        ~WholeWriteStream() override
        {
            flushBuffer();
            if (fd >= 0)
                ::close (fd);
        }

        juce::Result getStatus() const      { return status; }

        bool write (const void* data, size_t numBytes) override
        {
            if (status.failed())
                return false;
            const auto* bytes = static_cast<const char*> (data);
            if (buffer.size() + numBytes > (size_t) fileBufferSize && ! flushBuffer())
                return false;
            if (numBytes >= (size_t) fileBufferSize)
                return writeAll (bytes, numBytes);
            buffer.insert (buffer.end(), bytes, bytes + numBytes);
            position += (juce::int64) numBytes;
            return true;
        }

        void flush() override               { flushBuffer(); }
        juce::int64 getPosition() override  { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            if (! flushBuffer())
                return false;
            if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            {
                status = juce::Result::fail (std::strerror (errno));
                return false;
            }
            position = newPosition;
            return true;
        }

    private:
        bool flushBuffer()
        {
            if (buffer.empty() || status.failed())
                return status.wasOk();
            const auto length = (juce::int64) buffer.size();
            position -= length;
            const bool written = writeAll (buffer.data(), buffer.size());
            buffer.clear();
            return written;
        }

        bool writeAll (const char* bytes, size_t numBytes)
        {
            while (numBytes > 0)
            {
                const auto n = ::write (fd, bytes, numBytes);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                {
                    status = juce::Result::fail (n < 0 ? std::strerror (errno) : "the system wrote nothing");
                    return false;
                }
                bytes += n;
                numBytes -= (size_t) n;
                position += n;
            }
            return true;
        }

        int fd = -1;
        juce::Result status = juce::Result::ok();
        std::vector<char> buffer;
        juce::int64 position = 0;
    };

    /** A stream on the file (a hidden sibling of `target`), emptied. */
    std::unique_ptr<WholeWriteStream> openEmpty (const juce::File& file, const juce::File& target, juce::String& error)
    {
        auto stream = std::make_unique<WholeWriteStream> (file);
        if (stream->getStatus().failed())
        {
            error = ExportFailure::describeWriteFailure (target, stream->getStatus().getErrorMessage());
            return {};
        }
        return stream;
    }

    /** Whether the data written so far reached the file: the write's own result, then the stream's
        status after a flush. The reason names `target`, the file the user chose. */
    bool checkWritten (bool written, WholeWriteStream& stream, const juce::File& target, const juce::String& what, juce::String& error)
    {
        stream.flush();
        if (written && stream.getStatus().wasOk())
            return true;
        error = stream.getStatus().failed() ? ExportFailure::describeWriteFailure (target, stream.getStatus().getErrorMessage())
                                            : "writing the " + what + " failed";
        return false;
    }

    /** The pool a sample names, among the pool folders: the first folder that holds it (or is
        it), as the engine's managers find it; an empty File when none does. */
    juce::File findPool (const juce::Array<juce::File>& poolFolders, const juce::String& pool)
    {
        for (const auto& folder : poolFolders)
        {
            const auto candidate = folder.getFileName() == pool ? folder : folder.getChildFile (pool);
            if (candidate.isDirectory())
                return candidate;
        }
        return {};
    }

    /** The render's sound on its way into the encoder: gathered into the encoder's blocks of
        audioBlockSize, each pushed as it fills and followed by the picture again once a frame's
        time has passed. The last block is filled up with silence. */
    class EncoderFeed
    {
    public:
        explicit EncoderFeed (StillImageVideoWriter& writerToFeed) : writer (writerToFeed)
        {
            block.clear();
        }

        /** Takes numSamples of source; false when the encoder refused a block. */
        bool add (const juce::AudioBuffer<float>& source, int numSamples)
        {
            for (int offset = 0; offset < numSamples;)
            {
                const auto n = juce::jmin (numSamples - offset, StillImageVideoWriter::audioBlockSize - inBlock);
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, inBlock, source, ch, offset, n);
                inBlock += n;
                offset += n;

                if (inBlock == StillImageVideoWriter::audioBlockSize && ! pushBlock())
                    return false;
            }
            return true;
        }

        /** Pushes the last block, when one was begun; false when the encoder refused it. */
        bool finish()
        {
            return inBlock == 0 || pushBlock();
        }

    private:
        bool pushBlock()
        {
            for (int ch = 0; ch < 2; ++ch)
                block.clear (ch, inBlock, StillImageVideoWriter::audioBlockSize - inBlock);

            if (! writer.pushAudio (block.getArrayOfReadPointers()))
                return false;

            pushed += StillImageVideoWriter::audioBlockSize;
            inBlock = 0;

            // 24000 x (pushed / 48000) >= nextPts, in integers.
            if (pushed * StillImageVideoWriter::videoTimeBase >= nextPts * StillImageVideoWriter::audioSampleRate)
            {
                nextPts += StillImageVideoWriter::frameDuration;
                return writer.pushPicture (nextPts);
            }

            return true;
        }

        StillImageVideoWriter& writer;
        juce::AudioBuffer<float> block { 2, StillImageVideoWriter::audioBlockSize };
        int inBlock = 0;
        juce::int64 pushed = 0;
        juce::int64 nextPts = -StillImageVideoWriter::frameDuration;
    };
}

//==================================================================================================
SongExport::Kind SongExport::kindOf (const juce::String& type)
{
    if (type == ExportProperties::Type::video)
        return { type, ".mp4", "Export Video", "*.mp4", 3 };
    if (type == ExportProperties::Type::audio)
        return { type, ".wav", "Export Song", "*.wav", 2 };
    return { ExportProperties::Type::midi, ".mid", "Export Song", "*.mid", 1 };
}

juce::File SongExport::proposedFile (const juce::String& songName, const juce::String& type)
{
    // An export is the user's file: it goes where the user keeps documents, not among the
    // program's own library folders, which the program lists and may rewrite.
    auto folder = SystemFolders::getDocumentsFolder();
    if (folder == juce::File())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // A name such as "../x" or "a/b" must not leave the folder.
    auto name = juce::File::createLegalFileName (songName).trimCharactersAtStart (".");
    if (name.isEmpty())
        name = "Song";

    const auto file = folder.getChildFile (name + kindOf (type).suffix);
    return file.getParentDirectory() == folder ? file : folder.getChildFile ("Song" + kindOf (type).suffix);
}

juce::int64 SongExport::songBeats (const juce::ValueTree& songTree)
{
    const SongEntry entry (songTree);
    int bars = 0;
    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
    {
        const auto loop = entry.getMode (mode).getLoopData();
        if (! loop.isValid())
            return;
        KiruLoopData data;
        data.attachExisting (loop);
        const int n = data.getNBars();
        if (n >= 0 && n <= maxBars)
            bars = std::max (bars, n);
    });
    return juce::int64 (4) * bars;
}

juce::int64 SongExport::lastTickOf (const juce::ValueTree& songTree, int repeats)
{
    const auto pass = songBeats (songTree) * SongRenderTiming::ticksPerBeat;
    return pass >= 2 && repeats > 0 ? juce::int64 (repeats) * (pass - 1) : 0;
}

juce::int64 SongExport::loopEventBytes (const juce::ValueTree& loopTree)
{
    if (! loopTree.isValid())
        return 0;
    KiruLoopData data;
    data.attachExisting (loopTree);
    const auto decoded = juce::int64 (Base64Text::decode (data.getEventData()).size());
    return std::min<juce::int64> (std::max (data.getWriteIndex(), 0), decoded);
}

juce::String SongExport::checkSong (const juce::ValueTree& songTree, const juce::String& type, int repeats)
{
    if (! songTree.isValid() || ! songTree.hasType (SongEntry::Ids::treeType))
        return "no song to export";

    const SongEntry entry (songTree);

    // The looper holds a loop in the device's event memory; a larger one it refuses, and the part
    // would come out silent while the file looked complete.
    juce::String tooLarge;
    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
    {
        const auto bytes = loopEventBytes (entry.getMode (mode).getLoopData());
        if (tooLarge.isEmpty() && bytes > juce::int64 (looper::eventMemoryBytes))
            tooLarge = "the " + KiruMode::getName (mode) + " loop holds " + juce::String (bytes)
                     + " bytes of events, more than the " + juce::String ((int) looper::eventMemoryBytes) + " a loop can hold";
    });
    if (tooLarge.isNotEmpty())
        return tooLarge;

    // A song with nothing recorded would come out as a file of silence that looks like an export.
    bool recorded = false;
    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
    {
        recorded = recorded || loopEventBytes (entry.getMode (mode).getLoopData()) > 0;
    });
    if (! recorded)
        return "nothing is recorded in any of its parts";
    if (songBeats (songTree) == 0)
        return "its loops have no length (0 bars)";

    if (! SongRenderTiming::isUsableTempo (entry.getTempo()))
        return "the song's tempo " + juce::String (entry.getTempo()) + " is not above 0";

    const auto lastTick = lastTickOf (songTree, repeats);
    if (lastTick > SongRenderTiming::maxMidiTick)
        return "the song is too long for a MIDI file (" + juce::String (lastTick) + " ticks)";

    if (kindOf (type).stageCount > 1 && OfflineSongRender::requiredSamples (double (lastTick), entry.getTempo()) < 0)
        return "the song is too long to render (more than four hours)";

    return {};
}

juce::Image SongExport::loadStillImage()
{
    const auto decoded = juce::ImageFileFormat::loadFrom (SolvaneResources::Save_Export_Video_Static_Image_Save_to_Camera_Roll_Kiru_png,
                                                          size_t (SolvaneResources::Save_Export_Video_Static_Image_Save_to_Camera_Roll_Kiru_pngSize));
    if (! decoded.isValid())
        return {};

    juce::Image still (juce::Image::ARGB, decoded.getWidth(), decoded.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (still);
    g.drawImageAt (decoded, 0, 0);
    return still;
}

//==================================================================================================
SongExport::SongExport()
    : juce::Thread ("SongExport"),
      renderEngine (std::make_unique<EngineRenderTarget> (engine))
{
}

SongExport::~SongExport()
{
    cancelRequested = true;
    if (! stopThread (stopTimeoutMs))
        VeltLogger::log (logSource, "the export thread did not stop in time");
    exportState.onCancelRequested = nullptr;
}

void SongExport::bindTrees (juce::ValueTree, juce::ValueTree deviceTree)
{
    presetLibraryTree = deviceTree.getChildWithName (PresetLibrary::Ids::treeType);
    exportState.attachOrCreate (deviceTree);
    exportState.onCancelRequested = [this] { cancelRequested = true; };
    exportState.setListening (true);
    exportTree = exportState.getTree();
}

void SongExport::setFileChooser (std::unique_ptr<ExportFileChooser> chooser)
{
    fileChooser = std::move (chooser);
}

void SongExport::setRenderEngine (std::unique_ptr<SongRenderEngine> engineToUse)
{
    renderEngine = std::move (engineToUse);
}

void SongExport::start (const juce::String& type, juce::ValueTree songTree, int repeats,
                        std::function<void (const juce::File&)> onFinished)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto notStarted = [this]
    {
        if (onNotStarted)
            onNotStarted();
    };

    if (isThreadRunning())
        return;

    failure = {};
    soundProblems.clear();
    missingPresets.clear();

    const auto problem = checkSong (songTree, type, repeats);
    if (problem.isNotEmpty())
    {
        VeltLogger::log (logSource, "Export refused: " + problem);
        failure = problem;
        postStatus (ExportProperties::Status::failed);
        notStarted();
        return;
    }

    repeatCount = repeats;
    onExportFinished = std::move (onFinished);
    song = songTree.createCopy();
    tempo = SongEntry (song).getTempo();
    exportType = kindOf (type).type;
    exportState.setExportType (type);

    if (exportType != ExportProperties::Type::midi)
    {
        loadPartPreset (0, KiruMode::Lead);
        loadPartPreset (1, KiruMode::Chords);
        loadPartPreset (2, KiruMode::Bass);
        loadPartPreset (3, KiruMode::Drums);
        // Here, before the thread exists: the handover must not wait for the message loop later.
        engine.flushSampleSetHandovers();

        for (const auto& line : missingPresets)
            VeltLogger::log (logSource, "Export: " + line);
        for (const auto& line : soundProblems)
            VeltLogger::log (logSource, "Export without a sound: " + line);
    }

    const auto kind = kindOf (exportType);
    const auto proposed = proposedFile (SongEntry (song).getName(), exportType);

    if (fileChooser == nullptr)
    {
        VeltLogger::log (logSource, "Export not started: no file chooser");
        notStarted();
        return;
    }

    fileChooser->chooseSaveFile (kind.title, proposed, kind.pattern,
                                 [safeThis = juce::WeakReference<SongExport> (this)] (const juce::File& chosen)
    {
        if (safeThis == nullptr)
            return;

        safeThis->targetFile = chosen;
        if (chosen.getFullPathName().isEmpty())
        {
            if (safeThis->onNotStarted)
                safeThis->onNotStarted();
            return;
        }

        safeThis->cancelRequested = false;
        safeThis->startThread();
    });
}

void SongExport::setContentFolders (const juce::File& sharedContent, const juce::File& userLibrary)
{
    sharedContentFolder = sharedContent;
    userLibraryFolder = userLibrary;
    contentFoldersGiven = true;
}

juce::Array<juce::File> SongExport::samplePoolFolders() const
{
    juce::Array<juce::File> folders;
    if (! contentFoldersGiven)
    {
        // A preset's samples name their pool: the factory pool lies in the shared content folder,
        // the user's in their own.
        for (auto location : { Pathfinder::publicDocuments, Pathfinder::documents })
            folders.add (Pathfinder::getSamplePoolsFolder (Pathfinder::getMakerFolder (location, "Common")));
        return folders;
    }

    for (const auto& folder : { sharedContentFolder, userLibraryFolder })
        if (folder != juce::File())
            folders.add (Pathfinder::getSamplePoolsFolder (folder));
    return folders;
}

bool SongExport::loadPartPreset (int part, KiruMode::ModeId mode)
{
    PresetLibrary library;
    library.attachExisting (presetLibraryTree);
    const PresetList modeList (library.getListForMode (mode));

    const SongEntry entry (song);
    const auto uuid = entry.getPresetFile (mode);
    const auto presetTree = modeList.findByUuid (uuid);
    const auto partName = KiruMode::getName (mode);
    if (! presetTree.isValid())
    {
        if (! uuid.isNull())
            missingPresets.add ("the " + partName + " preset \"" + entry.getPresetRef (mode).getName()
                                + "\" is not in the library: the part plays the engine's default sound");
        return false;
    }

    const PresetEntry preset (presetTree);
    const auto presetName = "the " + partName + " preset \"" + preset.getName() + "\"";
    juce::String sampleFolder;
    if (preset.hasSampledSounds())
    {
        // Without its pool the engine finds no sample, and the part is silent: every pool the
        // samples name is looked for first, so that the problem names the pool.
        const auto poolFolders = samplePoolFolders();
        for (const auto& folder : poolFolders)
            engine.addPoolDirectory (folder.getFullPathName());

        juce::StringArray pools;
        for (const auto& sound : preset.getSoundPreset().getChildWithName (SampleSetUtilities::sampleSetType))
            if (const auto pool = sound[SampleSetUtilities::poolId].toString(); pool.isNotEmpty())
                pools.addIfNotAlreadyThere (pool);

        juce::StringArray searched;
        for (const auto& folder : poolFolders)
            searched.add (folder.getFullPathName());

        for (const auto& pool : pools)
            if (findPool (poolFolders, pool) == juce::File())
                soundProblems.add (presetName + " plays samples of the pool \"" + pool + "\", which is in none of "
                                   + (searched.isEmpty() ? juce::String ("the content folders (none was given)")
                                                         : searched.joinIntoString (", ")));

        const auto libraryFolder = contentFoldersGiven ? userLibraryFolder : Pathfinder::getMakerFolder (Pathfinder::documents, "Common");
        const auto pool = Pathfinder::getSamplePoolsSubfolder (libraryFolder, "User", false);
        const auto uuids = preset.getSampleFileNames();
        const auto subfolder = uuids.empty() ? juce::String() : preset.findSampleSubdirectory (uuids.front());
        sampleFolder = (subfolder.isEmpty() ? pool : pool.getChildFile (subfolder)).getFullPathName();
    }

    // The engine says what it could not load (a file that does not read, a patch it refuses).
    juce::StringArray engineSaid;
    engine.setMessageCallback ([&engineSaid] (const juce::String& text) { engineSaid.add (text); });
    const bool loaded = engine.loadPatch (part, preset.getSoundPreset().createCopy(), sampleFolder);
    engine.flushSampleSetHandovers();
    engine.setMessageCallback ({});

    for (const auto& said : engineSaid)
        soundProblems.add (presetName + ": " + said);
    if (! loaded && engineSaid.isEmpty())
        soundProblems.add (presetName + " did not load");
    return loaded;
}

//==================================================================================================
void SongExport::postStatus (const juce::String& status)
{
    juce::MessageManager::callAsync ([tree = exportTree, status]
    {
        ExportProperties writer;
        writer.attachExisting (tree);
        writer.setExportStatus (status);
    });
}

void SongExport::postProgress (float fraction)
{
    const float f = std::min (fraction, 1.0f);
    const float value = (f >= 1.0f && stagesDone + 1 == stageCount) ? 1.0f
                                                                      : (float (stagesDone) + f) / float (stageCount);
    juce::MessageManager::callAsync ([tree = exportTree, value]
    {
        ExportProperties writer;
        writer.attachExisting (tree);
        writer.setExportProgress (value);
    });
}

juce::MidiFile SongExport::buildMidiFile()
{
    juce::Array<juce::ValueTree> modes;
    const SongEntry entry (song);
    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
    {
        const auto part = entry.getMode (mode).getTree();
        if (part.hasType (SongEntry::Ids::Mode))
            modes.add (part);
    });

    juce::MidiFile file;
    file.setTicksPerQuarterNote (SongRenderTiming::ticksPerBeat);
    {
        MidiLooperWrapper looperInUse;
        auto sequences = renderSongToMidi (modes, repeatCount);
        const juce::int64 pass = looper::looperGetSongLength();
        const juce::int64 end = (pass >= 2 && repeatCount > 0) ? repeatCount * (pass - 1) : 0;

        const auto microseconds = juce::jlimit (1.0, double (0xffffff), std::round (60000000.0 / double (tempo)));
        for (int i = 0; i < sequences.size(); ++i)
        {
            auto& sequence = sequences.getReference (i);
            if (i == 0)
                sequence.addEvent (juce::MidiMessage::tempoMetaEvent (int (microseconds)), 0.0);
            sequence.addEvent (juce::MidiMessage::endOfTrack(), double (end));
            file.addTrack (sequence);
        }
    }

    ++stagesDone;
    return file;
}

juce::Array<juce::MidiMessageSequence> SongExport::buildTracks()
{
    const auto midi = buildMidiFile();
    juce::Array<juce::MidiMessageSequence> tracks;
    for (int i = 0; i < midi.getNumTracks(); ++i)
        tracks.add (*midi.getTrack (i));

    postStatus (ExportProperties::Status::exporting);
    return tracks;
}

//==================================================================================================
bool SongExport::writeMidi (const juce::File& file, juce::String& error)
{
    const auto midi = buildMidiFile();
    // The MIDI kind's one stage lasts until the file is written: 0.5 now, 1.0 then.
    --stagesDone;
    if (cancelRequested)
        return true;
    postProgress (0.5f);

    // Written straight through the replacement: the target changes only when every byte landed.
    FileReplacement stream (file);
    const bool written = midi.writeTo (stream, 1);
    const auto committed = stream.commit();
    if (committed.failed() || ! written)
    {
        error = committed.failed() ? ExportFailure::describeWriteFailure (file, FileReplacement::reasonOf (committed))
                                   : juce::String ("the song could not be encoded as MIDI");
        return false;
    }
    postProgress (1.0f);
    return true;
}

bool SongExport::writeAudio (const juce::File& file, juce::String& error)
{
    const auto tracks = buildTracks();
    // Nothing is made before the render starts: a cancel while the tracks were built leaves no file.
    if (cancelRequested)
        return true;

    auto stream = openEmpty (file, targetFile, error);
    if (stream == nullptr)
        return false;

    auto* streamInWriter = stream.get();
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        streamInWriter, SongRenderTiming::sampleRate, juce::AudioChannelSet::canonicalChannelSet (2), 24, {}, 0));
    if (writer == nullptr)
    {
        error = "no WAV writer";
        return false;
    }
    stream.release();   // the writer owns it now

    // The render streams into the file: blocks are gathered into chunks of wavChunkFrames and
    // each chunk is written as it fills, so the song is never held in memory as a whole.
    juce::AudioBuffer<float> chunk (2, wavChunkFrames);
    int inChunk = 0;
    juce::int64 frames = 0;
    bool writeFailed = false;
    auto writeChunk = [&]
    {
        if (! writer->writeFromFloatArrays (chunk.getArrayOfReadPointers(), 2, inChunk) || streamInWriter->getStatus().failed())
            writeFailed = true;
        frames += inChunk;
        inChunk = 0;
        return ! writeFailed;
    };

    OfflineSongRender render (*renderEngine, tempo);
    const auto rendered = render.render (tracks, cancelRequested, [this] (float f) { postProgress (f); },
                                         [&] (const juce::AudioBuffer<float>& block, int numSamples)
    {
        for (int ch = 0; ch < 2; ++ch)
            chunk.copyFrom (ch, inChunk, block, ch, 0, numSamples);
        inChunk += numSamples;
        return inChunk < wavChunkFrames || writeChunk();
    });
    ++stagesDone;

    if (cancelRequested)
        return true;
    if (! rendered.ok && ! writeFailed)
    {
        error = rendered.error;
        return false;
    }
    if (! checkWritten (! writeFailed && writeChunk(), *streamInWriter, targetFile, "WAV samples", error))
        return false;
    writer.reset();

    // The header is written last, when the writer closes: read it back.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
    const auto dataBytes = frames * 2 * 3;
    if (reader == nullptr || reader->lengthInSamples != frames || reader->numChannels != 2
        || reader->bitsPerSample != 24 || file.getSize() < dataBytes + 44)
    {
        error = "the WAV file did not read back as written";
        return false;
    }
    return true;
}

bool SongExport::writeVideo (const juce::File& file, juce::String& error)
{
    StillImageVideoWriter writer;
    const auto still = loadStillImage();
    if (! still.isValid())
    {
        error = "the still image did not decode";
        return false;
    }

    if (! writer.open (file, still.getWidth(), still.getHeight()) || ! writer.setPicture (still))
    {
        error = ExportFailure::describeWriteFailure (targetFile, writer.getError());
        return false;
    }

    const auto tracks = buildTracks();
    if (cancelRequested)
        return true;

    if (! writer.start())
    {
        error = ExportFailure::describeWriteFailure (targetFile, writer.getError());
        return false;
    }

    // The render streams into the encoder, so the song is never held in memory whole.
    EncoderFeed feed (writer);

    // The render and the encode go together: stages two and three share its progress.
    const auto progress = [this] (float fraction)
    {
        const auto both = 2.0f * juce::jlimit (0.0f, 1.0f, fraction);
        if (both >= 1.0f && stagesDone < 2)
            stagesDone = 2;
        postProgress (stagesDone < 2 ? both : both - 1.0f);
    };

    OfflineSongRender render (*renderEngine, tempo);
    const auto rendered = render.render (tracks, cancelRequested, progress,
                                         [&feed] (const juce::AudioBuffer<float>& source, int numSamples)
                                         { return feed.add (source, numSamples); });

    if (cancelRequested)
        return true;

    if (! rendered.ok)
    {
        error = writer.getError().isNotEmpty() ? ExportFailure::describeWriteFailure (targetFile, writer.getError()) : rendered.error;
        return false;
    }

    if (! feed.finish())
    {
        error = ExportFailure::describeWriteFailure (targetFile, writer.getError());
        return false;
    }

    stagesDone = 2;
    if (! writer.getError().isEmpty() || ! writer.finish())
    {
        error = ExportFailure::describeWriteFailure (targetFile, writer.getError());
        return false;
    }
    postProgress (1.0f);
    return true;
}

//==================================================================================================
void SongExport::run()
{
    VeltLogger::log (logSource, "Export beginning");
    const auto started = juce::Time::getMillisecondCounterHiRes();

    stageCount = kindOf (exportType).stageCount;
    stagesDone = 0;

    bool ok = false;
    juce::String error;
    {
        // Everything goes into a hidden sibling first; the target is replaced only on success.
        // The MIDI file is small and written through the replacement itself; the audio and video
        // writers check what they wrote by reading it back, and their file is then put in place.
        juce::TemporaryFile temporary (targetFile, juce::TemporaryFile::useHiddenFile);

        if (exportType == ExportProperties::Type::video)
            ok = writeVideo (temporary.getFile(), error);
        else if (exportType == ExportProperties::Type::audio)
            ok = writeAudio (temporary.getFile(), error);
        else
            ok = writeMidi (targetFile, error);

        if (ok && ! cancelRequested && exportType != ExportProperties::Type::midi)
        {
            if (const auto placed = FileReplacement::putInPlace (temporary.getFile(), targetFile); placed.failed())
            {
                ok = false;
                error = ExportFailure::describeWriteFailure (targetFile, FileReplacement::reasonOf (placed));
            }
        }
    }

    if (cancelRequested)
    {
        postStatus (ExportProperties::Status::cancelled);
    }
    else if (! ok)
    {
        // Written before the status goes out and before the callback: whoever hears either reads it.
        failure = error.isNotEmpty() ? error : juce::String ("the export stopped without saying why");
        postStatus (ExportProperties::Status::failed);
        VeltLogger::log (logSource, "Export failed: " + failure);
    }
    else
    {
        postStatus (ExportProperties::Status::success);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        VeltLogger::log (logSource, "Successfully exported " + targetFile.getFullPathName() + " in " + secondsText (seconds) + "s");
    }

    if (onExportFinished)
        onExportFinished (targetFile);
}
