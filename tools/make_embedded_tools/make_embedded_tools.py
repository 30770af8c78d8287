"""Writes the flashing-tool archives and recovery images that the program carries. This build has
no device tools or firmware: the serial-port programmers are stand-ins that say so and fail, the
DFU tool hands its arguments to the dfu-util found on PATH (Debian's), and every firmware image is a placeholder
that begins with the marker the program refuses to copy or flash (firmware/PlaceholderImage.h).

    make_embedded_tools.py OUT_FOLDER

Entries are dated 2020-01-01 so that the archives are the same at every build."""

import os
import stat
import sys
import zipfile

MARKER = b"SOLVANE-PLACEHOLDER-IMAGE: not device firmware, never copy to a device\n"
DATE = (2020, 1, 1, 0, 0, 0)
EXECUTABLE = 0o700
DATA = 0o600


def stand_in(what):
    return ("#!/bin/sh\n"
            "echo \"This is a stand-in for the " + what + "; this build carries no such tool. Nothing was flashed.\" >&2\n"
            "exit 1\n").encode()


DFU_UTIL = b"#!/bin/sh\nexec dfu-util \"$@\"\n"


def placeholder(size, what):
    text = MARKER + ("Placeholder for " + what + ".\n").encode()
    if size is None:
        return text
    return (text + bytes(size))[:size]


ARCHIVES = {
    "esp32_programmer.zip": [
        ("veltrano_esp32v4_programmer.exe", stand_in("ESP32 programmer"), EXECUTABLE),
        ("esp32_firmware.zip", placeholder(None, "the ESP32 firmware archive"), DATA),
    ],
    "dfu_util.zip": [
        ("dfu-util.exe", DFU_UTIL, EXECUTABLE),
    ],
    "capsense.zip": [
        ("pelund_capsense_bootloader_0.2.0.exe", stand_in("CapSense bootloader host"), EXECUTABLE),
    ],
    "kiru_fw.zip": [
        ("kiru_capsense.cyacd", placeholder(None, "the CapSense image"), DATA),
        ("kiru_stm32.hex", placeholder(None, "the STM32 image"), DATA),
        ("kiru_esp32.zip", placeholder(None, "the ESP32 archive"), DATA),
        ("changelog.txt", placeholder(None, "the change log"), DATA),
    ],
    "nxp.zip": [
        ("pelund_nxp.bin", placeholder(None, "the NXP image"), DATA),
    ],
}

IMAGES = {
    "serial_loader.bin": placeholder(33448, "the serial-loader recovery image"),
    "execute_in_place.bin": placeholder(955648, "the execute-in-place recovery image"),
}


def write_archive(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, DATE)
            info.create_system = 3
            info.external_attr = (stat.S_IFREG | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, entries in ARCHIVES.items():
        write_archive(os.path.join(out, name), entries)
    for name, data in IMAGES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
