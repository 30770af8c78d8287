#pragma once

/** The values of the link state's `connectedStatus`, stored in the tree as these numbers. Every
    value but `connected` counts as not connected; the others say what detection found instead of
    a device that answers. */
enum class ConnectionStatus : int
{
    notConnected   = 0,
    connected      = 1,
    dfuMode        = 2,    // a device waits in its DFU bootloader
    legacyComms    = 4,    // a device speaks the older MIDI comms format
    bootloaderMode = 5,    // the device's update volume was found and recovery firmware copied to it
    fallbackMode   = 6     // the device's fallback volume was found and recovery firmware copied to it
};
