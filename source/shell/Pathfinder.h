#pragma once

#include <juce_core/juce_core.h>

/**
    Every folder and file the program keeps on the computer.

    Paths are built from the three system locations of SystemFolders: "<Documents>/Veltrano/Kiru"
    holds the application's own files (log, settings), "<Public Documents>/Veltrano/Common" and
    "<Documents>/Veltrano/Common" hold songs, presets and images, and the temporary folder holds
    work files. Functions that say so create their folders on demand; a folder that cannot be made
    is logged under "Pathfinder" and its path returned all the same, so the caller meets the
    failure when it writes. When a base location cannot be named the result is an empty File.
*/
namespace Pathfinder
{
    enum MakerLocation
    {
        publicDocuments = 0,
        documents       = 1
    };

    /** True when the folder exists or could be made with its parents; else logs the reason. A file
        of the folder's name is left alone, so the folder cannot be made. */
    bool ensureDirectoryExists (const juce::File& folder);

    /** <base>/Veltrano[/name], made when missing; base 0 is Public Documents, 1 Documents, and any
        other location gives an empty File. */
    juce::File getMakerFolder (int location, const juce::String& name);

    /** Whether files can be made in `folder`: it is made when missing, then a probe file is created
        and removed in it. The reason on failure is the system's. */
    juce::Result checkFolderWritable (const juce::File& folder);

    /** Whether `file` can be written: its folder passes checkFolderWritable and the file, when it
        exists, is not a folder and opens for writing. */
    juce::Result checkWritable (const juce::File& file);

    /** One line on stderr and in the log: `path` cannot be written, and why. The log alone would
        not do when the log is what cannot be written. */
    void reportUnwritable (const juce::File& path, const juce::String& reason);

    /** Makes a folder that the program cannot run without. Something else of that name is moved
        aside to a free sibling name first, never deleted. */
    juce::Result ensureStartupFolder (const juce::File& folder);

    //==============================================================================================
    juce::File getAppDocumentsFolder();       // <Documents>/Veltrano/Kiru, made
    juce::File getDebugLogFile();             // .../KiruDebugLog.txt
    juce::File getFirmwareUpdateLogFile();    // .../KiruFWUpdateLog.txt
    juce::File getAppPropertiesFile();        // .../app.properties
    juce::File getAudioPropertiesFile();      // .../audio.properties
    juce::File getUpdateUtilitiesFolder();    // <Public Documents>/Veltrano/Kiru/UpdateUtilities, made

    /** <Public Documents>/Veltrano/Common/Images, then <Documents>/Veltrano/Common/Images; the
        "Common" folders are made, the "Images" folders are not. */
    juce::Array<juce::File> getImagesFolders();

    juce::File getTempUpdateFolder();         // <temp>/Update, made
    juce::File getTempRecordFolder();         // <temp>/Record, made
    /** <temp>/TempContent/<name>; the folder is made and the file created empty when missing. */
    juce::File getTempContentFile (const juce::String& name);

    //==============================================================================================
    // Below a content folder

    juce::File getChildFolder (const juce::File& parent, const juce::String& name, bool create);
    juce::File getSongsFolder (const juce::File& parent, bool create);
    juce::File getPresetsFolder (const juce::File& parent, bool create);
    /** parent/Presets/Drum, Bass, Chord or Lead for the parts 0 to 3; an empty File for any other
        part (parent/Presets is still made when asked to create). */
    juce::File getModePresetsFolder (const juce::File& parent, int part, bool create);
    juce::File getSamplePoolsFolder (const juce::File& parent);
    /** parent/SamplePools/name, or parent/SamplePools when name is empty. */
    juce::File getSamplePoolsSubfolder (const juce::File& parent, const juce::String& name, bool create);
    juce::File getImagesFolder (const juce::File& parent);

    /** The preset folder on the device: part 1 "/Presets/Bass", 2 "/Presets/Chord",
        3 "/Presets/Lead", any other part "/Presets/Drum". */
    juce::String getDevicePresetsPath (int part);
}
