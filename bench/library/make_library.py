#!/usr/bin/python3
"""Writes a large media library for the scan benchmark: presets in the four mode folders and songs,
each file named "<name>_<32 hex digits>.<extension>" with an XML body of a realistic size."""

import argparse
import os
import uuid

MODE_FOLDERS = [("Drum", "Drums"), ("Bass", "Bass"), ("Chord", "Chords"), ("Lead", "Lead")]


def preset_text(name, digits, mode):
    params = "".join('    <Param index="%d" value="%d"/>\r\n' % (i, (i * 37) % 128) for i in range(120))
    return ('<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n'
            '<PresetEntry uuid="%s" name="%s" description="" artist="" tagList="" readOnly="0" factory="0" mode="%s">\r\n'
            '  <Visuals>\r\n    <CoverArt coverImageRef=""/>\r\n  </Visuals>\r\n'
            '  <SoundPreset>\r\n  <SynthPatch>\r\n%s  </SynthPatch>\r\n  </SoundPreset>\r\n'
            '  <TuningEntry/>\r\n</PresetEntry>\r\n') % (digits, name, mode, params)


def song_text(name, digits):
    modes = "".join('  <Mode name="%s" volume="100"><LoopData/><PresetRef fileName=""/></Mode>\r\n' % m
                    for _, m in MODE_FOLDERS)
    loop = "".join('  <Event t="%d" n="%d"/>\r\n' % (i * 96, 36 + i % 24) for i in range(200))
    return ('<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n'
            '<SongEntry uuid="%s" name="%s" tempo="120">\r\n  <TuningEntry/>\r\n%s%s</SongEntry>\r\n') % (digits, name, modes, loop)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", help="the Common folder to fill: Presets/<mode>/ and Songs/ below it")
    parser.add_argument("--presets", type=int, default=5000)
    parser.add_argument("--songs", type=int, default=2000)
    args = parser.parse_args()

    for i in range(args.presets):
        folder, mode = MODE_FOLDERS[i % 4]
        path = os.path.join(args.folder, "Presets", folder)
        os.makedirs(path, exist_ok=True)
        digits = uuid.UUID(int=i + 1).hex
        name = "Preset %05d" % (args.presets - i)
        with open(os.path.join(path, "%s_%s.veltpreset" % (name, digits)), "w", newline="") as f:
            f.write(preset_text(name, digits, mode))

    path = os.path.join(args.folder, "Songs")
    os.makedirs(path, exist_ok=True)
    for i in range(args.songs):
        digits = uuid.UUID(int=0x10000 + i).hex
        name = "Song %05d" % (args.songs - i)
        with open(os.path.join(path, "%s_%s.veltsong" % (name, digits)), "w", newline="") as f:
            f.write(song_text(name, digits))


if __name__ == "__main__":
    main()
