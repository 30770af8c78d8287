#!/usr/bin/python3
"""A synth patch's bytes scaled into voice parameters, computed plainly, checked against a voice.

Usage: patch_scaling_model.py CASES.jsonl

Each line: the 128 patch bytes, the four modulation source values, and the voice's parameters
after the patch and the sources were applied. Exits 1 with the first difference.
"""
import json
import math
import sys

from delay_model import signed16


def signed8(x):
    return x - 256 if x >= 128 else x


def envelope(b):
    return {'attack': (b[0] * (b[0] + 1)) >> 1, 'peakVelocity': b[1] * 0.003921, 'decay': (b[2] * b[2] + 21) >> 1,
            'sustain': b[3] * 0.003921, 'sustainVelocity': b[4] * 0.003921, 'release': (b[5] * b[5] + 21) >> 1,
            'releaseVelocity': signed8(b[6]) * 0.0077}


def ramps(b, first_scale):
    return {'start': [b[3 * i] * (first_scale if i == 0 else 128) for i in range(3)],
            'end': [b[3 * i + 1] * (first_scale if i == 0 else 128) for i in range(3)],
            'time': [(b[3 * i + 2] >> 1) * b[3 * i + 2] + 2 for i in range(3)]}


def level_modulation(v, level):
    k = v * (level + 20)
    return k if k > 0 else k >> 2


def expected(p, sources):
    lfo_offset, lfo_scale = (1.0, 0.976471) if p[87] == 1 else (0.12, 0.04)
    feedback = 31745 + 4 * p[70]
    sums = [0] * 15
    for s in range(4):
        for j in range(3):
            d, weight = p[104 + 6 * s + 2 * j], signed8(p[105 + 6 * s + 2 * j])
            if d < 15:
                sums[d] += weight * sources[s]
    v = [signed16(x) for x in sums]
    base = [p[77] * 0.00392, p[80] * 0.00392, 0, p[10] * 128, 0, p[11] * 128, 0, 0, p[86] * lfo_scale + lfo_offset]
    added = [v[0] * 6.126e-5, v[1] * 6.126e-5, level_modulation(v[2], p[4]) * 5.4e-7, v[3],
             level_modulation(v[4], p[7]) * 5.4e-7, v[5], level_modulation(v[6], p[8]) * 5.4e-7,
             level_modulation(v[7], p[9]) * 1.8e-7, v[8] * 0.015625 * lfo_scale]
    mod = [base[d] + added[d] for d in range(9)] + [max(-32768, min(32767, 2 * v[d])) for d in range(9, 15)]
    return {
        'amp': envelope(p[34:41]), 'filter': envelope(p[41:48]), 'vca2': envelope(p[48:55]),
        'osc1Ramps': ramps(p[16:25], 122), 'osc2Ramps': ramps(p[25:34], 128),
        'levels': [p[4] * 0.00196, p[7] * 0.00196, p[8] * 0.00196, p[9] * 0.0005],
        'waveguide': [p[73] * 128, p[74] * 128, -feedback if p[68] == 1 else feedback],
        'filterAmounts': [signed8(p[79]) * 0.01, p[78] * 0.1 / 48000, signed8(p[81]) * 0.008],
        'lfo': [lfo_offset, lfo_scale],
        'mod': mod,
    }


def differs(model, engine):
    if isinstance(model, dict):
        return any(differs(model[k], engine[k]) for k in model)
    if isinstance(model, list):
        return len(model) != len(engine) or any(differs(m, e) for m, e in zip(model, engine))
    if isinstance(model, int):
        return model != engine
    # Single-precision sums of a base and a modulation may cancel: a small absolute slack.
    return not math.isclose(model, engine, rel_tol=1e-5, abs_tol=1e-6)


def main():
    with open(sys.argv[1]) as f:
        cases = [json.loads(line) for line in f if line.strip()]
    for index, case in enumerate(cases):
        want = expected(case['patch'], case['sources'])
        for key, value in want.items():
            if differs(value, case['voice'][key]):
                print('case %d (patch %s, sources %s): %s: model %r, voice %r'
                      % (index, case['patch'], case['sources'], key, value, case['voice'][key]))
                return 1
    print('%d cases agree' % len(cases))
    return 0


if __name__ == '__main__':
    sys.exit(main())
