"""Independent reader of the device's binary content blocks, written from their published layouts
with the standard library only (base64, struct), for the C++ tests to compare against.

    records.py curves   TEXT          the 256-byte curve block as 64 floats and 64 raw words
    records.py seeker   TEXT...       each 28-byte seeker record's fields
    records.py modifier TEXT...       each 177-byte modifier record's fields
    records.py bytes    TEXT...       each text's decoded length and bytes

Prints one JSON document. Texts must be standard base64 with "=" padding; anything else is an error.
"""
import base64
import binascii
import json
import struct
import sys

SEEKER = struct.Struct("<bbBBBBBhbbBBBh5hBb")
MODIFIER = struct.Struct("<bBB4b4B4B4b8BbBBB4h2B2B2BBBh128s")


def decode(text):
    return base64.b64decode(text.encode("ascii"), validate=True)


def curves(text):
    block = decode(text)
    return {
        "length": len(block),
        "floats": list(struct.unpack("<64f", block)) if len(block) == 256 else [],
        "words": list(struct.unpack("<64I", block)) if len(block) == 256 else [],
    }


def seeker(text):
    block = decode(text)
    if len(block) != SEEKER.size:
        return {"length": len(block)}
    f = SEEKER.unpack(block)
    return {
        "length": len(block),
        "kind": f[0], "source": f[1], "chain": f[2], "priority": f[3], "inputLength": f[4],
        "aux5": f[5], "value": f[6], "maxRate": f[7] & 0xFFFF, "triggerRule": f[8],
        "triggerSource": f[9], "flags": [f[10], f[11], f[12]], "auxWord14": f[13],
        "words": list(f[14:19]), "flag26": f[19], "aux27": f[20],
    }


def modifier(text):
    block = decode(text)
    if len(block) != MODIFIER.size:
        return {"length": len(block)}
    f = list(MODIFIER.unpack(block))
    pairs = f[19:27]
    params = f[44]
    chords = [b - 256 if b > 127 else b for b in params]
    return {
        "length": len(block),
        "type": f[0], "chain": f[1], "priority": f[2],
        "sourceTypes": f[3:7], "sourceLengths": f[7:11], "sourceStrides": f[11:15], "sourceAux": f[15:19],
        "sourceChains": pairs[0::2], "sourcePriorities": pairs[1::2],
        "eventsInSource": f[27], "eventsInLength": f[28], "eventsInChain": f[29], "eventsInPriority": f[30],
        "sourceGains": f[31:35], "outLengths": f[35:37], "outStrides": f[37:39], "outCurves": f[39:41],
        "aux45": f[41], "eventsOutCurve": f[42], "eventsInGain": f[43],
        # record bytes 50-81 and 82-113: offsets 1 and 33 of the parameter block at 49
        "major": [chords[1 + 4 * c: 5 + 4 * c] for c in range(8)],
        "minor": [chords[33 + 4 * c: 37 + 4 * c] for c in range(8)],
    }


def raw(text):
    block = decode(text)
    return {"length": len(block), "bytes": list(block)}


def main(argv):
    command, texts = argv[1], argv[2:]
    readers = {"curves": curves, "seeker": seeker, "modifier": modifier, "bytes": raw}
    try:
        result = [readers[command](t) for t in texts]
    except (binascii.Error, ValueError) as error:
        print(json.dumps({"error": str(error)}))
        return 1
    print(json.dumps(result[0] if command == "curves" else result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
