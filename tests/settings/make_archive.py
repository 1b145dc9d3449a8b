#!/usr/bin/env python3
"""Writes an update archive for the package tests:
make_archive.py <kind> <output> <bytes> [<form>]. Kinds: .tar.gz, .tar.xz,
.zip (a folder with three files of random bytes, the first of the given
size), .rar (a RAR 5 signature, random bytes and the end-of-archive block).

Forms (tar.gz, tar.xz and zip unless said):
  ordinary       the three files (the default)
  unicode        the three files and one with a Chinese name
  multimember    .tar.gz only: the tar stream in two gzip members
  empty          no entry at all
  bomb           one more file of <bytes> zero bytes
  padded         tar only: <bytes> zero bytes after the tar's end block
  lying          .zip only: a bomb whose directory and local header both
                 say it holds 1000 bytes
  name=<name>    one more file named <name>
  symlink        a symbolic link pkg/lnk to /etc, then a file pkg/lnk/passwd
  hardlink       tar only: a hard link pkg/h to /etc/passwd
  method, crc, sizes, name, flags
                 .zip only: the first local header disagrees with its
                 directory entry in that field
  overlap        .zip only: the directory lists the first entry twice
  gap            .zip only: 16 bytes before the first entry
  zip64          .zip only: one entry written with zip64 fields"""
import gzip
import io
import os
import struct
import sys
import tarfile
import zipfile
import zlib

kind, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
form = sys.argv[4] if len(sys.argv) > 4 else "ordinary"
members = [("pkg/a.bin", os.urandom(size)), ("pkg/b.bin", os.urandom(1000)), ("pkg/update.sh", b"#!/bin/sh\n")]
if form == "unicode":
    members.append(("pkg/说明.txt", "更新说明\n".encode()))
elif form == "empty":
    members = []
elif form == "lying":
    members = members[1:]
elif form == "bomb":
    members = members[1:]
    if kind == ".zip":
        members.append(("pkg/zeros.bin", None))
elif form.startswith("name="):
    members = members[1:] + [(form[5:], b"escaped\n")]
elif form != "ordinary":
    members = members[1:]


def tar_bytes():
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
        if form == "symlink":
            link = tarfile.TarInfo("pkg/lnk")
            link.type, link.linkname = tarfile.SYMTYPE, "/etc"
            tar.addfile(link)
            through = tarfile.TarInfo("pkg/lnk/passwd")
            through.size = 5
            tar.addfile(through, io.BytesIO(b"root\n"))
        elif form == "hardlink":
            link = tarfile.TarInfo("pkg/h")
            link.type, link.linkname = tarfile.LNKTYPE, "/etc/passwd"
            tar.addfile(link)
    return buf.getvalue()


CHUNK = 1 << 20


def tar_pieces():
    """The tar stream as pieces, runs of zeros as the one zero chunk
    repeated (compressed once: a bomb is quick to make)."""
    pieces = []
    if form == "bomb":
        info = tarfile.TarInfo("pkg/zeros.bin")
        info.size = size
        pieces.append(info.tobuf(tarfile.GNU_FORMAT))
    rest = tar_bytes()
    if form == "padded":
        pieces.append(rest)
    if form in ("bomb", "padded"):
        pieces += [None] * (size // CHUNK)
        pieces.append(bytes(size % CHUNK + (-size % 512 if form == "bomb" else 0)))
    if form != "padded":
        pieces.append(rest)
    return pieces


def compress_pieces(compress):
    """One gzip member or xz stream per piece: every gzip and xz reader
    reads them as one stream."""
    zero = compress(bytes(CHUNK))
    return b"".join(zero if p is None else compress(p) for p in tar_pieces())


def zip_bytes():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            if data is None:
                info = zipfile.ZipInfo(name)
                info.compress_type = zipfile.ZIP_DEFLATED
                with z.open(info, "w") as f:
                    zero = bytes(CHUNK)
                    for _ in range(size // CHUNK):
                        f.write(zero)
            elif form == "zip64" and name == "pkg/b.bin":
                with z.open(zipfile.ZipInfo(name), "w", force_zip64=True) as f:
                    f.write(data)
            else:
                z.writestr(zipfile.ZipInfo(name), data, zipfile.ZIP_DEFLATED)
        if form == "symlink":
            link = zipfile.ZipInfo("pkg/lnk")
            link.create_system = 3
            link.external_attr = 0o120777 << 16
            z.writestr(link, "/etc")
            z.writestr(zipfile.ZipInfo("pkg/lnk/passwd"), b"root\n")
    return patch_zip(bytearray(buf.getvalue()))


def patch_zip(b):
    end = b.rfind(b"PK\x05\x06")
    count, cd_size, cd_offset = struct.unpack_from("<HII", b, end + 10)
    if form == "method":
        struct.pack_into("<H", b, 8, 0)
    elif form == "crc":
        b[14] ^= 1
    elif form == "sizes":
        struct.pack_into("<I", b, 22, struct.unpack_from("<I", b, 22)[0] + 1)
    elif form == "name":
        b[30 + 4] = ord("A")
    elif form == "flags":
        struct.pack_into("<H", b, 6, struct.unpack_from("<H", b, 6)[0] | 0x0800)
    elif form == "lying":
        b = bytearray(lying_zip(bytes(b), end, count, cd_size, cd_offset))
    elif form == "overlap":
        record_end = cd_offset + 46 + sum(struct.unpack_from("<HHH", b, cd_offset + 28))
        first = bytes(b[cd_offset:record_end])
        b[end:end] = first
        end += len(first)
        struct.pack_into("<HHII", b, end + 8, count + 1, count + 1, cd_size + len(first), cd_offset)
    elif form == "gap":
        at = cd_offset
        for _ in range(count):
            struct.pack_into("<I", b, at + 42, struct.unpack_from("<I", b, at + 42)[0] + 16)
            at += 46 + sum(struct.unpack_from("<HHH", b, at + 28))
        struct.pack_into("<I", b, end + 16, cd_offset + 16)
        b[0:0] = os.urandom(16)
    return bytes(b)


def lying_zip(b, end, count, cd_size, cd_offset):
    """A last entry of <size> deflated zero bytes whose directory entry and
    local header both say 1000 bytes."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = c.compress(bytes(CHUNK)) + c.flush(zlib.Z_FULL_FLUSH)
    data = chunk * (size // CHUNK) + c.flush()
    name = b"pkg/zeros.bin"
    fields = struct.pack("<HHHHHIIIHH", 20, 0, 8, 0, 0x21, 0, len(data), 1000, len(name), 0)
    local = b"PK\x03\x04" + fields + name
    central = b"PK\x01\x02" + struct.pack("<H", 20) + fields + struct.pack("<HHHII", 0, 0, 0, 0, cd_offset) + name
    entries, directory = b[:cd_offset], b[cd_offset:end]
    new_cd = cd_offset + len(local) + len(data)
    tail = struct.pack("<HHHHIIH", 0, 0, count + 1, count + 1, cd_size + len(central), new_cd, 0)
    return entries + local + data + directory + central + b"PK\x05\x06" + tail


if kind == ".tar.gz":
    if form == "multimember":
        data = tar_bytes()
        half = len(data) // 2
        packed = gzip.compress(data[:half]) + gzip.compress(data[half:])
    else:
        packed = compress_pieces(gzip.compress)
elif kind == ".tar.xz":
    import lzma
    packed = compress_pieces(lzma.compress)
elif kind == ".zip":
    packed = zip_bytes()
elif kind == ".rar":
    end = bytes([3, 5, 0, 0])
    packed = b"Rar!\x1a\x07\x01\x00" + os.urandom(size) + zlib.crc32(end).to_bytes(4, "little") + end
else:
    sys.exit(2)
with open(out, "wb") as f:
    f.write(packed)
