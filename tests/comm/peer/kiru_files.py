"""The second-generation device's file storage for the device peer: a folder on the computer
stands for the device's storage, device paths ("/Songs/x.veltsong") name files under it, and the
File group's requests (open, close, delete, rename, copy, CRC, folders) and the two bulk pulls
(file data and folder listing) work on it. Written from the protocol's description.

Each request answers with an acknowledgement error code of the protocol (0 for none). The three
directory write counters (presets, songs, sample pools) rise by one on every change below their
folders: a file written and closed, deleted, renamed, copied; a folder made, removed, renamed."""

import os
import shutil
import tempfile

import velt_protocol as protocol

ERROR_NONE = 0
ERROR_FILE_NOT_FOUND = 15
ERROR_NO_OPEN_FILE = 16
ERROR_DIRECTORY_EXISTS = 17
ERROR_FILE_EXISTS = 18
ERROR_FILE_IS_OPEN = 19
ERROR_UNABLE_TO_DELETE = 20
ERROR_UNABLE_TO_RENAME = 21
ERROR_UNABLE_TO_CREATE = 22
ERROR_DIRECTORY_NOT_FOUND = 23

FIELD_WIDTH = 128

ATTRIBUTE_DIRECTORY = 0x01
ATTRIBUTE_ARCHIVE = 0x10

# The folders a fresh device holds, and the counter each folder's changes raise.
DEFAULT_FOLDERS = ("/Songs", "/Presets/Drum", "/Presets/Bass", "/Presets/Chord", "/Presets/Lead",
                   "/SamplePools", "/SamplePools/User")
COUNTER_FOLDERS = {"presets": "/Presets", "songs": "/Songs", "sample_pools": "/SamplePools"}


def split_fields(data, count):
    """`count` 128-byte text fields, each cut at its first zero byte; None when the data is not
    exactly that long or a field is not UTF-8."""
    if len(data) != count * FIELD_WIDTH:
        return None
    fields = []
    for i in range(count):
        raw = bytes(data[i * FIELD_WIDTH:(i + 1) * FIELD_WIDTH]).split(b"\x00", 1)[0]
        try:
            fields.append(raw.decode("utf-8"))
        except UnicodeDecodeError:
            return None
    return fields


def listing_record(name, attributes, number):
    """One record of a folder listing: the name and a zero byte, attributes and number, each
    16-bit big-endian."""
    return name.encode("utf-8") + b"\x00" + bytes([attributes >> 8 & 0xFF, attributes & 0xFF,
                                                    number >> 8 & 0xFF, number & 0xFF])


class FileStore:
    """Device storage in `root` (a new temporary folder, removed by close(), when None)."""

    def __init__(self, root=None):
        self.owned = root is None
        if root is None:
            temporary = os.environ.get("SOLVANE_TEMP_DIR")
            root = tempfile.mkdtemp(prefix="kiru-store-", dir=temporary if temporary and os.path.isdir(temporary) else None)
        self.root = os.path.realpath(root)
        os.makedirs(self.root, exist_ok=True)
        for folder in DEFAULT_FOLDERS:
            os.makedirs(self.local(folder), exist_ok=True)
        self.counters = {kind: 0 for kind in COUNTER_FOLDERS}
        self.open_path = None       # device path of the open file
        self.open_mode = None       # "read" or "write"
        self.read_snapshot = b""    # the open file's bytes, taken when a read transfer starts
        self.listing = b""          # the records of the last listing asked for

    def close(self):
        if self.owned:
            shutil.rmtree(self.root, ignore_errors=True)

    # --- paths ------------------------------------------------------------------------------------
    @staticmethod
    def join(folder, name=""):
        """The device path of a name in a folder ("/" between them, none doubled)."""
        path = "/" + "/".join(p for p in (folder + "/" + name).split("/") if p)
        return path

    def local(self, device_path):
        """The local path of a device path, or None when it would leave the storage (a ".."
        step or a zero byte)."""
        parts = [p for p in device_path.split("/") if p]
        if any(p in (".", "..") or "\x00" in p for p in parts):
            return None
        return os.path.join(self.root, *parts) if parts else self.root

    def _changed(self, *device_paths):
        for kind, folder in COUNTER_FOLDERS.items():
            if any(p == folder or p.startswith(folder + "/") for p in device_paths):
                self.counters[kind] = (self.counters[kind] + 1) & 0xFFFFFFFF

    def _is_open(self, device_path):
        return self.open_path is not None and self.join(self.open_path) == self.join(device_path)

    # --- the File group's requests ----------------------------------------------------------------
    def open(self, folder, name, mode):
        if self.open_path is not None:
            return ERROR_FILE_IS_OPEN
        path = self.join(folder, name)
        local = self.local(path)
        if local is None or not name:
            return ERROR_FILE_NOT_FOUND if mode == "read" else ERROR_UNABLE_TO_CREATE
        if mode == "read":
            if not os.path.isfile(local):
                return ERROR_FILE_NOT_FOUND
        else:
            parent = self.local(self.join(folder))
            if parent is None or not os.path.isdir(parent):
                return ERROR_DIRECTORY_NOT_FOUND
            if os.path.isdir(local):
                return ERROR_UNABLE_TO_CREATE
            try:
                open(local, "wb").close()
            except OSError:
                return ERROR_UNABLE_TO_CREATE
        self.open_path, self.open_mode = path, mode
        return ERROR_NONE

    def close_file(self):
        if self.open_path is None:
            return ERROR_NO_OPEN_FILE
        if self.open_mode == "write":
            self._changed(self.open_path)
        self.open_path = self.open_mode = None
        self.read_snapshot = b""
        return ERROR_NONE

    def delete(self, folder, name):
        path = self.join(folder, name)
        local = self.local(path)
        if local is None or not os.path.isfile(local):
            return ERROR_FILE_NOT_FOUND
        if self._is_open(path):
            return ERROR_FILE_IS_OPEN
        try:
            os.unlink(local)
        except OSError:
            return ERROR_UNABLE_TO_DELETE
        self._changed(path)
        return ERROR_NONE

    def _move_or_copy(self, fields, copy):
        source = self.join(fields[0], fields[1])
        target = self.join(fields[2], fields[3])
        source_local, target_local = self.local(source), self.local(target)
        if source_local is None or not os.path.isfile(source_local):
            return ERROR_FILE_NOT_FOUND
        if target_local is None or not fields[3]:
            return ERROR_UNABLE_TO_RENAME if not copy else ERROR_UNABLE_TO_CREATE
        if not os.path.isdir(os.path.dirname(target_local)):
            return ERROR_DIRECTORY_NOT_FOUND
        if os.path.exists(target_local):
            return ERROR_FILE_EXISTS
        if self._is_open(source) and not copy:
            return ERROR_FILE_IS_OPEN
        try:
            if copy:
                shutil.copyfile(source_local, target_local)
            else:
                os.rename(source_local, target_local)
        except OSError:
            return ERROR_UNABLE_TO_CREATE if copy else ERROR_UNABLE_TO_RENAME
        self._changed(target) if copy else self._changed(source, target)
        return ERROR_NONE

    def rename(self, source_folder, source_name, target_folder, target_name):
        """Fields in the order this device defines: source folder, source name, target folder,
        target name."""
        return self._move_or_copy((source_folder, source_name, target_folder, target_name), False)

    def copy(self, source_folder, source_name, target_folder, target_name):
        return self._move_or_copy((source_folder, source_name, target_folder, target_name), True)

    def crc(self, folder, name):
        """(error, CRC-16 of the file's bytes)."""
        local = self.local(self.join(folder, name))
        if local is None or not os.path.isfile(local):
            return ERROR_FILE_NOT_FOUND, 0
        with open(local, "rb") as f:
            return ERROR_NONE, protocol.crc16(f.read())

    def create_directory(self, folder):
        path = self.join(folder)
        local = self.local(path)
        if local is None or path == "/":
            return ERROR_UNABLE_TO_CREATE
        if os.path.exists(local):
            return ERROR_DIRECTORY_EXISTS
        if not os.path.isdir(os.path.dirname(local)):
            return ERROR_DIRECTORY_NOT_FOUND
        try:
            os.mkdir(local)
        except OSError:
            return ERROR_UNABLE_TO_CREATE
        self._changed(path)
        return ERROR_NONE

    def delete_directory(self, folder):
        path = self.join(folder)
        local = self.local(path)
        if local is None or path == "/" or not os.path.isdir(local):
            return ERROR_DIRECTORY_NOT_FOUND
        try:
            os.rmdir(local)     # only an empty folder goes
        except OSError:
            return ERROR_UNABLE_TO_DELETE
        self._changed(path)
        return ERROR_NONE

    def rename_directory(self, old, new):
        old_path, new_path = self.join(old), self.join(new)
        old_local, new_local = self.local(old_path), self.local(new_path)
        if old_local is None or old_path == "/" or not os.path.isdir(old_local):
            return ERROR_DIRECTORY_NOT_FOUND
        if new_local is None or new_path == "/" or (new_path + "/").startswith(old_path + "/"):
            return ERROR_UNABLE_TO_RENAME
        if os.path.exists(new_local):
            return ERROR_DIRECTORY_EXISTS
        if self.open_path is not None and self.join(self.open_path).startswith(old_path + "/"):
            return ERROR_FILE_IS_OPEN
        try:
            os.rename(old_local, new_local)
        except OSError:
            return ERROR_UNABLE_TO_RENAME
        self._changed(old_path, new_path)
        return ERROR_NONE

    # --- the bulk transfers -----------------------------------------------------------------------
    def write_block(self, offset, data):
        """Writes pushed bytes into the file open for writing at their offset."""
        if self.open_path is None or self.open_mode != "write":
            return ERROR_NO_OPEN_FILE
        with open(self.local(self.open_path), "r+b") as f:
            f.seek(offset)
            f.write(data)
        return ERROR_NONE

    def start_read(self):
        """The open file's bytes for a read transfer, or None when no file is open for reading."""
        if self.open_path is None or self.open_mode != "read":
            return None
        with open(self.local(self.open_path), "rb") as f:
            self.read_snapshot = f.read()
        return self.read_snapshot

    def list_directory(self, folder):
        """The listing records of a folder in name order (directories with number 0, files with
        the CRC-16 of their bytes), or None when it is not a folder."""
        local = self.local(self.join(folder))
        if local is None or not os.path.isdir(local):
            return None
        records = bytearray()
        # One pass over the folder's entries, opening only files that hold something: a folder of
        # tens of thousands of entries is listed well within a packet's resends.
        for entry in sorted(os.scandir(local), key=lambda e: e.name):
            if entry.is_dir():
                records += listing_record(entry.name, ATTRIBUTE_DIRECTORY, 0)
            elif entry.stat().st_size == 0:
                records += listing_record(entry.name, ATTRIBUTE_ARCHIVE, protocol.crc16(b""))
            else:
                with open(entry.path, "rb") as f:
                    records += listing_record(entry.name, ATTRIBUTE_ARCHIVE, protocol.crc16(f.read()))
        self.listing = bytes(records)
        return self.listing
