// Running the built program on a pseudo-terminal, as a person at a
// terminal would: keys are written to the terminal one at a time and the
// screen's bytes are read back as they come.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "support/process.hpp"

namespace testing_support {

struct PtyOptions {
    std::string cwd;  // empty: the test's own folder
    // As for run_quelm: QUELM_KEY is removed unless it is set here.
    std::map<std::string, std::optional<std::string>> env;
    // Standard output goes to a pipe instead of the terminal; screen()
    // then holds what came through the pipe.
    bool output_to_pipe = false;
    // Standard output goes to a pipe whose bytes data() gives, while the
    // terminal stays standard error and screen() shows it.
    bool data_to_pipe = false;
    // Standard output goes to this file, created, instead of the terminal.
    std::string output_file;
    // Standard input is a pipe that holds these bytes and then ends,
    // instead of the terminal; unread_input() gives what is left of them.
    std::optional<std::string> stdin_data;
    bool core_files = false;  // as for ChildSetup
    // The program runs as a job of a shell with job control: a session
    // leader holds the terminal and waits for the program, whose process
    // group is the terminal's foreground. Stop signals then stop it; the
    // system drops them for a process group with no such leader.
    bool job_control = false;
    // The terminal's window size.
    unsigned short columns = 80;
    unsigned short rows = 24;
};

class PtySession {
public:
    // Starts the program with the terminal as its controlling terminal and
    // as standard input (and output, unless output_to_pipe). The terminal
    // starts with the system's default settings.
    PtySession(const std::vector<std::string>& args, const PtyOptions& options = {});
    // Kills the program if it still runs.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Writes the bytes of one key in one write, as a terminal sends them.
    void send_key(const std::string& bytes);
    // Each byte a key of its own, written one at a time.
    void type(const std::string& text);

    // Reads the screen until it holds `text` after byte `from`; false when
    // it does not within the time or the program ended first.
    bool wait_for(const std::string& text, std::size_t from = 0, int timeout_ms = 20000);
    // Everything read from the screen so far.
    const std::string& screen() const { return screen_; }
    // With data_to_pipe: everything read from standard output so far.
    const std::string& data() const { return data_; }

    // The terminal's settings as the program left or set them, and as
    // they were before it started.
    struct termios settings() const;
    const struct termios& initial_settings() const { return initial_; }
    // Waits until the program stops (a stop signal); false if it does not.
    bool wait_stopped(int timeout_ms = 20000);

    void send_signal(int sig);
    // Closes the terminal's other side: its input ends, and what the
    // program writes there goes nowhere. With job_control the session
    // leader stays (the hangup's SIGHUP is its alone), so that the
    // program's own end is seen.
    void hang_up();
    // Reads the screen to its end and waits for the program: its status or
    // the signal that ended it, and the screen in `out`. A program that has
    // not ended within the time is killed, and the result says SIGKILL.
    RunResult finish(int timeout_ms = 20000);

    pid_t pid() const { return pid_; }
    // The terminal's device, to open it as another program would.
    const std::string& terminal_name() const { return terminal_name_; }
    // What the program left unread of PtyOptions::stdin_data.
    std::string unread_input();

private:
    // Reads what is there, waiting at most timeout_ms; false at the end.
    bool read_some(int timeout_ms);

    int master_ = -1;
    int screen_fd_ = -1;  // the master, or the pipe's reading end
    int data_fd_ = -1;    // with data_to_pipe: the reading end of standard output
    pid_t pid_ = -1;     // the program
    pid_t waited_ = -1;  // the child the test waits for: the program, or its session leader
    int input_fd_ = -1;
    std::string terminal_name_;
    bool reaped_ = false;
    int wait_status_ = 0;
    std::string screen_;
    std::string data_;
    struct termios initial_ {};
};

// The screen a terminal of that size shows after receiving `bytes`: its
// rows, blanks at their ends removed, then "cursor ROW COLUMN" (both from
// 0). Rendered by a terminal emulator of its own (pyte), so the program's
// cursor movements are checked against another's reading of them.
// nullopt when no renderer is installed (python3-pyte).
std::optional<std::vector<std::string>> rendered_screen(const std::string& bytes,
                                                       unsigned columns, unsigned rows);

// The bytes a terminal shows for program output with its default
// settings: every line end becomes a carriage return and a line end.
std::string as_terminal_output(const std::string& text);

}  // namespace testing_support
