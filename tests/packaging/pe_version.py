"""Reads the version resource of a Windows program (a PE32+ file) as Windows
itself reads it: the fixed block's numeric file and product versions, which
Explorer shows, and the strings of the first string table."""

import struct

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


class PeError(Exception):
    pass


def _align4(offset):
    return (offset + 3) & ~3


class _Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        (magic,) = struct.unpack_from("<H", data, optional)
        if magic != 0x20B:
            raise PeError(f"not a PE32+ image (optional header magic {magic:#x})")
        # The data directories follow PE32+'s 112 bytes of fixed fields; the
        # resource table is the third.
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, optional + 112 + 2 * 8)
        if self.resource_rva == 0:
            raise PeError("no resource table")
        self.sections = []
        table = optional + optional_size
        for index in range(sections):
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from(
                "<IIII", data, table + index * 40 + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise PeError(f"address {rva:#x} is in no section")

    def directory(self, rva):
        """The entries of one resource directory: (id or name, rva, is a
        directory)."""
        at = self.offset(rva)
        named, numbered = struct.unpack_from("<HH", self.data, at + 12)
        entries = []
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, at + 16 + index * 8)
            entries.append((name if not name & 0x80000000 else None,
                            self.resource_rva + (target & 0x7FFFFFFF), bool(target & 0x80000000)))
        return entries

    def first_leaf(self, rva):
        for _, target, is_directory in self.directory(rva):
            return self.first_leaf(target) if is_directory else target
        raise PeError("an empty resource directory")


def version_resource(path):
    """The raw VS_VERSIONINFO block of the program at path."""
    with open(path, "rb") as f:
        image = _Image(f.read())
    for name, target, is_directory in image.directory(image.resource_rva):
        if name == RT_VERSION and is_directory:
            leaf = image.offset(image.first_leaf(target))
            data_rva, size = struct.unpack_from("<II", image.data, leaf)
            start = image.offset(data_rva)
            return image.data[start:start + size]
    raise PeError("no version resource")


def _block(data, at):
    """One node of the version block: (key, value bytes, is text, children,
    end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    if length < 6 or at + length > len(data):
        raise PeError(f"a version block of length {length} at {at}")
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = _align4(key_end + 2)
    is_text = kind == 1
    value_size = value_length * 2 if is_text else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = _align4(value_at + value_size)
    while child < end:
        node = _block(data, child)
        children.append(node)
        child = _align4(node[4])
    return key, value, is_text, children, end


def _dotted(most, least):
    return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"


def read_version(path):
    """{"file_version": "a.b.c.d", "product_version": "a.b.c.d", "strings":
    {name: value}} of the program at path."""
    key, fixed, _, children, _ = _block(version_resource(path), 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        raise PeError(f"not a version block: {key!r} with a fixed part of {len(fixed)} bytes")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != FIXED_SIGNATURE:
        raise PeError(f"the fixed part's signature is {signature:#x}")
    strings = {}
    for child_key, _, _, tables, _ in children:
        if child_key == "StringFileInfo" and tables:
            for name, value, is_text, _, _ in tables[0][3]:
                text = value.decode("utf-16-le") if is_text else value.decode("latin-1")
                strings[name] = text.split("\0", 1)[0]
    return {"file_version": _dotted(file_ms, file_ls),
            "product_version": _dotted(product_ms, product_ls), "strings": strings}
