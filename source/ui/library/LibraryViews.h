#pragma once

class ViewController;

/** Registers the library pages: "SONGS", "PRESETS", "EXPLORE" and "Device Songs". */
void registerLibraryViews (ViewController& controller);
