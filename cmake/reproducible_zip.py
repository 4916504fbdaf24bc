#!/usr/bin/env python3
"""Writes a zip whose bytes depend only on what it holds: entries sorted by
name, no extra fields (no owner, no second set of times), mode 755 for a
program and 644 otherwise, and one time, SOURCE_DATE_EPOCH, read as UTC.

    reproducible_zip.py ZIP SOURCE_DATE_EPOCH
        writes again, in its place, a zip CPack made (cmake/package_archive.cmake):
        CPack takes the entries' order from the file system, the builder's
        user and group, and times in local time
    reproducible_zip.py --folder FOLDER ZIP SOURCE_DATE_EPOCH
        packs FOLDER, under its own name, into ZIP (the page's zip, web/build.sh)
"""
import io
import os
import sys
import time
import zipfile

# The earliest time a zip entry can hold.
ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC
EXECUTABLE = 0o111


def write(entries, target, epoch):
    """Entries are (name, mode, data); a folder's name ends with "/"."""
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as new:
        for name, mode, data in sorted(entries):
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 3  # the modes below are Unix modes
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10  # and MS-DOS's folder flag
                new.writestr(info, b"")
                continue
            info.external_attr = (0o100755 if mode & EXECUTABLE else 0o100644) << 16
            new.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    with open(target, "wb") as f:
        f.write(out.getvalue())


def from_zip(path):
    with zipfile.ZipFile(path) as old:
        return [(info.filename, info.external_attr >> 16, old.read(info)) for info in old.infolist()]


def from_folder(folder):
    top = os.path.basename(os.path.normpath(folder))
    entries = [(top + "/", 0, b"")]
    for root, dirs, files in os.walk(folder):
        for name in dirs:
            path = os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/")
            entries.append((f"{top}/{path}/", 0, b""))
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as source:
                # The page holds no program: every file is read, never run.
                entries.append((f"{top}/{os.path.relpath(path, folder).replace(os.sep, '/')}",
                                0o644, source.read()))
    return entries


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[1].isdigit():
        write(from_zip(args[0]), args[0], int(args[1]))
    elif len(args) == 4 and args[0] == "--folder" and args[3].isdigit():
        write(from_folder(args[1]), args[2], int(args[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
