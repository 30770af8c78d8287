#!/usr/bin/python3
"""Writes a large media library for the scan benchmark: presets in the four mode folders and songs,
each file named "<name>_<32 hex digits>.<extension>" with an XML body of a realistic size.

--varied gives the entries what the library pages filter and draw: tags, every third entry a
read-only factory one, and a cover reference on every other one (the default cover shows for a
reference no image carries). --one-mode files every preset in one mode's folder."""

import argparse
import os
import uuid

MODE_FOLDERS = [("Drum", "Drums"), ("Bass", "Bass"), ("Chord", "Chords"), ("Lead", "Lead")]


TAGS = ["#chill", "#dreamy", "#dark", "#bright", "#drive", "#warm", "#glitch", "#retro"]


def attributes(i, varied):
    """tagList, readOnly, factory and coverImageRef of entry i."""
    if not varied:
        return "", "0", "0", ""
    tags = " ".join(TAGS[(i + k) % len(TAGS)] for k in range(i % 3 + 1))
    read_only = "1" if i % 3 == 0 else "0"
    cover = "StockArtKiru_8224e32e548046ebb6842619d5dbaae6.png" if i % 2 == 0 else ""
    return tags, read_only, read_only, cover


def preset_text(name, digits, mode, i=0, varied=False):
    tags, read_only, factory, cover = attributes(i, varied)
    params = "".join('    <Param index="%d" value="%d"/>\r\n' % (i, (i * 37) % 128) for i in range(120))
    return ('<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n'
            '<PresetEntry uuid="%s" name="%s" description="" artist="" tagList="%s" readOnly="%s" factory="%s" mode="%s">\r\n'
            '  <Visuals>\r\n    <CoverArt coverImageRef="%s"/>\r\n  </Visuals>\r\n'
            '  <SoundPreset>\r\n  <SynthPatch>\r\n%s  </SynthPatch>\r\n  </SoundPreset>\r\n'
            '  <TuningEntry/>\r\n</PresetEntry>\r\n') % (digits, name, tags, read_only, factory, mode, cover, params)


def song_text(name, digits, i=0, varied=False):
    tags, read_only, factory, cover = attributes(i, varied)
    visuals = '  <Visuals>\r\n    <CoverArt coverImageRef="%s"/>\r\n  </Visuals>\r\n' % cover if varied else ""
    flags = ' tagList="%s" readOnly="%s" factory="%s"' % (tags, read_only, factory) if varied else ""
    modes = "".join('  <Mode name="%s" volume="100"><LoopData/><PresetRef fileName=""/></Mode>\r\n' % m
                    for _, m in MODE_FOLDERS)
    loop = "".join('  <Event t="%d" n="%d"/>\r\n' % (i * 96, 36 + i % 24) for i in range(200))
    return ('<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n'
            '<SongEntry uuid="%s" name="%s" tempo="120"%s>\r\n%s  <TuningEntry/>\r\n%s%s</SongEntry>\r\n') % (
                digits, name, flags, visuals, modes, loop)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", help="the Common folder to fill: Presets/<mode>/ and Songs/ below it")
    parser.add_argument("--presets", type=int, default=5000)
    parser.add_argument("--songs", type=int, default=2000)
    parser.add_argument("--varied", action="store_true", help="tags, read-only factory entries and covers")
    parser.add_argument("--one-mode", choices=[f for f, _ in MODE_FOLDERS], help="every preset in this mode's folder")
    args = parser.parse_args()

    for i in range(args.presets):
        folder, mode = MODE_FOLDERS[i % 4]
        if args.one_mode:
            folder, mode = next(m for m in MODE_FOLDERS if m[0] == args.one_mode)
        path = os.path.join(args.folder, "Presets", folder)
        os.makedirs(path, exist_ok=True)
        digits = uuid.UUID(int=i + 1).hex
        name = "Preset %05d" % (args.presets - i)
        with open(os.path.join(path, "%s_%s.veltpreset" % (name, digits)), "w", newline="") as f:
            f.write(preset_text(name, digits, mode, i, args.varied))

    path = os.path.join(args.folder, "Songs")
    os.makedirs(path, exist_ok=True)
    for i in range(args.songs):
        digits = uuid.UUID(int=0x10000 + i).hex
        name = "Song %05d" % (args.songs - i)
        with open(os.path.join(path, "%s_%s.veltsong" % (name, digits)), "w", newline="") as f:
            f.write(song_text(name, digits, i, args.varied))


if __name__ == "__main__":
    main()
