/*
 * Holds the text keys that tie a view's registration to the calls that open and close it.
 * ViewController stores factories in a map under such a text and compares it exactly with a view's
 * ViewName when closing, so both sides have to spell it alike. The constants are inline, so all
 * sources that include the header share one definition of each.
 */
#pragma once

/** The registered names of the views: the registry and every caller that opens a view use these. */
namespace ViewNames
{
    /* Each text here must stay distinct, because registering a second factory under the same text
       replaces the first. Case and spaces count: "MessageDialog" and "Message Dialog" would be two
       different views. Keep the texts plain ASCII, as juce::String expects of a const char*. */
    inline constexpr const char* audioSettings         = "Audio Settings";
    inline constexpr const char* connectDevice         = "ConnectDeviceView";
    inline constexpr const char* deleteDialog          = "Delete Dialog";
    inline constexpr const char* deviceSongs           = "Device Songs";
    inline constexpr const char* explore               = "EXPLORE";
    inline constexpr const char* firmwareUpdate        = "FirmwareUpdateView";
    inline constexpr const char* hardwareSettings      = "Hardware Settings";
    inline constexpr const char* songImageSelector     = "SongImageSelectorView";
    inline constexpr const char* partSettings          = "Part Settings";
    inline constexpr const char* newSongDialog         = "New Song Dialog";
    inline constexpr const char* okCancelDialog        = "Ok/Cancel Dialog";
    inline constexpr const char* overwriteSongDialog   = "Overwrite Song Dialog";
    inline constexpr const char* play                  = "PLAY";
    inline constexpr const char* powerOn               = "PowerOnView";
    inline constexpr const char* presetListActions     = "Preset List Actions";
    inline constexpr const char* presets               = "PRESETS";
    inline constexpr const char* progressDialog        = "Progress Dialog";
    inline constexpr const char* quantizationSettings  = "Quantization Settings";
    inline constexpr const char* messageDialog         = "MessageDialog";
    inline constexpr const char* savePresetDialog      = "Save Preset Dialog";
    inline constexpr const char* shareSong             = "Share Song";
    inline constexpr const char* slider                = "Slider";
    inline constexpr const char* songListActions       = "Song List Actions";
    inline constexpr const char* songs                 = "SONGS";
    /* The leading "class " is part of the key here and in the next constant; without it the lookup
       is for another name. */
    inline constexpr const char* metadataEditor        = "class MetadataEditorDialogContent";
    inline constexpr const char* metadataViewer        = "class MetadataViewerDialogContent";
    inline constexpr const char* editTempo             = "Edit Tempo";
    inline constexpr const char* editKey               = "Edit Key";
    inline constexpr const char* tutorials             = "Tutorials";
    inline constexpr const char* userSettings          = "User Settings";
    inline constexpr const char* whatsNew              = "What's New";
    inline constexpr const char* sample                = "SAMPLE";
}
