#!/usr/bin/env bash
# Installs, idempotently, every Debian package that the build, the program and the tests need.
# Run as root on Debian 12. Nothing is downloaded when everything is already there.
set -euo pipefail

packages=(
    # build (juce-tools carries juceaide, which juce_add_gui_app runs)
    build-essential cmake pkg-config ccache ninja-build lld clang libclang-rt-14-dev
    juce-modules-source juce-tools
    libgtest-dev libgmock-dev libbenchmark-dev
    # system libraries the program links (cmake/SolvaneJuce.cmake)
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libcurl4-gnutls-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libgl-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
    # recordings and imports converted to the sample pool's rate (source/samples)
    libsoxr-dev
    # the song export's MP4 writer (FFmpeg's libraries, source/export)
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
    # typefaces embedded in the program
    fonts-roboto-unhinted
    # running GUI code without a display, and driving the real program's window in the
    # end-to-end runs (clicks and keys, window lookup, screenshots compared with goldens)
    xvfb xauth xdotool imagemagick x11-utils python3-xlib
    # independent tools the tests check outputs with: the device peer (serial, CRC, MIDI System
    # Exclusive) over socat pseudo-terminals, xmllint for XML files, sox for the engine's renders
    python3 python3-serial python3-crcmod python3-mido socat libxml2-utils sox
    # the engine's render tests (spectra, pitch) and its benchmark against another synthesiser
    python3-numpy python3-scipy aubio-tools fluidsynth fluid-soundfont-gm
    # MP3 files for the sample import tests
    lame
    # ffprobe, with which the export tests and end-to-end runs read the exported MP4 files
    ffmpeg
    # firmware flashing: the DFU tool the program runs, the volume-label reader it links, and the
    # tests' FAT images and Intel HEX oracles
    dfu-util libblkid-dev dosfstools python3-intelhex srecord
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "setup.sh: missing packages (run as root to install): ${missing[*]}" >&2
    exit 1
fi

echo "setup.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
