#!/bin/sh
# The layout's fences, beside the ones the build itself enforces:
# - only platform/ reaches the operating system: no POSIX, terminal or
#   Windows header and no system call anywhere else, so that platform/ is
#   the one folder to change for another system;
# - cipher/ is pure: it includes only cipher/ and base/, and nothing that
#   prints, opens files, reads the clock or starts threads;
# - judge/ is as pure, over cipher/ and base/: the page's WebAssembly
#   build compiles it too;
# - base/ includes nothing of the project's.
#   platform_boundary.sh SOURCE_DIR
cd "$1" || exit 1

# Drops // and /* */ comments (also across lines), then string literals,
# keeping line numbers, so prose that names a call does not count.
strip() {
  sed -e 's://.*$::' "$1" \
    | awk '{ line = $0
             out = ""
             while (length(line) > 0) {
               if (in_comment) {
                 at = index(line, "*/")
                 if (at == 0) { line = ""; break }
                 line = substr(line, at + 2); in_comment = 0
               } else {
                 at = index(line, "/*")
                 if (at == 0) { out = out line; line = ""; break }
                 out = out substr(line, 1, at - 1); line = substr(line, at + 2); in_comment = 1
               }
             }
             if (out !~ /^[[:space:]]*#[[:space:]]*include/) gsub(/"([^"\\]|\\.)*"/, "\"\"", out)
             print out }'
}

sources() {
  find "$@" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) 2>/dev/null | sort
}

found=0
check() {  # pattern, message, folders...
  pattern=$1 message=$2
  shift 2
  for file in $(sources "$@"); do
    hits=$(strip "$file" | grep -nE "$pattern")
    if [ -n "$hits" ]; then
      printf '%s\n' "$hits" | sed "s|^|$file:|"
      echo "  ^ $message"
      found=1
    fi
  done
}

system_headers='<(unistd|fcntl|termios|poll|pwd|dlfcn|pthread|dirent|sched|windows|io|conio|winbase|winnt)\.h>|<sys/'
system_calls='(^|[^A-Za-z0-9_.>:])::(open|close|read|write|fsync|fdatasync|isatty|tcgetattr|tcsetattr|tcflush|sigaction|sigprocmask|ioctl|fstat|stat|lstat|mkdir|unlink|poll|fcntl|dup2|linkat|renameat|prctl|mlock|CreateFileW|ReadFile|WriteFile|ReadConsoleInputW|SetConsoleMode)[[:space:]]*\('
check "$system_headers|$system_calls" "only platform/ may reach the operating system" \
  base cipher judge filecrypt diag front

check '#[[:space:]]*include[[:space:]]*"(front|filecrypt|diag|platform)/' \
  "cipher/ includes only cipher/ and base/" cipher
check '#[[:space:]]*include[[:space:]]*"(front|filecrypt|diag|platform)/' \
  "judge/ includes only judge/, cipher/ and base/" judge
check '<(cstdio|stdio\.h|iostream|fstream|ostream|ctime|time\.h|chrono|thread|mutex|condition_variable|future|filesystem)>' \
  "cipher/ and judge/ do not print, open files, read the clock or start threads" cipher judge
check '#[[:space:]]*include[[:space:]]*"[a-z]+/' "base/ includes nothing of the project's" base

if [ "$found" -ne 0 ]; then exit 1; fi
echo "layout fences hold: system calls in platform/ only, cipher/ and judge/ pure, base/ standalone"
