/*
 * Lists mounted devices with their labels by joining two sources on the canonical device path.
 * listVolumes first maps each by-label link to the device it resolves to, then goes through the
 * mount table and looks up each mount's source in that map, probing the device itself only when
 * the map has no entry. Both sources escape special characters, each in its own way, and one
 * shared helper undoes them. No state is kept between calls beyond the two paths.
 */
#include "firmware/SystemVolumeTable.h"

#include <blkid/blkid.h>

#include <dirent.h>

#include <cstdlib>
#include <map>

namespace
{
    // The canonical path of a device, so that a link and a mount source of one device compare equal.
    std::string canonicalPath (const juce::String& path)
    {
        // With a null buffer realpath allocates the result, which must be freed here. A path that
        // cannot be resolved is used as it stands.
        if (char* resolved = ::realpath (path.toRawUTF8(), nullptr))
        {
            std::string result (resolved);
            std::free (resolved);
            return result;
        }

        return path.toStdString();
    }

    // Undoes backslash escapes of `digits` characters in `base`, after the given introducer.
    juce::String unescape (const juce::String& text, const char* introducer, int digits, int base)
    {
        const auto utf8 = text.toStdString();
        const std::string intro (introducer);
        std::string out;

        // Has no increment: each round moves on by a whole escape or by one byte.
        for (size_t i = 0; i < utf8.size();)
        {
            // In "My\040Drive" the introducer is "\" with 3 octal digits: 040 is 32, a blank, and
            // i moves on by 4.
            if (utf8.compare (i, intro.size(), intro) == 0 && i + intro.size() + (size_t) digits <= utf8.size())
            {
                const auto code = utf8.substr (i + intro.size(), (size_t) digits);
                char* end = nullptr;
                const auto value = std::strtol (code.c_str(), &end, base);

                // All digits must have been used and the value must fit a byte, so "\09x" or octal
                // 777 (511) stays in the text unchanged.
                if (end == code.c_str() + digits && value >= 0 && value < 256)
                {
                    out.push_back ((char) value);
                    i += intro.size() + (size_t) digits;
                    continue;
                }
            }

            out.push_back (utf8[i++]);
        }

        // Decoded only once all bytes are collected, since one character may be spread over
        // several escapes: "\xc3\xa9" is a single "é".
        return juce::String::fromUTF8 (out.data(), (int) out.size());
    }
}

std::vector<Volume> SystemVolumeTable::listFolderVolumes (const juce::File& folder)
{
    std::vector<Volume> volumes;
    auto children = folder.findChildFiles (juce::File::findDirectories, false);
    // Makes the order independent of how the file system lists the folders.
    children.sort();

    for (const auto& child : children)
        volumes.push_back ({ child, child.getFileName() });

    return volumes;
}

SystemVolumeTable::SystemVolumeTable (juce::File mountInfoFile, juce::File byLabel)
    : mountInfo (std::move (mountInfoFile)), byLabelFolder (std::move (byLabel))
{
}

juce::String SystemVolumeTable::unescapeMountField (const juce::String& field)
{
    return unescape (field, "\\", 3, 8);
}

juce::String SystemVolumeTable::unescapeUdevName (const juce::String& name)
{
    return unescape (name, "\\x", 2, 16);
}

juce::String SystemVolumeTable::readVolumeLabel (const juce::File& deviceOrImage)
{
    blkid_probe probe = blkid_new_probe_from_filename (deviceOrImage.getFullPathName().toRawUTF8());

    if (probe == nullptr)
        return {};

    blkid_probe_enable_superblocks (probe, 1);
    // Asks for the label alone, the one value looked up below.
    blkid_probe_set_superblocks_flags (probe, BLKID_SUBLKS_LABEL);

    juce::String label;
    const char* value = nullptr;

    // blkid_do_safeprobe gives 0 only for one clear result; nothing found, an ambiguous result and
    // an error all leave the label empty.
    if (blkid_do_safeprobe (probe) == 0 && blkid_probe_lookup_value (probe, "LABEL", &value, nullptr) == 0 && value != nullptr)
        label = juce::String::fromUTF8 (value);

    // Must come after the label has been copied, because value points into the probe.
    blkid_free_probe (probe);
    return label;
}

std::vector<Volume> SystemVolumeTable::listVolumes() const
{
    if (const auto folder = juce::SystemStats::getEnvironmentVariable (volumesFolderVariable, {}); folder.isNotEmpty())
        return listFolderVolumes (juce::File (folder));

    // Keyed by the resolved device, so that a mount naming the device through another link still
    // finds its label.
    std::map<std::string, juce::String> labelOfDevice;

    // The links point at device nodes, which a file iterator may not list: read the folder itself.
    if (auto* folder = ::opendir (byLabelFolder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir (folder))
        {
            const juce::String name (juce::CharPointer_UTF8 (entry->d_name));

            if (name != "." && name != "..")
                labelOfDevice[canonicalPath (byLabelFolder.getChildFile (name).getFullPathName())] = unescapeUdevName (name);
        }

        ::closedir (folder);
    }

    std::vector<Volume> volumes;
    juce::StringArray lines;
    lines.addLines (mountInfo.loadFileAsString());

    for (const auto& line : lines)
    {
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        const auto fields = juce::StringArray::fromTokens (line, " ", {});
        // The number of optional fields varies, so type and source can be found only by counting
        // from the "-".
        const auto separator = fields.indexOf ("-");

        // Six fixed fields come first, so the separator is at index 6 or later. In "36 35 8:1 /
        // /media/x rw - vfat /dev/sdb1 rw" it is at 6, the source at 8 and the mount point at 4.
        if (fields.size() < 5 || separator < 6 || separator + 2 >= fields.size())
            continue;

        const auto source = unescapeMountField (fields[separator + 2]);

        // File systems without a device, such as proc or tmpfs, name a source that is no path.
        if (! source.startsWithChar ('/'))
            continue;

        const auto device = canonicalPath (source);
        const auto found = labelOfDevice.find (device);
        const auto label = found != labelOfDevice.end() ? found->second : readVolumeLabel (juce::File (device));

        volumes.push_back ({ juce::File (unescapeMountField (fields[4])), label });
    }

    return volumes;
}
