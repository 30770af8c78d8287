#!/usr/bin/python3
"""The echo send's block process written out plainly in Python integers, to check the engine against.

Usage: delay_model.py TIME LOWCUT LOWPASS FEEDBACK SYNC TEMPO CHANGE_BLOCK CHANGE_TEMPO IN.raw OUT.raw

IN.raw holds 16-bit little-endian input samples at 24 kHz, 16 per block; OUT.raw receives the
16 output samples of every block. At block CHANGE_BLOCK (when not negative) the tempo becomes
CHANGE_TEMPO before the block runs. The delay starts as after a reset: nothing written yet.
"""
import math
import struct
import sys

BLOCKS = 768


def clamp(x, lo, hi):
    return lo if x < lo else hi if x > hi else x


def clamp16(x):
    return clamp(x, -32768, 32767)


def signed16(x):
    x &= 0xFFFF
    return x - 0x10000 if x >= 0x8000 else x


def magnitude(x):
    return x ^ (x >> 31)


def read_offset(time, sync, tempo):
    if sync == 0:
        return max(1, 728 - (((time + 1) * 1460) >> 8))
    samples = min(math.trunc(sync * 24000 / (0.2 * tempo)), 12288)
    b = (samples + 8) >> 4
    return 767 if b < 1 else max(768 - b, 1)


class Delay:
    def __init__(self, time, low_cut, low_pass, feedback, sync, tempo):
        self.time, self.low_cut, self.low_pass, self.feedback, self.sync = time, low_cut, low_pass, feedback, sync
        self.store = [[0] * 16 for _ in range(BLOCKS)]
        self.exponents = [0] * BLOCKS
        self.lp = self.hp = 0
        self.write = 0
        self.gain = 0
        self.quiet = 12288
        self.wrapped = False
        self.set_tempo(tempo)

    def set_tempo(self, tempo):
        self.offset = read_offset(self.time, self.sync, tempo)

    def process(self, inputs):
        if self.quiet <= self.offset:
            self.gain = self.feedback * 120
        elif self.gain > 8191:
            self.gain -= self.gain >> 12

        r = self.write + self.offset
        if r >= BLOCKS:
            r -= BLOCKS

        if not self.wrapped and r >= self.write:
            out = [0] * 16
            new = list(inputs)
        else:
            s = self.exponents[r]
            w = self.low_pass * self.low_pass
            f = signed16((w >> 1) - ((w >> 1) >> 3) + 255)
            h = signed16(((self.low_cut * self.low_cut) >> 1) + 2)
            out = []
            for q in self.store[r]:
                x = (q << s) << 14
                self.lp += ((x - 2 * self.lp) * f) >> 16
                out.append(clamp16((self.lp - self.hp + 8192) >> 14))
                self.hp += ((self.lp - self.hp) * h) >> 16
            self.lp -= 1
            self.hp -= 1
            assert -2**31 <= self.lp < 2**31 and -2**31 <= self.hp < 2**31
            new = [clamp16(i + ((o * (self.gain * 4)) >> 16)) for i, o in zip(inputs, out)]

        peak = max(magnitude(x) for x in new)
        s = max(0, 25 - (32 - peak.bit_length())) if peak > 0 else 0
        bias = 0 if s == 0 else 128 >> (8 - s)
        self.store[self.write] = [clamp((x + bias) >> s, -128, 127) for x in new]
        self.exponents[self.write] = s

        if peak > 32:
            self.quiet = 0
        elif self.quiet < 769:
            self.quiet += 1

        self.write += 1
        if self.write > BLOCKS - 1:
            self.write = 0
            self.wrapped = True
        return out


def main():
    time, low_cut, low_pass, feedback, sync = (int(a) for a in sys.argv[1:6])
    tempo = float(sys.argv[6])
    change_block, change_tempo = int(sys.argv[7]), float(sys.argv[8])
    data = open(sys.argv[9], 'rb').read()
    samples = struct.unpack('<%dh' % (len(data) // 2), data)

    delay = Delay(time, low_cut, low_pass, feedback, sync, tempo)
    out = []
    for b in range(len(samples) // 16):
        if b == change_block:
            delay.set_tempo(change_tempo)
        out.extend(delay.process(samples[16 * b:16 * b + 16]))

    with open(sys.argv[10], 'wb') as f:
        f.write(struct.pack('<%dh' % len(out), *out))


if __name__ == '__main__':
    main()
