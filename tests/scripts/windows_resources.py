#!/usr/bin/env python3
"""Reads the version resource and the manifest back out of quelm.exe.

    windows_resources.py QUELM_EXE VERSION

Walks the PE file's resource directory itself (no Windows tools needed)
and checks what Explorer's Properties -> Details and the loader will see:
the fixed file and product version, the version strings, and a manifest
that runs the program as the invoker, long-path aware, with the supported
systems and UTF-8 as its code page.
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_VERSION, RT_MANIFEST = 16, 24


def fail(message):
    sys.exit(f"FAILED: {message}")


def resources(image):
    """{type id: [data bytes, ...]} for every resource in the image."""
    if image[:2] != b"MZ":
        fail("not a PE file")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        fail("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva, _ = struct.unpack_from("<II", image, directories + 2 * 8)
    if resource_rva == 0:
        return {}
    table = optional + optional_size

    def offset_of(rva):
        for i in range(sections):
            s = table + 40 * i
            size, address, raw_size, raw = struct.unpack_from("<IIII", image, s + 8)
            if address <= rva < address + max(size, raw_size):
                return rva - address + raw
        fail(f"address {rva:#x} is in no section")

    base = offset_of(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, base + directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            yield name, target

    found = {}
    for kind, types in entries(0):
        if not types & 0x80000000:
            continue
        for _, names in entries(types & 0x7FFFFFFF):
            for _, languages in entries(names & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", image, base + languages)
                start = offset_of(rva)
                found.setdefault(kind, []).append(image[start:start + size])
    return found


def version_strings(block):
    """The fixed versions and the StringFileInfo values of VS_VERSIONINFO."""
    def node(at):
        length, value_length, text = struct.unpack_from("<HHH", block, at)
        key_end = at + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        return length, value_length, text, key, value_at

    length, value_length, _, key, value_at = node(0)
    if key != "VS_VERSION_INFO":
        fail(f"version resource key is {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from(
        "<IIIIII", block, value_at)
    if signature != 0xFEEF04BD:
        fail("no VS_FIXEDFILEINFO")

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    strings = {}

    def walk(at, end):
        while at < end:
            length, value_length, text, key, value_at = node(at)
            if length == 0:
                break
            if key in ("StringFileInfo", "VarFileInfo") or (len(key) == 8 and text == 1
                                                             and value_length == 0):
                walk(value_at, at + length)
            elif text == 1:
                value = block[value_at:value_at + 2 * value_length].decode("utf-16-le")
                strings[key] = value.rstrip("\0")
            at = (at + length + 3) & ~3

    walk((value_at + value_length + 3) & ~3, length)
    return dotted(file_ms, file_ls), dotted(product_ms, product_ls), strings


def main():
    exe, version = sys.argv[1], sys.argv[2]
    found = resources(open(exe, "rb").read())
    if len(found.get(RT_VERSION, [])) != 1:
        fail("quelm.exe has no version resource")
    if len(found.get(RT_MANIFEST, [])) != 1:
        fail("quelm.exe has no embedded manifest")

    four = ".".join((version.split(".") + ["0"] * 4)[:4])
    file_version, product_version, strings = version_strings(found[RT_VERSION][0])
    if (file_version, product_version) != (four, four):
        fail(f"fixed versions {file_version}, {product_version}, not {four}")
    wanted = {"FileVersion": version, "ProductVersion": version, "ProductName": "QUELM",
              "OriginalFilename": "quelm.exe", "FileDescription": "QUELM file encryption"}
    for key, value in wanted.items():
        if strings.get(key) != value:
            fail(f"{key} is {strings.get(key)!r}, not {value!r}")
    if "QUELM authors" not in strings.get("LegalCopyright", ""):
        fail(f"LegalCopyright is {strings.get('LegalCopyright')!r}")

    manifest = ET.fromstring(found[RT_MANIFEST][0])
    def texts(tag):
        return [e.text.strip() for e in manifest.iter() if e.tag.endswith("}" + tag) and e.text]
    levels = [e.get("level") for e in manifest.iter() if e.tag.endswith("}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        fail(f"execution level {levels}")
    if texts("longPathAware") != ["true"]:
        fail("the manifest does not make the program long-path aware")
    if texts("activeCodePage") != ["UTF-8"]:
        fail("the manifest does not set UTF-8 as the code page")
    systems = {e.get("Id") for e in manifest.iter() if e.tag.endswith("}supportedOS")}
    if "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" not in systems:
        fail("the manifest does not name Windows 10 and 11 as supported")
    print(f"{exe}: version {strings['FileVersion']} ({file_version}), "
          f"manifest asInvoker, longPathAware, UTF-8, {len(systems)} systems")


if __name__ == "__main__":
    main()
