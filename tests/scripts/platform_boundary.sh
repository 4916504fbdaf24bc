#!/bin/sh
# Only platform/ may call the operating system: front/, cipher/ and diag/
# reach files, the screen, the terminal, the clock, the environment and the
# process through platform/ headers, so that platform/ is the one folder to
# change for another system.
#   platform_boundary.sh SOURCE_DIR
cd "$1" || exit 1

# System headers and calls that belong in platform/ only. Comments are
# stripped first, so prose that names a call does not count.
headers='<(unistd|fcntl|termios|signal|dirent|poll|pwd|dlfcn|pthread|stdio|time|errno)\.h>|<sys/|<(csignal|cstdio|ctime|cerrno|chrono|iostream|fstream|filesystem|thread)>'
calls='(^|[^A-Za-z0-9_.>:])(std::|::)?(getenv|secure_getenv|setenv|putenv|fopen|fclose|fread|fwrite|fprintf|printf|puts|fputs|putchar|getchar|fgetc|fflush|open|close|read|write|fsync|isatty|tcgetattr|tcsetattr|signal|sigaction|raise|time|clock|clock_gettime|gettimeofday|exit|_Exit|system|popen|rename|unlink|mkdir|stat|fstat|ioctl)[[:space:]]*\(|std::(cout|cerr|clog|cin)|std::chrono|std::filesystem|random_device'

found=0
for folder in front cipher diag; do
  [ -d "$folder" ] || continue
  for file in $(find "$folder" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sort); do
    # Drop // comments and /* */ comments (also across lines), then
    # string literals, keeping line numbers.
    hits=$(sed -e 's://.*$::' "$file" \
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
               gsub(/"([^"\\]|\\.)*"/, "\"\"", out)
               print out }' \
      | grep -nE "$headers|$calls")
    if [ -n "$hits" ]; then
      printf '%s\n' "$hits" | sed "s|^|$file:|"
      found=1
    fi
  done
done

if [ "$found" -ne 0 ]; then
  echo "front/, cipher/ and diag/ must reach the system through platform/ only"
  exit 1
fi
echo "front/, cipher/, diag/: no direct system calls"
