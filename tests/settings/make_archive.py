#!/usr/bin/env python3
"""Writes a real update archive for the package tests:
make_archive.py <kind> <output> <member bytes>. Kinds: .tar.gz, .tar.xz,
.zip (a folder with three files of random bytes, the first of the given
size), .rar (a RAR 5 signature, random bytes and the end-of-archive block)."""
import io
import os
import sys
import tarfile
import zipfile
import zlib

kind, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
members = [("pkg/a.bin", os.urandom(size)), ("pkg/b.bin", os.urandom(1000)), ("pkg/update.sh", b"#!/bin/sh\n")]
if kind in (".tar.gz", ".tar.xz"):
    with tarfile.open(out, "w:gz" if kind == ".tar.gz" else "w:xz") as tar:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
elif kind == ".zip":
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)
elif kind == ".rar":
    end = bytes([3, 5, 0, 0])
    with open(out, "wb") as f:
        f.write(b"Rar!\x1a\x07\x01\x00" + os.urandom(size) + zlib.crc32(end).to_bytes(4, "little") + end)
else:
    sys.exit(2)
