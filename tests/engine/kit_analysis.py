"""Independent checks of rendered kit and sample WAV files (numpy, scipy, aubioonset).

    kit_analysis.py onsets WAV T1 T2 ...     for each expected hit time (s): the distance (ms) to the
                                             nearest aubioonset onset, the number of onsets, and
                                             the onsets themselves
    kit_analysis.py glide WAV                peak frequency (Hz) of the left channel in 20..80 ms,
                                             then in 150..400 ms
    kit_analysis.py centroid WAV             spectral centroid (Hz) of the first 200 ms, left channel
    kit_analysis.py peak WAV START SECONDS   frequency (Hz) of the spectral peak of the left channel
"""
import subprocess
import sys

import numpy as np
from scipy.io import wavfile


def read(path):
    rate, data = wavfile.read(path)
    assert rate == 48000 and data.dtype == np.int16 and data.shape[1] == 2, (rate, data.dtype, data.shape)
    return data[:, 0].astype(np.float64)


def peak_of(x):
    n = 1 << 20
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)), n))
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + offset) * 48000.0 / n


def onsets(path, times):
    out = subprocess.run(["aubioonset", "-i", path, "-O", "hfc", "-t", "0.5", "-M", "0.1", "-H", "32", "-B", "256"],
                         capture_output=True, text=True, check=True).stdout
    found = [float(line) for line in out.split() if line.strip()]
    for t in times:
        print("%.3f" % (1000.0 * min(abs(f - t) for f in found)))
    print(len(found))
    print(",".join("%.4f" % f for f in found))


def glide(path):
    x = read(path)
    print("%.3f" % peak_of(x[int(0.020 * 48000):int(0.080 * 48000)]))
    print("%.3f" % peak_of(x[int(0.150 * 48000):int(0.400 * 48000)]))


def centroid(path):
    x = read(path)[:int(0.2 * 48000)]
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    freqs = np.fft.rfftfreq(len(x), 1.0 / 48000)
    print("%.3f" % (np.sum(freqs * spectrum) / np.sum(spectrum)))


def peak(path, start, seconds):
    x = read(path)
    a = int(float(start) * 48000)
    print("%.4f" % peak_of(x[a:a + int(float(seconds) * 48000)]))


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "onsets":
        onsets(args[0], [float(t) for t in args[1:]])
    elif command == "glide":
        glide(args[0])
    elif command == "centroid":
        centroid(args[0])
    elif command == "peak":
        peak(*args)
    else:
        sys.exit("unknown command " + command)
