#include "firmware/service/FirmwareUnpacker.h"

#include "firmware/ZipEntryNames.h"
#include "shell/FileReplacement.h"
#include "shell/RegularFileReader.h"

#include <zlib.h>

namespace
{
    // Whether an update archive's entry makes the whole archive unacceptable: a link, a name that
    // climbs out ("..", as a whole step), an absolute or drive name, or a backslash. Two dots
    // inside a name ("fw..v2.bin") are only a name.
    bool isRefusedEntry (const juce::ZipFile::ZipEntry& entry)
    {
        const auto& name = entry.filename;

        if (entry.isSymbolicLink || name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (':'))
            return true;

        for (const auto& step : juce::StringArray::fromTokens (name, "/", {}))
            if (step == "..")
                return true;

        return false;
    }

    juce::uint32 crcOf (juce::uint32 crc, const void* bytes, size_t count)
    {
        return (juce::uint32) ::crc32 (crc, static_cast<const Bytef*> (bytes), (uInt) count);
    }
}

FirmwareUnpacker::FirmwareUnpacker (FirmwareUpdateLog& updateLog, juce::int64 maximumBytes, int maximumEntryCount)
    : log (updateLog), maximumLength (maximumBytes), maximumEntries (maximumEntryCount)
{
}

bool FirmwareUnpacker::unpack (const juce::MemoryBlock& archive, const juce::File& target, juce::StringArray& written)
{
    written.clear();

    if (unpackInto (archive, target, written))
        return true;

    target.deleteRecursively();
    written.clear();
    return false;
}

bool FirmwareUnpacker::unpackInto (const juce::MemoryBlock& archive, const juce::File& target, juce::StringArray& written)
{
    if (ZipEntryNames::check (archive.getData(), archive.getSize()).failed())
        return false;

    juce::ZipFile zip (new juce::MemoryInputStream (archive.getData(), archive.getSize(), false), true);

    if (zip.getNumEntries() > maximumEntries)
        return false;

    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (isRefusedEntry (*zip.getEntry (i)))
            return false;

    const auto sums = ZipEntryNames::checksums (archive.getData(), archive.getSize());

    if ((int) sums.size() != zip.getNumEntries())
        return false;

    target.deleteRecursively();

    if (! target.createDirectory())
        return false;

    juce::int64 bytesWritten = 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto& entry = *zip.getEntry (i);
        const auto& name = entry.filename;

        if (name.isEmpty() || name.containsChar ('/') || name.startsWithChar ('.'))
            continue;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        const auto file = target.getChildFile (name);
        FileReplacement out (file);

        if (in == nullptr || out.getStatus().failed())
            return false;

        char buffer[1 << 15];
        juce::uint32 crc = crcOf (0, nullptr, 0);
        juce::int64 entryBytes = 0;

        for (;;)
        {
            const auto got = in->read (buffer, sizeof (buffer));

            if (got <= 0)
                break;

            // Counted as written, so an entry that claims less than it inflates to is caught too.
            bytesWritten += got;
            entryBytes += got;
            crc = crcOf (crc, buffer, static_cast<size_t> (got));

            if (bytesWritten > maximumLength || ! out.write (buffer, static_cast<size_t> (got)))
                return false;
        }

        if (entryBytes != entry.uncompressedSize || crc != sums[(size_t) i])
        {
            log.addLine ("\"" + name + "\" does not match its archive entry (its size or CRC-32 differs)");
            return false;
        }

        if (const auto committed = out.commit(); committed.failed())
        {
            log.addLine (committed.getErrorMessage());
            return false;
        }

        juce::MemoryBlock onDisk;

        if (RegularFileReader::load (file, maximumLength, onDisk).failed()
            || (juce::int64) onDisk.getSize() != entryBytes || crcOf (crcOf (0, nullptr, 0), onDisk.getData(), onDisk.getSize()) != crc)
        {
            log.addLine ("\"" + file.getFullPathName() + "\" does not read back as it was written");
            return false;
        }

        written.add (file.getFullPathName());
    }

    return true;
}
