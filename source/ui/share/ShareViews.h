#pragma once

class ViewController;

/** Registers "Share Song", "New Song Dialog" and "Overwrite Song Dialog". */
void registerShareViews (ViewController& controller);
