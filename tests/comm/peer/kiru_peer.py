"""A device peer for testing the program's serial link: it speaks the device's side of the
protocol over a serial port (normally the master of a pseudo-terminal the test harness makes),
written from the protocol's description with pyserial and crcmod, not from the program's code.

It is a second-generation device (serial number of ten characters, SystemInfo with its firmware
version and largest packet). It parses frames of both framing variants and misbehaves on command
(drop replies, delay them, answer with another sequence number, corrupt a byte, stop answering,
fail any step of a bulk transfer). What it holds and answers:

- System (1): SystemInfo, serial number, the bulk exchange below, the active device part (3), the
  synth-part reload (SET 11 starts it, GET 11 says 1 for `reload-polls` answers, then 0), the
  seeker and modifier versions (12, 13), UI lock, auto power-down and USB mode (14, 20, 21).
- Audio Engine (2): the patch memory, blocks of 221, 128, 128, 128 and 52 bytes at 0x1000 (kit),
  0x2000 (Bass), 0x3000 (Chords), 0x4000 (Lead) and 0x5000 (mixer), byte k of block i starting
  as (3k + 17i) mod 256. GET 2/address gives one byte; SET 2/address [value] is followed by
  further [address hi][address lo][value] writes; address 1 reloads a synth part.
- State (3) and Looper (7): the settings as stored bytes (amp volume set as a byte, read as 32
  bits LE; names as 63-byte fields; tuning as note bytes; tempo x 100 big-endian); the media
  slots (SET 33-36 select a preset slot of mode 0-3, 37 a song slot: [slot]; SET 38-41 and 42
  assign a file: [name, 128 bytes][slot]) reported as "slot" events; the directory write
  counters GET 44 (presets), 45 (songs), 46 (sample pools) as 32 bits LE; the transport command
  (SET 7/2) reported as a "transport-command" event, code 3 (erase the song) emptying every
  part's loop (its metadata and events all zero, as on a fresh device).
- File (9): a file store in its own folder (--store, or a temporary folder): open for reading or
  writing (SET 0, 1 [folder][name]), close (2), delete (3 [folder][name]), rename and copy (4, 5
  [source folder][source name][target folder][target name]), the file's CRC-16/ARC (GET 6
  [folder][name], 16 bits BE), create, delete and rename folders (8, 9 [path]; 10 [old][new]);
  every text a 128-byte field. Errors are the protocol's file errors (15 not found, 16 no open
  file, 17 folder exists, 18 file exists, 19 file open, 20 cannot delete, 23 no such folder).
  Each request is reported as a "file" event.

Bulk exchange (group 1): SET 4 [offset hi][offset lo]([type hi][type lo] at offset 0)[data] fills
the receive buffer; SET 5 processes a pushed block (reported as an "rx-block" event), GET 10 gives
its status; SET 8 or 9 [0] saves (the modifier or seeker records pushed since), GET 8 or 9 gives
the save status; SET 17 prepares the answer to the block in the receive buffer, GET 18 gives that
status, GET 16 hands it out piece by piece and answers without data at its end.

Pushed blocks by type (CRC = CRC-16/ARC high byte first, part = device part 0-3): 1 modifier and
3 seeker [CRC][part] + a 177- or 28-byte record (one block per record, kept at the save); 2 user
parameters [CRC] + 84 bytes; 5 loop events [CRC of the rest][part][0][length LE32][offset LE32] +
data (4096 bytes per part); 6 loop metadata [CRC][part][0] + 20 bytes; 7, 8, 9 curves [CRC][part]
+ 256, 47 or 14 bytes; 12 file data [length LE32][offset LE32] + data into the file open for
writing. A block that does not fit is reported as "rx-invalid"; it fails the push when --strict
is given (a file block with no file open for writing always fails it).

Pulls by request block: 1 and 3 [0][0][part][0][offset LE32][length LE32] answer [CRC][part]
[record count][offset LE32][length LE32] + the records' bytes in that range; 5 [CRC][part][0]
[length LE32][offset LE32] answers the same header form + the loop events; 6 [0][0][part] answers
[CRC][part][0] + the 20-byte metadata; 7, 8, 9 [0][0][part] answer [CRC][part] + the curve block;
11 [0][block] answers [0][0][block] + the patch block. The total-length-first pulls 12 (the file
open for reading) and 13 (the folder named by a 128-byte field after the request) answer the
request [0 LE32][0 LE32] with [total LE32][0 LE32][0 LE32] and [count LE32][offset LE32] (count at
most 502) with [count][offset] + the bytes there. A listing is made of records [name][0]
[attributes BE16: bit 0 folder, bit 4 archive][number BE16: a file's CRC-16, 0 for a folder] in
name order. A listing's size request may take a while to prepare (`listing-prepare-ms`: the
transmit status says "still processing" meanwhile). A pull the device cannot answer (no open file,
no such folder, with `fail-first-listing` the first listing of each folder) reports the transmit
status "failed"; a request it does not know comes back followed by the type's source (strict:
fails). A type given a source by `tx-source` answers as before: for types 12 and 13 chunks of
the source, for every other type the request block itself followed by the source.

Use as a module (DevicePeer, KiruDevice, Misbehaviour, Record) or from the command line:

    /usr/bin/python3 kiru_peer.py [--port DEVICE] [options]

reads commands, one a line, on standard input and answers each with one JSON line on standard
output ("done", or "error" with the reason). Its standard input is a Unix socket when a harness
starts it: `plug` comes with the master of a pseudo-terminal the harness made (socket.send_fds),
and the harness owns the path that leads the program to the slave. It says {"event": "ready",
"store": FOLDER} first.

The record: every event below, in order, kept until `sync` hands it over in its answer
{"event": "done", "command": "sync", "record": [EVENT, ...]}. The sync answers only once every
frame read before it has been answered (or withheld) and recorded: a harness that has seen the
program's last request answered and then syncs holds the record of everything up to that request.
("t" in seconds of a monotonic clock; "repeat": true on a frame that repeats the one before it,
sequence number and payload, and on what the device did for it.)
    {"event": "frame", "t", "variant", "seq", "payload", "raw"}   a good frame from the program
    {"event": "reply", "t", "seq", "request", "frame"}      the bytes written in answer to the
                                                            frame numbered `request`
    {"event": "dropped", "t", "seq", "reason"}              an answer withheld on purpose
    {"event": "unplugged", "t"}                             the harness took the link away
    {"event": "closed", "t", "reason"}                      the port failed
    {"event": "rx-block", "t", "type", "data"}              a pushed block was processed
    {"event": "saved", "t", "id"}                           a save command was received
    {"event": "rx-invalid", "t", "type", "reason"}          a pushed block did not fit its type
    {"event": "file", "t", "id", "fields", "error"}         a File-group SET and its answer
    {"event": "listing", "t", "folder", "found"}            a folder listing was asked for
    {"event": "slot", "t", "kind", "action", "slot", ...}   a media slot was selected or assigned
    {"event": "transport-command", "t", "code"}             a looper transport command
    {"event": "synth-reload", "t", "data"}                  a synth part is to be reloaded
    {"event": "loops", "parts": {PART: {"meta", "events"}}}  the loops held, in hex (the `loops` command)

Control (one command a line; each answered by "done" once in effect, or by "error"):
    drop N              withhold the next N answers
    delay MS            answer MS milliseconds late from now on (0: at once)
    seq-offset K N      the next N answers carry sequence number + K (K -1: an older number)
    wrong-seq-every N   about one answer in N from now on, picked at random (seeded, the same
                        from run to run), carries the number sent before its request's (an older
                        one; after 0 that is 254), as --wrong-seq-every; 0 ends it
    corrupt INDEX N     the next N answers have their byte INDEX inverted (negative: from the end)
    silent              answer nothing from now on
    answer              answer again (clears silent, drop, seq-offset, corrupt and wrong-seq-every)
    ack-error E         acknowledge SETs with error code E from now on
    ack-error-for G I E acknowledge SETs of group G, parameter I with error E
    value G I HEX       answer GETs of group G, parameter I with these data bytes
    get-error-for G I E answer GETs of group G, parameter I with an acknowledgement of error E
    rx-processing N     answer the next N receive-status polls with "still processing" (-1: always)
    rx-result R         then answer R (2 done, 1 failed)
    tx-processing N     the same for the transmit status
    tx-result R
    save-processing N   the same for the save status (0 is "still saving")
    save-result R
    tx-source T HEX     the bytes behind pulls of type T
    tx-source-size T N  N bytes (byte i is i mod 251) behind pulls of type T
    tx-chunk N          hand out at most N bytes per transmit-data answer (default 500)
    tx-first HEX        answer the next size request (count and offset 0) with these bytes instead
    tx-endless          transmit-data answers never run out
    listing-prepare-ms MS  a listing's size request is prepared for MS milliseconds: its transmit
                        status says "still processing" until then (--listing-prepare-ms)
    fail-first-listing  the first listing of each folder from now on reports the transmit status
                        "failed"; the next listing of that folder answers (--fail-first-listing)
    reset-bulk          back to prompt bulk answers that succeed (the sources stay)
    clear-errors        acknowledge everything with error 0 again, answer GETs again
    strict 0|1          refuse (1) or take (0) blocks and requests that do not fit their type
    reload-polls N      a synth-part reload runs for N state requests
    patch ADDR HEX      put these bytes into the patch memory from address ADDR on
    loop PART META EVENTS  the loop of device part PART: its 20-byte metadata and its events from
                        offset 0 on (both hex), as if the device had recorded it
    loops               report the loop of every device part (a "loops" event)
    store G I HEX       the device stores these bytes as setting (G, I): GETs answer them until a SET
                        changes them (unlike `value`, which fixes the answer)
    firmware X.Y.Z      SystemInfo reports this firmware version from now on (say after a flash,
                        with a restart)
    plug                serve the pseudo-terminal master sent with the line; after an earlier link
                        the device has restarted: a fresh parser and bulk exchange, the misbehaviour
                        cleared, what the device stores (settings, patch memory, content, files,
                        slots) and the test's values kept
    unplug              stop serving the link and close its master (the harness removes its path
                        first and closes its own copy after)
    sync                the record since the last sync, once every frame read is answered
    quit                stop (so does the end of standard input)
"""

import argparse
import array
import fcntl
import heapq
import json
import os
import queue
import random
import select
import socket
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import serial  # noqa: E402  (Debian's python3-serial)

import kiru_files  # noqa: E402
import velt_protocol as protocol  # noqa: E402

GROUP_SYSTEM = 1
GROUP_AUDIO_ENGINE = 2
GROUP_STATE = 3
GROUP_LOOPER = 7
GROUP_FILE = 9
SYSTEM_INFO = 1
SYSTEM_SERIAL_NUMBER = 6

ERROR_NONE = 0
ERROR_INVALID_GROUP = 1
ERROR_INVALID_PARAMETER = 2
ERROR_INVALID_COMMAND = 8
ERROR_LENGTH_MISMATCH = 9

KNOWN_GROUPS = {0, 1, 2, 3, 4, 5, 6, 7, 9}

SYSTEM_MODE = 3
SYSTEM_RX_BULK = 4
SYSTEM_PROCESS_RX = 5
SAVE_MODIFIERS, SAVE_SEEKERS = 8, 9
SYSTEM_SAVE_IDS = (SAVE_MODIFIERS, SAVE_SEEKERS)
SYSTEM_RX_STATUS = 10
SYSTEM_RELOAD_SYNTH_PART = 11
SYSTEM_TX_BULK = 16
SYSTEM_PROCESS_TX = 17
SYSTEM_TX_STATUS = 18

ERROR_BULK_OVERFLOW = 12

# Bulk types and the sizes of their records.
TYPE_MODIFIER, TYPE_USER_PARAMS, TYPE_SEEKER, TYPE_CONTROLLER = 1, 2, 3, 4
TYPE_LOOP_EVENTS, TYPE_LOOP_META = 5, 6
TYPE_BEZIER, TYPE_GESTURE_CURVES, TYPE_EVENT_CURVES = 7, 8, 9
TYPE_PATTERNS, TYPE_SYNTH_PATCH, TYPE_FILE_TRANSFER, TYPE_DIRECTORY_LS = 10, 11, 12, 13
CHUNKED_TYPES = (TYPE_FILE_TRANSFER, TYPE_DIRECTORY_LS)
MODIFIER_SIZE, SEEKER_SIZE, USER_PARAMS_SIZE = 177, 28, 84
LOOP_META_SIZE, LOOP_EVENT_SIZE = 20, 4096
CURVE_SIZES = {TYPE_BEZIER: 256, TYPE_GESTURE_CURVES: 47, TYPE_EVENT_CURVES: 14}
RECEIVE_BUFFER = 512
CHUNK_LIMIT = 502

PARTS = (0, 1, 2, 3)      # device part index (Lead 0, Chords 1, Bass 2, Drums 3), also a mode for slots

# Audio-engine patch memory: block i at 0x1000 * (i + 1); kit, Bass, Chords, Lead, mixer.
PATCH_BLOCK_SIZES = {0: 0xDD, 1: 0x80, 2: 0x80, 3: 0x80, 4: 0x34}
PATCH_RELOAD_ADDRESS = 1

STATE_AMP_VOLUME = 1
SELECT_PRESET_SLOT, SELECT_SONG_SLOT = 33, 37        # + mode 0 Drums .. 3 Lead
ASSIGN_PRESET_SLOT, ASSIGN_SONG_SLOT = 38, 42
SLOT_NAME_WIDTH = 128
DIRECTORY_COUNTERS = {44: "presets", 45: "songs", 46: "sample_pools"}
LOOPER_TRANSPORT_COMMAND = 2
TRANSPORT_ERASE_SONG = 3            # the transport command that erases every part's loop

FILE_OPEN_FOR_READ, FILE_OPEN_FOR_WRITE, FILE_CLOSE, FILE_DELETE_FILE, FILE_RENAME_FILE = 0, 1, 2, 3, 4
FILE_COPY_FILE, FILE_GET_CRC, FILE_LIST_DIRECTORY, FILE_CREATE_DIRECTORY = 5, 6, 7, 8
FILE_DELETE_DIRECTORY, FILE_RENAME_DIRECTORY = 9, 10

NAME_WIDTH = 63

WRONG_SEQUENCE_SEED = 5     # the answers that wrong-seq-every picks are the same from run to run


def name_field(text):
    return text.encode("utf-8")[:NAME_WIDTH].ljust(NAME_WIDTH, b"\x00")


# Settings read and written as they are: (group, id) -> the value a fresh device holds.
REGISTER_DEFAULTS = {
    (GROUP_SYSTEM, SYSTEM_MODE): b"\x00",
    (GROUP_SYSTEM, 12): b"\x00", (GROUP_SYSTEM, 13): b"\x00",          # seeker and modifier versions
    (GROUP_SYSTEM, 14): b"\x00", (GROUP_SYSTEM, 20): b"\x01", (GROUP_SYSTEM, 21): b"\x00",
    (GROUP_STATE, STATE_AMP_VOLUME): (20).to_bytes(4, "little"),
    (GROUP_STATE, 8): bytes([60, 62, 64, 65, 67, 69, 71, 72]),
    (GROUP_STATE, 9): bytes([48, 50, 52, 53, 55, 57, 59, 60]),
    (GROUP_STATE, 10): bytes([36, 38, 40, 41, 43, 45, 47, 48]),
    (GROUP_STATE, 11): bytes([36, 38, 42, 46, 49, 51, 39, 37]),
    (GROUP_STATE, 12): b"\x01", (GROUP_STATE, 13): b"\x00", (GROUP_STATE, 14): b"\x02",
    (GROUP_STATE, 15): bytes([85]), (GROUP_STATE, 18): b"\x00", (GROUP_STATE, 19): b"\x00",
    (GROUP_STATE, 20): bytes(16), (GROUP_STATE, 21): name_field("Untitled Song"), (GROUP_STATE, 23): bytes(16),
    (GROUP_STATE, 25): name_field("Lead Default"), (GROUP_STATE, 26): name_field("Chords Default"),
    (GROUP_STATE, 27): name_field("Bass Default"), (GROUP_STATE, 28): name_field("Drums Default"),
    (GROUP_STATE, 29): b"\x01", (GROUP_STATE, 32): b"\x00",
    (GROUP_LOOPER, 1): b"\x00", (GROUP_LOOPER, 3): b"\x00", (GROUP_LOOPER, 4): b"\x00",
    (GROUP_LOOPER, 5): b"\x00", (GROUP_LOOPER, 6): b"\x00",
    (GROUP_LOOPER, 7): (12000).to_bytes(2, "big"), (GROUP_LOOPER, 8): b"\x00",
}

# The width a SET of a setting must have (settings not named here take any length).
REGISTER_WIDTHS = {key: len(value) for key, value in REGISTER_DEFAULTS.items()
                   if key[0] != GROUP_STATE or key[1] not in (8, 9, 10, 11)}


class BulkState:
    """The device's side of the bulk exchange: the receive buffer, the three status answers with
    their countdowns of "still processing", and the prepared transmit data."""

    def __init__(self):
        self.buffer = bytearray()
        self.type = 0
        self.rx_processing, self.rx_result, self.rx_pending = 0, 2, 0
        self.tx_processing, self.tx_result, self.tx_pending = 0, 2, 0
        self.save_processing, self.save_result, self.save_pending = 0, 2, 0
        self.sources = {}          # type -> bytes behind its pulls
        self.tx_chunk = 500
        self.tx_first = None       # raw answer for the next size request
        self.tx_endless = False
        self.transmit = b""
        self.position = 0
        self.rx_refused = False    # the device could not take the last pushed block
        self.tx_refused = False    # the device could not prepare the last pull
        self.chunk_source = b""    # the bytes a total-length-first pull hands out in chunks
        self.tx_ready_at = 0.0     # monotonic time before which the transmit status says "still processing"

    @staticmethod
    def countdown(pending):
        """(still processing?, the countdown after this answer); -1 counts down for ever."""
        if pending == 0:
            return False, 0
        return True, pending - 1 if pending > 0 else -1

    def prepare(self):
        request = bytes(self.buffer)
        source = self.sources.get(self.type, b"")
        if self.type in CHUNKED_TYPES and len(request) >= 8:
            count = int.from_bytes(request[0:4], "little")
            offset = int.from_bytes(request[4:8], "little")
            if count == 0 and offset == 0:
                if self.tx_first is not None:
                    answer, self.tx_first = self.tx_first, None
                    return answer
                return len(source).to_bytes(4, "little") + bytes(8)
            data = source[offset:offset + count]
            return len(data).to_bytes(4, "little") + offset.to_bytes(4, "little") + data
        return request + source

    def next_piece(self):
        if self.tx_endless:
            return bytes([0x55]) * self.tx_chunk
        piece = self.transmit[self.position:self.position + self.tx_chunk]
        self.position += len(piece)
        return piece


class KiruDevice:
    """The device's answers, as payloads. A request payload is
    [command][group][id hi][id lo][data...]; a GET is answered with
    [2][group][id hi][id lo][value...], a SET with the acknowledgement [1][error hi][error lo].

    It is a second-generation device: besides the System group's bulk exchange it holds the
    audio-engine patch memory (group 2), the State and Looper settings, the content records of
    each device part (modifiers, seekers, loop metadata and events, curves, user parameters), the
    media slots and a file store (group 9). Values a test gave with `value` answer before the
    device's own; a pull of a type with a test source (`tx-source`) answers from that source."""

    def __init__(self, serial_number="K2A0001234", firmware=(2, 0, 11), largest_packet=512, store=None, strict=False):
        self.serial_number = serial_number
        self.firmware = tuple(firmware)
        self.largest_packet = largest_packet
        self.strict = strict          # refuse pushed blocks that do not fit their type's layout
        self.ack_error = ERROR_NONE
        self.ack_errors = {}      # (group, id) -> error code for SETs
        self.values = {}          # (group, id) -> data bytes for GETs
        self.get_errors = {}      # (group, id) -> error code acknowledging GETs
        self.sets = []            # (group, id, data) of every SET received, in order
        self.bulk = BulkState()
        self.events = []          # extra events for the peer to report, taken by take_events
        self.files = store if store is not None else kiru_files.FileStore()
        self.registers = {key: bytes(value) for key, value in REGISTER_DEFAULTS.items()}
        self.patch = {block: bytearray((offset * 3 + block * 17) & 0xFF for offset in range(size))
                      for block, size in PATCH_BLOCK_SIZES.items()}
        self.content = {TYPE_MODIFIER: {p: [default_record(MODIFIER_SIZE, p, i) for i in range(2)] for p in PARTS},
                        TYPE_SEEKER: {p: [default_record(SEEKER_SIZE, p, i) for i in range(8)] for p in PARTS}}
        self.pending = {TYPE_MODIFIER: {}, TYPE_SEEKER: {}}    # pushed records waiting for their save
        self.loop_meta = {p: bytes(LOOP_META_SIZE) for p in PARTS}
        self.loop_events = {p: bytearray(LOOP_EVENT_SIZE) for p in PARTS}
        self.curves = {kind: {p: bytes(size) for p in PARTS} for kind, size in CURVE_SIZES.items()}
        self.user_params = bytes(USER_PARAMS_SIZE)
        self.song_slots = {}                            # slot -> file name
        self.preset_slots = {mode: {} for mode in PARTS}  # mode -> slot -> file name
        self.selected_song_slot = None
        self.selected_preset_slots = {}                 # mode -> slot
        self.reload_polls = 1                           # GETs of 1/11 that say the reload still runs
        self.listing_prepare_ms = 0                     # a listing's preparation, before its size is told
        self.fail_first_listing = False                 # the first listing of each folder fails
        self.listings_failed = set()                    # the folders whose first listing failed
        self.reload_pending = 0
        self.get_handlers = {
            (GROUP_SYSTEM, SYSTEM_INFO): self._system_info,
            (GROUP_SYSTEM, SYSTEM_SERIAL_NUMBER): self._serial_number,
            (GROUP_SYSTEM, SYSTEM_RX_STATUS): self._rx_status,
            (GROUP_SYSTEM, SYSTEM_TX_STATUS): self._tx_status,
            (GROUP_SYSTEM, SYSTEM_TX_BULK): self._tx_data,
        }
        for save_id in SYSTEM_SAVE_IDS:
            self.get_handlers[(GROUP_SYSTEM, save_id)] = self._save_status
        self.set_handlers = {
            (GROUP_SYSTEM, SYSTEM_RX_BULK): self._rx_piece,
            (GROUP_SYSTEM, SYSTEM_PROCESS_RX): self._process_rx,
            (GROUP_SYSTEM, SYSTEM_PROCESS_TX): self._process_tx,
        }
        for save_id in SYSTEM_SAVE_IDS:
            self.set_handlers[(GROUP_SYSTEM, save_id)] = self._save
        # The device's own state, answered after the test's values.
        self.own_gets = {
            (GROUP_SYSTEM, SYSTEM_RELOAD_SYNTH_PART): self._reload_state,
            (GROUP_FILE, FILE_GET_CRC): self._file_crc,
        }
        for counter_id, kind in DIRECTORY_COUNTERS.items():
            self.own_gets[(GROUP_STATE, counter_id)] = lambda _d, kind=kind: self.files.counters[kind].to_bytes(4, "little")
        self.own_sets = {
            (GROUP_SYSTEM, SYSTEM_RELOAD_SYNTH_PART): self._reload_synth_part,
            (GROUP_STATE, STATE_AMP_VOLUME): self._set_amp_volume,
            (GROUP_LOOPER, LOOPER_TRANSPORT_COMMAND): self._transport_command,
            (GROUP_STATE, SELECT_SONG_SLOT): self._select_song_slot,
            (GROUP_STATE, ASSIGN_SONG_SLOT): self._assign_song_slot,
        }
        for mode in PARTS:
            self.own_sets[(GROUP_STATE, SELECT_PRESET_SLOT + mode)] = lambda d, mode=mode: self._select_preset_slot(mode, d)
            self.own_sets[(GROUP_STATE, ASSIGN_PRESET_SLOT + mode)] = lambda d, mode=mode: self._assign_preset_slot(mode, d)
        files = self.files
        self.file_sets = {
            FILE_OPEN_FOR_READ: (2, lambda f: files.open(f[0], f[1], "read")),
            FILE_OPEN_FOR_WRITE: (2, lambda f: files.open(f[0], f[1], "write")),
            FILE_CLOSE: (0, lambda f: files.close_file()),
            FILE_DELETE_FILE: (2, lambda f: files.delete(*f)),
            FILE_RENAME_FILE: (4, lambda f: files.rename(*f)),
            FILE_COPY_FILE: (4, lambda f: files.copy(*f)),
            FILE_CREATE_DIRECTORY: (1, lambda f: files.create_directory(*f)),
            FILE_DELETE_DIRECTORY: (1, lambda f: files.delete_directory(*f)),
            FILE_RENAME_DIRECTORY: (2, lambda f: files.rename_directory(*f)),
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
        key = (group, parameter)
        if key in self.get_errors:
            return self.ack(self.get_errors[key])
        handler = self.get_handlers.get(key)
        if handler is not None:
            value = handler(data)
        elif key in self.values:
            value = self.values[key]
        else:
            value = self._own_value(group, parameter, data)
            if isinstance(value, int):
                return self.ack(value)
        return bytes([protocol.CMD_GET, group, parameter >> 8, parameter & 0xFF]) + bytes(value)

    def _own_value(self, group, parameter, data):
        """The device's own answer: bytes, or an error code."""
        key = (group, parameter)
        if key in self.own_gets:
            return self.own_gets[key](data)
        if key in self.registers:
            return self.registers[key]
        if group == GROUP_AUDIO_ENGINE:
            place = patch_place(parameter)
            if place is not None:
                return bytes([self.patch[place[0]][place[1]]])
        if group not in KNOWN_GROUPS:
            return ERROR_INVALID_GROUP
        return ERROR_INVALID_PARAMETER

    def set(self, group, parameter, data):
        self.sets.append((group, parameter, data))
        key = (group, parameter)
        error = self.ack_errors.get(key, self.ack_error)
        if error != ERROR_NONE:
            return self.ack(error)
        handler = self.set_handlers.get(key)
        if handler is not None:
            return self.ack(handler(data))
        if key in self.own_sets:
            return self.ack(self.own_sets[key](data))
        if key in self.registers:
            return self.ack(self._set_register(key, data))
        if group == GROUP_AUDIO_ENGINE:
            return self.ack(self._patch_writes(parameter, data))
        if group == GROUP_FILE and parameter in self.file_sets:
            return self.ack(self._file_set(parameter, data))
        return self.ack(ERROR_NONE)

    def take_events(self):
        events, self.events = self.events, []
        return events

    @staticmethod
    def ack(error):
        return bytes([protocol.CMD_ACK, error >> 8 & 0xFF, error & 0xFF])

    def _system_info(self, _data):
        major, minor, patch = self.firmware
        return bytes([major, minor, patch, self.largest_packet >> 8 & 0xFF, self.largest_packet & 0xFF])

    def _serial_number(self, _data):
        return self.serial_number.encode("utf-8") + b"\x00"

    # --- settings and state -----------------------------------------------------------------------
    def _set_register(self, key, data):
        width = REGISTER_WIDTHS.get(key)
        if width is not None and len(data) != width:
            return ERROR_LENGTH_MISMATCH
        self.registers[key] = bytes(data)
        return ERROR_NONE

    def _set_amp_volume(self, data):
        # Set as one byte, read back as a 32-bit little-endian number.
        if len(data) != 1:
            return ERROR_LENGTH_MISMATCH
        self.registers[(GROUP_STATE, STATE_AMP_VOLUME)] = data[0].to_bytes(4, "little")
        return ERROR_NONE

    def _transport_command(self, data):
        if len(data) != 1:
            return ERROR_LENGTH_MISMATCH
        self.events.append({"event": "transport-command", "code": data[0]})
        if data[0] == TRANSPORT_ERASE_SONG:
            for part in PARTS:
                self.set_loop(part, bytes(LOOP_META_SIZE), b"")
        return ERROR_NONE

    def _reload_synth_part(self, data):
        self.reload_pending = self.reload_polls
        self.events.append({"event": "synth-reload", "data": data.hex()})
        return ERROR_NONE

    def _reload_state(self, _data):
        running = self.reload_pending > 0
        self.reload_pending = max(0, self.reload_pending - 1)
        return bytes([1 if running else 0])

    def _patch_writes(self, address, data):
        """[address][value] for the first write (the address is the request's id), then
        [address hi][address lo][value] per further write. Address 1 reloads a synth part."""
        if len(data) < 1 or (len(data) - 1) % 3 != 0:
            return ERROR_LENGTH_MISMATCH
        writes = [(address, data[0])] + [(data[i] << 8 | data[i + 1], data[i + 2]) for i in range(1, len(data), 3)]
        for where, value in writes:
            place = patch_place(where)
            if place is not None:
                self.patch[place[0]][place[1]] = value
            elif where == PATCH_RELOAD_ADDRESS:
                self.events.append({"event": "synth-reload", "data": bytes([value]).hex()})
        return ERROR_NONE

    def store_setting(self, group, parameter, data):
        """Puts bytes into a stored setting, as if the device's own controls had set it."""
        self.registers[(group, parameter)] = bytes(data)

    def restarted(self):
        """What a restart clears: transfers in flight and records pushed without their save."""
        self.bulk = BulkState()
        self.pending = {TYPE_MODIFIER: {}, TYPE_SEEKER: {}}
        self.reload_pending = 0
        self.files.close_file()

    def write_patch(self, address, data):
        """Puts bytes into the patch memory from an address on (bytes outside a block are dropped)."""
        for i, value in enumerate(data):
            place = patch_place(address + i)
            if place is not None:
                self.patch[place[0]][place[1]] = value

    def set_loop(self, part, meta, events):
        """The part's loop as if recorded on the device: its metadata and its events from 0 on."""
        if part not in PARTS or len(meta) != LOOP_META_SIZE or len(events) > LOOP_EVENT_SIZE:
            raise ValueError("a loop needs a part 0 to 3, 20 bytes of metadata and at most 4096 of events")
        self.loop_meta[part] = bytes(meta)
        self.loop_events[part] = bytearray(LOOP_EVENT_SIZE)
        self.loop_events[part][:len(events)] = events

    # --- media slots ------------------------------------------------------------------------------
    def _slot_event(self, kind, action, slot, mode=None, name=None):
        event = {"event": "slot", "kind": kind, "action": action, "slot": slot}
        if mode is not None:
            event["mode"] = mode
        if name is not None:
            event["name"] = name
        self.events.append(event)

    @staticmethod
    def _assignment(data):
        if len(data) != SLOT_NAME_WIDTH + 1:
            return None
        try:
            return bytes(data[:SLOT_NAME_WIDTH]).split(b"\x00", 1)[0].decode("utf-8"), data[SLOT_NAME_WIDTH]
        except UnicodeDecodeError:
            return None

    def _select_song_slot(self, data):
        if len(data) != 1:
            return ERROR_LENGTH_MISMATCH
        self.selected_song_slot = data[0]
        self._slot_event("song", "select", data[0])
        return ERROR_NONE

    def _assign_song_slot(self, data):
        assignment = self._assignment(data)
        if assignment is None:
            return ERROR_LENGTH_MISMATCH
        self.song_slots[assignment[1]] = assignment[0]
        self._slot_event("song", "assign", assignment[1], name=assignment[0])
        return ERROR_NONE

    def _select_preset_slot(self, mode, data):
        if len(data) != 1:
            return ERROR_LENGTH_MISMATCH
        self.selected_preset_slots[mode] = data[0]
        self._slot_event("preset", "select", data[0], mode=mode)
        return ERROR_NONE

    def _assign_preset_slot(self, mode, data):
        assignment = self._assignment(data)
        if assignment is None:
            return ERROR_LENGTH_MISMATCH
        self.preset_slots[mode][assignment[1]] = assignment[0]
        self._slot_event("preset", "assign", assignment[1], mode=mode, name=assignment[0])
        return ERROR_NONE

    # --- the File group ---------------------------------------------------------------------------
    def _file_set(self, parameter, data):
        count, operation = self.file_sets[parameter]
        fields = kiru_files.split_fields(data, count)
        if fields is None:
            return ERROR_LENGTH_MISMATCH
        error = operation(fields)
        self.events.append({"event": "file", "id": parameter, "fields": fields, "error": error})
        return error

    def _file_crc(self, data):
        fields = kiru_files.split_fields(data, 2)
        if fields is None:
            return ERROR_LENGTH_MISMATCH
        error, crc = self.files.crc(*fields)
        return error if error != ERROR_NONE else bytes([crc >> 8, crc & 0xFF])

    # --- the bulk exchange ------------------------------------------------------------------------
    def _rx_piece(self, data):
        bulk = self.bulk
        if len(data) < 2:
            return ERROR_BULK_OVERFLOW
        offset = data[0] << 8 | data[1]
        body = data[2:]
        if offset == 0:
            if len(data) < 4:
                return ERROR_BULK_OVERFLOW
            bulk.type = data[2] << 8 | data[3]
            bulk.buffer = bytearray()
            body = data[4:]
        if offset != len(bulk.buffer) or offset + len(body) > RECEIVE_BUFFER:
            return ERROR_BULK_OVERFLOW
        bulk.buffer.extend(body)
        return ERROR_NONE

    def _process_rx(self, _data):
        bulk = self.bulk
        bulk.rx_pending = bulk.rx_processing
        block = bytes(bulk.buffer)
        self.events.append({"event": "rx-block", "type": bulk.type, "data": block.hex()})
        problem = self._store_block(bulk.type, block)
        bulk.rx_refused = False
        if problem is not None:
            self.events.append({"event": "rx-invalid", "type": bulk.type, "reason": problem})
            # A file write with no file open for it always fails; other misfits only when strict.
            bulk.rx_refused = self.strict or bulk.type == TYPE_FILE_TRANSFER
        return ERROR_NONE

    def _rx_status(self, _data):
        busy, self.bulk.rx_pending = BulkState.countdown(self.bulk.rx_pending)
        return bytes([0 if busy else 1 if self.bulk.rx_refused else self.bulk.rx_result])

    def _save(self, _data):
        self.bulk.save_pending = self.bulk.save_processing
        save_id = self.sets[-1][1]
        kind = TYPE_MODIFIER if save_id == SAVE_MODIFIERS else TYPE_SEEKER
        for part, records in self.pending[kind].items():
            self.content[kind][part] = records
        self.pending[kind] = {}
        self.events.append({"event": "saved", "id": save_id})
        return ERROR_NONE

    def _save_status(self, _data):
        busy, self.bulk.save_pending = BulkState.countdown(self.bulk.save_pending)
        return bytes([0 if busy else self.bulk.save_result])

    def _process_tx(self, _data):
        bulk = self.bulk
        bulk.tx_pending = bulk.tx_processing
        request = bytes(bulk.buffer)
        answer = self._transmit_answer(bulk.type, request)
        bulk.tx_refused = answer is None
        bulk.transmit = answer if answer is not None else b""
        bulk.position = 0
        if bulk.type == TYPE_DIRECTORY_LS and request[:8] == bytes(8):
            bulk.tx_ready_at = time.monotonic() + self.listing_prepare_ms / 1000.0
        return ERROR_NONE

    def _tx_status(self, _data):
        busy, self.bulk.tx_pending = BulkState.countdown(self.bulk.tx_pending)
        busy = busy or time.monotonic() < self.bulk.tx_ready_at
        return bytes([3 if busy else 1 if self.bulk.tx_refused else self.bulk.tx_result])

    def _tx_data(self, _data):
        return self.bulk.next_piece()

    # --- what pushed blocks change ----------------------------------------------------------------
    def _store_block(self, block_type, block):
        """Takes a pushed block into the device's memory; None, or why it was not taken."""
        if block_type in (TYPE_MODIFIER, TYPE_SEEKER):
            size = MODIFIER_SIZE if block_type == TYPE_MODIFIER else SEEKER_SIZE
            problem = check_crc_block(block, 3, size)
            if problem is None:
                self.pending[block_type].setdefault(block[2], []).append(bytes(block[3:]))
            return problem
        if block_type == TYPE_USER_PARAMS:
            problem = check_crc_block(block, 2, USER_PARAMS_SIZE)
            if problem is None:
                self.user_params = bytes(block[2:])
            return problem
        if block_type == TYPE_LOOP_META:
            problem = check_crc_block(block, 4, LOOP_META_SIZE)
            if problem is None:
                self.loop_meta[block[2]] = bytes(block[4:])
            return problem
        if block_type == TYPE_LOOP_EVENTS:
            if len(block) < 12 or block[2] not in PARTS:
                return "short header or no such part"
            length, offset = int.from_bytes(block[4:8], "little"), int.from_bytes(block[8:12], "little")
            if len(block) != 12 + length or offset + length > LOOP_EVENT_SIZE:
                return "length %d at %d does not fit" % (length, offset)
            if protocol.crc16(block[4:]) != (block[0] << 8 | block[1]):
                return "CRC mismatch"
            self.loop_events[block[2]][offset:offset + length] = block[12:]
            return None
        if block_type in CURVE_SIZES:
            problem = check_crc_block(block, 3, CURVE_SIZES[block_type])
            if problem is None:
                self.curves[block_type][block[2]] = bytes(block[3:])
            return problem
        if block_type == TYPE_FILE_TRANSFER:
            if len(block) < 8:
                return "short header"
            length, offset = int.from_bytes(block[0:4], "little"), int.from_bytes(block[4:8], "little")
            if len(block) != 8 + length:
                return "length %d but %d data bytes" % (length, len(block) - 8)
            if self.files.write_block(offset, block[8:]) != ERROR_NONE:
                return "no file open for writing"
            return None
        return "type %d is not pushed to this device" % block_type

    # --- what pulls answer ------------------------------------------------------------------------
    def _transmit_answer(self, block_type, request):
        """The prepared answer to a pull's request block, or None when the device cannot give it."""
        bulk = self.bulk
        if block_type in bulk.sources or bulk.tx_endless:
            return bulk.prepare()
        if block_type in CHUNKED_TYPES:
            return self._chunk_answer(block_type, request)
        answer = self._content_answer(block_type, request)
        if answer is None and not self.strict:
            return bulk.prepare()     # a request this device does not know: the block comes back
        return answer

    def _chunk_answer(self, block_type, request):
        bulk = self.bulk
        if len(request) < 8:
            return None
        count, offset = int.from_bytes(request[0:4], "little"), int.from_bytes(request[4:8], "little")
        if count == 0 and offset == 0:
            if bulk.tx_first is not None:
                answer, bulk.tx_first = bulk.tx_first, None
                return answer
            if block_type == TYPE_FILE_TRANSFER:
                source = self.files.start_read()
            else:
                fields = kiru_files.split_fields(request[8:], 1)
                if fields is not None and self.fail_first_listing and fields[0] not in self.listings_failed:
                    self.listings_failed.add(fields[0])
                    source = None
                else:
                    source = self.files.list_directory(fields[0]) if fields is not None else None
                self.events.append({"event": "listing", "folder": fields[0] if fields is not None else None,
                                    "found": source is not None})
            if source is None:
                return None
            bulk.chunk_source = source
            return len(source).to_bytes(4, "little") + bytes(8)
        if count > CHUNK_LIMIT:
            return None
        data = bulk.chunk_source[offset:offset + count]
        return len(data).to_bytes(4, "little") + offset.to_bytes(4, "little") + data

    def _content_answer(self, block_type, request):
        if block_type in (TYPE_MODIFIER, TYPE_SEEKER):
            # [0][0][part][0][offset LE32][length LE32] -> [CRC][part][record count][offset][length] data
            if len(request) != 12 or request[2] not in PARTS:
                return None
            part = request[2]
            offset, length = int.from_bytes(request[4:8], "little"), int.from_bytes(request[8:12], "little")
            records = self.content[block_type][part]
            data = b"".join(records)[offset:offset + length]
            crc = protocol.crc16(data)
            return (bytes([crc >> 8, crc & 0xFF, part, len(records)]) + offset.to_bytes(4, "little")
                    + len(data).to_bytes(4, "little") + data)
        if block_type == TYPE_LOOP_EVENTS:
            # [CRC][part][0][length LE32][offset LE32], the CRC over the length and offset
            if len(request) != 12 or request[2] not in PARTS:
                return None
            if protocol.crc16(request[4:12]) != (request[0] << 8 | request[1]):
                return None
            part = request[2]
            length, offset = int.from_bytes(request[4:8], "little"), int.from_bytes(request[8:12], "little")
            data = bytes(self.loop_events[part][offset:offset + length])
            body = len(data).to_bytes(4, "little") + offset.to_bytes(4, "little") + data
            crc = protocol.crc16(body)
            return bytes([crc >> 8, crc & 0xFF, part, 0]) + body
        if block_type == TYPE_LOOP_META:
            if len(request) != 3 or request[2] not in PARTS:
                return None
            record = self.loop_meta[request[2]]
            crc = protocol.crc16(record)
            return bytes([crc >> 8, crc & 0xFF, request[2], 0]) + record
        if block_type in CURVE_SIZES:
            if len(request) != 3 or request[2] not in PARTS:
                return None
            block = self.curves[block_type][request[2]]
            crc = protocol.crc16(block)
            return bytes([crc >> 8, crc & 0xFF, request[2]]) + block
        if block_type == TYPE_SYNTH_PATCH:
            # [0][block] -> three header bytes and the block's patch record
            if len(request) != 2 or request[1] not in self.patch:
                return None
            return bytes([0, 0, request[1]]) + bytes(self.patch[request[1]])
        return None


def check_crc_block(block, header, size):
    """None when the block is [CRC-16 hi][lo] (then part bytes up to `header`) and `size` content
    bytes whose CRC-16 that is, for a part 0 to 3; else what is wrong."""
    if len(block) != header + size:
        return "%d bytes, not %d" % (len(block), header + size)
    if header > 2 and block[2] not in PARTS:
        return "no part %d" % block[2]
    if protocol.crc16(block[header:]) != (block[0] << 8 | block[1]):
        return "CRC mismatch"
    return None


def patch_place(address):
    """(block, offset) of an audio-engine parameter address in the patch memory, or None."""
    block, offset = (address >> 12) - 1, address & 0xFFF
    if block in PATCH_BLOCK_SIZES and offset < PATCH_BLOCK_SIZES[block]:
        return block, offset
    return None


def default_record(size, part, index):
    return bytes((index * 31 + part * 7 + k) & 0xFF for k in range(size))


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
        self.wrong_seq_every = 0      # about one answer in N carries the number before its request's
        self.chance = random.Random(WRONG_SEQUENCE_SEED)

    def clear(self):
        with self.lock:
            self.drop = 0
            self.silent = False
            self.seq_offset_count = 0
            self.corrupt_count = 0
            self.wrong_seq_every = 0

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
            # Drawn at random: a fixed period would fall on the same step of every exchange of
            # the same length (a bulk block is five answers), as no noise on a link does.
            if self.wrong_seq_every > 0 and self.chance.randrange(self.wrong_seq_every) == 0:
                sequence = previous_sequence(sequence)
            corrupt = None
            if self.corrupt_count > 0:
                self.corrupt_count -= 1
                corrupt = self.corrupt_index
            return None, sequence, corrupt, self.delay_ms / 1000.0


def previous_sequence(sequence):
    """The sequence number sent before this one: the program counts 0 to 254, then 0 again."""
    return (sequence - 1) % 255 if sequence < 255 else 254


class MasterPort:
    """The device's end of a pseudo-terminal: the master, whose file descriptor the harness hands
    over. The harness made the pair and owns the path that leads the program to the slave; it keeps
    a copy of the master, so the pair outlives a peer that dies, and removes that path before the
    pair goes (a path left to a freed pseudo-terminal would lead to the next test's pair)."""

    def __init__(self, fd):
        self.fd = fd

    @property
    def in_waiting(self):
        waiting = array.array("i", [0])
        fcntl.ioctl(self.fd, termios.FIONREAD, waiting)
        return waiting[0]

    def read(self, count):
        """Up to `count` bytes, waiting at most 0.1 s for the first (none: b"")."""
        ready, _, _ = select.select([self.fd], [], [], 0.1)
        return os.read(self.fd, count) if ready else b""

    def write(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.fd, view):]

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


class Record:
    """What the peer saw and did, in the order it happened, kept until the next sync takes it (and
    appended to a log file for people, when one is given). Events pass one queue, and a sync's
    take waits behind every event queued before it: however late the record runs behind the link,
    a sync gets all of it."""

    def __init__(self, log_path=None):
        self.queue = queue.Queue()
        self.events = []
        self.log = open(log_path, "a", encoding="utf-8") if log_path else None
        threading.Thread(target=self._keep, name="peer-record", daemon=True).start()

    def add(self, event):
        self.queue.put(event)

    def take(self):
        """Every event since the last take, once those queued before this call are kept."""
        taken = queue.Queue(1)
        self.queue.put(taken)
        return taken.get()

    def _keep(self):
        while True:
            item = self.queue.get()
            if isinstance(item, queue.Queue):
                events, self.events = self.events, []
                item.put(events)
                continue
            self.events.append(item)
            if self.log is not None:
                self.log.write(json.dumps(item) + "\n")
                self.log.flush()


class DevicePeer:
    """Serves one link at a time: parses what the program sends, answers through the device, shaped
    by the misbehaviour, and keeps every event in its record. The link is a serial port or the
    master of a pseudo-terminal the harness plugs in; unplugged and plugged again it is the device
    restarting."""

    SYNC_SECONDS = 60      # how long a sync waits for the link to be answered

    def __init__(self, port=None, device=None, misbehaviour=None, reply_variant="same", record=None):
        self.device = device or KiruDevice()
        self.misbehaviour = misbehaviour or Misbehaviour()
        self.reply_variant = reply_variant
        self.record = record or Record()
        self.emit = self.record.add
        self.write_lock = threading.Lock()
        self.pending_ready = threading.Condition()
        self.order = 0
        self.port = None
        self.offered = []               # file descriptors that came with the command being run
        self.served = False             # a link was served before: the next one is a restart
        if port is not None:
            self._open_link(port)

    def _open_link(self, port):
        self.parser = protocol.FrameParser()
        self.last_frame = None
        self.port = port
        self.stopping = threading.Event()
        self.closed = threading.Event()
        self.pending = []                    # heap of (due time, order, sequence, request's sequence, frame)
        self.outstanding = 0                 # answers decided but not yet written and recorded
        self.handling = False                # the reader is inside a frame
        self.reader = threading.Thread(target=self._read_loop, name="peer-reader", daemon=True)
        self.writer = threading.Thread(target=self._write_loop, name="peer-writer", daemon=True)

    def start(self):
        self.reader.start()
        self.writer.start()
        self.served = True

    def _stop_link(self):
        if self.port is None:
            return
        self.stopping.set()
        with self.pending_ready:
            self.pending_ready.notify_all()
        if self.reader.is_alive():
            self.reader.join(2)
            self.writer.join(2)
        try:
            self.port.close()
        except (OSError, serial.SerialException):
            pass
        with self.pending_ready:
            self.port, self.pending, self.outstanding = None, [], 0
            self.pending_ready.notify_all()

    def stop(self):
        self._stop_link()
        self.device.files.close()     # removes the store only when the device made it itself

    def plug(self, port):
        """Serves `port` from now on. After an earlier link the device has restarted: what it
        stores (settings, patch memory, content, files, slots) and the test's values stay, transfers
        in flight and the misbehaviour do not."""
        self._stop_link()
        if self.served:
            self.device.restarted()
            self.misbehaviour.clear()
        self._open_link(port)
        self.start()

    def unplug(self):
        """The link goes, as when the cable is pulled (the harness has removed its path)."""
        self._stop_link()
        self.emit({"event": "unplugged", "t": time.monotonic()})

    def wait_until_answered(self, seconds=SYNC_SECONDS):
        """Waits until every frame read so far has been answered (or withheld) and recorded, and no
        byte waits to be read; False when the link did not settle in `seconds`."""
        deadline = time.monotonic() + seconds
        with self.pending_ready:
            while self.port is not None and not self.closed.is_set():
                if self.outstanding == 0 and not self.handling and self._nothing_waiting():
                    return True
                if time.monotonic() > deadline:
                    return False
                self.pending_ready.wait(0.02)
        return True

    def _nothing_waiting(self):
        try:
            return self.port.in_waiting == 0
        except (OSError, serial.SerialException):
            return True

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
            with self.pending_ready:
                self.handling = True
            try:
                for frame in self.parser.feed(data):
                    self._handle(frame)
            finally:
                with self.pending_ready:
                    self.handling = False
                    self.pending_ready.notify_all()

    def _handle(self, frame):
        now = time.monotonic()
        # The same sequence number and payload again: the program wrote the request once more, its
        # answer not heard in time. The device answers it again; the record marks the copy.
        repeat = (frame.sequence, frame.payload) == self.last_frame
        self.last_frame = (frame.sequence, frame.payload)
        marked = {"repeat": True} if repeat else {}
        self.emit(dict({"event": "frame", "t": now, "variant": frame.variant, "seq": frame.sequence,
                        "payload": frame.payload.hex(), "raw": frame.raw.hex()}, **marked))
        answer = self.device.answer(frame.payload)
        for event in self.device.take_events():
            event["t"] = now
            event.update(marked)
            self.emit(event)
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
            self.outstanding += 1
            heapq.heappush(self.pending, (now + delay, self.order, sequence, frame.sequence, bytes(reply)))
            self.pending_ready.notify_all()

    def _write_loop(self):
        while not self.stopping.is_set():
            with self.pending_ready:
                while not self.pending and not self.stopping.is_set():
                    self.pending_ready.wait()
                if self.stopping.is_set():
                    return
                due, _, sequence, request, reply = self.pending[0]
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
            self.emit({"event": "reply", "t": time.monotonic(), "seq": sequence, "request": request, "frame": reply.hex()})
            with self.pending_ready:
                self.outstanding -= 1
                self.pending_ready.notify_all()

    def _closed(self, reason):
        if not self.closed.is_set():
            self.closed.set()
            self.emit({"event": "closed", "t": time.monotonic(), "reason": reason})
            with self.pending_ready:
                self.pending_ready.notify_all()

    # ---------------------------------------------------------------------------------------------
    def command(self, line, offered=()):
        """Carries out one control command (COMMANDS) with the file descriptors that came with its
        line; returns its answer ({"event": "done", ...}), None for an empty line, False for quit."""
        words = line.split()
        if not words:
            return None
        name, arguments = words[0], words[1:]
        entry = COMMANDS.get(name)
        numbers = [int(a, 0) for a in arguments] if entry is None or entry.numeric else []
        self.offered = list(offered)
        if entry is None or entry.locked:
            with self.misbehaviour.lock:
                if entry is None:
                    raise ValueError("unknown command " + name)
                result = entry.run(self, numbers, arguments)
        else:
            result = entry.run(self, numbers, arguments)
        if result is False:
            return False
        return dict({"event": "done", "command": line.strip()}, **(result or {}))


class Command:
    """One control command: whether it runs under the misbehaviour's lock, whether its arguments
    are numbers (any base Python reads: 12, 0x0c) or texts, and what it does with them:
    run(peer, numbers, arguments), which returns False to end the session."""

    def __init__(self, locked, numeric, run):
        self.locked, self.numeric, self.run = locked, numeric, run


def _sets(owner, *attributes):
    """A command that sets the attributes of owner(peer) to its numbers, in order, all or none."""
    def run(peer, numbers, arguments):
        values = [numbers[i] for i in range(len(attributes))]
        for attribute, value in zip(attributes, values):
            setattr(owner(peer), attribute, value)
    return run


def _set_to(owner, attribute, value):
    """A command that sets one attribute of owner(peer) to a fixed value."""
    return lambda peer, numbers, arguments: setattr(owner(peer), attribute, value)


def _misbehaviour(peer):
    return peer.misbehaviour


def _device(peer):
    return peer.device


def _bulk(peer):
    return peer.device.bulk


def _error_for(table):
    """A command GROUP ID ERROR that answers the requests of one setting with an error."""
    def run(peer, numbers, arguments):
        getattr(peer.device, table)[(numbers[0], numbers[1])] = numbers[2]
    return run


def _tx_source_size(peer, numbers, arguments):
    peer.device.bulk.sources[numbers[0]] = bytes(i % 251 for i in range(numbers[1]))


def _reset_bulk(peer, numbers, arguments):
    fresh = BulkState()
    fresh.sources = peer.device.bulk.sources
    peer.device.bulk = fresh


def _strict(peer, numbers, arguments):
    peer.device.strict = numbers[0] != 0


def _clear_errors(peer, numbers, arguments):
    peer.device.ack_error = ERROR_NONE
    peer.device.ack_errors.clear()
    peer.device.get_errors.clear()


def _firmware(peer, numbers, arguments):
    peer.device.firmware = tuple(int(part) for part in arguments[0].split("."))


def _value(peer, numbers, arguments):
    peer.device.values[(int(arguments[0], 0), int(arguments[1], 0))] = bytes.fromhex(arguments[2])


def _store(peer, numbers, arguments):
    peer.device.store_setting(int(arguments[0], 0), int(arguments[1], 0), bytes.fromhex(arguments[2]))


def _tx_source(peer, numbers, arguments):
    peer.device.bulk.sources[int(arguments[0], 0)] = bytes.fromhex(arguments[1] if len(arguments) > 1 else "")


def _patch(peer, numbers, arguments):
    peer.device.write_patch(int(arguments[0], 0), bytes.fromhex(arguments[1]))


def _loop(peer, numbers, arguments):
    peer.device.set_loop(int(arguments[0], 0), bytes.fromhex(arguments[1]), bytes.fromhex(arguments[2]))


def _loops(peer, numbers, arguments):
    device = peer.device
    peer.emit({"event": "loops", "parts": {str(part): {"meta": device.loop_meta[part].hex(),
                                                       "events": bytes(device.loop_events[part]).hex()}
                                           for part in PARTS}})


def _tx_first(peer, numbers, arguments):
    peer.device.bulk.tx_first = bytes.fromhex(arguments[0] if arguments else "")


def _plug(peer, numbers, arguments):
    if not peer.offered:
        raise ValueError("plug needs the master of a pseudo-terminal sent with its line")
    peer.plug(MasterPort(peer.offered.pop(0)))


def _sync(peer, numbers, arguments):
    if not peer.wait_until_answered():
        raise ValueError("the link's frames were not all answered within %d s" % DevicePeer.SYNC_SECONDS)
    return {"record": peer.record.take()}


LOCKED, UNLOCKED = True, False
NUMBERS, TEXTS = True, False

# The control commands, one a line on the peer's standard input (see the module's description).
COMMANDS = {
    # What goes wrong with the answers
    "drop":            Command(LOCKED, NUMBERS, _sets(_misbehaviour, "drop")),
    "delay":           Command(LOCKED, NUMBERS, _sets(_misbehaviour, "delay_ms")),
    "seq-offset":      Command(LOCKED, NUMBERS, _sets(_misbehaviour, "seq_offset", "seq_offset_count")),
    "corrupt":         Command(LOCKED, NUMBERS, _sets(_misbehaviour, "corrupt_index", "corrupt_count")),
    "wrong-seq-every": Command(LOCKED, NUMBERS, _sets(_misbehaviour, "wrong_seq_every")),
    "silent":          Command(LOCKED, NUMBERS, _set_to(_misbehaviour, "silent", True)),
    "answer":          Command(UNLOCKED, NUMBERS, lambda peer, numbers, arguments: peer.misbehaviour.clear()),
    # The device's errors and its state
    "ack-error":       Command(LOCKED, NUMBERS, _sets(_device, "ack_error")),
    "ack-error-for":   Command(LOCKED, NUMBERS, _error_for("ack_errors")),
    "get-error-for":   Command(LOCKED, NUMBERS, _error_for("get_errors")),
    "clear-errors":    Command(LOCKED, NUMBERS, _clear_errors),
    "strict":          Command(LOCKED, NUMBERS, _strict),
    "reload-polls":    Command(LOCKED, NUMBERS, _sets(_device, "reload_polls")),
    "firmware":        Command(LOCKED, TEXTS, _firmware),
    "value":           Command(UNLOCKED, TEXTS, _value),
    "store":           Command(UNLOCKED, TEXTS, _store),
    "patch":           Command(UNLOCKED, TEXTS, _patch),
    "loop":            Command(UNLOCKED, TEXTS, _loop),
    "loops":           Command(UNLOCKED, NUMBERS, _loops),
    # The bulk exchange
    "rx-processing":   Command(LOCKED, NUMBERS, _sets(_bulk, "rx_processing")),
    "rx-result":       Command(LOCKED, NUMBERS, _sets(_bulk, "rx_result")),
    "tx-processing":   Command(LOCKED, NUMBERS, _sets(_bulk, "tx_processing")),
    "tx-result":       Command(LOCKED, NUMBERS, _sets(_bulk, "tx_result")),
    "save-processing": Command(LOCKED, NUMBERS, _sets(_bulk, "save_processing")),
    "save-result":     Command(LOCKED, NUMBERS, _sets(_bulk, "save_result")),
    "tx-source-size":  Command(LOCKED, NUMBERS, _tx_source_size),
    "tx-chunk":        Command(LOCKED, NUMBERS, _sets(_bulk, "tx_chunk")),
    "tx-endless":      Command(LOCKED, NUMBERS, _set_to(_bulk, "tx_endless", True)),
    "reset-bulk":      Command(LOCKED, NUMBERS, _reset_bulk),
    "tx-source":       Command(UNLOCKED, TEXTS, _tx_source),
    "tx-first":        Command(UNLOCKED, TEXTS, _tx_first),
    "listing-prepare-ms": Command(LOCKED, NUMBERS, _sets(_device, "listing_prepare_ms")),
    "fail-first-listing": Command(LOCKED, NUMBERS, _set_to(_device, "fail_first_listing", True)),
    # The link and the session
    "plug":            Command(UNLOCKED, NUMBERS, _plug),
    "unplug":          Command(UNLOCKED, NUMBERS, lambda peer, numbers, arguments: peer.unplug()),
    "sync":            Command(UNLOCKED, NUMBERS, _sync),
    "quit":            Command(UNLOCKED, NUMBERS, lambda peer, numbers, arguments: False),
}


class Control:
    """The peer's standard input, one command a line. On a Unix socket, as the harnesses give it, a
    line may bring file descriptors along (the master of a pseudo-terminal for `plug`)."""

    def __init__(self, fileno=0):
        try:
            self.socket = socket.socket(fileno=os.dup(fileno))
        except OSError:
            self.socket = None          # a pipe or a terminal: lines only
        self.fileno = fileno

    def lines(self):
        """(line, file descriptors that came with it) until the end of input."""
        buffer, fds = b"", []
        while True:
            while b"\n" not in buffer:
                if self.socket is not None:
                    data, more, _, _ = socket.recv_fds(self.socket, 65536, 8)
                    fds.extend(more)
                else:
                    data = os.read(self.fileno, 65536)
                if not data:
                    return
                buffer += data
            line, buffer = buffer.split(b"\n", 1)
            yield line.decode("utf-8", "replace"), fds
            fds = []

def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", help="serve an existing serial device (else the link the harness plugs in)")
    parser.add_argument("--log", help="append every event to this file as well, for people to read")
    parser.add_argument("--serial-number", default="K2A0001234")
    parser.add_argument("--firmware", default="2.0.11", help="major.minor.patch for SystemInfo")
    parser.add_argument("--largest-packet", type=int, default=512, help="the largest packet SystemInfo announces")
    parser.add_argument("--reply-variant", choices=["same", "1", "2"], default="same",
                        help="framing variant of the answers (default: that of the request)")
    parser.add_argument("--ack-error", type=int, default=0, help="error code of every acknowledgement")
    parser.add_argument("--delay-ms", type=int, default=0, help="answer this late")
    parser.add_argument("--drop", type=int, default=0, help="withhold the first N answers")
    parser.add_argument("--silent", action="store_true", help="never answer")
    parser.add_argument("--wrong-seq-every", type=int, default=0, metavar="N",
                        help="about one answer in N, picked at random, carries the sequence number before its request's")
    parser.add_argument("--fail-first-listing", action="store_true",
                        help="the first listing of each folder reports the transmit status failed")
    parser.add_argument("--listing-prepare-ms", type=int, default=0, metavar="MS",
                        help="a listing is prepared for MS milliseconds before its size is told")
    parser.add_argument("--store", help="the folder that holds the device's files (default: a temporary folder)")
    parser.add_argument("--strict", action="store_true",
                        help="refuse pushed blocks and pull requests that do not fit their type's layout")
    options = parser.parse_args(argv)

    def say(answer):
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()

    store = kiru_files.FileStore(options.store)
    device = KiruDevice(options.serial_number, [int(x) for x in options.firmware.split(".")], options.largest_packet,
                        store, options.strict)
    device.ack_error = options.ack_error
    device.listing_prepare_ms = options.listing_prepare_ms
    device.fail_first_listing = options.fail_first_listing
    misbehaviour = Misbehaviour()
    misbehaviour.delay_ms = options.delay_ms
    misbehaviour.drop = options.drop
    misbehaviour.silent = options.silent
    misbehaviour.wrong_seq_every = options.wrong_seq_every

    peer = DevicePeer(serial.Serial(options.port, 115200, timeout=0.1) if options.port else None, device, misbehaviour,
                      options.reply_variant, Record(options.log))
    if options.port:
        peer.start()
    say({"event": "ready", "store": store.root})

    try:
        for line, fds in Control().lines():
            try:
                answer = peer.command(line, fds)
            except (ValueError, IndexError) as error:
                answer = {"event": "error", "message": "%s: %s" % (line.strip(), error)}
            for fd in peer.offered:       # sent along but not taken
                os.close(fd)
            if answer is False:
                break
            if answer is not None:
                say(answer)
    except KeyboardInterrupt:
        pass
    finally:
        peer.stop()
        store.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
