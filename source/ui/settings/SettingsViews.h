#pragma once

class FirmwareUpdateAccess;
class ViewController;

/** Registers the six settings dialogs: "Audio Settings", "Quantization Settings", "Part Settings",
    "Edit Tempo", "Edit Key" and "Hardware Settings", the last with the firmware access, which must
    outlive the controller's views. */
void registerSettingsViews (ViewController& controller, FirmwareUpdateAccess& firmwareAccess);
