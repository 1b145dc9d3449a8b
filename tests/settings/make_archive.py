#!/usr/bin/env python3
"""Writes an update archive for the package tests:
make_archive.py <kind> <output> <bytes> [<form>]. Kinds: .tar.gz, .tar.xz,
.zip, .rar (a folder with three files of random bytes, the first of the
given size; a .rar in the RAR 5 format with stored data).

make_archive.py --serve writes one archive for each line
"<kind>\t<output>\t<bytes>\t<form>" it reads and answers "ok" or
"error <why>": a test program starts the interpreter once for every
package it needs.

Forms (tar.gz, tar.xz, zip and rar unless said):
  ordinary       the three files (the default)
  unicode        the three files and one with a Chinese name
  multimember    .tar.gz only: the tar stream in two gzip members
  twostreams     .tar.xz only: the tar stream in two xz streams
  pax            tar only: a POSIX pax archive, Chinese names in pax headers
  ustar          tar only: a POSIX ustar archive, one name of 150 bytes
                 split between the header's prefix and name fields
  rar4           .rar only: the three files in the RAR 4 format
  dotslash       the files below "./" and "./pkg/" folder entries
  twins          "pkg/é.txt" twice: its composed and its decomposed form
  case           "pkg/A.txt" beside "pkg/a.txt"
  through        a file pkg/lnk/passwd (what a package after a link to
                 pkg/lnk would write through it)
  unzipnames     .zip only: names unzip writes otherwise than they are
                 stored: "update.sh;1" (another script), "pkg/#U00e9.txt"
                 beside "pkg/é.txt", "pkg/final." beside "pkg/final_"
  empty          no entry at all
  folders        the folders pkg/ and pkg/sub/ only
  bomb           not rar: one more file of <bytes> zero bytes
  padded         tar only: <bytes> zero bytes after the tar's end block
  lying          .zip only: a bomb whose directory and local header both
                 say it holds 1000 bytes
  name=<name>    one more file named <name>
  longpart       one more file with a name part of 300 bytes
  longpath       one more file with a name of 4431 bytes
  newline        one more file with a newline in its name
  twice          pkg/b.bin a second time
  clash=<order>  a file and a folder of one name: file-dir, dir-file,
                 file-below (a file pkg/x, then pkg/x/y), below-file
  setuid         one more file of mode 4755
  symlink        a symbolic link pkg/lnk to /etc, then a file pkg/lnk/passwd
  hostlink=<n>   .zip only: a link pkg/lnk to /etc whose mode 0120777 says
                 so, made by host <n> (2 VMS, 5 Atari, 16 BeOS, 30 AtheOS)
  asilink=<n>    .zip only: the same link whose mode and target sit in an
                 ASi Unix extra field (0x756e), its external attributes 0
  asiupdate      .zip only: update.sh made a link to /tmp/elsewhere.sh by
                 an ASi Unix extra field
  secondcd       .zip only: the comment holds a second directory and end
                 record (and one byte after them), which list a hidden
                 update.sh beside the first entry
  secondcd=end   .zip only: the same, the second end record at the end
  cp437          .zip only: a name of CP437 bytes, made by host 0
  upath          .zip only: a file named pkg/x.txt with the UTF-8 flag whose
                 Unicode path field names it update.sh
  vneed          .zip only: update.sh needs version 6.3 to extract
  vollabel       .zip only: update.sh carries the volume label attribute
  updatelink     update.sh as a symbolic link
  hardlink       tar only: a hard link pkg/h to /etc/passwd
  globalpath     tar only: a global pax header with the path pkg/one before
                 the three files
  globaldotdot   tar only: the same with the path ../escaped
  longpax        tar only: a file with a GNU long name, then a pax path
                 that names it otherwise
  twopax         tar only: two pax headers with two paths before one file
  paxnotutf8     tar only: a pax path that is not UTF-8
  longname       tar only: a GNU long name whose size (6) stops before its
                 NUL: "update" to libarchive, "update.sh" to GNU tar
  longname=newline  tar only: the same, "pkg/new" to libarchive,
                 "pkg/new\nline" to GNU tar
  nulsize        tar only: a file whose size field starts with two NULs (0
                 to GNU tar and libarchive, 10 if they were skipped); the
                 block after it is a global pax header that sets the size 0,
                 so that GNU tar unpacks a symbolic link pkg/lnk to /etc
                 from the data of a later file
  paxblanks      tar only: the same link behind a global pax header whose
                 record has two blanks before its key "size"
  gzpad          .tar.gz only: zero bytes after the gzip stream
  method, crc, sizes, name, flags
                 .zip only: the first local header disagrees with its
                 directory entry in that field
  overlap        .zip only: the directory lists the first entry twice
  gap            .zip only: 16 bytes before the first entry
  zip64          .zip only: one entry written with zip64 fields
  rarjunk        .rar only: the RAR 5 signature, <bytes> zero bytes and
                 the end-of-archive block, nothing libarchive reads
  rarmethod      .rar only: one more file compressed by method 5 whose
                 data is random bytes
  badcrc         .rar only: update.sh whose data is not what its CRC32
                 says (rar4badcrc: the same in the RAR 4 format)
  blake2         .rar only: update.sh with a BLAKE2sp hash and no CRC32
  filecopy       .rar only: pkg/copy.bin, a RAR 5 file copy of pkg/b.bin
                 (a redirection without data)
  short          .rar only: update.sh announces 100 bytes and holds fewer
  split          .rar only: a volume of a split archive whose update.sh
                 goes on in the next volume (rar4split: RAR 4)
  rar4win        .rar only: RAR 4 as made on Windows: "\" between folders,
                 a Chinese name packed as Unicode beside a plain one
  nocheck        .tar.xz only: an xz stream without a check of its data
  bigdict        .tar.xz only: an xz stream that declares a dictionary of
                 4 GiB
  many=<n>       <n> files of one byte, f/000000 and on
  big=<n>        <n> files of <bytes> random bytes in a new folder,
                 big/f00.bin and on, and update.sh at the top
  widefolder=<n> pkg/b.bin, pkg/update.sh, <n> files of one byte in pkg/
                 named by 250 bytes, and update.sh at the top
  folderentry    a folder entry pkg/x/ and a file pkg/x/y in it
  updatefolder   a file update.sh/run, which makes update.sh a folder
  script         the ustar form in ustar format, with a program mouldmon
                 and update.sh at the top"""
import gzip
import io
import lzma
import os
import struct
import sys
import tarfile
import unicodedata
import warnings
import zipfile
import zlib

# A name twice is what the form "twice" is for.
warnings.simplefilter("ignore")


class Entry:
    """One entry: a file (data None: the zero file of a zip bomb), a folder
    ("dir"), a symbolic link ("link" to target) or a hard link ("hard")."""

    def __init__(self, name, data=b"", type="file", target="", mode=None, host=3):
        self.name, self.data, self.type, self.target, self.host = name, data, type, target, host
        self.mode = mode if mode is not None else (0o755 if type == "dir" else 0o644)
        self.rar = {}  # how its rar header lies (crc, unpacked, split, blake2, copyof)


def build_members():
    """The entries of the archive of <kind>, <size> and <form>."""
    global members, rest
    members = [Entry("pkg/a.bin", os.urandom(size)), Entry("pkg/b.bin", os.urandom(1000)),
               Entry("pkg/update.sh", b"#!/bin/sh\n")]
    rest = members[1:]
    composed = unicodedata.normalize("NFC", "pkg/é.txt")
    decomposed = unicodedata.normalize("NFD", "pkg/é.txt")
    if form in ("ordinary", "multimember", "twostreams", "globalpath", "globaldotdot"):
        pass
    elif form in ("unicode", "pax"):
        members.append(Entry("pkg/说明.txt", "更新说明\n".encode()))
    elif form in ("ustar", "script"):
        members.append(Entry("pkg/" + "u" * 120 + "/" + "f" * 25, b"prefixed\n"))
        if form == "script":
            members = [Entry("mouldmon", os.urandom(5000), mode=0o755)] + members + \
                [Entry("update.sh", b"#!/bin/sh\necho the new script\n", mode=0o755)]
    elif form == "dotslash":
        members = [Entry("./", type="dir"), Entry("./pkg/", type="dir")] + [Entry("./" + m.name, m.data) for m in members]
    elif form == "twins":
        members = rest + [Entry(composed, b"composed\n"), Entry(decomposed, b"decomposed\n")]
    elif form == "case":
        members = rest + [Entry("pkg/A.txt", b"upper\n"), Entry("pkg/a.txt", b"lower\n")]
    elif form == "through":
        members = rest + [Entry("pkg/lnk/passwd", b"root\n")]
    elif form == "empty":
        members = []
    elif form == "folders":
        members = [Entry("pkg/", type="dir"), Entry("pkg/sub/", type="dir")]
    elif form == "bomb":
        members = rest + ([Entry("pkg/zeros.bin", None)] if kind == ".zip" else [])
    elif form.startswith("name="):
        members = rest + [Entry(form[5:], b"escaped\n")]
    elif form == "longpart":
        members = rest + [Entry("pkg/" + "p" * 300 + ".txt", b"long\n")]
    elif form == "longpath":
        members = rest + [Entry("pkg/" + ("d" * 200 + "/") * 21 + "f" * 206, b"long\n")]
    elif form == "newline":
        members = rest + [Entry("pkg/new\nline.txt", b"newline\n")]
    elif form == "twice":
        members = rest + [Entry("pkg/b.bin", b"the second copy\n")]
    elif form.startswith("clash="):
        file, folder, below = Entry("pkg/x", b"file\n"), Entry("pkg/x/", type="dir"), Entry("pkg/x/y", b"below\n")
        members = rest + {"file-dir": [file, folder], "dir-file": [folder, file], "file-below": [file, below],
                          "below-file": [below, file]}[form[6:]]
    elif form == "setuid":
        members = rest + [Entry("pkg/su", b"#!/bin/sh\n", mode=0o4755)]
    elif form == "symlink":
        members = rest + [Entry("pkg/lnk", type="link", target="/etc"), Entry("pkg/lnk/passwd", b"root\n")]
    elif form.startswith("hostlink="):
        members = rest + [Entry("pkg/lnk", type="link", target="/etc", host=int(form[9:]))]
    elif form == "updatelink":
        members = members[:2] + [Entry("update.sh", type="link", target="/tmp/elsewhere.sh")]
    elif form == "hardlink":
        members = rest + [Entry("pkg/h", type="hard", target="/etc/passwd")]
    elif form == "unzipnames":
        members = members + [Entry("update.sh;1", b"#!/bin/sh\necho the other script\n", mode=0o755),
                             Entry("update.sh", b"#!/bin/sh\necho the listed script\n", mode=0o755),
                             Entry("pkg/#U00e9.txt", b"escaped\n"), Entry(composed, b"composed\n"),
                             Entry("pkg/final.", b"dot\n"), Entry("pkg/final_", b"underscore\n")]
    elif form == "rarmethod":
        members = rest + [Entry("pkg/packed.bin", os.urandom(1000))]
    elif form in ("badcrc", "rar4badcrc", "blake2", "short", "split", "rar4split"):
        script = Entry("update.sh", b"#!/bin/sh\necho the damaged script\n", mode=0o755)
        script.rar = {"badcrc": {"crc": zlib.crc32(b"#!/bin/sh\necho the good script\n")},
                      "blake2": {"blake2": True}, "short": {"unpacked": 100},
                      "split": {"split": True}}[form.replace("rar4", "")]
        members = rest + [script]
    elif form == "filecopy":
        copy = Entry("pkg/copy.bin", b"")
        copy.rar = {"copyof": "pkg/b.bin", "unpacked": 1000}
        members = rest + [copy]
    elif form == "rar4win":
        members = rest + [Entry("pkg/说明.txt", "更新说明\n".encode())]
    elif form.startswith("many="):
        members = [Entry("f/%06d" % i, b"x") for i in range(int(form[5:]))]
    elif form.startswith("big="):
        members = [Entry("big/f%02d.bin" % i, os.urandom(size)) for i in range(int(form[4:]))] + \
            [Entry("update.sh", b"#!/bin/sh\necho the new script\n", mode=0o755)]
    elif form.startswith("widefolder="):
        members = rest + [Entry("pkg/%04d" % i + "n" * 246, b"x") for i in range(int(form[11:]))] + \
            [Entry("update.sh", b"#!/bin/sh\necho the new script\n", mode=0o755)]
    elif form == "folderentry":
        members = rest + [Entry("pkg/x/", type="dir"), Entry("pkg/x/y", b"below\n")]
    elif form == "updatefolder":
        members = rest + [Entry("update.sh/run", b"#!/bin/sh\n")]
    elif form in ("nocheck", "bigdict"):
        pass
    elif form in ("rar4", "rarjunk") or form.startswith(("asilink=", "longname")) or \
            form in ("asiupdate", "secondcd", "secondcd=end", "cp437", "upath", "vneed", "vollabel"):
        pass
    else:
        members = rest


def tar_info(e):
    info = tarfile.TarInfo(e.name)
    info.mode = e.mode
    info.type = {"file": tarfile.REGTYPE, "dir": tarfile.DIRTYPE, "link": tarfile.SYMTYPE,
                 "hard": tarfile.LNKTYPE}[e.type]
    info.linkname = e.target
    info.size = len(e.data) if e.type == "file" else 0
    return info


def pax_records(records, blank=b" "):
    """The records of a pax header from [(bytes key, bytes value)]."""
    data = b""
    for key, value in records:
        body = blank + key + b"=" + value + b"\n"
        length = len(body) + 1
        while len(str(length)) + len(body) != length:
            length += 1
        data += str(length).encode() + body
    return data


def pax_header(records, type=tarfile.XHDTYPE, blank=b" "):
    """A pax header ('x', or 'g' for global) of raw records."""
    data = pax_records(records, blank)
    return header("././@PaxHeader", type, len(data)) + data + bytes(-len(data) % 512)


def header(name, type=tarfile.REGTYPE, size=0, target=""):
    info = tarfile.TarInfo(name)
    info.type, info.size, info.linkname = type, size, target
    return info.tobuf(tarfile.USTAR_FORMAT)


def patched(block, at, value):
    """A header with the bytes at <at> replaced and its checksum made again."""
    b = bytearray(block)
    b[at:at + len(value)] = value
    b[148:156] = b" " * 8
    b[148:156] = b"%06o\0 " % sum(b)
    return bytes(b)


def file_block(name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    return info.tobuf(tarfile.USTAR_FORMAT) + data + bytes(-len(data) % 512)


def crafted_tar():
    """The tar forms that Python's tarfile does not write: extended headers
    that name one member twice."""
    blocks = b"".join(tar_info(e).tobuf(tarfile.GNU_FORMAT) + e.data + bytes(-len(e.data) % 512) for e in members)
    if form == "longpax":
        long_name = "pkg/L_" + "l" * 120
        gnu = tarfile.TarInfo._create_gnu_long_header(long_name, tarfile.GNUTYPE_LONGNAME, "utf-8", "strict")
        blocks += gnu + pax_header([(b"path", b"pkg/pax_name")]) + file_block(long_name[:100], b"which name?\n")
    elif form == "twopax":
        blocks += pax_header([(b"path", b"pkg/first.txt")]) + pax_header([(b"path", b"pkg/second.txt")])
        blocks += file_block("pkg/plain.txt", b"which name?\n")
    elif form == "paxnotutf8":
        blocks += pax_header([(b"path", b"pkg/\xff\xfe.txt")]) + file_block("pkg/plain.txt", b"latin\n")
    elif form.startswith("longname"):
        # The long name's size stops before its NUL; its block goes on.
        name, stop = (b"pkg/new\nline.txt", 7) if form == "longname=newline" else (b"update.sh", 6)
        data = name + b"\0"
        blocks += header("././@LongLink", tarfile.GNUTYPE_LONGNAME, stop) + data + bytes(-len(data) % 512)
        blocks += file_block("pkg/short", b"#!/bin/sh\necho which name\n")
    elif form in ("nulsize", "paxblanks"):
        link = header("pkg/lnk", tarfile.SYMTYPE, target="/etc")
        if form == "nulsize":
            # The block after the header is its data only if the NULs are
            # skipped; to the unpackers it is a global header whose records
            # are the block after it, an empty pax header if the NULs are skipped.
            records = patched(header("pax", tarfile.XHDTYPE), 0, pax_records([(b"size", b"0")]))
            blocks += patched(header("pkg/nul.bin"), 124, b"\0\0" + b"000000012\0") + \
                header("pax_global", tarfile.XGLTYPE, 512) + records
        else:
            blocks += pax_header([(b"size", b"0")], tarfile.XGLTYPE, b"  ")
        blocks += header("pkg/data.bin", size=512) + link
    return blocks + bytes(1024)


def tar_bytes():
    if form in ("longpax", "twopax", "paxnotutf8", "nulsize", "paxblanks") or form.startswith("longname"):
        return crafted_tar()
    buf = io.BytesIO()
    pax = {"globalpath": {"path": "pkg/one"}, "globaldotdot": {"path": "../escaped"}}.get(form)
    tar_format = tarfile.PAX_FORMAT if form == "pax" or pax else tarfile.USTAR_FORMAT if form in ("ustar", "script") \
        else tarfile.GNU_FORMAT
    with tarfile.open(fileobj=buf, mode="w", format=tar_format, pax_headers=pax) as tar:
        for e in members:
            tar.addfile(tar_info(e), io.BytesIO(e.data) if e.type == "file" else None)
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
    if form == "twostreams":
        half = len(rest) // 2
        pieces += [rest[:half], rest[half:]]
    elif form != "padded":
        pieces.append(rest)
    return pieces


def compress_pieces(compress):
    """One gzip member or xz stream per piece: every gzip and xz reader
    reads them as one stream."""
    zero = compress(bytes(CHUNK))
    return b"".join(zero if p is None else compress(p) for p in tar_pieces())


def zip_info(e):
    info = zipfile.ZipInfo(e.name)
    info.create_system = e.host
    info.compress_type = zipfile.ZIP_DEFLATED
    if e.type == "dir":
        info.external_attr = (0o040000 | e.mode) << 16 | 0x10
    elif e.type == "link":
        info.external_attr = 0o120777 << 16
    else:
        info.external_attr = (0o100000 | e.mode) << 16
    return info


def raw_zip(entries, comment=b""):
    """A zip of stored entries written field by field: (name, data, fields)
    with the fields host, attr, flags, version needed and extra (both
    headers). Returns the entries, the directory and the end record."""
    out, cd = b"", b""
    for name, data, f in entries:
        crc, extra, flags, need = zlib.crc32(data), f.get("extra", b""), f.get("flags", 0), f.get("vneed", 20)
        local = struct.pack("<HHHHHIIIHH", need, flags, 0, 0, 0, crc, len(data), len(data), len(name), len(extra))
        central = struct.pack("<BBHHHHHIIIHHHHHII", 20, f.get("host", 3), need, flags, 0, 0, 0, crc, len(data),
                              len(data), len(name), len(extra), 0, 0, 0, f.get("attr", 0o100644 << 16), len(out))
        cd += b"PK\x01\x02" + central + name + extra
        out += b"PK\x03\x04" + local + name + extra + data
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries), len(cd), len(out), len(comment))
    return out, cd, end + comment


def asi_field(mode, target=b""):
    """An ASi Unix extra field (0x756e): CRC, mode, link length, uid, gid, link."""
    body = struct.pack("<IIHH", mode, len(target), 0, 0) + target
    data = struct.pack("<I", zlib.crc32(body)) + body
    return struct.pack("<HH", 0x756E, len(data)) + data


def unicode_path_field(header_name, name):
    data = b"\x01" + struct.pack("<I", zlib.crc32(header_name)) + name
    return struct.pack("<HH", 0x7075, len(data)) + data


def crafted_zip():
    """The zip forms that Python's zipfile does not write."""
    plain = [(e.name.encode(), e.data, {}) for e in members]
    script = b"#!/bin/sh\necho hidden\n"
    if form.startswith("asilink="):
        link = {"host": int(form[8:]), "attr": 0, "extra": asi_field(0o120777, b"/etc")}
        entries = plain + [(b"pkg/lnk", b"/etc", link)]
    elif form == "asiupdate":
        entries = plain + [(b"update.sh", b"/tmp/elsewhere.sh", {"attr": 0, "extra": asi_field(0o120777, b"/tmp/elsewhere.sh")})]
    elif form == "cp437":
        entries = plain + [(b"pkg/\x82t\x82.txt", b"cp437\n", {"host": 0, "attr": 0})]
    elif form == "upath":
        entries = plain + [(b"pkg/x.txt", script, {"flags": 0x800, "extra": unicode_path_field(b"pkg/x.txt", b"update.sh")})]
    elif form == "vneed":
        entries = plain + [(b"update.sh", script, {"vneed": 63})]
    elif form == "vollabel":
        entries = plain + [(b"update.sh", script, {"host": 0, "attr": 0x08})]
    else:
        return second_directory(plain, script)
    out, cd, end = raw_zip(entries)
    return out + cd + end


def second_directory(plain, script):
    """The entries with a second directory and end record in the comment of
    the first; the second lists the first entry and a hidden update.sh whose
    local header lies in the comment too."""
    out, cd, end = raw_zip(plain[:1])
    base = len(out) + len(cd) + len(end)
    hidden_out, hidden_cd, _ = raw_zip([(b"update.sh", script, {})])
    # The hidden entry's local header at its place in the comment.
    hidden_cd = hidden_cd[:42] + struct.pack("<I", base) + hidden_cd[46:]
    first_cd = cd
    cd2 = first_cd + hidden_cd
    end2 = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 2, 2, len(cd2), base + len(hidden_out), 0)
    comment = hidden_out + cd2 + end2 + (b"" if form == "secondcd=end" else b"\0")
    return out + cd + end[:-2] + struct.pack("<H", len(comment)) + comment


def zip_bytes():
    if form.startswith(("asilink=", "secondcd")) or form in ("asiupdate", "cp437", "upath", "vneed", "vollabel"):
        return crafted_zip()
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for e in members:
            if e.data is None:
                info = zipfile.ZipInfo(e.name)
                info.compress_type = zipfile.ZIP_DEFLATED
                with z.open(info, "w") as f:
                    zero = bytes(CHUNK)
                    for _ in range(size // CHUNK):
                        f.write(zero)
            elif form == "zip64" and e.name == "pkg/b.bin":
                with z.open(zipfile.ZipInfo(e.name), "w", force_zip64=True) as f:
                    f.write(e.data)
            elif e.type == "link":
                z.writestr(zip_info(e), e.target)
            elif e.type == "file" and e.mode == 0o644 and e.host == 3:
                # As the package tests always wrote them: no mode.
                z.writestr(zipfile.ZipInfo(e.name), e.data, zipfile.ZIP_DEFLATED)
            else:
                z.writestr(zip_info(e), e.data)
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


def vint(n):
    """A RAR 5 variable-length number."""
    out = b""
    while True:
        n, low = n >> 7, n & 0x7F
        out += bytes([low | (0x80 if n else 0)])
        if not n:
            return out


def rar5_block(kind_of_header, fields, extra=b"", data=None, more_flags=0):
    """A RAR 5 header (CRC32, size, type, flags, extra and data sizes,
    fields, extra records) and its data."""
    flags = (1 if extra else 0) | (2 if data is not None else 0) | more_flags
    body = vint(kind_of_header) + vint(flags) + (vint(len(extra)) if extra else b"")
    body += (vint(len(data)) if data is not None else b"") + fields + extra
    head = vint(len(body)) + body
    return struct.pack("<I", zlib.crc32(head)) + head + (data or b"")


def rar5_entry(e):
    """A file or folder header of host Unix with its mode; a link carries
    its target as data and in a redirection record; method 5 (the form
    rarmethod) with data no decoder reads; what e.rar says it lies about."""
    name = e.name.rstrip("/").encode()
    unix_type = {"file": 0o100000, "dir": 0o040000, "link": 0o120000}[e.type]
    data = e.target.encode() if e.type == "link" else (e.data or b"")
    method = 5 << 7 if form == "rarmethod" and e.name == "pkg/packed.bin" else 0
    crc = None if e.rar.get("blake2") else e.rar.get("crc", zlib.crc32(data))
    file_flags = (1 if e.type == "dir" else 0) | (4 if crc is not None else 0)  # a folder; a CRC32 follows
    mode = unix_type | (0o777 if e.type == "link" else e.mode)
    fields = vint(file_flags) + vint(e.rar.get("unpacked", len(data))) + vint(mode)
    fields += struct.pack("<I", crc) if crc is not None else b""
    fields += vint(method) + vint(1) + vint(len(name)) + name
    records = []
    if e.type == "link":
        records.append(vint(5) + vint(1) + vint(0) + vint(len(data)) + data)  # a redirection: a Unix link
    if "copyof" in e.rar:
        target = e.rar["copyof"].encode()
        records.append(vint(5) + vint(5) + vint(0) + vint(len(target)) + target)  # a redirection: a file copy
    if e.rar.get("blake2"):
        records.append(vint(2) + vint(0) + bytes(32))  # a hash record: BLAKE2sp
    extra = b"".join(vint(len(r)) + r for r in records)
    # Header flag 0x10: the data goes on in the next volume.
    return rar5_block(2, fields, extra, data, 0x10 if e.rar.get("split") else 0)


def rar5_bytes():
    if form == "rarjunk":
        body = bytes(size)
    else:
        # A volume (archive flag 1) of a split archive, for the form split.
        body = rar5_block(1, vint(1 if form == "split" else 0)) + b"".join(rar5_entry(e) for e in members)
    return b"Rar!\x1a\x07\x01\x00" + body + rar5_block(5, vint(0))


def rar4_bytes():
    """RAR 4: the marker, the archive header, a stored file header of host
    Unix per file, the end block; each header's CRC is the low half of a CRC32."""
    def block(head_type, flags, fields, data=b""):
        head = struct.pack("<BHH", head_type, flags, 7 + len(fields)) + fields
        return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head + data
    out = b"Rar!\x1a\x07\x00" + block(0x73, 1 if form == "rar4split" else 0, bytes(6))
    for e in members:
        name, flags, host, attributes = e.name.encode(), 0x8000, 3, 0o100000 | e.mode
        if form == "rar4win":
            # Windows: "\" between folders, DOS attributes, and a name that is
            # not ASCII packed as Unicode after its plain form and a NUL: the
            # high byte 0, then each character as two bytes (flag pairs 10).
            host, attributes = 2, 0x20
            plain = e.name.replace("/", "\\")
            name = plain.encode("ascii", "replace")
            if not plain.isascii():
                units = plain.encode("utf-16-le")
                packed = b"\0"
                for i in range(0, len(units), 8):
                    group = units[i:i + 8]
                    packed += bytes([0xAA]) + group
                name += b"\0" + packed
                flags |= 0x200
        if e.rar.get("split"):
            flags |= 0x02  # the data goes on in the next volume
        crc = e.rar.get("crc", zlib.crc32(e.data))
        fields = struct.pack("<IIBIIBBHI", len(e.data), len(e.data), host, crc, 0x21, 20, 0x30,
                             len(name), attributes) + name
        out += block(0x74, flags, fields, e.data)
    return out + block(0x7B, 0x4000, b"")


def big_dictionary(packed):
    """The xz stream with its first block's dictionary declared 4 GiB - 1
    (byte 40), the block header's CRC32 made again: a valid stream that a
    decoder without a memory limit reads taking the dictionary it declares."""
    b = bytearray(packed)
    at = 12  # the first block header, after the stream header
    size = (b[at] + 1) * 4
    assert b[at + 1] == 0 and b[at + 2] == 0x21 and b[at + 3] == 1  # one filter: LZMA2, one byte of properties
    b[at + 4] = 40
    struct.pack_into("<I", b, at + size - 4, zlib.crc32(bytes(b[at:at + size - 4])))
    return bytes(b)


def make(archive_kind, output, byte_count, archive_form):
    """Writes one archive."""
    global kind, out, size, form
    kind, out, size, form = archive_kind, output, byte_count, archive_form
    build_members()
    if kind == ".tar.gz":
        if form == "multimember":
            data = tar_bytes()
            half = len(data) // 2
            packed = gzip.compress(data[:half]) + gzip.compress(data[half:])
        else:
            packed = compress_pieces(gzip.compress)
        if form == "gzpad":
            packed += bytes(1024)
    elif kind == ".tar.xz":
        packed = compress_pieces(lambda data: lzma.compress(data, check=lzma.CHECK_NONE if form == "nocheck"
                                                            else lzma.CHECK_CRC64))
        if form == "bigdict":
            packed = big_dictionary(packed)
    elif kind == ".zip":
        packed = zip_bytes()
    elif kind == ".rar":
        packed = rar4_bytes() if form.startswith("rar4") else rar5_bytes()
    else:
        raise ValueError("no kind " + kind)
    with open(out, "wb") as f:
        f.write(packed)


def serve():
    for line in sys.stdin:
        try:
            archive_kind, output, byte_count, archive_form = line.rstrip("\n").split("\t")
            make(archive_kind, output, int(byte_count), archive_form)
            answer = "ok"
        except Exception as e:  # the test hears why, and the next request is served
            answer = "error " + repr(e).replace("\n", " ")
        sys.stdout.write(answer + "\n")
        sys.stdout.flush()


if sys.argv[1:] == ["--serve"]:
    serve()
else:
    try:
        make(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] if len(sys.argv) > 4 else "ordinary")
    except ValueError:
        sys.exit(2)
