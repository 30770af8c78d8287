"""Starts the real program with one hostile file at a time among its library and settings files and
its cover images, and checks that it still starts (its window shows within 10 s), takes in the good
preset beside the bad file, leaves the bad file byte for byte as it was (a settings file moved
aside, kept whole), names the bad file in its log, and quits on SIGTERM within 5 s. A bad image is
the cover of a preset the first page shows: the log says the image cannot be shown (the tile shows
the default cover in its place)."""

import hashlib
import os
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from program_checks import Program, check, finish, read, wait_for

program, xmllint = sys.argv[1], sys.argv[2]

GOOD_UUID = "6f1c2d3e4a5b46c7890a1b2c3d4e5f60"
BAD_UUID = "0123456789abcdef0123456789abcdef"
PRESETS = "Documents/Veltrano/Common/Presets/Drum"
POOLS = "Documents/Veltrano/Common/SamplePools/User"
SETTINGS = "Documents/Veltrano/Kiru/app.properties"
IMAGES = "Documents/Veltrano/Common/Images"
COVERED_UUID = "5e0c2d3e4a5b46c7890a1b2c3d4e5f6a"


def preset(name, uuid, inner=""):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<PresetEntry uuid="{uuid}" name="{name}" mode="Drums">'
            f"{inner}</PresetEntry>\r\n").encode()


def nested(levels):
    return preset("Deep", BAD_UUID, "<a>" * levels + "</a>" * levels)


def laughs(root="PresetEntry"):
    entities = '<!ENTITY a "&&&a;">' if root == "PersistentRoot" else \
        '<!ENTITY l0 "lol">' + "".join(f'<!ENTITY l{i} "{("&l" + str(i - 1) + ";") * 10}">' for i in range(1, 10))
    return (f'<?xml version="1.0"?>\n<!DOCTYPE r [{entities}]>\n'
            f'<{root} uuid="{BAD_UUID}" name="&l9;" mode="Drums" v="&a;"/>\n').encode()


def settings_nested(levels):
    return ("<PersistentRoot>" + "<a>" * levels + "</a>" * levels + "</PersistentRoot>").encode()


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, pixels=None):
    """An RGB PNG of 8 bits; its pixels grey, or `pixels` as the compressed rows."""
    rows = pixels if pixels is not None else zlib.compress(b"".join(b"\0" + b"\x80" * (3 * width) for _ in range(height)))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", rows) + png_chunk(b"IEND", b""))


def flipped(data, at):
    return data[:at] + bytes([data[at] ^ 0x01]) + data[at + 1:]


def jpeg(width, height):
    return subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc=size={width}x{height}", "-frames:v", "1",
                           "-f", "image2pipe", "-c:v", "mjpeg", "-"], capture_output=True, check=True).stdout


WHOLE_PNG = png(64, 64)
WHOLE_JPEG = jpeg(64, 64)

# name, where the bad thing goes, what it is: bytes, "fifo", or ("link", target); its kind:
# "library" (left in place), "settings" (moved aside and kept) or "cover" (a preset's cover image)
CASES = [
    ("preset nested 100000 levels", f"{PRESETS}/Deep_{BAD_UUID}.veltpreset", nested(100000), "library"),
    ("preset nested 40000 levels", f"{PRESETS}/Deep_{BAD_UUID}.veltpreset", nested(40000), "library"),
    ("preset with entity expansion", f"{PRESETS}/Laughs_{BAD_UUID}.veltpreset", laughs(), "library"),
    ("preset with text after an instruction", f"{PRESETS}/Stuck_{BAD_UUID}.veltpreset",
     preset("Stuck", BAD_UUID, "<?x?>text"), "library"),
    ("preset too large", f"{PRESETS}/Large_{BAD_UUID}.veltpreset",
     preset("Large", BAD_UUID, "<a v='" + "x" * (17 * 1024 * 1024) + "'/>"), "library"),
    ("link to /dev/zero as preset", f"{PRESETS}/Zero_{BAD_UUID}.veltpreset", ("link", "/dev/zero"), "library"),
    ("link to /dev/zero as WAV", f"{POOLS}/Zero_{BAD_UUID}.wav", ("link", "/dev/zero"), "library"),
    ("FIFO as preset", f"{PRESETS}/Pipe_{BAD_UUID}.veltpreset", "fifo", "library"),
    ("settings with an internal entity", SETTINGS, laughs("PersistentRoot"), "settings"),
    ("settings of another root", SETTINGS, b'<?xml version="1.0"?>\n<Other volume="7"><GUI/></Other>\n', "settings"),
    ("settings nested 100000 levels", SETTINGS, settings_nested(100000), "settings"),
    ("cover PNG cut short", f"{IMAGES}/Cut_{COVERED_UUID}.png", WHOLE_PNG[:len(WHOLE_PNG) // 2], "cover"),
    ("cover PNG with one byte flipped", f"{IMAGES}/Flipped_{COVERED_UUID}.png", flipped(WHOLE_PNG, 8 + 25 + 8 + 5), "cover"),
    ("cover PNG without IEND", f"{IMAGES}/Endless_{COVERED_UUID}.png", WHOLE_PNG[:-12], "cover"),
    ("cover PNG with junk after its signature", f"{IMAGES}/Junk_{COVERED_UUID}.png",
     WHOLE_PNG[:8] + bytes((i * 97 + 13) % 256 for i in range(300)), "cover"),
    ("cover PNG claiming 60000 x 60000 pixels", f"{IMAGES}/Huge_{COVERED_UUID}.png",
     png(60000, 60000, zlib.compress(bytes(1000))), "cover"),
    ("cover JPEG cut short", f"{IMAGES}/CutPhoto_{COVERED_UUID}.png", WHOLE_JPEG[:len(WHOLE_JPEG) // 2], "cover"),
]


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def window_shown(pid):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.strip() != ""


def make_bad(path, bad):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if bad == "fifo":
        os.mkfifo(path)
    elif isinstance(bad, tuple):
        os.symlink(bad[1], path)
    else:
        with open(path, "wb") as f:
            f.write(bad)


def start_on_the_first_page(root):
    """Settings that skip the welcome steps, so that the first page, with its preset tiles, shows."""
    folder = os.path.join(root, os.path.dirname(SETTINGS))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(root, SETTINGS), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PersistentRoot><PelundType>'
                '<KiruAppProperties WelcomeScreenActive="0"/></PelundType></PersistentRoot>\n')


def run_case(name, relative, bad, kind, root):
    good = os.path.join(root, PRESETS, f"Good_{GOOD_UUID}.veltpreset")
    os.makedirs(os.path.dirname(good), exist_ok=True)
    os.makedirs(os.path.join(root, POOLS), exist_ok=True)
    with open(good, "wb") as f:
        f.write(preset("Good", GOOD_UUID))
    path = os.path.join(root, relative)
    make_bad(path, bad)
    if kind == "cover":
        with open(os.path.join(root, PRESETS, f"Covered_{COVERED_UUID}.veltpreset"), "wb") as f:
            f.write(preset("Covered", COVERED_UUID, f'<Visuals><CoverArt coverImageRef="{os.path.basename(path)}"/></Visuals>'))
        start_on_the_first_page(root)
    before = digest(path) if isinstance(bad, bytes) else None

    started = time.monotonic()
    app = Program(program, xmllint, root, [], os.path.join(root, "no-such-port"))
    shown = wait_for(lambda: window_shown(app.process.pid) or app.process.poll() is not None, 10) \
        and app.process.poll() is None
    check(shown, f"{name}: the window shows within 10 s (after {time.monotonic() - started:.1f} s)")
    named = f'Cannot show the image "{path}": ' if kind == "cover" else path
    check(wait_for(lambda: named in app.log() or app.process.poll() is not None, 30),
          f"{name}: the log names the bad file; it ends:\n{app.log()[-2000:]}")
    if kind == "cover":
        check(app.log().count(named) == 1, f"{name}: the image is logged once")
    # The scan found the good preset: its location is kept with the settings.
    check(wait_for(lambda: f"Good_{GOOD_UUID}.veltpreset" in read(app.settings_path) or app.process.poll() is not None, 30),
          f"{name}: the good preset was taken in")

    if app.process.poll() is None:
        sent = time.monotonic()
        app.quit(name)
        elapsed = time.monotonic() - sent
        check(elapsed < 5, f"{name}: quit on SIGTERM within 5 s (took {elapsed:.1f} s)")
    else:
        check(False, f"{name}: the program ended by itself with {app.process.returncode}:\n{app.text()[-3000:]}")

    if kind == "settings":
        aside = os.path.join(root, SETTINGS) + ".corrupt-1"
        check(os.path.exists(aside) and digest(aside) == before, f"{name}: the settings file is moved aside whole")
    elif bad == "fifo":
        check(stat.S_ISFIFO(os.lstat(path).st_mode), f"{name}: the FIFO stays")
    elif isinstance(bad, tuple):
        check(os.path.islink(path) and os.readlink(path) == bad[1], f"{name}: the link stays as it was")
    else:
        check(digest(path) == before, f"{name}: the bad file is byte for byte as it was")


with tempfile.TemporaryDirectory(prefix="solvane-hostile-") as scratch:
    only = sys.argv[3:]   # names of cases to run, for a quick look at one
    for i, (name, relative, bad, kind) in enumerate(CASES):
        if not only or name in only:
            run_case(name, relative, bad, kind, os.path.join(scratch, str(i)))

finish()
