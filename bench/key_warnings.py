#!/usr/bin/env python3
"""How often a key file of random bytes draws a warning that is meant for
text (a line end at its end, blanks before it, a blank at an edge, a
byte-order mark, UTF-16, a code page, quotes): COUNT keys of each
LENGTH, as `head -c LENGTH /dev/urandom` makes them, each given to one
run of the program.

  bench/key_warnings.py [QUELM [COUNT [LENGTH...]]]
      (default: build/quelm, 20000, 16 32 64)

The keys come from a generator seeded with SEED (default 1), so a second
build sees the same keys. Each run is `QUELM /S /E in out /Kkey` with the
key readable by its owner alone; what it prints is then its warnings.
"""
import os
import random
import subprocess
import sys
import tempfile


def main():
    quelm = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quelm")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    lengths = [int(n) for n in sys.argv[3:]] or [16, 32, 64]
    seed = int(os.environ.get("SEED", "1"))
    folder = tempfile.mkdtemp(prefix="quelm-key-warnings-")
    plain = os.path.join(folder, "in")
    key = os.path.join(folder, "key")
    out = os.path.join(folder, "out")
    with open(plain, "wb") as f:
        f.write(b"plain text")
    env = {k: v for k, v in os.environ.items() if k != "QUELM_KEY"}
    print(f"{quelm}: {count} random keys of each length, seed {seed}")
    print(f"{'length':>6} {'warned':>7} {'line end':>9} {'blank':>6} {'mark, UTF-16':>13} "
          f"{'code page':>10} {'quotes':>7}")
    for length in lengths:
        draw = random.Random(seed * 1000 + length)
        warned = line_end = blank = encoding = code_page = quotes = 0
        for _ in range(count):
            fd = os.open(key, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            os.write(fd, draw.randbytes(length))
            os.close(fd)
            # The warnings are on standard error.
            done = subprocess.run([quelm, "/S", "/E", plain, out, "/K" + key], env=env,
                                  stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
            if done.returncode != 0:
                sys.exit(f"status {done.returncode}: {done.stderr!r}")
            os.unlink(out)
            said = done.stderr.decode("utf-8", "replace")
            said = said.replace("WARNING: PASS PHRASE IS TOO SHORT FOR SECURITY!\n", "")
            if said:
                warned += 1
            line_end += "ends with a line end" in said or "blanks before its final line end" in said
            blank += "begins or ends with a blank" in said
            encoding += "byte-order mark" in said or "UTF-16" in said
            code_page += "is not UTF-8" in said
            quotes += "in quotes" in said
        print(f"{length:>6} {warned:>7} {line_end:>9} {blank:>6} {encoding:>13} {code_page:>10} "
              f"{quotes:>7}")
    for name in (plain, key):
        os.unlink(name)
    os.rmdir(folder)


if __name__ == "__main__":
    main()
