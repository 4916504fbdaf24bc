#!/usr/bin/env python3
"""Writes a zip again so that its bytes depend only on what it holds.

    reproducible_zip.py ZIP SOURCE_DATE_EPOCH

Run by cmake/package_archive.cmake on the zip CPack made, in its place.
CPack takes from the machine the entries' order (as the file system lists
them), the builder's user and group, and times in local time. Here the
entries are sorted by name, carry no extra fields (no owner, no second
set of times), have mode 755 if CPack's copy could be run and 644
otherwise, and one time: SOURCE_DATE_EPOCH, read as UTC.
"""
import io
import sys
import time
import zipfile

# The earliest time a zip entry can hold.
ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC
EXECUTABLE = 0o111


def rewrite(path, epoch):
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    with zipfile.ZipFile(path) as old:
        entries = sorted((info.filename, info.external_attr >> 16, old.read(info))
                         for info in old.infolist())
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as new:
        for name, mode, data in entries:
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 3  # the modes below are Unix modes
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10  # and MS-DOS's folder flag
                new.writestr(info, b"")
                continue
            info.external_attr = (0o100755 if mode & EXECUTABLE else 0o100644) << 16
            new.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    with open(path, "wb") as f:
        f.write(out.getvalue())


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit():
        sys.exit("usage: reproducible_zip.py ZIP SOURCE_DATE_EPOCH")
    rewrite(sys.argv[1], int(sys.argv[2]))


if __name__ == "__main__":
    main()
