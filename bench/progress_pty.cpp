// What the progress line costs on a terminal: whole-process wall times of
// quelm with its progress line and with /S, both with a pseudo-terminal as
// standard output (its screen read and dropped, as a terminal would draw
// it), on one random file in /dev/shm. Prints the medians and the cost.
//
//   quelm_progress_bench QUELM [SIZE_MIB (256)] [RUNS (7)] [FOLDER (/dev/shm)]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const PHRASE = "/Pprogress bench pass phrase";

// Runs the program on a new pseudo-terminal to its end, reading the screen
// as it comes; the seconds it took, or a negative value when it failed.
double timed_run(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<char*> argv;
    std::vector<std::string> strings = args;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the program has gone
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(master);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s QUELM [SIZE_MIB] [RUNS] [FOLDER]\n", argv[0]);
        return 2;
    }
    char* resolved = ::realpath(argv[1], nullptr);
    if (resolved == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string quelm = resolved;  // the runs start in another folder
    std::free(resolved);
    const std::size_t size_mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 256;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
    std::string folder = std::string(argc > 4 ? argv[4] : "/dev/shm") + "/quelm-progress-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }

    {
        std::mt19937_64 generator(1);
        std::vector<std::uint64_t> block(1 << 17);
        std::FILE* plain = std::fopen((folder + "/plain").c_str(), "wb");
        for (std::size_t written = 0; plain && written < size_mib << 20; written += block.size() * 8) {
            for (auto& word : block) word = generator();
            std::fwrite(block.data(), 8, block.size(), plain);
        }
        if (plain == nullptr || std::fclose(plain) != 0) {
            std::perror("plain");
            return 1;
        }
    }
    if (timed_run({quelm, "/S", "/E", "plain", "encrypted", PHRASE}, folder) < 0) {
        std::fprintf(stderr, "the encryption of the sample failed\n");
        return 1;
    }

    std::printf("%zu MiB in %s, %d runs each, median wall time of the whole process,\n"
                "standard output a pseudo-terminal\n\n", size_mib, folder.c_str(), runs);
    std::printf("%-10s %12s %12s %8s\n", "direction", "progress", "/S", "cost");
    bool failed = false;
    for (const char* direction : {"/E", "/D"}) {
        const char* in = direction[1] == 'E' ? "plain" : "encrypted";
        std::vector<double> shown, silent;
        // Alternating, so that a drift of the machine falls on both alike.
        for (int i = 0; i < runs; ++i) {
            for (bool quiet : {false, true}) {
                std::vector<std::string> args = {quelm, direction, in, "out", PHRASE};
                if (quiet) args.insert(args.begin() + 1, "/S");
                double seconds = timed_run(args, folder);
                ::unlink((folder + "/out").c_str());
                if (seconds < 0) failed = true;
                (quiet ? silent : shown).push_back(seconds);
            }
        }
        double with = median(shown), without = median(silent);
        std::printf("%-10s %10.1f ms %10.1f ms %+7.1f%%\n", direction[1] == 'E' ? "encrypt" : "decrypt",
                    with * 1000, without * 1000, (with / without - 1) * 100);
    }
    ::unlink((folder + "/plain").c_str());
    ::unlink((folder + "/encrypted").c_str());
    ::rmdir(folder.c_str());
    if (failed) std::fprintf(stderr, "a run failed\n");
    return failed ? 1 : 0;
}
