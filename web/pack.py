#!/usr/bin/env python3
"""Packs the page's folder into a zip that is the same, byte for byte,
wherever and whenever it is built from one commit: entries sorted by name,
every time the given one (seconds since 1970, UTC), fixed modes, no owner
or extra fields, the same compression.

    web/pack.py FOLDER ZIP EPOCH
"""
import os
import sys
import time
import zipfile


def main(folder, target, epoch):
    # A zip's times are those of a calendar with no zone, from 1980 on.
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]
    top = os.path.basename(os.path.normpath(folder))
    names = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            names.append(os.path.relpath(os.path.join(root, name), folder))
    with zipfile.ZipFile(target, "w") as archive:
        for name in [""] + sorted(names):
            path = os.path.join(folder, name)
            entry = top + "/" + name.replace(os.sep, "/") if name else top + "/"
            if os.path.isdir(path):
                entry = entry.rstrip("/") + "/"
                info = zipfile.ZipInfo(entry, stamp)
                info.create_system = 3  # modes as on a Unix system, wherever it is packed
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
                continue
            info = zipfile.ZipInfo(entry, stamp)
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as source:
                archive.writestr(info, source.read(), compresslevel=9)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
