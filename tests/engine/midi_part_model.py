#!/usr/bin/python3
"""A plain model of a melodic part's MIDI handling, checked against the engine chunk by chunk.

Usage: midi_part_model.py PART CHUNKS.jsonl

PART is 0 (a six-voice part) or 2 (the one-voice part with its four-note stack). Each line of
CHUNKS.jsonl is one call of the engine: the new bytes (appended to what the last call left),
optional bend ranges set before it, the bytes the engine consumed, the engine's part state after
it, and which voices were still sounding after the blocks rendered next. Voices end only while
rendering, which is the voice's own business: the model takes those flags from the engine and
models everything else. Exits 1 with the first difference.
"""
import json
import math
import sys

REF64 = 440.0 / 64.0
CONTROLLERS = (74, 1, 113)
HOLD, SOSTENUTO = 1, 2


def bend_ratio(bend, rng):
    p = bend * rng
    n = (p >> 13) - rng
    frac = (p & 8191) / 8192.0
    octave = n // 12
    i = n - 12 * octave
    r = [2.0 ** (k / 12.0) for k in range(13)]
    return 2.0 ** octave * (r[i] + (r[i + 1] - r[i]) * frac)


def plain_frequency(note):
    o, k = note // 12, note % 12
    return REF64 * 2.0 ** ((k - 9) / 12.0) * 2.0 ** max(0, o)


class Voice:
    def __init__(self):
        self.active = False
        self.released = False
        self.mod = [0, 0, 0, 0]
        self.pitch = 1.0
        self.note = None          # the note whose frequency it plays
        self.detuned = False

    def reset(self):
        self.active = False
        self.pitch = 1.0


class Channels:
    def __init__(self):
        self.range = [2] + [48] * 15
        self.reset()

    def reset(self):
        self.bend = [8192] * 16
        self.pressure = [0] * 16
        self.cc = [[0] * 16 for _ in range(3)]
        self.pedals = [0] * 16

    def hold(self, c):
        return self.pedals[c] & HOLD != 0

    def sostenuto(self, c):
        return self.pedals[c] & SOSTENUTO != 0

    def new_flags(self, c):
        return (2 if self.sostenuto(c) else 0) | (4 if self.sostenuto(0) else 0)

    def pedal_up_frees(self, bit, down, c):
        """Sets or clears a pedal bit; true when it went up and channel 0's hold is not down."""
        if down:
            self.pedals[c] |= bit
            return False
        self.pedals[c] &= ~bit
        return not self.hold(0)

    def held(self, c, flags):
        return self.hold(c) or (flags & 2 and self.sostenuto(c)) or (flags & 4 and self.sostenuto(0))

    def pitch_for(self, c):
        master = bend_ratio(self.bend[0], self.range[0])
        return bend_ratio(self.bend[c], self.range[c]) * master if c != 0 else master

    def set_channel(self, voice, c):
        voice.pitch = self.pitch_for(c)
        for s in range(3):
            voice.mod[s + 1] = (self.cc[s][c] + self.cc[s][0]) & 255 if c != 0 else self.cc[s][0]


def start(voice, note, velocity, detune):
    voice.mod[0] = velocity >> 2
    voice.active = True
    voice.released = False
    voice.note = note
    voice.detuned = detune


class PolyPart:
    def __init__(self):
        self.ch = Channels()
        self.voices = [Voice() for _ in range(6)]
        self.note = [255] * 6
        self.channel = [0] * 6
        self.age = [0] * 6
        self.flags = [0] * 6
        self.counter = 1
        self.renumbered = 0

    def reset(self):
        for i, v in enumerate(self.voices):
            v.reset()
            self.note[i], self.age[i], self.flags[i] = 255, 0, 0
        self.counter = 1
        self.ch.reset()

    def note_on(self, n, vel, c):
        taken, detune = None, False
        for i, v in enumerate(self.voices):
            if v.active and self.note[i] == n:
                if self.channel[i] == c:
                    taken = i
                    break
                detune = True
        if taken is None:
            for i, v in enumerate(self.voices):
                if not v.active:
                    self.age[i] = 0
            taken = min(range(6), key=lambda i: (self.age[i], i))
        self.channel[taken], self.note[taken] = c, n
        self.age[taken] = self.counter
        self.counter += 1
        if self.counter == 32767:
            order = sorted((i for i in range(6) if self.age[i] >= 1), key=lambda i: self.age[i])
            for rank, i in enumerate(order):
                self.age[i] = rank + 1
            self.counter = 7
            self.renumbered += 1
        self.ch.set_channel(self.voices[taken], c)
        start(self.voices[taken], n, vel, detune)
        self.flags[taken] = self.ch.new_flags(c)

    def note_off(self, n, vel, c):
        for i, v in enumerate(self.voices):
            if self.note[i] == n and self.channel[i] == c:
                if self.ch.held(c, self.flags[i]) or self.ch.hold(0):
                    self.flags[i] |= 1
                else:
                    v.released = True

    def pedal(self, bit, down, c):
        if not self.ch.pedal_up_frees(bit, down, c):
            return
        for i, v in enumerate(self.voices):
            vc = self.channel[i]
            if (c == 0 or vc == c) and self.flags[i] & 1 and not self.ch.held(vc, self.flags[i]):
                v.released = True

    def controller(self, s, x, c):
        self.ch.cc[s][c] = x
        for i, v in enumerate(self.voices):
            vc = self.channel[i]
            if c != 0:
                if vc == c:
                    v.mod[s + 1] = (x + self.ch.cc[s][0]) & 255
            else:
                v.mod[s + 1] = (x + self.ch.cc[s][vc]) & 255 if vc != 0 else x

    def pressure(self, x, c, note=None):
        self.ch.pressure[c] = x
        for i, v in enumerate(self.voices):
            if v.active and self.channel[i] == c and (note is None or self.note[i] == note):
                v.mod[0] = x

    def bend(self, b, c):
        self.ch.bend[c] = b
        for i, v in enumerate(self.voices):
            if c == 0 or self.channel[i] == c:
                v.pitch = self.ch.pitch_for(self.channel[i])


class MonoPart:
    def __init__(self):
        self.ch = Channels()
        self.voice = Voice()
        self.stack = []           # [note, channel, flags], oldest first
        self.velocity = 0

    def reset(self):
        self.voice.reset()
        self.stack = []
        self.ch.reset()

    def note_on(self, n, vel, c):
        if len(self.stack) == 4:
            self.stack.pop(0)
        self.stack.append([n, c, 0])
        self.velocity = vel
        self.ch.set_channel(self.voice, c)
        start(self.voice, n, vel, False)
        self.stack[-1][2] = self.ch.new_flags(c)

    def note_off(self, n, vel, c):
        e = 0
        while e < len(self.stack):
            note, ch, flags = self.stack[e]
            if note != n or ch != c:
                e += 1
                continue
            if self.ch.held(c, flags) or self.ch.hold(0):
                self.stack[e][2] |= 1
                return
            top = e == len(self.stack) - 1
            self.stack.pop(e)
            if top:
                if not self.stack:
                    self.voice.released = True
                else:
                    start(self.voice, self.stack[-1][0], self.velocity, False)

    def pedal(self, bit, down, c):
        if not self.ch.pedal_up_frees(bit, down, c):
            return
        e = 0
        while e < len(self.stack):
            note, ch, flags = self.stack[e]
            if flags & 1 and (c == 0 or ch == c) and not self.ch.held(ch, flags):
                top = e == len(self.stack) - 1
                self.stack.pop(e)
                if top:
                    self.voice.released = True
            else:
                e += 1

    def controller(self, s, x, c):
        self.ch.cc[s][c] = x
        if not self.stack:
            return
        t = self.stack[-1][1]
        if c == 0:
            self.voice.mod[s + 1] = (x + self.ch.cc[s][t]) & 255 if t != 0 else x
        elif c == t:
            self.voice.mod[s + 1] = (x + self.ch.cc[s][0]) & 255

    def pressure(self, x, c, note=None):
        self.ch.pressure[c] = x
        if self.stack and self.stack[-1][1] == c and (note is None or self.stack[-1][0] == note):
            self.voice.mod[0] = x

    def bend(self, b, c):
        self.ch.bend[c] = b
        if not self.stack:
            return
        t = self.stack[-1][1]
        if c == 0 or c == t:
            self.voice.pitch = self.ch.pitch_for(t)


class Parser:
    def __init__(self, part):
        self.part = part
        self.running = 0

    @staticmethod
    def size(status):
        hi = status & 0xF0
        return 2 if hi in (0xC0, 0xD0) else 1 if hi == 0xF0 else 3

    def dispatch(self, status, data):
        size = self.size(status)
        if size == 1 or len(data) < size - 1:
            return size
        c, hi = status & 15, status & 0xF0
        d1 = data[0]
        d2 = data[1] if size == 3 else 0
        p = self.part
        if hi == 0x90 and d2 > 0:
            p.note_on(d1, d2, c)
        elif hi in (0x80, 0x90):
            p.note_off(d1, d2, c)
        elif hi == 0xA0:
            p.pressure(d2, c, note=d1)
        elif hi == 0xD0:
            p.pressure(d1, c)
        elif hi == 0xE0:
            p.bend(d2 * 128 + d1, c)
        elif hi == 0xB0:
            if d1 in CONTROLLERS:
                p.controller(CONTROLLERS.index(d1), d2, c)
            if d1 in (64, 66):
                p.pedal(HOLD if d1 == 64 else SOSTENUTO, d2 >= 64, c)
            if d1 == 123:
                p.reset()
        return size

    def process(self, data):
        pos = 0
        while pos < len(data):
            b, remaining = data[pos], len(data) - pos
            if b & 0x80:
                self.running = b
                size = self.dispatch(b, data[pos + 1:])
                if size > remaining:
                    break
                pos += size
            elif self.running & 0x80:
                size = self.dispatch(self.running, data[pos:])
                # Under running status the message's own bytes are its data bytes only.
                if size - 1 > remaining:
                    break
                pos += max(size - 1, 1)
            else:
                pos += 1
        return pos


class Mismatch(Exception):
    pass


def expect(what, model, engine):
    if model != engine:
        raise Mismatch('%s: model %r, engine %r' % (what, model, engine))


def compare_voice(name, v, e):
    expect(name + ' active', int(v.active), e['active'])
    if not v.active:
        return
    expect(name + ' released', v.released, e['stage'] in (0, 4))
    expect(name + ' modulation sources', v.mod, e['mod'])
    if not math.isclose(v.pitch, e['pitch'], rel_tol=2e-5):
        raise Mismatch('%s pitch multiplier: model %r, engine %r' % (name, v.pitch, e['pitch']))
    deviation = abs(e['freq'] / plain_frequency(v.note) - 1.0)
    if v.detuned and not 0.0023 < deviation < 0.0097:
        raise Mismatch('%s should be detuned from note %d: frequency %r' % (name, v.note, e['freq']))
    if not v.detuned and deviation > 1e-5:
        raise Mismatch('%s should play note %d: frequency %r' % (name, v.note, e['freq']))


def compare(part, state):
    ch = part.ch
    expect('bends', ch.bend, state['bend'])
    expect('pressures', ch.pressure, state['pressure'])
    expect('controller values', ch.cc, state['cc'])
    expect('pedals', ch.pedals, state['pedals'])
    if isinstance(part, PolyPart):
        expect('notes', part.note, state['note'])
        expect('channels', part.channel, state['channel'])
        expect('ages', part.age, state['age'])
        expect('flags', part.flags, state['flags'])
        expect('age counter', part.counter, state['counter'])
        for i, v in enumerate(part.voices):
            compare_voice('voice %d' % i, v, state['voices'][i])
    else:
        expect('stack', [[e[0] for e in part.stack], [e[1] for e in part.stack], [e[2] for e in part.stack]], state['stack'])
        expect('latest velocity', part.velocity, state['velocity'])
        compare_voice('voice', part.voice, state['voice'])


def main():
    which = int(sys.argv[1])
    part = PolyPart() if which != 2 else MonoPart()
    voices = part.voices if which != 2 else [part.voice]
    parser = Parser(part)
    pending = []

    with open(sys.argv[2]) as f:
        chunks = [json.loads(line) for line in f if line.strip()]

    for index, chunk in enumerate(chunks):
        try:
            if chunk['ranges'] is not None:
                part.ch.range[0] = chunk['ranges'][0]
                for c in range(1, 16):
                    part.ch.range[c] = chunk['ranges'][1]
            pending += chunk['bytes']
            used = parser.process(pending)
            expect('bytes consumed', used, chunk['consumed'])
            pending = pending[used:]
            compare(part, chunk['state'])
        except Mismatch as m:
            print('call %d (bytes %s, left before it): %s' % (index, chunk['bytes'], m))
            return 1
        for v, active in zip(voices, chunk['activeAfter']):
            v.active = bool(active)

    if which != 2 and part.renumbered == 0:
        print('the stream never reached the age renumbering')
        return 1
    print('%d calls agree' % len(chunks))
    return 0


if __name__ == '__main__':
    sys.exit(main())
