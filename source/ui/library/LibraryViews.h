#pragma once

class ViewController;

/** Registers the library pages ("SONGS", "PRESETS", "EXPLORE", "Device Songs"), the song and
    preset sheets, the metadata viewer and editor, and the image selector. */
void registerLibraryViews (ViewController& controller);
