"""A device peer for testing the program's serial link: it speaks the device's side of the
protocol over a serial port (normally one end of a socat pseudo-terminal pair), written from the
protocol's description with pyserial and crcmod, not from the program's code.

What it does now: it parses frames of both framing variants, answers the SystemInfo request and
the serial number, answers GETs of values it was given, acknowledges every SET with a chosen error
code, and misbehaves on command (drop replies, delay them, answer with another sequence number,
corrupt a byte, stop answering, vanish). It is meant to grow into a whole second-generation device:
new requests are handlers in KiruDevice.

Use as a module (DevicePeer, KiruDevice, Misbehaviour, SocatPair) or from the command line:

    /usr/bin/python3 kiru_peer.py --socat-link /tmp/kiru/port [options]

prints one JSON line per event on standard output and reads commands, one per line, on standard
input (see Control). Point the program at the link with SOLVANE_SERIAL_PORTS=/tmp/kiru/port.

Events (JSON objects, one a line, "t" in seconds of a monotonic clock):
    {"event": "ready", "port": PATH, "socat_pid": PID}      listening
    {"event": "frame", "t", "variant", "seq", "payload", "raw"}   a good frame from the program
    {"event": "reply", "t", "seq", "frame"}                 the bytes written in answer
    {"event": "dropped", "t", "seq", "reason"}              an answer withheld on purpose
    {"event": "done", "command": TEXT}                      a control command has taken effect
    {"event": "error", "message": TEXT}                     a control command was not understood
    {"event": "vanished", "t"}                              the link was cut (socat killed)
    {"event": "closed", "t", "reason"}                      the port failed or was closed

Control (one command a line; each answered by "done" once in effect):
    drop N              withhold the next N answers
    delay MS            answer MS milliseconds late from now on (0: at once)
    seq-offset K N      the next N answers carry sequence number + K (K -1: an older number)
    corrupt INDEX N     the next N answers have their byte INDEX inverted (negative: from the end)
    silent              answer nothing from now on
    answer              answer again (clears silent, drop, seq-offset and corrupt)
    ack-error E         acknowledge SETs with error code E from now on
    ack-error-for G I E acknowledge SETs of group G, parameter I with error E
    value G I HEX       answer GETs of group G, parameter I with these data bytes
    vanish              kill socat: both ends of the link disappear
    quit                stop (so does the end of standard input)
"""

import argparse
import heapq
import json
import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import serial  # noqa: E402  (Debian's python3-serial)

import velt_protocol as protocol  # noqa: E402

GROUP_SYSTEM = 1
SYSTEM_INFO = 1
SYSTEM_SERIAL_NUMBER = 6

ERROR_NONE = 0
ERROR_INVALID_GROUP = 1
ERROR_INVALID_PARAMETER = 2
ERROR_INVALID_COMMAND = 8

KNOWN_GROUPS = {0, 1, 2, 3, 4, 5, 6, 7, 9}


class KiruDevice:
    """The device's answers, as payloads. A request payload is
    [command][group][id hi][id lo][data...]; a GET is answered with
    [2][group][id hi][id lo][value...], a SET with the acknowledgement [1][error hi][error lo]."""

    def __init__(self, serial_number="K2A0001234", firmware=(2, 0, 11), largest_packet=512):
        self.serial_number = serial_number
        self.firmware = tuple(firmware)
        self.largest_packet = largest_packet
        self.ack_error = ERROR_NONE
        self.ack_errors = {}      # (group, id) -> error code for SETs
        self.values = {}          # (group, id) -> data bytes for GETs
        self.sets = []            # (group, id, data) of every SET received, in order
        self.get_handlers = {
            (GROUP_SYSTEM, SYSTEM_INFO): self._system_info,
            (GROUP_SYSTEM, SYSTEM_SERIAL_NUMBER): self._serial_number,
        }

    def answer(self, payload):
        """The answer payload for one request payload, or None for none."""
        if len(payload) < 4:
            return self.ack(ERROR_INVALID_COMMAND)
        command, group, parameter = payload[0], payload[1], payload[2] << 8 | payload[3]
        data = bytes(payload[4:])
        if command == protocol.CMD_GET:
            return self.get(group, parameter, data)
        if command == protocol.CMD_SET:
            return self.set(group, parameter, data)
        return self.ack(ERROR_INVALID_COMMAND)

    def get(self, group, parameter, data):
        handler = self.get_handlers.get((group, parameter))
        if handler is not None:
            value = handler(data)
        elif (group, parameter) in self.values:
            value = self.values[(group, parameter)]
        elif group not in KNOWN_GROUPS:
            return self.ack(ERROR_INVALID_GROUP)
        else:
            return self.ack(ERROR_INVALID_PARAMETER)
        return bytes([protocol.CMD_GET, group, parameter >> 8, parameter & 0xFF]) + bytes(value)

    def set(self, group, parameter, data):
        self.sets.append((group, parameter, data))
        return self.ack(self.ack_errors.get((group, parameter), self.ack_error))

    @staticmethod
    def ack(error):
        return bytes([protocol.CMD_ACK, error >> 8 & 0xFF, error & 0xFF])

    def _system_info(self, _data):
        major, minor, patch = self.firmware
        return bytes([major, minor, patch, self.largest_packet >> 8 & 0xFF, self.largest_packet & 0xFF])

    def _serial_number(self, _data):
        return self.serial_number.encode("utf-8") + b"\x00"


class Misbehaviour:
    """What goes wrong with the answers, counted down answer by answer. Thread-safe."""

    def __init__(self):
        self.lock = threading.Lock()
        self.drop = 0
        self.delay_ms = 0
        self.silent = False
        self.seq_offset = 0
        self.seq_offset_count = 0
        self.corrupt_index = 0
        self.corrupt_count = 0

    def clear(self):
        with self.lock:
            self.drop = 0
            self.silent = False
            self.seq_offset_count = 0
            self.corrupt_count = 0

    def shape(self, sequence):
        """(withheld reason or None, sequence number to use, byte index to corrupt or None, delay)."""
        with self.lock:
            if self.silent:
                return "silent", sequence, None, 0
            if self.drop > 0:
                self.drop -= 1
                return "drop", sequence, None, 0
            if self.seq_offset_count > 0:
                self.seq_offset_count -= 1
                sequence = (sequence + self.seq_offset) & 0xFF
            corrupt = None
            if self.corrupt_count > 0:
                self.corrupt_count -= 1
                corrupt = self.corrupt_index
            return None, sequence, corrupt, self.delay_ms / 1000.0


class SocatPair:
    """Two linked pseudo-terminals made by socat: `link` for the program, `link + ".peer"` for
    the peer. Closing either end leaves the pair standing; kill() makes both disappear."""

    def __init__(self, link):
        self.link = link
        self.peer_link = link + ".peer"
        for path in (self.link, self.peer_link):
            if os.path.lexists(path):
                os.unlink(path)
        self.process = subprocess.Popen(
            ["socat", "-d", "-d",
             "pty,raw,echo=0,link=" + self.link,
             "pty,raw,echo=0,link=" + self.peer_link],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # socat says when both ends exist; its later notices are drained so that it never blocks.
        for line in self.process.stderr:
            if b"starting data transfer loop" in line:
                break
        else:
            raise RuntimeError("socat did not start: exit code %s" % self.process.wait())
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for _ in self.process.stderr:
            pass

    @property
    def pid(self):
        return self.process.pid

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()


class DevicePeer:
    """Serves one serial port: parses what the program sends, answers through the device, shaped
    by the misbehaviour, and reports every event through `emit`."""

    def __init__(self, port_path, device=None, misbehaviour=None, reply_variant="same", emit=None, socat=None):
        self.device = device or KiruDevice()
        self.misbehaviour = misbehaviour or Misbehaviour()
        self.reply_variant = reply_variant
        self.emit = emit or (lambda event: None)
        self.socat = socat
        self.parser = protocol.FrameParser()
        self.port = serial.Serial(port_path, 115200, timeout=0.1)
        self.stopping = threading.Event()
        self.closed = threading.Event()
        self.write_lock = threading.Lock()
        self.pending = []                    # heap of (due time, order, sequence, frame)
        self.pending_ready = threading.Condition()
        self.order = 0
        self.reader = threading.Thread(target=self._read_loop, name="peer-reader", daemon=True)
        self.writer = threading.Thread(target=self._write_loop, name="peer-writer", daemon=True)

    def start(self):
        self.reader.start()
        self.writer.start()

    def stop(self):
        self.stopping.set()
        with self.pending_ready:
            self.pending_ready.notify_all()
        self.reader.join(2)
        self.writer.join(2)
        try:
            self.port.close()
        except (OSError, serial.SerialException):
            pass

    def vanish(self):
        if self.socat is not None:
            self.socat.kill()
        self.emit({"event": "vanished", "t": time.monotonic()})

    # ---------------------------------------------------------------------------------------------
    def _read_loop(self):
        while not self.stopping.is_set():
            try:
                data = self.port.read(self.port.in_waiting or 1)
            except (OSError, serial.SerialException) as error:
                self._closed(str(error))
                return
            if not data:
                continue
            for frame in self.parser.feed(data):
                self._handle(frame)

    def _handle(self, frame):
        now = time.monotonic()
        self.emit({"event": "frame", "t": now, "variant": frame.variant, "seq": frame.sequence,
                   "payload": frame.payload.hex(), "raw": frame.raw.hex()})
        answer = self.device.answer(frame.payload)
        if answer is None:
            return
        withheld, sequence, corrupt, delay = self.misbehaviour.shape(frame.sequence)
        if withheld is not None:
            self.emit({"event": "dropped", "t": now, "seq": frame.sequence, "reason": withheld})
            return
        variant = frame.variant if self.reply_variant == "same" else int(self.reply_variant)
        reply = bytearray(protocol.build_frame(answer, sequence, variant))
        if corrupt is not None and -len(reply) <= corrupt < len(reply):
            reply[corrupt] ^= 0xFF
        with self.pending_ready:
            self.order += 1
            heapq.heappush(self.pending, (now + delay, self.order, sequence, bytes(reply)))
            self.pending_ready.notify()

    def _write_loop(self):
        while not self.stopping.is_set():
            with self.pending_ready:
                while not self.pending and not self.stopping.is_set():
                    self.pending_ready.wait()
                if self.stopping.is_set():
                    return
                due, _, sequence, reply = self.pending[0]
                wait = due - time.monotonic()
                if wait > 0:
                    self.pending_ready.wait(wait)
                    continue
                heapq.heappop(self.pending)
            try:
                with self.write_lock:
                    self.port.write(reply)
            except (OSError, serial.SerialException) as error:
                self._closed(str(error))
                return
            self.emit({"event": "reply", "t": time.monotonic(), "seq": sequence, "frame": reply.hex()})

    def _closed(self, reason):
        if not self.closed.is_set():
            self.closed.set()
            self.emit({"event": "closed", "t": time.monotonic(), "reason": reason})

    # ---------------------------------------------------------------------------------------------
    def command(self, line):
        """Carries out one control command; returns False for quit."""
        words = line.split()
        if not words:
            return True
        name, arguments = words[0], words[1:]
        m = self.misbehaviour
        numbers = [int(a, 0) for a in arguments] if name != "value" else []
        with m.lock:
            if name == "drop":
                m.drop = numbers[0]
            elif name == "delay":
                m.delay_ms = numbers[0]
            elif name == "seq-offset":
                m.seq_offset, m.seq_offset_count = numbers[0], numbers[1]
            elif name == "corrupt":
                m.corrupt_index, m.corrupt_count = numbers[0], numbers[1]
            elif name == "silent":
                m.silent = True
            elif name == "ack-error":
                self.device.ack_error = numbers[0]
            elif name == "ack-error-for":
                self.device.ack_errors[(numbers[0], numbers[1])] = numbers[2]
            elif name not in ("answer", "value", "vanish", "quit"):
                raise ValueError("unknown command " + name)
        if name == "answer":
            m.clear()
        elif name == "value":
            self.device.values[(int(arguments[0], 0), int(arguments[1], 0))] = bytes.fromhex(arguments[2])
        elif name == "vanish":
            self.vanish()
        elif name == "quit":
            return False
        self.emit({"event": "done", "command": line.strip()})
        return True


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--socat-link", help="make a socat pair: this path for the program, PATH.peer for the peer")
    where.add_argument("--port", help="serve an existing serial device")
    parser.add_argument("--serial-number", default="K2A0001234")
    parser.add_argument("--firmware", default="2.0.11", help="major.minor.patch for SystemInfo")
    parser.add_argument("--largest-packet", type=int, default=512, help="the largest packet SystemInfo announces")
    parser.add_argument("--reply-variant", choices=["same", "1", "2"], default="same",
                        help="framing variant of the answers (default: that of the request)")
    parser.add_argument("--ack-error", type=int, default=0, help="error code of every acknowledgement")
    parser.add_argument("--delay-ms", type=int, default=0, help="answer this late")
    parser.add_argument("--drop", type=int, default=0, help="withhold the first N answers")
    parser.add_argument("--silent", action="store_true", help="never answer")
    options = parser.parse_args(argv)

    out_lock = threading.Lock()

    def emit(event):
        with out_lock:
            sys.stdout.write(json.dumps(event) + "\n")
            sys.stdout.flush()

    device = KiruDevice(options.serial_number, [int(x) for x in options.firmware.split(".")], options.largest_packet)
    device.ack_error = options.ack_error
    misbehaviour = Misbehaviour()
    misbehaviour.delay_ms = options.delay_ms
    misbehaviour.drop = options.drop
    misbehaviour.silent = options.silent

    socat = SocatPair(options.socat_link) if options.socat_link else None
    port_path = socat.peer_link if socat else options.port
    peer = DevicePeer(port_path, device, misbehaviour, options.reply_variant, emit, socat)
    peer.start()
    emit({"event": "ready", "port": socat.link if socat else options.port, "socat_pid": socat.pid if socat else 0})

    try:
        for line in sys.stdin:
            try:
                if not peer.command(line):
                    break
            except (ValueError, IndexError) as error:
                emit({"event": "error", "message": "%s: %s" % (line.strip(), error)})
    except KeyboardInterrupt:
        pass
    finally:
        peer.stop()
        if socat is not None:
            socat.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
