#!/usr/bin/env python3
"""Measures the figures README.md and the manual give and writes
BENCHMARKS.md whole: the machine and the date at the top and beside each
table, and one table for each claim. bench/figures.sh builds the programs
and installs the tools first; run that.

  figures.py BUILD_FOLDER OUTPUT [JUDGE_FOLDER]

Every table of times comes from interleaved rounds: each round runs every
command of the table once, the order turning from round to round, and
the table gives the medians of the rounds, so a change of the machine's
load falls on all its commands alike. Processor time (user and system)
is the whole process's, from wait4, or a pipeline's shell's, which
counts every program it waited for. Environment: RUNS (rounds, default
7), SIZE_MIB (default 128), SHM (default /dev/shm), DISK (a folder on a
disk file system, default /var/tmp), ONE and PAIR (the processors of the
one- and two-processor rows, default the three least busy at the start),
WRONG_PHRASES (of the judgement, default 200), HINT_PHRASES (default 100).
"""
import filecmp
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time

RUNS = int(os.environ.get("RUNS", "7"))
SIZE_MIB = int(os.environ.get("SIZE_MIB", "128"))
PASS = "figures pass phrase"
ALL = os.cpu_count()


def idlest(count):
    """The processors least busy over two seconds, others' work being there."""
    def sample():
        busy = {}
        for line in open("/proc/stat"):
            words = line.split()
            if words[0].startswith("cpu") and words[0] != "cpu":
                ticks = [int(x) for x in words[1:]]
                busy[int(words[0][3:])] = (sum(ticks) - ticks[3] - ticks[4], sum(ticks))
        return busy
    before = sample()
    time.sleep(2)
    after = sample()
    share = {c: (after[c][0] - before[c][0]) / max(after[c][1] - before[c][1], 1) for c in after}
    return sorted(sorted(share, key=share.get)[:count])


if "ONE" in os.environ and "PAIR" in os.environ:
    ONE, PAIR = os.environ["ONE"], os.environ["PAIR"]
else:
    chosen = idlest(3)
    ONE, PAIR = str(chosen[0]), f"{chosen[1]},{chosen[2]}"
loads = []


def uptime():
    with open("/proc/loadavg") as f:
        one, five, fifteen = f.read().split()[:3]
    loads.append(float(one))
    return f"load average {one}, {five}, {fifteen}"


def run(words, cpus=None, stdin=None):
    """Runs one command to its end: (wall seconds, processor seconds, peak KiB)."""
    if cpus:
        words = ["taskset", "-c", cpus] + words
    start = time.perf_counter()
    child = subprocess.Popen(words, stdin=stdin or subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"figures: {' '.join(words)} exited with {child.returncode}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def shell(line):
    return ["/bin/sh", "-c", line]


class Rounds(dict):
    """Medians over the rounds of (wall, processor, peak) by name; ratio()
    is the median of each round's ratio, which a change of the load from
    round to round does not move as it moves the medians."""

    def __init__(self, got):
        super().__init__({n: tuple(statistics.median(x[k] for x in v) for k in range(3))
                          for n, v in got.items()})
        self.got = got

    def ratio(self, over, under, k=0):
        return statistics.median(a[k] / b[k] for a, b in zip(self.got[over], self.got[under]))


def rounds(commands, before=None):
    """commands: {name: (words, cpus)}. RUNS interleaved rounds, each
    command once a round, the order turning; before(name) runs ahead of
    each run, untimed."""
    names = list(commands)
    got = {n: [] for n in names}
    for r in range(RUNS):
        for i in range(len(names)):
            n = names[(i + r) % len(names)]
            if before:
                before(n)
            got[n].append(run(*commands[n]))
    return Rounds(got)


def mbs(seconds):
    return SIZE_MIB * 1048576 / seconds / 1e6


def machine():
    info = {}
    for line in open("/proc/cpuinfo"):
        key, _, value = line.partition(":")
        info.setdefault(key.strip(), value.strip())
    cpu = (f"{info.get('model name', '?')} (family {info.get('cpu family', '?')} model "
           f"{info.get('model', '?')}{', AVX-512' if 'avx512f' in info.get('flags', '').split() else ''})")
    memory = next(int(l.split()[1]) for l in open("/proc/meminfo") if l.startswith("MemTotal"))
    gxx = subprocess.run(["g++", "--version"], capture_output=True, text=True).stdout.split("\n")[0]
    system = ""
    if os.path.exists("/etc/debian_version"):
        system = "Debian " + open("/etc/debian_version").read().strip() + ", "
    return (f"{cpu}, {ALL} processors, {memory / 1048576:.0f} GiB of memory; {system}"
            f"Linux {platform.release()}; {gxx}, the project's Release build")


def version(words):
    out = subprocess.run(words, capture_output=True, text=True)
    found = re.search(r"\d+\.\d+(?:\.\d+)?", out.stdout + out.stderr)
    return found.group(0) if found else "?"


def stamp():
    return f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {uptime()}"


def tools_table(quelm, work):
    """Each tool both ways, on one processor."""
    plain, out = f"{work}/plain", f"{work}/out"
    subprocess.run(["age-keygen", "-o", f"{work}/age.key"], check=True, capture_output=True)
    recipient = subprocess.run(["age-keygen", "-y", f"{work}/age.key"], check=True,
                               capture_output=True, text=True).stdout.strip()
    gpg = ["gpg", "--homedir", f"{work}/gnupg", "--batch", "--yes", "--quiet", "--pinentry-mode",
           "loopback", "--passphrase", PASS]
    os.mkdir(f"{work}/gnupg", 0o700)
    ssl = ["openssl", "enc", "-aes-256-cfb", "-pbkdf2", "-pass", f"pass:{PASS}"]
    with open(f"{work}/ccrypt.key", "w") as f:
        f.write(PASS)
    tools = {
        "quelm": ([quelm, "/S", "/E", plain, out, "/P" + PASS], [quelm, "/S", "/D", f"{work}/enc.quelm", out, "/P" + PASS]),
        "age (X25519)": (["age", "-r", recipient, "-o", out, plain], ["age", "-d", "-i", f"{work}/age.key", "-o", out, f"{work}/enc.age"]),
        "gpg -c, no compression": (gpg + ["--compress-algo", "none", "-c", "-o", out, plain],
                                   gpg + ["-d", "-o", out, f"{work}/enc.gpg"]),
        "openssl enc -aes-256-cfb": (ssl + ["-in", plain, "-out", out], ssl + ["-d", "-in", f"{work}/enc.openssl", "-out", out]),
        "ccrypt": (shell(f"ccrypt -e -k {work}/ccrypt.key <{plain} >{out}"),
                   shell(f"ccrypt -d -k {work}/ccrypt.key <{work}/enc.ccrypt >{out}")),
        "dd bs=1M (a copy)": (["dd", "bs=1M", "status=none", f"if={plain}", f"of={out}"],) * 2,
    }
    # The encrypted files, each checked to decrypt back.
    for name, (enc, dec) in tools.items():
        key = {"quelm": "quelm", "age (X25519)": "age", "gpg -c, no compression": "gpg",
               "openssl enc -aes-256-cfb": "openssl", "ccrypt": "ccrypt"}.get(name)
        if not key:
            continue
        remove(out)
        run(enc)
        os.rename(out, f"{work}/enc.{key}")
        run(dec)
        if not filecmp.cmp(out, plain, shallow=False):
            sys.exit(f"figures: {name} does not decrypt back")
    remove(out)
    when = stamp()
    commands = {}
    for name, (enc, dec) in tools.items():
        commands[name + " E"] = (enc, ONE)
        commands[name + " D"] = (dec, ONE)
    got = rounds(commands, before=lambda n: remove(out))
    remove(out)
    rows = ["| tool | encrypt MB/s | decrypt MB/s | quelm /E over it | quelm /D over it | version |",
            "|---|---:|---:|---:|---:|---|"]
    versions = {"quelm": [quelm, "--version"], "age (X25519)": ["age", "--version"],
                "gpg -c, no compression": ["gpg", "--version"], "openssl enc -aes-256-cfb": ["openssl", "version"],
                "ccrypt": ["ccrypt", "--version"], "dd bs=1M (a copy)": ["dd", "--version"]}
    for name in tools:
        e, d = got[name + " E"][0], got[name + " D"][0]
        rows.append(f"| {name} | {mbs(e):.0f} | {mbs(d):.0f} | {got.ratio(name + ' E', 'quelm E'):.2f} | "
                    f"{got.ratio(name + ' D', 'quelm D'):.2f} | "
                    f"{version(versions[name])} |")
    return ("## One processor\n\n"
            f"Each tool encrypting and decrypting a {SIZE_MIB} MiB random file from /dev/shm to "
            f"/dev/shm, held to processor {ONE} (`taskset`; the least busy at the start), the whole process from its start to its "
            f"end, medians of {RUNS} interleaved rounds; MB = 10^6 bytes. \"quelm over it\": quelm's "
            "speed over the tool's (above 1: quelm is faster), the median of each round's ratio. age encrypts to a key of its own "
            "(X25519), the others under a pass phrase.\n\n"
            f"{when} (before); {uptime()} (after).\n\n" + "\n".join(rows) + "\n")


def threads_table(quelm, shm_work, disk_work):
    """/D and /E on one, two and all processors, beside dd, in tmpfs and on a disk."""
    sets = [("1", ONE), ("2", PAIR), (f"all ({ALL})", f"0-{ALL - 1}")]
    text = ["## Threads by processors\n\n"
            f"Decryption and encryption of a {SIZE_MIB} MiB random file on one (processor {ONE}), "
            f"two ({PAIR}, the least busy at the start) and all processors (`taskset`), in tmpfs and on the machine's ext4 disk, beside `dd bs=1M "
            "conv=fsync` (a copy that flushes its output to disk at the end, as quelm does); "
            f"medians of {RUNS} interleaved rounds. \"speed\": dd's wall time over the command's "
            "(above 1: faster than the copy); \"CPU ÷ 1\": the command's processor time over its "
            "own on one processor; both the medians of each round's ratio.\n"]
    for place, work in (("tmpfs (/dev/shm)", shm_work), ("ext4 (/var/tmp)", disk_work)):
        plain, enc, out = f"{work}/plain", f"{work}/enc", f"{work}/out"
        if work != shm_work:
            shutil.copyfile(f"{shm_work}/plain", plain)
            shutil.copyfile(f"{shm_work}/enc.quelm", enc)
        else:
            enc = f"{work}/enc.quelm"
        commands = {}
        for label, cpus in sets:
            commands[f"{label}|dd bs=1M"] = (["dd", "bs=1M", "conv=fsync", "status=none", f"if={enc}", f"of={out}"], cpus)
            commands[f"{label}|/D"] = ([quelm, "/S", "/D", enc, out, "/P" + PASS], cpus)
            commands[f"{label}|/E"] = ([quelm, "/S", "/E", plain, out, "/P" + PASS], cpus)
        when = stamp()
        got = rounds(commands, before=lambda n: remove(out))
        remove(out)
        rows = ["| processors | command | wall ms | CPU ms | speed | CPU ÷ 1 |", "|---|---|---:|---:|---:|---:|"]
        for label, _ in sets:
            for command in ("dd bs=1M", "/D", "/E"):
                name = f"{label}|{command}"
                wall, cpu, _ = got[name]
                speed = got.ratio(f"{label}|dd bs=1M", name)
                rows.append(f"| {label} | {command} | {wall * 1e3:.1f} | {cpu * 1e3:.1f} | {speed:.2f} | "
                            f"{got.ratio(name, f'1|{command}', 1):.2f} |")
        text.append(f"\n{place}: {when} (before); {uptime()} (after).\n\n" + "\n".join(rows) + "\n")
    return "".join(text)


def pipes_table(quelm, work):
    """Decryption through pipes beside file to file, on all processors."""
    enc, out = f"{work}/enc.quelm", f"{work}/out"
    q = shlex.quote(quelm)
    commands = {
        "file to file": ([quelm, "/S", "/D", enc, out, "/P" + PASS], None),
        "through pipes": (shell(f"cat {enc} | {q} /S /D - - '/P{PASS}' | cat >/dev/null"), None),
        "the pipes alone": (shell(f"cat {enc} | cat | cat >/dev/null"), None),
        "age -d through pipes": (shell(f"cat {work}/enc.age | age -d -i {work}/age.key | cat >/dev/null"), None),
    }
    when = stamp()
    got = rounds(commands, before=lambda n: remove(out))
    remove(out)
    rows = ["| run | MB/s | CPU ms | over file to file |", "|---|---:|---:|---:|"]
    for name, (wall, cpu, _) in got.items():
        rows.append(f"| {name} | {mbs(wall):.0f} | {cpu * 1e3:.0f} | {got.ratio('file to file', name):.2f} |")
    return ("## Pipes\n\n"
            f"The {SIZE_MIB} MiB file decrypted from file to file, and through pipes (`cat enc | quelm "
            "/S /D - - | cat >/dev/null`) beside the same pipes with `cat` in quelm's place and age "
            f"through them, in /dev/shm on all processors, medians of {RUNS} interleaved rounds; "
            "processor time of the whole pipeline. \"over file to file\": the file-to-file run's "
            "wall time over this one's, the median of each round's ratio.\n\n"
            f"{when} (before); {uptime()} (after).\n\n" + "\n".join(rows) + "\n")


def peak(words):
    """The peak resident memory of a command, in KiB, as GNU time reports
    it: wait4's figure for a child of this process would count this
    process's memory, which the child holds until its exec."""
    with tempfile.NamedTemporaryFile("r") as report:
        run(["/usr/bin/time", "-f", "%M", "-o", report.name] + words)
        return int(report.read().split()[-1])


def memory_table(quelm, work):
    """Peak resident memory at several sizes."""
    sizes = sorted({1, 16, SIZE_MIB})
    commands = {}
    for size in sizes:
        plain = f"{work}/plain{size}"
        with open(f"{work}/plain", "rb") as source, open(plain, "wb") as f:
            left = size << 20
            while left:
                chunk = source.read(min(left, 1 << 20)) or b"\0" * min(left, 1 << 20)
                f.write(chunk)
                left -= len(chunk)
        run([quelm, "/S", "/E", plain, plain + ".enc", "/P" + PASS])
        commands[f"{size}|/E"] = ([quelm, "/S", "/E", plain, f"{work}/out", "/P" + PASS], None)
        commands[f"{size}|/D"] = ([quelm, "/S", "/D", plain + ".enc", f"{work}/out", "/P" + PASS], None)
    when = stamp()
    got = {n: [] for n in commands}
    for _ in range(RUNS):
        for n, (words, _) in commands.items():
            remove(f"{work}/out")
            got[n].append(peak(words))
    remove(f"{work}/out")
    rows = ["| file | /E peak MiB | /D peak MiB |", "|---|---:|---:|"]
    for size in sizes:
        e, d = (statistics.median(got[f"{size}|{x}"]) / 1024 for x in ("/E", "/D"))
        rows.append(f"| {size} MiB | {e:.1f} | {d:.1f} |")
    return ("## Memory\n\n"
            "The peak resident memory of the whole process (GNU time's `%M`), encrypting and "
            f"decrypting random files in /dev/shm on all processors, medians of {RUNS} rounds.\n\n"
            f"{when} (before); {uptime()} (after).\n\n" + "\n".join(rows) + "\n")


def judgement_tables(build, folder):
    """The judgement over files of many formats, and the hint's tries over them."""
    wrong = os.environ.get("WRONG_PHRASES", "200")
    hints = os.environ.get("HINT_PHRASES", "100")
    when = stamp()
    started = time.time()
    made = subprocess.run(["bash", "bench/judge_formats.sh", build, folder, wrong],
                          capture_output=True, text=True)
    if made.returncode != 0:
        sys.exit(f"figures: judge_formats.sh failed:\n{made.stdout}\n{made.stderr}")
    minutes = (time.time() - started) / 60
    out = made.stdout
    files = int(re.search(r"^(\d+) files, every one byte-exact", out, re.M).group(1))
    formats = int(re.search(r"^(\d+) files of (\d+) formats", made.stderr, re.M).group(2))
    signed = re.search(r"signature or uneven bytes: (\d+) files, (\d+) warned", out)
    uniform = re.search(r"uniform by design: (\d+) files, (\d+) warned", out)
    family = out.split("(quelm_judge_files):\n", 1)[1].split("\n\n", 1)[0].strip().split("\n")
    rows = sorted(family[2:-1])
    sums = [sum(int(r.strip("| ").split(" | ")[k]) for r in rows) for k in range(1, 6)]
    family = family[:2] + rows + ["| all | " + " | ".join(map(str, sums)) + " |"]
    decryptions, missed = sums[3], sums[4]
    judgement = ("## The judgement\n\n"
                 f"`bench/judge_formats.sh BUILD FOLDER {wrong}`: {files} files of {formats} kinds "
                 "made with real tools of this system (images, sound, video, documents, archives and "
                 "compressors, OpenPGP, KeePass and other secrets, programs, fonts, text, and the formats "
                 "uniform by design: ccrypt, SQLCipher, `openssl enc -nosalt`, raw deflate, brotli, the parts "
                 "after the first of a split archive). Each file encrypted by quelm, then decrypted under "
                 "the right pass phrase (byte for byte the file again) and judged; and judged in memory after "
                 f"decryption under {wrong} wrong pass phrases (`quelm_judge_files`); {minutes:.1f} minutes, "
                 + ("the files of a former run judged again (`KEEP=1`). " if os.environ.get("KEEP") == "1"
                    else "most of it making the files. ")
                 + "The counts do not depend on the load.\n\n"
                 f"{when}.\n\n"
                 "| | files | warned, right pass phrase |\n|---|---:|---:|\n"
                 f"| a format with a signature or uneven bytes | {signed.group(1)} | {signed.group(2)} |\n"
                 f"| a format uniform by design | {uniform.group(1)} | {uniform.group(2)} |\n\n"
                 f"Under wrong pass phrases, by family: {missed} of {decryptions} decryptions not warned "
                 f"(1 in {decryptions // max(missed, 1)}).\n\n" + "\n".join(family) + "\n")
    when = stamp()
    with open(f"{folder}/list.tsv") as listing:
        tried = subprocess.run([f"{build}/bench/quelm_judge_hints", hints], stdin=listing,
                               capture_output=True, text=True)
    if tried.returncode != 0:
        sys.exit(f"figures: quelm_judge_hints failed:\n{tried.stderr}")
    lines = tried.stdout.split("\n")
    kinds = [l for l in lines if l.startswith("| ") and "/" in l.split(" | ")[0]]
    families = {}
    for line in kinds:
        cells = line.strip("| ").split(" | ")
        numbers = [int(x) for cell in cells[1:] for x in cell.split(" of ")]
        name = cells[0].split("/")[0]
        kept = families.setdefault(name, [0, 0] + [0] * len(numbers))
        kept[0] += 1
        kept[2:] = [a + b for a, b in zip(kept[2:], numbers)]
    table = ["| family | kinds | files | slipped, judged random | slip named | another named | "
             "unrelated, judged random | their tries | false hints | right key, judged random | "
             "false hints |", "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for name, k in sorted(families.items()):
        # files, slipped random of slipped, named, another, wrong random of wrong, tries, hints,
        # right random of right, right hints
        table.append(f"| {name} | {k[0]} | {k[2]} | {k[3]} of {k[4]} | {k[5]} | {k[6]} | {k[7]} of {k[8]} | "
                     f"{k[9]} | {k[10]} | {k[11]} of {k[12]} | {k[13]} |")
    k = [sum(f[i] for f in families.values()) for i in range(14)]
    table.append(f"| all | {k[0]} | {k[2]} | {k[3]} of {k[4]} | {k[5]} | {k[6]} | {k[7]} of {k[8]} | "
                 f"{k[9]} | {k[10]} | {k[11]} of {k[12]} | {k[13]} |")
    named = re.search(r"^(\d+) of (\d+) slipped decryptions", tried.stdout, re.M)
    false = re.search(r"false hints: (\d+) in (\d+) decryptions under unrelated phrases \((\d+) tries\), "
                      r"(\d+) in (\d+) under the right key", tried.stdout)
    share = 100 * int(named.group(1)) / max(int(named.group(2)), 1)
    chance = int(false.group(2)) // max(int(false.group(1)), 1)
    hint = ("## The hint\n\n"
            f"`quelm_judge_hints {hints} < FOLDER/list.tsv`: the same files, each one's first 64 KiB "
            "encrypted under a meant pass phrase and decrypted under ten slips of it (key files with "
            "an LF; a blank and CR LF; a UTF-8 mark and CR LF; UTF-16 with its mark and CR LF; quotes and "
            "CR LF; words in code page 850 with a blank and CR LF; `/P` with a blank first; `QUELM_KEY` "
            "in quotes; `/P` and the prompt with Caps Lock), as a run does it: the judgement, then the "
            f"tries. Then under {hints} unrelated phrases, each given with every slip, and under the "
            "meant key from every slip's source: a hint there is a false one. In memory.\n\n"
            f"{when}.\n\n"
            f"The slip named in {named.group(1)} of the {named.group(2)} slipped decryptions that looked "
            f"random ({share:.0f} %); {false.group(1)} false hints in {false.group(2)} decryptions under "
            + (f"unrelated phrases (1 in {chance}); " if int(false.group(1)) else "unrelated phrases; ")
            + f"{false.group(4)} under the right key, in {false.group(5)} decryptions.\n\n"
            + "\n".join(table) + "\n")
    return judgement + "\n" + hint


def remove(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def main():
    build, output = os.path.abspath(sys.argv[1]), sys.argv[2]
    judge_folder = sys.argv[3] if len(sys.argv) > 3 else None
    quelm = f"{build}/quelm"
    shm = os.environ.get("SHM", "/dev/shm")
    disk = os.environ.get("DISK", "/var/tmp")
    header = ("# Benchmarks\n\n"
              "The current figures, written whole by `bench/figures.sh` in one run; HACKING.md "
              "(Benchmarks) says how to run it and what the other benchmarks measure. Earlier "
              "measurements, and the ones behind the program's choices (when threads pay, how large a "
              "pipe is, what the start costs), are in this file's history in git. Each figure that "
              "README.md gives is a cell of the table it names, and the `readme_figures` test fails "
              "when they differ.\n\n"
              f"Machine: {machine()}.\n\n"
              f"Run: {time.strftime('%Y-%m-%d', time.gmtime())}, from {stamp()}; ")
    sections = []
    with tempfile.TemporaryDirectory(prefix="quelm-figures-docs-", dir=shm) as work, \
         tempfile.TemporaryDirectory(prefix="quelm-figures-docs-", dir=disk) as disk_work:
        with open(f"/dev/urandom", "rb") as random, open(f"{work}/plain", "wb") as f:
            for _ in range(SIZE_MIB):
                f.write(random.read(1 << 20))
        sections.append(tools_table(quelm, work))
        sections.append(threads_table(quelm, work, disk_work))
        # The disk's writeback of the rows before, done before the next table.
        os.sync()
        time.sleep(5)
        sections.append(pipes_table(quelm, work))
        sections.append(memory_table(quelm, work))
    timed = list(loads)
    if judge_folder:
        sections.append(judgement_tables(build, judge_folder))
    header += (f"to {stamp()}; the load average (other engineers' work) ranged "
               f"{min(timed):.1f} to {max(timed):.1f} over the timed tables (the judgement's "
               "counts do not depend on it).\n")
    blocks = (header + "\n" + "\n".join(sections)).split("\n\n")
    # Prose wrapped to the project's width; tables and headings as they are.
    text = "\n\n".join(b if b.startswith(("|", "#")) else textwrap.fill(b, 76, break_on_hyphens=False,
                                                                          break_long_words=False)
                       for b in blocks)
    with open(output, "w") as f:
        f.write(text.rstrip("\n") + "\n")
    print(f"figures: wrote {output}; load average {min(timed):.1f} to {max(timed):.1f} over the timed tables")


if __name__ == "__main__":
    main()
