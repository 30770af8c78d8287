"""Independent checks of kiru_render's WAV files (numpy, scipy, aubiopitch), for the engine tests.

    render_analysis.py peak WAV               frequency of the spectral peak of the left channel, Hz
    render_analysis.py aubio WAV              median aubiopitch estimate over the steady part, Hz
    render_analysis.py echo DRY WET           delay (ms) of the strongest echo in WET - DRY against DRY
    render_analysis.py spacing DRY WET        spacing (ms) between the first and second echo of WET - DRY
    render_analysis.py level WAV              largest absolute sample / 32768
    render_analysis.py tone WAV               frequency of the strongest peak between 300 and 600 Hz,
                                              left channel from 0.5 s to 2.5 s, any sample rate, Hz
"""
import subprocess
import sys

import numpy as np
from scipy.io import wavfile
from scipy.signal import correlate


def read(path):
    rate, data = wavfile.read(path)
    assert rate == 48000 and data.dtype == np.int16 and data.shape[1] == 2, (rate, data.dtype, data.shape)
    return data.astype(np.float64)


def peak(path):
    x = read(path)[:, 0]
    segment = x[24000:24000 + 48000]
    n = 1 << 20
    spectrum = np.abs(np.fft.rfft(segment * np.hanning(len(segment)), n))
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2])
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + offset) * 48000.0 / n


def aubio(path):
    out = subprocess.run(["aubiopitch", "-i", path, "-p", "yin", "-B", "4096", "-H", "256", "-u", "Hz"], capture_output=True, text=True, check=True).stdout
    values = [float(f) for t, f in (line.split() for line in out.splitlines() if line.strip()) if 0.5 <= float(t) <= 1.5]
    return float(np.median(values))


def echo_signal(dry, wet):
    d = read(dry)[:, 0]
    w = read(wet)[:, 0]
    return d, w - d


def echo(dry, wet):
    d, e = echo_signal(dry, wet)
    c = correlate(e, d, mode="full", method="fft")[len(d) - 1:]
    lag = int(np.argmax(np.abs(c[:int(0.6 * 48000)])))
    a, b, cc = np.abs(c[lag - 1:lag + 2])
    offset = 0.5 * (a - cc) / (a - 2 * b + cc)
    return (lag + offset) * 1000.0 / 48000.0


def spacing(dry, wet):
    _, e = echo_signal(dry, wet)
    c = correlate(e, e, mode="full", method="fft")[len(e) - 1:]
    start = int(0.01 * 48000)
    lag = start + int(np.argmax(c[start:int(0.6 * 48000)]))
    a, b, cc = c[lag - 1:lag + 2]
    offset = 0.5 * (a - cc) / (a - 2 * b + cc)
    return (lag + offset) * 1000.0 / 48000.0


def tone(path):
    rate, data = wavfile.read(path)
    x = data.astype(np.float64)
    x = x[:, 0] if x.ndim > 1 else x
    segment = x[int(0.5 * rate):int(2.5 * rate)]
    n = 1 << 22
    spectrum = np.abs(np.fft.rfft(segment * np.hanning(len(segment)), n))
    low, high = int(300 * n / rate), int(600 * n / rate)
    k = low + int(np.argmax(spectrum[low:high]))
    a, b, c = np.log(spectrum[k - 1:k + 2])
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + offset) * rate / n


def level(path):
    return float(np.max(np.abs(read(path)))) / 32768.0


if __name__ == "__main__":
    command = sys.argv[1]
    result = {"peak": peak, "aubio": aubio, "echo": echo, "spacing": spacing, "level": level, "tone": tone}[command](*sys.argv[2:])
    print("%.6f" % result)
