/* How often another process of the same user catches a secret in a
 * starting quelm, before the program has closed itself to others:
 *
 *   early_window environ RUNS QUELM
 *     RUNS runs of "quelm /S /E in out" with the pass phrase in QUELM_KEY,
 *     each watched by this process reading /proc/PID/environ as fast as it
 *     can from the fork on; a hit is a read that shows the pass phrase.
 *
 *   early_window mem RUNS QUELM
 *     RUNS runs of "quelm /S /E fifo out" with the pass phrase in
 *     QUELM_KEY, the input a FIFO that nobody writes yet, so that each run
 *     waits; while the environment still shows the pass phrase, this
 *     process opens /proc/PID/mem and /proc/PID/maps. A hit is a run whose
 *     memory it can still read through them 100 ms later, when QUELM has
 *     long closed itself (a fresh open is then refused).
 *
 *   early_window cores RUNS QUELM [MAX_US]
 *     RUNS runs of "quelm /S /E in out /Ppass phrase" with core files
 *     allowed, each sent SIGQUIT after a random delay of 0 to MAX_US
 *     microseconds (default 3000) counted from the moment its exec is
 *     done; a hit is a core file that holds the pass phrase. Printed by
 *     delay, in buckets of 250 microseconds.
 *
 * Run as root, it makes a scratch folder for user nobody (65534) and
 * becomes that user, so that both sides are one ordinary user, as an
 * attacker on the same machine would be; root reads every process anyway.
 * It is a measurement, not a test: bench/early_window.sh builds and runs
 * it. C, with nothing but the C library, so that it is quick to start and
 * does nothing between its reads. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define SECRET "early-window-secret"
#define BUCKET_US 250
#define MAX_BUCKETS 64

static char folder[] = "/tmp/early_window.XXXXXX";

static void die(const char *what) {
    perror(what);
    exit(2);
}

static long long now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static void write_input(void) {
    int fd = open("in", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, "x", 1) != 1 || close(fd) != 0) die("in");
}

/* The whole file holds the secret somewhere. */
static int file_holds_secret(const char *name) {
    FILE *f = fopen(name, "rb");
    if (f == NULL) return 0;
    static char buffer[1 << 16];
    size_t keep = 0, n;
    int found = 0;
    while (!found && (n = fread(buffer + keep, 1, sizeof buffer - keep, f)) > 0) {
        n += keep;
        found = memmem(buffer, n, SECRET, strlen(SECRET)) != NULL;
        keep = strlen(SECRET) - 1;
        memmove(buffer, buffer + n - keep, keep);
    }
    fclose(f);
    return found;
}

static void become_nobody(void) {
    if (geteuid() != 0) return;
    if (chown(folder, 65534, 65534) != 0) die("chown");
    if (setgroups(0, NULL) != 0 || setgid(65534) != 0 || setuid(65534) != 0) die("nobody");
}

static int measure_environ(int runs, const char *quelm) {
    char *env[] = {"QUELM_KEY=" SECRET, "PATH=/usr/bin:/bin", NULL};
    int hits = 0;
    long long reads = 0;
    for (int run = 0; run < runs; ++run) {
        char out[32];
        snprintf(out, sizeof out, "out-%d", run);
        char *args[] = {(char *)quelm, "/S", "/E", "in", out, NULL};
        pid_t pid = fork();
        if (pid < 0) die("fork");
        if (pid == 0) {
            execve(quelm, args, env);
            _exit(127);
        }
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/environ", (int)pid);
        int hit = 0;
        for (;;) {
            int fd = open(path, O_RDONLY);
            if (fd >= 0) {
                static char buffer[4096];
                ssize_t n = read(fd, buffer, sizeof buffer);
                close(fd);
                ++reads;
                if (n > 0 && memmem(buffer, (size_t)n, SECRET, strlen(SECRET)) != NULL) {
                    hit = 1;
                    break;
                }
            }
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0;
                break;
            }
        }
        if (pid != 0) waitpid(pid, NULL, 0);
        hits += hit;
        unlink(out);
    }
    printf("environ: %d of %d runs showed QUELM_KEY (%lld reads)\n", hits, runs, reads);
    return 0;
}

static int measure_mem(int runs, const char *quelm) {
    char *env[] = {"QUELM_KEY=" SECRET, "PATH=/usr/bin:/bin", NULL};
    if (mkfifo("fifo", 0600) != 0) die("fifo");
    int opened = 0, read_later = 0, fresh_refused = 0;
    for (int run = 0; run < runs; ++run) {
        char *args[] = {(char *)quelm, "/S", "/E", "fifo", "out", NULL};
        pid_t pid = fork();
        if (pid < 0) die("fork");
        if (pid == 0) {
            execve(quelm, args, env);
            _exit(127);
        }
        char environ_path[64], mem_path[64], maps_path[64];
        snprintf(environ_path, sizeof environ_path, "/proc/%d/environ", (int)pid);
        snprintf(mem_path, sizeof mem_path, "/proc/%d/mem", (int)pid);
        snprintf(maps_path, sizeof maps_path, "/proc/%d/maps", (int)pid);
        int mem = -1, maps = -1;
        /* For 50 ms from the fork (the forked child is closed to us until
           its exec, as this process changed its user), or until both are
           open or the run has ended. */
        long long until = now_us() + 50000;
        while (now_us() < until) {
            int fd = open(environ_path, O_RDONLY);
            if (fd >= 0) {
                static char buffer[4096];
                ssize_t n = read(fd, buffer, sizeof buffer);
                close(fd);
                if (n > 0 && memmem(buffer, (size_t)n, SECRET, strlen(SECRET)) != NULL) {
                    if (mem < 0) mem = open(mem_path, O_RDONLY);
                    if (maps < 0) maps = open(maps_path, O_RDONLY);
                    if (mem >= 0 && maps >= 0) break;
                }
            }
            if (waitpid(pid, NULL, WNOHANG) == pid) {
                pid = 0;
                break;
            }
        }
        if (mem >= 0) ++opened;
        usleep(100000);
        int fresh = open(mem_path, O_RDONLY);
        if (fresh < 0) ++fresh_refused;
        else close(fresh);
        if (mem >= 0 && maps >= 0) {
            static char text[8192];
            ssize_t n = pread(maps, text, sizeof text - 1, 0);
            unsigned long first;
            char bytes[16];
            if (n > 0 && (text[n] = '\0', sscanf(text, "%lx", &first) == 1) &&
                pread(mem, bytes, sizeof bytes, (off_t)first) == (ssize_t)sizeof bytes) {
                ++read_later;
            }
        }
        if (mem >= 0) close(mem);
        if (maps >= 0) close(maps);
        /* Lets the run go on to its end. */
        int writer = open("fifo", O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
        if (pid != 0) waitpid(pid, NULL, 0);
        unlink("out");
    }
    unlink("fifo");
    printf("mem: opened in %d of %d runs; read 100 ms later in %d; a fresh open refused in %d\n",
           opened, runs, read_later, fresh_refused);
    return 0;
}

static int measure_cores(int runs, const char *quelm, int max_us) {
    int runs_in[MAX_BUCKETS] = {0}, hits_in[MAX_BUCKETS] = {0}, cores_in[MAX_BUCKETS] = {0};
    int buckets = (max_us + BUCKET_US - 1) / BUCKET_US;
    if (buckets > MAX_BUCKETS) buckets = MAX_BUCKETS, max_us = MAX_BUCKETS * BUCKET_US;
    char *env[] = {"PATH=/usr/bin:/bin", NULL};
    srand((unsigned)time(NULL));
    int hits = 0, cores = 0, ended_otherwise = 0;
    for (int run = 0; run < runs; ++run) {
        int delay = rand() % max_us;
        char out[32];
        snprintf(out, sizeof out, "out-%d", run);
        char *args[] = {(char *)quelm, "/S", "/E", "in", out, "/P" SECRET, NULL};
        int exec_pipe[2];
        if (pipe2(exec_pipe, O_CLOEXEC) != 0) die("pipe");
        pid_t pid = fork();
        if (pid < 0) die("fork");
        if (pid == 0) {
            struct rlimit cores_allowed;
            getrlimit(RLIMIT_CORE, &cores_allowed);
            cores_allowed.rlim_cur = cores_allowed.rlim_max;
            setrlimit(RLIMIT_CORE, &cores_allowed);
            /* A shell starts background jobs with SIGQUIT ignored. */
            signal(SIGQUIT, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, NULL);
            close(exec_pipe[0]);
            execve(quelm, args, env);
            int code = errno;
            if (write(exec_pipe[1], &code, sizeof code) < 0) _exit(126);
            _exit(127);
        }
        close(exec_pipe[1]);
        int code;
        /* The pipe closes when the exec is done (or says why it failed). */
        if (read(exec_pipe[0], &code, sizeof code) > 0) {
            errno = code;
            die("exec");
        }
        long long go = now_us() + delay;
        while (now_us() < go) {
        }
        kill(pid, SIGQUIT);
        close(exec_pipe[0]);
        int status;
        if (waitpid(pid, &status, 0) != pid) die("waitpid");
        int bucket = delay / BUCKET_US;
        ++runs_in[bucket];
        if (WIFSIGNALED(status) && WCOREDUMP(status)) {
            ++cores;
            ++cores_in[bucket];
            char core[32];
            snprintf(core, sizeof core, "core.%d", (int)pid);
            const char *name = access(core, F_OK) == 0 ? core : "core";
            if (file_holds_secret(name)) {
                ++hits;
                ++hits_in[bucket];
            }
            unlink(name);
        } else if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGQUIT) {
            ++ended_otherwise;  /* ended before the signal came */
        }
        unlink(out);
    }
    printf("cores: %d of %d runs wrote a core with the pass phrase (%d cores; %d ended first)\n",
           hits, runs, cores, ended_otherwise);
    for (int b = 0; b < buckets; ++b) {
        printf("  %4d-%4d us: %3d of %3d (cores %d)\n", b * BUCKET_US, (b + 1) * BUCKET_US, hits_in[b],
               runs_in[b], cores_in[b]);
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s environ|mem|cores RUNS QUELM [MAX_US]\n", argv[0]);
        return 2;
    }
    int runs = atoi(argv[2]);
    char quelm[4096];
    if (realpath(argv[3], quelm) == NULL) die(argv[3]);
    if (mkdtemp(folder) == NULL) die("mkdtemp");
    become_nobody();
    if (chdir(folder) != 0) die("chdir");
    write_input();
    int result;
    if (strcmp(argv[1], "environ") == 0) {
        result = measure_environ(runs, quelm);
    } else if (strcmp(argv[1], "mem") == 0) {
        result = measure_mem(runs, quelm);
    } else if (strcmp(argv[1], "cores") == 0) {
        result = measure_cores(runs, quelm, argc > 4 ? atoi(argv[4]) : 3000);
    } else {
        fprintf(stderr, "%s: environ, mem or cores\n", argv[0]);
        result = 2;
    }
    unlink("in");
    if (chdir("/") != 0 || rmdir(folder) != 0) perror(folder);
    return result;
}
