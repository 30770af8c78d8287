#pragma once

class ViewController;

/** Registers the library pages ("SONGS", "PRESETS", "EXPLORE", "Device Songs"), the song and
    preset sheets, the metadata viewer and editor, the image selector and the delete dialog. */
void registerLibraryViews (ViewController& controller);
