/* The wall time of whole processes, each started straight (posix_spawn,
 * no shell between) and waited for: the median wall time of RUNS runs and
 * the mean CPU time (user and system) of a run, in microseconds.
 * Output: "WALL_US CPU_US".
 *
 *   spawn_times RUNS [-r PATH] [-o PATH] [-e PATH] -- PROGRAM ARGS...
 *
 * -r PATH: PATH is removed before each run, outside the timing (an output
 * that must not exist). -o PATH: the program's standard output goes there
 * (default /dev/null); -e PATH: its standard error (default: this one's);
 * standard input is /dev/null. A run that ends with
 * a status other than 0 ends this with status 1.
 * Built with cc by the scripts that use it (bench/small_files.sh). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static double cpu_us(const struct rusage* u) {
    return (double)(u->ru_utime.tv_sec + u->ru_stime.tv_sec) * 1e6 +
           (double)(u->ru_utime.tv_usec + u->ru_stime.tv_usec);
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: spawn_times RUNS [-r PATH] [-o PATH] [-e PATH] -- PROGRAM ARGS...\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    const char* remove_path = NULL;
    const char* out_path = "/dev/null";
    const char* err_path = NULL;
    int at = 2;
    while (at < argc && strcmp(argv[at], "--") != 0) {
        if (strcmp(argv[at], "-r") == 0 && at + 1 < argc) {
            remove_path = argv[at + 1];
            at += 2;
        } else if (strcmp(argv[at], "-o") == 0 && at + 1 < argc) {
            out_path = argv[at + 1];
            at += 2;
        } else if (strcmp(argv[at], "-e") == 0 && at + 1 < argc) {
            err_path = argv[at + 1];
            at += 2;
        } else {
            fprintf(stderr, "spawn_times: unknown option %s\n", argv[at]);
            return 2;
        }
    }
    if (runs < 1 || at + 1 >= argc) {
        fprintf(stderr, "spawn_times: RUNS and a program, after --\n");
        return 2;
    }
    char** command = argv + at + 1;
    double* wall = calloc((size_t)runs, sizeof *wall);
    double cpu_total = 0;
    if (wall == NULL) return 2;
    for (int r = 0; r < runs; ++r) {
        if (remove_path != NULL) unlink(remove_path);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err_path != NULL) {
            posix_spawn_file_actions_addopen(&files, 2, err_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        pid_t pid;
        double start = now_us();
        if (posix_spawnp(&pid, command[0], &files, NULL, command, environ) != 0) {
            perror(command[0]);
            return 1;
        }
        int status;
        struct rusage usage;
        if (wait4(pid, &status, 0, &usage) != pid) return 1;
        wall[r] = now_us() - start;
        posix_spawn_file_actions_destroy(&files);
        cpu_total += cpu_us(&usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "spawn_times: %s ended with status %d\n", command[0], status);
            return 1;
        }
    }
    qsort(wall, (size_t)runs, sizeof *wall, by_value);
    printf("%.1f %.1f\n", wall[runs / 2], cpu_total / runs);
    free(wall);
    return 0;
}
