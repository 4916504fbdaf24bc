#!/usr/bin/env python3
"""What the hint costs a decryption, the whole program beside a build
without it (the commit before it, say): a right key, whose output does
not look random, from a file and through a pipe (whose first 64 KiB are
kept for the tries); and a wrong key file whose slips give the most tries
(a code page that both pages read, quotes, a blank and CR LF: eight),
whose output looks random, so that every try runs.

  bench/hint_cost.py QUELM OTHER_QUELM [ROUNDS [LOOPS]]   (default 15, 40)

Each round runs every variant LOOPS times in turn, each run a fresh
process; a run's figures are its wall time and its processor time (user
and system, from wait4), and a variant's figure in a round the mean of
its runs. Medians over the rounds. Files in /dev/shm (a folder of its
own); the load average is printed before and after.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TEXT = b"The quick brown fox jumps over the lazy dog. " * 1457  # 65565 bytes
MEANT = b"M\xc3\xa4rchen"
SLIPPED_KEY = b'"M\xe4rchen" \r\n'  # 1252 and 850 both read it: eight tries


def run(argv, stdin_path):
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv}: status {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    builds = {"new": os.path.abspath(sys.argv[1]), "other": os.path.abspath(sys.argv[2])}
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    loops = int(sys.argv[4]) if len(sys.argv) > 4 else 40
    root = "/dev/shm" if os.path.isdir("/dev/shm") else None
    folder = tempfile.mkdtemp(prefix="quelm-slips-hint-cost-", dir=root)
    try:
        right = os.path.join(folder, "right.enc")
        key = os.path.join(folder, "slipped.key")
        with open(os.path.join(folder, "plain"), "wb") as f:
            f.write(TEXT)
        with open(key, "wb") as f:
            f.write(SLIPPED_KEY)
        os.chmod(key, 0o600)
        subprocess.run([builds["other"], "/S", "/E", os.path.join(folder, "plain"), right,
                        "/Pcorrect horse"], check=True)
        wrong = os.path.join(folder, "wrong.enc")
        env_key = dict(os.environ, QUELM_KEY=MEANT.decode())
        subprocess.run([builds["other"], "/S", "/E", os.path.join(folder, "plain"), wrong],
                       check=True, env=env_key)
        out = os.path.join(folder, "out")
        variants = {
            "right key, file to file": (["/S", "/D", right, out, "/Pcorrect horse"], os.devnull),
            "right key, from a pipe": (["/S", "/D", "-", out, "/Pcorrect horse"], right),
            "wrong key file, eight tries": (["/S", "/D", wrong, out, "/K" + key], os.devnull),
        }
        print(f"load before: {os.getloadavg()}")
        figures = {(v, b): ([], []) for v in variants for b in builds}
        for _ in range(rounds):
            for variant, (words, stdin) in variants.items():
                for build, program in builds.items():
                    walls, cpus = [], []
                    for _ in range(loops):
                        if os.path.exists(out):
                            os.unlink(out)
                        wall, cpu = run([program] + words, stdin)
                        walls.append(wall)
                        cpus.append(cpu)
                    figures[(variant, build)][0].append(statistics.mean(walls))
                    figures[(variant, build)][1].append(statistics.mean(cpus))
        print(f"load after: {os.getloadavg()}")
        print(f"{rounds} rounds of {loops} runs; medians of the rounds' means, milliseconds")
        print("| run | wall, new | wall, other | processor, new | processor, other | processor, more |")
        print("|---|---:|---:|---:|---:|---:|")
        for variant in variants:
            w_new, c_new = (statistics.median(x) * 1000 for x in figures[(variant, "new")])
            w_old, c_old = (statistics.median(x) * 1000 for x in figures[(variant, "other")])
            print(f"| {variant} | {w_new:.3f} | {w_old:.3f} | {c_new:.3f} | {c_old:.3f} | "
                  f"{c_new - c_old:+.3f} |")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
