#!/usr/bin/python3
"""The mix patch's gains and send-effect settings computed plainly, checked against the engine.

Usage: mix_model.py CASES.jsonl

Each line: the 52 mix bytes, for each melodic part its synth patch's level, reverb and delay bytes
(or null for a part without a patch), its reverb- and delay-send controller values, the tempo,
and what the engine computed. Exits 1 with the first difference.
"""
import json
import sys

from delay_model import clamp16, read_offset, signed16


def signed8(x):
    return x - 256 if x >= 128 else x


def headroom(level_sum):
    if level_sum <= 816:
        return 65536
    x = level_sum - 816
    return (((x * x) >> 9) - x) * 164 + 65536


def square_law(v):
    return signed16(v * ((v >> 1) + 1))


def expected(case):
    mix = case['mix']
    h = headroom(mix[0] + mix[8] + mix[16] + mix[24])
    out = {'headroom': h, 'left': [], 'right': [], 'reverbSend': [], 'delaySend': []}
    for p in range(3):
        patch = case['patches'][p]
        o, rv, dl = (signed8(patch[0]), patch[1], patch[2]) if patch is not None else (0, 0, 0)
        a = min(o + 129, 256)
        g = signed16((signed16((square_law(mix[8 * p]) * h) >> 16) * a * a) >> 16)
        q = signed8(mix[8 * p + 1])
        out['left'].append(signed16(((150 - q) * g * 116) >> 16))
        out['right'].append(signed16(((q + 150) * g * 116) >> 16))
        fa, fb = mix[8 * p + 2], mix[8 * p + 3]
        if rv < 64 and fa > 128:
            rv += ((fa - 128) * (64 - rv)) >> 6
        if dl < 64 and fb > 128:
            dl += ((fb - 128) * (64 - dl)) >> 6
        c, e = case['controllers'][p]
        out['reverbSend'].append(clamp16(((rv * fa + c * (2 * c + 1)) * g) >> 16))
        out['delaySend'].append(clamp16(((dl * fb + e * (2 * e + 1)) * g) >> 16))
    out['readOffset'] = read_offset(mix[28], mix[32], case['tempo'])
    out['reverbFeedback'] = (mix[39] + 50) * 2
    out['reverbDamping'] = ((4092 - 8 * mix[40]) ** 2) >> 12
    drum = signed16((square_law(mix[24]) * h) >> 16)
    out['drumGain'] = drum
    r = mix[25]
    out['drumReverbGain'] = clamp16((((r >> 1) + 1) * drum * r) >> 14)
    return out


def main():
    with open(sys.argv[1]) as f:
        cases = [json.loads(line) for line in f if line.strip()]
    for index, case in enumerate(cases):
        want = expected(case)
        for key, value in want.items():
            if case['engine'][key] != value:
                print('case %d (mix %s, patches %s, controllers %s, tempo %s): %s: model %r, engine %r'
                      % (index, case['mix'], case['patches'], case['controllers'], case['tempo'], key, value, case['engine'][key]))
                return 1
    print('%d cases agree' % len(cases))
    return 0


if __name__ == '__main__':
    sys.exit(main())
