#!/usr/bin/python3
"""Independent measurements for the sample analysis tests.

halfband <tap,...>          frequency response of the taps: gain at DC, at fs/4, worst above 0.3 fs (dB)
pitch <wav>                 aubiopitch (yinfft) median over the file, Hz
loudness <wav>              BS.1770 integrated loudness of a 48 kHz mono file (scipy K-weighting)
"""
import subprocess
import sys

import numpy as np
from scipy import signal
from scipy.io import wavfile


def halfband(taps):
    h = np.array([float(t) for t in taps.split(",")])
    w, r = signal.freqz(h, worN=8192, fs=1.0)
    mag = np.abs(r)
    dc = mag[0]
    quarter = np.interp(0.25, w, mag)
    stop = 20 * np.log10(max(mag[w >= 0.3].max(), 1e-12))
    print(f"{dc:.4f} {quarter:.4f} {stop:.2f}")


def pitch(path):
    out = subprocess.run(["aubiopitch", "-i", path, "-p", "yinfft", "-u", "Hz"],
                         check=True, capture_output=True, text=True).stdout
    values = [float(line.split()[1]) for line in out.splitlines() if len(line.split()) == 2]
    values = [v for v in values if v > 0]
    print(f"{np.median(values):.3f}")


def loudness(path):
    rate, data = wavfile.read(path)
    x = data.astype(np.float64)
    if data.dtype == np.int16:
        x /= 32768.0
    # K-weighting designed from its analogue description, not from stored coefficients.
    f0, gain_db, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = np.tan(np.pi * f0 / rate)
    vh = 10 ** (gain_db / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    b1 = [(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0]
    a1 = [1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0]
    f0, q = 38.13547087602444, 0.5003270373238773
    k = np.tan(np.pi * f0 / rate)
    a2 = [1, 2 * (k * k - 1) / (1 + k / q + k * k), (1 - k / q + k * k) / (1 + k / q + k * k)]
    y = signal.lfilter([1, -2, 1], a2, signal.lfilter(b1, a1, x))
    block, step = int(0.4 * rate), int(0.1 * rate)
    powers = np.array([np.mean(y[i:i + block] ** 2) for i in range(0, len(y) - block + 1, step)])
    gated = powers[powers > 10 ** ((-70 + 0.691) / 10)]
    rel = 10 * np.log10(np.mean(gated)) - 0.691 - 10
    gated = gated[gated > 10 ** ((rel + 0.691) / 10)]
    print(f"{-0.691 + 10 * np.log10(np.mean(gated)):.3f}")


if __name__ == "__main__":
    {"halfband": halfband, "pitch": pitch, "loudness": loudness}[sys.argv[1]](*sys.argv[2:])
