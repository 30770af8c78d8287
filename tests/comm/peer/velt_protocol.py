"""The device link's wire format, written from the protocol's description for testing the
program against: packet frames in both framing variants, the byte-wise frame parser, CRC-16/ARC
(through crcmod) and the seven-to-eight packing of MIDI System Exclusive messages.

Nothing here comes from the program's own code. Run as a script it offers small oracle commands
for the C++ tests (see main)."""

import sys

import crcmod.predefined

# CRC-16/ARC: polynomial 0x8005 reflected, initial value 0, no final xor ("crc-16" in crcmod).
crc16 = crcmod.predefined.mkCrcFun("crc-16")

START_BYTES = {1: bytes([0x2D, 0x3E]), 2: bytes([0x82, 0x01])}
MAX_PAYLOAD = 1024

CMD_ACK, CMD_GET, CMD_SET = 1, 2, 3


def build_frame(payload, sequence, variant=2):
    """start bytes, sequence number, 16-bit big-endian length, payload, CRC-16 (big-endian) of all
    the bytes before it. Any variant but 2 is the older variant 1."""
    payload = bytes(payload)
    head = START_BYTES[2 if variant == 2 else 1] + bytes([sequence & 0xFF, len(payload) >> 8, len(payload) & 0xFF])
    body = head + payload
    crc = crc16(body)
    return body + bytes([crc >> 8, crc & 0xFF])


class Frame:
    def __init__(self, variant, sequence, payload, raw):
        self.variant = variant
        self.sequence = sequence
        self.payload = bytes(payload)
        self.raw = bytes(raw)

    def __repr__(self):
        return "Frame(v%d, seq %d, %s)" % (self.variant, self.sequence, self.payload.hex())


class FrameParser:
    """Byte-wise receiver: waits for a start pair of either variant, reads the sequence number and
    the length (1 to 1024; anything else drops the frame), takes exactly that many payload bytes
    and checks the CRC. A byte that breaks a frame is consumed and never taken as a new start."""

    def __init__(self):
        self.frames_dropped = 0
        self._reset()

    def _reset(self):
        self._state = "start1"
        self._variant = 0
        self._raw = bytearray()
        self._length = 0

    def feed(self, data):
        """Returns the good frames completed by these bytes."""
        frames = []
        for byte in bytes(data):
            frame = self._byte(byte)
            if frame is not None:
                frames.append(frame)
        return frames

    def _byte(self, byte):
        state = self._state
        if state == "start1":
            if byte == 0x82:
                self._variant = 2
            elif byte == 0x2D:
                self._variant = 1
            else:
                return None
            self._raw = bytearray([byte])
            self._state = "start2"
        elif state == "start2":
            if byte != START_BYTES[self._variant][1]:
                self.frames_dropped += 1
                self._reset()
                return None
            self._raw.append(byte)
            self._state = "sequence"
        elif state == "sequence":
            self._raw.append(byte)
            self._state = "length_hi"
        elif state == "length_hi":
            self._raw.append(byte)
            self._length = byte << 8
            self._state = "length_lo"
        elif state == "length_lo":
            self._length |= byte
            if self._length == 0 or self._length > MAX_PAYLOAD:
                self.frames_dropped += 1
                self._reset()
                return None
            self._raw.append(byte)
            self._state = "payload"
        elif state == "payload":
            self._raw.append(byte)
            if len(self._raw) == 5 + self._length:
                self._state = "crc_hi"
        elif state == "crc_hi":
            self._raw.append(byte)
            self._state = "crc_lo"
        else:
            self._raw.append(byte)
            raw = bytes(self._raw)
            variant = self._variant
            self._reset()
            if crc16(raw[:-2]) != (raw[-2] << 8 | raw[-1]):
                self.frames_dropped += 1
                return None
            return Frame(variant, raw[2], raw[5:-2], raw)
        return None


def pack_sysex_body(frame):
    """Each group of up to 7 bytes is one little-endian bit stream (bit 0 of the first byte first),
    sent as seven-bit bytes lowest bits first: 8 for a whole group, r + 1 for a last group of r."""
    frame = bytes(frame)
    out = bytearray()
    for start in range(0, len(frame), 7):
        group = frame[start:start + 7]
        stream = int.from_bytes(group, "little")
        out.extend((stream >> (7 * k)) & 0x7F for k in range(len(group) + 1))
    return bytes(out)


def unpack_sysex_body(body):
    """The reverse: each group of up to 8 seven-bit bytes gives one fewer byte."""
    body = bytes(body)
    out = bytearray()
    for start in range(0, len(body), 8):
        group = body[start:start + 8]
        stream = 0
        for k, septet in enumerate(group):
            stream |= (septet & 0x7F) << (7 * k)
        out.extend(stream.to_bytes(8, "little")[:len(group) - 1])
    return bytes(out)


def sysex_message(frame, variant=2):
    """F0, a 00 marker for framing variant 2, the packed frame, F7; built through mido so that the
    message is checked to be a valid System Exclusive message (every data byte below 0x80)."""
    import mido
    data = ([0] if variant == 2 else []) + list(pack_sysex_body(frame))
    return bytes(mido.Message("sysex", data=data).bin())


def frame_from_sysex(message):
    """The frame bytes of a whole System Exclusive message (F0 ... F7)."""
    message = bytes(message)
    data = message[1:-1] if message[:1] == b"\xF0" and message[-1:] == b"\xF7" else message
    if data[:1] == b"\x00":
        data = data[1:]
    return unpack_sysex_body(data)


def main(argv):
    """Oracle commands for the C++ tests, reading the file INPUT; input and output are hexadecimal
    text, one item a line.
      frame VARIANT INPUT    "SEQ:PAYLOAD" lines -> frame
      parse INPUT            the whole input as one byte stream -> "VARIANT SEQ PAYLOAD" per good frame
      sysex VARIANT INPUT    frame lines -> whole System Exclusive message (built with mido)
      unsysex INPUT          message lines -> frame"""
    command = argv[1]
    out = sys.stdout
    with open(argv[-1]) as source:
        text = source.read()
    if command == "frame":
        variant = int(argv[2])
        for line in text.split():
            sequence, payload = line.split(":")
            out.write(build_frame(bytes.fromhex(payload), int(sequence), variant).hex() + "\n")
    elif command == "parse":
        parser = FrameParser()
        for frame in parser.feed(bytes.fromhex("".join(text.split()))):
            out.write("%d %d %s\n" % (frame.variant, frame.sequence, frame.payload.hex()))
    elif command == "sysex":
        variant = int(argv[2])
        for line in text.split():
            out.write(sysex_message(bytes.fromhex(line), variant).hex() + "\n")
    elif command == "unsysex":
        for line in text.split():
            out.write(frame_from_sysex(bytes.fromhex(line)).hex() + "\n")
    else:
        sys.stderr.write("unknown command %s\n" % command)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
