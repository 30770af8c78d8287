"""Tests of the device peer itself, as a second-generation device: requests are built here from
the protocol's description (frames, the bulk exchange, 128-byte text fields), CRCs come from
crcmod and listings are compared with the store's folder as the operating system sees it.

Run with Debian's interpreter: /usr/bin/python3 -m unittest discover -s tests/comm/peer"""

import json
import os
import random
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import crcmod.predefined  # noqa: E402

import kiru_files  # noqa: E402
import kiru_peer  # noqa: E402
import velt_protocol  # noqa: E402

crc16 = crcmod.predefined.mkCrcFun("crc-16")    # CRC-16/ARC, the device's CRC

GET, SET, ACK = 2, 3, 1
FILE = 9
FILE_OPEN_READ, FILE_OPEN_WRITE, FILE_CLOSE, FILE_DELETE, FILE_RENAME, FILE_COPY, FILE_CRC = 0, 1, 2, 3, 4, 5, 6
FILE_MKDIR, FILE_RMDIR, FILE_RENAME_DIR = 8, 9, 10
LARGEST_PAYLOAD = 504      # largest packet 512 minus the frame's 8 bytes


def fields(*texts):
    out = b""
    for text in texts:
        raw = text.encode("utf-8")
        out += raw + bytes(128 - len(raw))
    return out


def le32(value):
    return value.to_bytes(4, "little")


def with_crc(body, part=None, pad=0):
    crc = crc16(body)
    head = bytes([crc >> 8, crc & 0xFF]) + (bytes([part]) if part is not None else b"") + bytes(pad)
    return head + body


class Client:
    """The computer's side of the protocol, spoken to a KiruDevice's answer()."""

    def __init__(self, device):
        self.device = device

    def request(self, command, group, parameter, data=b""):
        return self.device.answer(bytes([command, group, parameter >> 8, parameter & 0xFF]) + bytes(data))

    def get(self, group, parameter, data=b""):
        """(the reply's data, None) or (None, error code)."""
        reply = self.request(GET, group, parameter, data)
        if reply[0] == ACK:
            return None, reply[1] << 8 | reply[2]
        assert reply[:4] == bytes([GET, group, parameter >> 8, parameter & 0xFF]), reply.hex()
        return reply[4:], None

    def set(self, group, parameter, data=b""):
        reply = self.request(SET, group, parameter, data)
        assert reply[0] == ACK and len(reply) == 3, reply.hex()
        return reply[1] << 8 | reply[2]

    def send_block(self, block_type, block):
        offset = 0
        while True:
            head = bytes([offset >> 8, offset & 0xFF]) + (bytes([block_type >> 8, block_type & 0xFF]) if offset == 0 else b"")
            count = min(LARGEST_PAYLOAD - 3 - len(head), len(block) - offset)
            assert self.set(1, 4, head + block[offset:offset + count]) == 0
            offset += count
            if offset >= len(block):
                return

    def push(self, block_type, block, save=None):
        """The push status of one block (2 done, 1 failed), and the save status after it."""
        self.send_block(block_type, block)
        assert self.set(1, 5) == 0
        status = self.get(1, 10)[0][0]
        if status == 2 and save is not None:
            assert self.set(1, save, b"\x00") == 0
            return status, self.get(1, save)[0][0]
        return status, None

    def pull(self, block_type, request):
        """The data of one request block, or None when the device reports the pull failed."""
        self.send_block(block_type, request)
        assert self.set(1, 17) == 0
        if self.get(1, 18)[0][0] != 2:
            return None
        data = b""
        while True:
            piece = self.get(1, 16)[0]
            if not piece:
                return data
            data += piece

    def pull_total_first(self, block_type, after=b""):
        """A total-length-first pull: the size, then chunks of at most 502 bytes; None on failure."""
        first = self.pull(block_type, bytes(8) + after)
        if first is None:
            return None
        total = int.from_bytes(first[0:4], "little")
        data = b""
        for offset in range(0, total, 502):
            count = min(502, total - offset)
            chunk = self.pull(block_type, le32(count) + le32(offset))
            assert chunk[:8] == le32(count) + le32(offset)
            data += chunk[8:]
        return data

    def write_file(self, folder, name, data):
        error = self.set(FILE, FILE_OPEN_WRITE, fields(folder, name))
        if error:
            return error
        for offset in range(0, max(len(data), 1), 504):
            piece = data[offset:offset + 504]
            assert self.push(12, le32(len(piece)) + le32(offset) + piece) == (2, None)
        return self.set(FILE, FILE_CLOSE)

    def read_file(self, folder, name):
        assert self.set(FILE, FILE_OPEN_READ, fields(folder, name)) == 0
        data = self.pull_total_first(12)
        assert self.set(FILE, FILE_CLOSE) == 0
        return data

    def counters(self):
        return tuple(int.from_bytes(self.get(3, i)[0], "little") for i in (44, 45, 46))


def parse_listing(data):
    """(name, attributes, number) per record, as the protocol lays them out."""
    entries, i = [], 0
    while i < len(data):
        end = data.index(b"\x00", i)
        name = data[i:end].decode("utf-8")
        attributes = data[end + 1] << 8 | data[end + 2]
        number = data[end + 3] << 8 | data[end + 4]
        entries.append((name, attributes, number))
        i = end + 5
    return entries


class PeerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(dir=os.environ.get("SOLVANE_TEMP_DIR"))
        self.store = kiru_files.FileStore(os.path.join(self.folder.name, "store"))
        self.device = kiru_peer.KiruDevice(store=self.store)
        self.client = Client(self.device)

    def tearDown(self):
        self.folder.cleanup()

    def local(self, *parts):
        return os.path.join(self.store.root, *parts)


class FileStoreTests(PeerTest):
    def test_a_written_file_reads_back_byte_for_byte_and_its_crc_is_crcmods(self):
        data = random.Random(12).randbytes(100 * 1024)
        self.assertEqual(self.client.write_file("/Songs", "take.veltsong", data), 0)
        with open(self.local("Songs", "take.veltsong"), "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(self.client.read_file("/Songs", "take.veltsong"), data)
        crc, error = self.client.get(FILE, FILE_CRC, fields("/Songs", "take.veltsong"))
        self.assertIsNone(error)
        self.assertEqual(crc, crc16(data).to_bytes(2, "big"))

    def test_an_empty_file_is_written_and_read_as_empty(self):
        self.assertEqual(self.client.write_file("/Songs", "empty.veltsong", b""), 0)
        self.assertEqual(os.path.getsize(self.local("Songs", "empty.veltsong")), 0)
        self.assertEqual(self.client.read_file("/Songs", "empty.veltsong"), b"")

    def test_a_listing_equals_the_folder(self):
        os.makedirs(self.local("Songs", "Old"))
        contents = {"b.veltsong": b"second", "a.veltsong": b"first song", "c.wav": bytes(range(256)) * 9}
        for name, data in contents.items():
            with open(self.local("Songs", name), "wb") as f:
                f.write(data)
        entries = parse_listing(self.client.pull_total_first(13, fields("/Songs")))
        expected = [(name, 0x10, crc16(contents[name])) for name in contents] + [("Old", 0x01, 0)]
        self.assertEqual(sorted(entries), sorted(expected))
        self.assertEqual(sorted(e[0] for e in entries), sorted(os.listdir(self.local("Songs"))))

    def test_a_listing_longer_than_one_chunk_comes_whole(self):
        names = ["preset-%03d-with-a-long-name.veltpreset" % i for i in range(40)]
        for name in names:
            open(self.local("Presets", "Lead", name), "wb").close()
        entries = parse_listing(self.client.pull_total_first(13, fields("/Presets/Lead")))
        self.assertEqual([e[0] for e in entries], sorted(names))

    def test_the_directory_counters_rise_on_every_change(self):
        os.makedirs(self.local("SamplePools", "User", "Kit"))
        with open(self.local("Presets", "Bass", "p.veltpreset"), "wb") as f:
            f.write(b"preset")
        c = self.client
        # (what changes, its error, (presets, songs, sample pools) rise)
        cases = [
            ("write a song", lambda: c.write_file("/Songs", "s.veltsong", b"song"), (0, 1, 0)),
            ("copy a preset", lambda: c.set(FILE, FILE_COPY, fields("/Presets/Bass", "p.veltpreset", "/Presets/Lead", "q.veltpreset")), (1, 0, 0)),
            ("rename a song", lambda: c.set(FILE, FILE_RENAME, fields("/Songs", "s.veltsong", "/Songs", "t.veltsong")), (0, 1, 0)),
            ("delete a preset", lambda: c.set(FILE, FILE_DELETE, fields("/Presets/Bass", "p.veltpreset")), (1, 0, 0)),
            ("make a pool folder", lambda: c.set(FILE, FILE_MKDIR, fields("/SamplePools/User/New")), (0, 0, 1)),
            ("rename a pool folder", lambda: c.set(FILE, FILE_RENAME_DIR, fields("/SamplePools/User/New", "/SamplePools/User/Newer")), (0, 0, 1)),
            ("remove a pool folder", lambda: c.set(FILE, FILE_RMDIR, fields("/SamplePools/User/Newer")), (0, 0, 1)),
            ("move a song to the presets", lambda: c.set(FILE, FILE_RENAME, fields("/Songs", "t.veltsong", "/Presets/Drum", "t.veltsong")), (1, 1, 0)),
            ("a failed delete", lambda: c.set(FILE, FILE_DELETE, fields("/Songs", "missing")) and 0, (0, 0, 0)),
        ]
        for what, change, rise in cases:
            with self.subTest(what):
                before = c.counters()
                self.assertEqual(change(), 0)
                self.assertEqual(tuple(a - b for a, b in zip(c.counters(), before)), rise)
        self.assertTrue(os.path.isfile(self.local("Presets", "Drum", "t.veltsong")))
        self.assertFalse(os.path.exists(self.local("Presets", "Bass", "p.veltpreset")))

    def test_failed_requests_answer_the_file_errors(self):
        os.makedirs(self.local("SamplePools", "Full", "Inner"))
        with open(self.local("Songs", "here.veltsong"), "wb") as f:
            f.write(b"x")
        c = self.client
        cases = [
            ("open a missing file", (FILE_OPEN_READ, fields("/Songs", "missing.veltsong")), 15),
            ("open for writing in a missing folder", (FILE_OPEN_WRITE, fields("/Nowhere", "a")), 23),
            ("open outside the storage", (FILE_OPEN_READ, fields("/Songs/../..", "etc")), 15),
            ("close with nothing open", (FILE_CLOSE, b""), 16),
            ("delete a missing file", (FILE_DELETE, fields("/Songs", "missing")), 15),
            ("copy over an existing file", (FILE_COPY, fields("/Songs", "here.veltsong", "/Songs", "here.veltsong")), 18),
            ("make an existing folder", (FILE_MKDIR, fields("/Songs")), 17),
            ("remove a folder that is not empty", (FILE_RMDIR, fields("/SamplePools/Full")), 20),
            ("remove a missing folder", (FILE_RMDIR, fields("/Missing")), 23),
            ("a field of the wrong width", (FILE_OPEN_READ, b"/Songs\x00"), 9),
        ]
        for what, (parameter, data), error in cases:
            with self.subTest(what):
                self.assertEqual(c.set(FILE, parameter, data), error)
        self.assertEqual(c.get(FILE, FILE_CRC, fields("/Songs", "missing"))[1], 15)
        self.assertEqual(self.device.files.open_path, None, "no failed request leaves a file open")

    def test_a_second_open_is_refused_until_the_first_file_closes(self):
        with open(self.local("Songs", "a.veltsong"), "wb") as f:
            f.write(b"a")
        c = self.client
        self.assertEqual(c.set(FILE, FILE_OPEN_READ, fields("/Songs", "a.veltsong")), 0)
        self.assertEqual(c.set(FILE, FILE_OPEN_WRITE, fields("/Songs", "b.veltsong")), 19)
        self.assertEqual(c.set(FILE, FILE_DELETE, fields("/Songs", "a.veltsong")), 19)
        self.assertEqual(c.set(FILE, FILE_CLOSE), 0)
        self.assertEqual(c.set(FILE, FILE_OPEN_WRITE, fields("/Songs", "b.veltsong")), 0)

    def test_transfers_without_their_file_fail(self):
        c = self.client
        self.assertIsNone(c.pull_total_first(12), "a read with no file open")
        self.assertIsNone(c.pull_total_first(13, fields("/Missing")), "a listing of a missing folder")
        self.assertEqual(c.push(12, le32(3) + le32(0) + b"abc"), (1, None), "a write with no file open")
        with open(self.local("Songs", "r.veltsong"), "wb") as f:
            f.write(b"read only here")
        self.assertEqual(c.set(FILE, FILE_OPEN_READ, fields("/Songs", "r.veltsong")), 0)
        self.assertEqual(c.push(12, le32(3) + le32(0) + b"abc"), (1, None), "a write into a file open for reading")
        with open(self.local("Songs", "r.veltsong"), "rb") as f:
            self.assertEqual(f.read(), b"read only here")


class ListingMisbehaviourTests(PeerTest):
    def test_the_first_listing_of_each_folder_fails_and_the_next_answers(self):
        open(self.local("Songs", "a.veltsong"), "wb").close()
        self.device.fail_first_listing = True
        c = self.client
        self.assertIsNone(c.pull_total_first(13, fields("/Songs")), "the first listing of /Songs")
        self.assertIsNone(c.pull_total_first(13, fields("/Presets/Lead")), "the first of another folder")
        self.assertEqual([e[0] for e in parse_listing(c.pull_total_first(13, fields("/Songs")))], ["a.veltsong"])
        self.assertEqual(parse_listing(c.pull_total_first(13, fields("/Presets/Lead"))), [])

    def test_a_listing_is_still_being_prepared_until_its_time_has_passed(self):
        self.device.listing_prepare_ms = 300
        c = self.client
        c.send_block(13, bytes(8) + fields("/Songs"))
        started = time.monotonic()
        self.assertEqual(c.set(1, 17), 0)
        statuses = []
        while time.monotonic() - started < 0.6:
            statuses.append((time.monotonic() - started, c.get(1, 18)[0][0]))
            time.sleep(0.02)
        busy = [t for t, status in statuses if status == 3]
        self.assertTrue(busy and max(busy) < 0.3 and min(t for t, status in statuses if status == 2) >= 0.3, statuses)
        self.assertEqual(c.get(1, 16)[0], bytes(12), "then the size, 0 for the empty folder")
        # A chunk request of the listing is prepared at once.
        c.send_block(13, le32(1) + le32(0))
        self.assertEqual(c.set(1, 17), 0)
        self.assertEqual(c.get(1, 18)[0][0], 2)


class WrongSequenceTests(unittest.TestCase):
    def test_about_one_answer_in_n_carries_the_number_sent_before_its_requests(self):
        misbehaviour = kiru_peer.Misbehaviour()
        misbehaviour.wrong_seq_every = 5
        sent = [n % 255 for n in range(5000)]
        answered = [misbehaviour.shape(n)[1] for n in sent]
        wrong = [(s, a) for s, a in zip(sent, answered) if a != s]
        self.assertTrue(900 <= len(wrong) <= 1100, len(wrong))
        self.assertTrue(all(a == kiru_peer.previous_sequence(s) for s, a in wrong))
        self.assertEqual([kiru_peer.previous_sequence(n) for n in (0, 1, 254)], [254, 0, 253])

        # The same answers from run to run; "answer" ends it.
        again = kiru_peer.Misbehaviour()
        again.wrong_seq_every = 5
        self.assertEqual([again.shape(n)[1] for n in sent], answered)
        again.clear()
        self.assertEqual([again.shape(n)[1] for n in range(100)], list(range(100)))


class DeviceMemoryTests(PeerTest):
    def test_media_slots_take_their_names_and_numbers(self):
        c = self.client
        name = "Night Drive.veltsong"
        self.assertEqual(c.set(3, 42, name.encode() + bytes(128 - len(name)) + b"\x02"), 0)
        self.assertEqual(c.set(3, 37, b"\x02"), 0)
        self.assertEqual(c.set(3, 39, b"b.veltpreset".ljust(128, b"\x00") + b"\x05"), 0)    # Bass
        self.assertEqual(c.set(3, 34, b"\x05"), 0)
        full = ("x" * 124 + ".abc").encode()
        self.assertEqual(c.set(3, 41, full + b"\x01"), 0, "a 128-byte name has no zero")
        self.assertEqual(self.device.song_slots, {2: name})
        self.assertEqual(self.device.selected_song_slot, 2)
        self.assertEqual(self.device.preset_slots[1], {5: "b.veltpreset"})
        self.assertEqual(self.device.preset_slots[3], {1: full.decode()})
        self.assertEqual(self.device.selected_preset_slots, {1: 5})
        self.assertEqual([e["action"] for e in self.device.take_events()], ["assign", "select", "assign", "select", "assign"])
        for parameter, data in ((42, b"short\x00\x01"), (37, b""), (33, b"\x01\x02")):
            with self.subTest(parameter=parameter):
                self.assertEqual(c.set(3, parameter, data), 9)

    def test_settings_read_back_as_they_were_set(self):
        c = self.client
        cases = [
            ("amp volume, a byte read as 32 bits", (3, 1), b"\x2a", b"\x2a\x00\x00\x00"),
            ("tempo 128.5", (7, 7), (12850).to_bytes(2, "big"), (12850).to_bytes(2, "big")),
            ("drums tuning", (3, 11), bytes([36, 38, 42]), bytes([36, 38, 42])),
            ("song name", (3, 21), b"My Song".ljust(63, b"\x00"), b"My Song".ljust(63, b"\x00")),
            ("active part", (1, 3), b"\x02", b"\x02"),
            ("lead quantize", (7, 3), b"\x04", b"\x04"),
            # The hardware settings: a reopened dialog shows what its switches and rows sent.
            ("auto power-down off", (1, 20), b"\x00", b"\x00"),
            ("USB mode", (1, 21), b"\x01", b"\x01"),
            ("speaker off", (3, 12), b"\x00", b"\x00"),
            ("MIDI mode MPE", (3, 13), b"\x01", b"\x01"),
            ("pitch bend 48", (3, 14), b"\x30", b"\x30"),
            ("vibration off", (3, 29), b"\x00", b"\x00"),
            ("metronome on", (3, 32), b"\x01", b"\x01"),
        ]
        for what, (group, parameter), sent, read in cases:
            with self.subTest(what):
                self.assertEqual(c.set(group, parameter, sent), 0)
                self.assertEqual(c.get(group, parameter)[0], read)
        self.assertEqual(c.set(7, 7, b"\x01"), 9, "a tempo of one byte")
        self.assertEqual(c.get(3, 15)[0], bytes([85]), "battery")

    def test_patch_writes_land_in_the_patch_memory_and_its_pull(self):
        c = self.client
        writes = [(0x2010, 0x11), (0x5019, 0xFF), (0x10DC, 0x42), (0x4000, 7)]
        data = bytes([writes[0][1]]) + b"".join(bytes([a >> 8, a & 0xFF, v]) for a, v in writes[1:])
        self.assertEqual(c.set(2, writes[0][0], data), 0)
        for address, value in writes:
            self.assertEqual(c.get(2, address)[0], bytes([value]))
        self.assertEqual(c.set(2, 0x2000, b"\x01\x20"), 9, "a write cut short")
        for block, size in enumerate((221, 128, 128, 128, 52)):
            with self.subTest(block=block):
                answer = c.pull(11, bytes([0, block]))
                self.assertEqual(len(answer), 3 + size)
                base = 0x1000 * (block + 1)
                for address, value in writes:
                    if base <= address < base + size:
                        self.assertEqual(answer[3 + address - base], value)
        self.assertEqual(c.get(2, 0x6000)[1], 2, "no such address")

    def test_pushed_records_are_kept_at_their_save_and_pulled_back(self):
        c = self.client
        # (type, record size, save id, records a fresh device holds)
        for block_type, size, save, held in ((3, 28, 9, 8), (1, 177, 8, 2)):
            with self.subTest(block_type=block_type):
                records = [bytes((i * 5 + k) & 0xFF for k in range(size)) for i in range(3)]
                part = 2
                request = bytes([0, 0, part, 0]) + le32(0) + le32(500)
                for record in records[:-1]:
                    self.assertEqual(c.push(block_type, with_crc(record, part)), (2, None))
                self.assertEqual(c.pull(block_type, request)[3], held, "nothing changes before the save")
                self.assertEqual(c.push(block_type, with_crc(records[-1], part), save=save), (2, 2))
                joined = b"".join(records)
                for offset in (0, 500):
                    answer = c.pull(block_type, bytes([0, 0, part, 0]) + le32(offset) + le32(500))
                    expected = joined[offset:offset + 500]
                    self.assertEqual(answer[2:4], bytes([part, 3]))
                    self.assertEqual(answer[4:12], le32(offset) + le32(len(expected)))
                    self.assertEqual(answer[12:], expected)
                    self.assertEqual(answer[0:2], crc16(expected).to_bytes(2, "big"))

    def test_record_pushes_and_pulls_have_the_record_sizes(self):
        c = self.client
        cases = [  # (type, pushed block, pull request, length of the answer)
            (1, with_crc(bytes(177), 0), bytes([0, 0, 0, 0]) + le32(0) + le32(500), 12 + 177),
            (3, with_crc(bytes(28), 1), bytes([0, 0, 1, 0]) + le32(0) + le32(500), 12 + 28),
            (6, with_crc(bytes(range(20)), 3, pad=1), bytes([0, 0, 3]), 24),
            (7, with_crc(bytes(256), 0), bytes([0, 0, 0]), 3 + 256),
            (8, with_crc(bytes(47), 0), bytes([0, 0, 0]), 3 + 47),
            (9, with_crc(bytes(14), 0), bytes([0, 0, 0]), 3 + 14),
        ]
        for block_type, block, request, length in cases:
            with self.subTest(block_type=block_type):
                self.assertEqual(c.push(block_type, block, save={1: 8, 3: 9}.get(block_type))[0], 2)
                answer = c.pull(block_type, request)
                self.assertEqual(len(answer), length)
                self.assertEqual(answer[-(length - (12 if block_type in (1, 3) else 4 if block_type == 6 else 3)):],
                                 block[4 if block_type == 6 else 3:])
        self.assertEqual(c.push(2, with_crc(bytes(range(84))))[0], 2)
        self.assertEqual(self.device.user_params, bytes(range(84)))

    def test_loop_events_round_trip_with_their_crcs(self):
        c = self.client
        events = random.Random(5).randbytes(700)
        for offset in (0, 500):
            piece = events[offset:offset + 500]
            body = le32(len(piece)) + le32(offset) + piece
            crc = crc16(body)
            self.assertEqual(c.push(5, bytes([crc >> 8, crc & 0xFF, 1, 0]) + body)[0], 2)
        head = le32(500) + le32(0)
        crc = crc16(head)
        answer = c.pull(5, bytes([crc >> 8, crc & 0xFF, 1, 0]) + head)
        self.assertEqual(answer[12:], events[:500])
        self.assertEqual(answer[0:2], crc16(answer[4:]).to_bytes(2, "big"))

    def test_a_seeded_loop_is_what_its_pulls_answer(self):
        c = self.client
        events = bytes(range(40))
        meta = le32(len(events)) + bytes(12) + (3).to_bytes(2, "little") + bytes(2)
        self.device.set_loop(2, meta, events)
        answer = c.pull(6, bytes([0, 0, 2]))
        self.assertEqual(answer[4:], meta)
        head = le32(len(events)) + le32(0)
        crc = crc16(head)
        answer = c.pull(5, bytes([crc >> 8, crc & 0xFF, 2, 0]) + head)
        self.assertEqual(answer[12:], events)
        for part, meta_size in ((4, 20), (0, 19)):
            with self.assertRaises(ValueError):
                self.device.set_loop(part, bytes(meta_size), events)

    def test_erasing_the_song_empties_every_parts_loop_and_nothing_else_does(self):
        c = self.client
        recorded = le32(40) + bytes(12) + (2).to_bytes(2, "little") + bytes(2)
        cases = [
            # transport command, whether the loops go
            (3, True),      # erase the song
            (6, False),     # stop
            (5, False),     # play
        ]
        for code, erased in cases:
            with self.subTest(code=code):
                for part in kiru_peer.PARTS:
                    self.device.set_loop(part, recorded, bytes(range(40)))
                self.assertEqual(c.set(7, 2, bytes([code])), 0)
                for part in kiru_peer.PARTS:
                    answer = c.pull(6, bytes([0, 0, part]))
                    self.assertEqual(answer[4:], bytes(20) if erased else recorded)
                    head = le32(40) + le32(0)
                    crc = crc16(head)
                    events = c.pull(5, bytes([crc >> 8, crc & 0xFF, part, 0]) + head)[12:]
                    self.assertEqual(events, bytes(40) if erased else bytes(range(40)))

    def test_blocks_that_do_not_fit_are_reported_and_refused_when_strict(self):
        c = self.client
        cases = [
            ("seeker with a wrong CRC", 3, b"\x00\x00\x01" + bytes(range(28))),
            ("modifier of 176 bytes", 1, with_crc(bytes(176), 0)),
            ("curve for part 7", 7, with_crc(bytes(256), 7)),
            ("loop metadata short", 6, with_crc(bytes(19), 0, pad=1)),
        ]
        for strict in (False, True):
            self.device.strict = strict
            for what, block_type, block in cases:
                with self.subTest(what, strict=strict):
                    self.device.take_events()
                    self.assertEqual(c.push(block_type, block)[0], 1 if strict else 2)
                    self.assertIn("rx-invalid", [e["event"] for e in self.device.take_events()])
        self.assertEqual(self.device.curves[7][0], bytes(256), "nothing stored")


def pseudo_terminal():
    """(the master, raw, as a peer's link; the slave's descriptor, for the program's end)."""
    master, slave = os.openpty()
    tty.setraw(slave)
    return kiru_peer.MasterPort(master), slave


class ProgramEnd:
    """The program's end of a link: frames written to the slave, answers read from it."""

    def __init__(self, test, slave):
        self.test, self.slave, self.parser = test, slave, velt_protocol.FrameParser()

    def ask(self, sequence, payload):
        os.write(self.slave, velt_protocol.build_frame(payload, sequence))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.slave], [], [], 0.2)
            for frame in self.parser.feed(os.read(self.slave, 4096) if ready else b""):
                if frame.sequence == sequence:
                    return frame.payload
        self.test.fail("no answer to %s" % payload.hex())


class SerialLinkTests(unittest.TestCase):
    """The peer on the master of a pseudo-terminal answers frames written to the slave, and its
    sync hands over what it did once every frame is answered."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(dir=os.environ.get("SOLVANE_TEMP_DIR"))
        self.addCleanup(self.folder.cleanup)
        self.store = kiru_files.FileStore(os.path.join(self.folder.name, "store"))

    def plugged_peer(self, **options):
        master, slave = pseudo_terminal()
        self.addCleanup(os.close, slave)
        peer = kiru_peer.DevicePeer(master, kiru_peer.KiruDevice(store=self.store), **options)
        peer.start()
        self.addCleanup(peer.stop)
        return peer, ProgramEnd(self, slave)

    def test_frames_are_answered_and_the_sync_hands_over_each_with_its_answer(self):
        with open(os.path.join(self.store.root, "Songs", "a.veltsong"), "wb") as f:
            f.write(b"song bytes")
        peer, program = self.plugged_peer()

        self.assertEqual(program.ask(1, bytes([2, 1, 0, 1])), bytes([2, 1, 0, 1, 2, 0, 11, 2, 0]), "SystemInfo")
        self.assertEqual(program.ask(2, bytes([2, 1, 0, 6])), b"\x02\x01\x00\x06K2A0001234\x00")
        self.assertEqual(program.ask(3, bytes([2, 9, 0, 6]) + fields("/Songs", "a.veltsong")),
                         bytes([2, 9, 0, 6]) + crc16(b"song bytes").to_bytes(2, "big"))
        self.assertEqual(program.ask(4, bytes([3, 9, 0, 0]) + fields("/Songs", "missing")), bytes([1, 0, 15]))
        self.assertEqual(program.ask(4, bytes([3, 9, 0, 0]) + fields("/Songs", "missing")), bytes([1, 0, 15]), "asked again")

        record = peer.command("sync")["record"]
        frames = [(e["seq"], e.get("repeat", False)) for e in record if e["event"] == "frame"]
        self.assertEqual(frames, [(1, False), (2, False), (3, False), (4, False), (4, True)])
        replies = [i for i, e in enumerate(record) if e["event"] == "reply"]
        self.assertEqual([record[i]["seq"] for i in replies], [1, 2, 3, 4, 4])
        first = [next(i for i, e in enumerate(record) if e["event"] == "frame" and e["seq"] == seq) for seq in (1, 2, 3, 4)]
        self.assertTrue(all(f < r for f, r in zip(first, replies)), "each answer recorded after its frame")
        files = [e for e in record if e["event"] == "file"]
        self.assertEqual([e.get("repeat", False) for e in files], [False, True], "what the device did for a repeat is marked too")
        self.assertEqual(peer.command("sync")["record"], [], "each sync hands over what came after the one before")

    def test_a_sync_waits_until_a_late_answer_is_written_and_recorded(self):
        peer, program = self.plugged_peer()
        self.assertTrue(peer.command("delay 300"))
        os.write(program.slave, velt_protocol.build_frame(bytes([2, 1, 0, 6]), 9))
        # The frame waits in the pseudo-terminal, or in the peer, or for its answer: the sync hears it out.
        deadline = time.monotonic() + 10
        while peer.port.in_waiting == 0 and peer.outstanding == 0 and time.monotonic() < deadline:
            time.sleep(0.001)
        record = peer.command("sync")["record"]
        self.assertEqual([e["event"] for e in record], ["frame", "reply"])
        self.assertGreaterEqual(record[1]["t"] - record[0]["t"], 0.3)

    def test_a_sync_holds_every_event_however_late_the_record_keeps_them(self):
        record = kiru_peer.Record()
        get = record.queue.get
        record.queue.get = lambda: (time.sleep(0.05), get())[1]       # each event kept 50 ms late
        writers = [threading.Thread(target=lambda n=n: [record.add({"event": "e", "n": n, "i": i}) for i in range(5)])
                   for n in range(3)]
        for writer in writers:
            writer.start()
        for writer in writers:
            writer.join()
        taken = record.take()
        self.assertEqual(sorted((e["n"], e["i"]) for e in taken), [(n, i) for n in range(3) for i in range(5)])
        for n in range(3):
            self.assertEqual([e["i"] for e in taken if e["n"] == n], list(range(5)), "each thread's events in order")

    def test_unplugged_and_plugged_again_the_device_restarts_with_what_it_stores(self):
        peer, program = self.plugged_peer()
        speaker_off, tempo = bytes([3, 3, 0, 12, 0]), bytes([3, 7, 0, 7, 0x51, 0x40])
        self.assertEqual(program.ask(1, speaker_off), bytes([ACK, 0, 0]))
        self.assertEqual(program.ask(2, tempo), bytes([ACK, 0, 0]))
        for line in ("value 3 15 2a", "store 3 32 02", "firmware 2.1.0", "silent"):
            self.assertTrue(peer.command(line))

        peer.command("unplug")
        self.assertEqual([e["event"] for e in peer.command("sync")["record"]][-1], "unplugged")
        master, slave = pseudo_terminal()
        self.addCleanup(os.close, slave)
        peer.plug(master)
        program = ProgramEnd(self, slave)

        cases = [
            ("a SET's value", bytes([2, 3, 0, 12]), bytes([2, 3, 0, 12, 0])),
            ("a SET's tempo", bytes([2, 7, 0, 7]), bytes([2, 7, 0, 7, 0x51, 0x40])),
            ("a stored value", bytes([2, 3, 0, 32]), bytes([2, 3, 0, 32, 2])),
            ("a test's value", bytes([2, 3, 0, 15]), bytes([2, 3, 0, 15, 42])),
            ("an untouched default", bytes([2, 3, 0, 29]), bytes([2, 3, 0, 29, 1])),
            ("the flashed firmware", bytes([2, 1, 0, 1]), bytes([2, 1, 0, 1, 2, 1, 0, 2, 0])),
        ]
        for sequence, (what, request, answer) in enumerate(cases, 10):
            with self.subTest(what):
                # Answered at all: the restart ended the silence with the rest of the misbehaviour.
                self.assertEqual(program.ask(sequence, request), answer)
        self.assertTrue(peer.command("store 3 32 00"))
        self.assertEqual(program.ask(20, bytes([2, 3, 0, 32])), bytes([2, 3, 0, 32, 0]), "store changes a stored setting")

    def test_the_peer_process_takes_its_link_with_the_plug_line(self):
        control, theirs = socket.socketpair()
        process = subprocess.Popen([sys.executable, "-u", os.path.join(os.path.dirname(os.path.abspath(__file__)), "kiru_peer.py"),
                                    "--store", self.store.root], stdin=theirs, stdout=subprocess.PIPE, text=True)
        theirs.close()
        self.addCleanup(process.wait, 30)
        self.addCleanup(process.stdout.close)
        self.addCleanup(control.close)
        answers = process.stdout

        def say(line, fds=()):
            socket.send_fds(control, [(line + "\n").encode()], list(fds))
            return json.loads(answers.readline())

        self.assertEqual(json.loads(answers.readline())["event"], "ready")
        self.assertEqual(say("plug")["message"], "plug: plug needs the master of a pseudo-terminal sent with its line")
        master, slave = os.openpty()
        tty.setraw(slave)
        self.addCleanup(os.close, slave)
        self.assertEqual(say("plug", [master]), {"event": "done", "command": "plug"})
        os.close(master)            # the peer holds its own copy
        self.assertEqual(ProgramEnd(self, slave).ask(1, bytes([2, 1, 0, 6])), b"\x02\x01\x00\x06K2A0001234\x00")
        self.assertEqual([e["event"] for e in say("sync")["record"]], ["frame", "reply"])
        self.assertEqual(say("unplug"), {"event": "done", "command": "unplug"})
        self.assertEqual([e["event"] for e in say("sync")["record"]], ["unplugged"])
        control.sendall(b"quit\n")
        self.assertEqual(process.wait(30), 0)


class ControlCommandTests(unittest.TestCase):
    """Each control command line changes what it names and is answered as done; a bad line raises
    the error that the peer's stdin loop reports as its message."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(dir=os.environ.get("SOLVANE_TEMP_DIR"))
        self.addCleanup(self.folder.cleanup)
        store = kiru_files.FileStore(os.path.join(self.folder.name, "store"))
        self.peer = kiru_peer.DevicePeer(None, kiru_peer.KiruDevice(store=store))     # never plugged in

    def fresh(self):
        """A new device and misbehaviour behind the same peer; the record so far forgotten."""
        store = kiru_files.FileStore(os.path.join(self.folder.name, "store%d" % random.getrandbits(32)))
        self.peer.device = kiru_peer.KiruDevice(store=store)
        self.peer.misbehaviour = kiru_peer.Misbehaviour()
        self.peer.record.take()
        return self.peer.device, self.peer.misbehaviour

    def test_each_command_changes_what_it_names(self):
        m = lambda p: p.misbehaviour     # noqa: E731
        d = lambda p: p.device           # noqa: E731
        b = lambda p: p.device.bulk      # noqa: E731
        pulled = bytes(i % 251 for i in range(300))
        cases = [
            (["drop 3"], lambda p: m(p).drop, 3),
            (["delay 0x10"], lambda p: m(p).delay_ms, 16),
            (["seq-offset 5 2"], lambda p: (m(p).seq_offset, m(p).seq_offset_count), (5, 2)),
            (["corrupt -1 4"], lambda p: (m(p).corrupt_index, m(p).corrupt_count), (-1, 4)),
            (["wrong-seq-every 5"], lambda p: m(p).wrong_seq_every, 5),
            (["listing-prepare-ms 2000"], lambda p: d(p).listing_prepare_ms, 2000),
            (["fail-first-listing"], lambda p: d(p).fail_first_listing, True),
            (["silent"], lambda p: m(p).silent, True),
            (["drop 2", "silent", "seq-offset 1 3", "corrupt 4 5", "wrong-seq-every 5", "delay 9", "answer"],
             lambda p: (m(p).drop, m(p).silent, m(p).seq_offset_count, m(p).corrupt_count, m(p).wrong_seq_every, m(p).delay_ms),
             (0, False, 0, 0, 0, 9)),
            (["ack-error 7"], lambda p: d(p).ack_error, 7),
            (["ack-error-for 3 12 9", "ack-error-for 3 13 8"], lambda p: d(p).ack_errors, {(3, 12): 9, (3, 13): 8}),
            (["get-error-for 2 1 5"], lambda p: d(p).get_errors, {(2, 1): 5}),
            (["ack-error 7", "ack-error-for 3 12 9", "get-error-for 2 1 5", "clear-errors"],
             lambda p: (d(p).ack_error, d(p).ack_errors, d(p).get_errors), (kiru_peer.ERROR_NONE, {}, {})),
            (["rx-processing 2", "rx-result 3"], lambda p: (b(p).rx_processing, b(p).rx_result), (2, 3)),
            (["tx-processing -1", "tx-result 4"], lambda p: (b(p).tx_processing, b(p).tx_result), (-1, 4)),
            (["save-processing 1", "save-result 5"], lambda p: (b(p).save_processing, b(p).save_result), (1, 5)),
            (["tx-source-size 3 300"], lambda p: b(p).sources, {3: pulled}),
            (["tx-source 4 0102", "tx-source 0x5"], lambda p: b(p).sources, {4: b"\x01\x02", 5: b""}),
            (["tx-chunk 100", "tx-endless"], lambda p: (b(p).tx_chunk, b(p).tx_endless), (100, True)),
            (["tx-first 0a0b"], lambda p: b(p).tx_first, b"\x0a\x0b"),
            (["tx-first"], lambda p: b(p).tx_first, b""),
            (["tx-source-size 3 300", "tx-chunk 100", "rx-result 3", "reset-bulk"],
             lambda p: (b(p).sources, b(p).tx_chunk, b(p).rx_result), ({3: pulled}, 500, 2)),
            (["strict 1"], lambda p: d(p).strict, True),
            (["strict 1", "strict 0"], lambda p: d(p).strict, False),
            (["reload-polls 2"], lambda p: d(p).reload_polls, 2),
            (["firmware 2.1.0"], lambda p: d(p).firmware, (2, 1, 0)),
            (["value 3 0x0f 2a01"], lambda p: d(p).values, {(3, 15): b"\x2a\x01"}),
            (["store 3 32 02"], lambda p: d(p).registers[(3, 32)], b"\x02"),
            (["patch 0x1000 0102"], lambda p: Client(d(p)).get(2, 0x1001), (b"\x02", None)),
            (["loop 1 " + "ab" * 20 + " 0102"],
             lambda p: (d(p).loop_meta[1], bytes(d(p).loop_events[1][:3])), (b"\xab" * 20, b"\x01\x02\x00")),
        ]
        for lines, read, expected in cases:
            with self.subTest(" / ".join(lines)):
                self.fresh()
                for line in lines:
                    self.assertEqual(self.peer.command(line + "\n"), {"event": "done", "command": line})
                self.assertEqual(read(self.peer), expected)

    def test_loops_reports_the_loop_of_every_part(self):
        device, _ = self.fresh()
        meta = bytes(range(20))
        device.set_loop(2, meta, b"\x07\x08")
        self.assertEqual(self.peer.command("loops"), {"event": "done", "command": "loops"})
        reports = [e for e in self.peer.command("sync")["record"] if e["event"] == "loops"]
        self.assertEqual(len(reports), 1)
        report = reports[0]
        self.assertEqual(sorted(report["parts"]), ["0", "1", "2", "3"])
        self.assertEqual(report["parts"]["2"]["meta"], meta.hex())
        self.assertEqual(bytes.fromhex(report["parts"]["2"]["events"]), b"\x07\x08" + bytes(4094))
        self.assertEqual(report["parts"]["0"], {"meta": bytes(20).hex(), "events": bytes(4096).hex()})

    def test_the_session_commands_and_the_lines_without_one(self):
        cases = [
            # line, answer, record
            ("  unplug  ", {"event": "done", "command": "unplug"}, ["unplugged"]),
            ("answer 1", {"event": "done", "command": "answer 1"}, []),
            ("sync", {"event": "done", "command": "sync", "record": []}, []),
            ("", None, []),
            ("   \n", None, []),
            ("quit", False, []),
        ]
        for line, answer, record in cases:
            with self.subTest(repr(line)):
                self.fresh()
                self.assertEqual(self.peer.command(line), answer)
                self.assertEqual([e["event"] for e in self.peer.record.take()], record)

    def test_a_bad_line_raises_what_the_peer_reports(self):
        cases = [
            ("bogus 1", ValueError, "unknown command bogus"),
            ("bogus x", ValueError, "invalid literal for int() with base 0: 'x'"),
            ("drop", IndexError, "list index out of range"),
            ("drop two", ValueError, "invalid literal for int() with base 0: 'two'"),
            ("seq-offset 5", IndexError, "list index out of range"),
            ("ack-error-for 3 12", IndexError, "list index out of range"),
            ("quit now", ValueError, "invalid literal for int() with base 0: 'now'"),
            ("value 3", IndexError, "list index out of range"),
            ("value 3 x 00", ValueError, "invalid literal for int() with base 0: 'x'"),
            ("tx-source 4 0g", ValueError, "non-hexadecimal number found in fromhex() arg at position 1"),
            ("firmware 2.x", ValueError, "invalid literal for int() with base 10: 'x'"),
            ("loop 4 00 00", ValueError, "a loop needs a part 0 to 3, 20 bytes of metadata and at most 4096 of events"),
            ("plug", ValueError, "plug needs the master of a pseudo-terminal sent with its line"),
        ]
        for line, error, message in cases:
            with self.subTest(line):
                device, misbehaviour = self.fresh()
                with self.assertRaises(error) as raised:
                    self.peer.command(line)
                self.assertEqual(str(raised.exception), message)
                self.assertEqual(self.peer.record.take(), [], "nothing recorded")
                self.assertFalse(misbehaviour.lock.locked(), "the lock is given back")
                self.assertEqual((misbehaviour.seq_offset, misbehaviour.seq_offset_count, device.ack_errors), (0, 0, {}),
                                 "nothing half set")


if __name__ == "__main__":
    unittest.main()
