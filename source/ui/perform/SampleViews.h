#pragma once

class ViewController;

/** Registers the sample page "SAMPLE" and the "Save Preset Dialog". */
void registerSampleViews (ViewController& controller);
