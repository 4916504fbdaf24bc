#!/bin/bash
# The page: the cipher compiled to WebAssembly with clang and wasi-libc
# (with binaryen's wasm-opt on PATH, which clang would run after a link it
# is given -O), the page built and packed into its zip with SHA256SUMS,
# the same zip from a second build of the commit, and its tests in
# headless Chromium through the page's own controls, from file:// and from
# a local static server, against the program's output, and with Chromium's
# real folder dialog under Xvfb, worked with xdotool.
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
install_packages cmake ninja-build g++ python3 git clang lld wasi-libc libc++-14-dev-wasm32 \
  libclang-rt-14-dev-wasm32 binaryen chromium xvfb xauth xdotool
# A machine may already have node with npm beside it (another packaging of
# node); Debian's own comes as two packages.
command -v node >/dev/null || install_packages nodejs
command -v npm >/dev/null || install_packages npm
node --version
npm --version
if [ "$(id -u)" = 0 ] && ! command -v wasm-opt >/dev/null; then
  echo "FAILED: binaryen's wasm-opt is not on PATH, so the build is not checked with it"
  exit 1
fi

jobs=${CI_JOBS:-2}
build=build-ci-web
started=$(date +%s)

(cd web && npm ci --no-audit --no-fund --loglevel=error)
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELM_WERROR=ON -DQUELM_WEB=ON \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# The tests compare with the program; the rest of the suite runs elsewhere.
# The page and its zip in one command: one chain, not two builds.
cmake --build "$build" -j "$jobs" --target quelm web web_package

version=$(sed -n 's/^project(quelm VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=quelm-web-$version.zip
(cd "$build/web" && sha256sum -c SHA256SUMS)
python3 - "$build/web/$zip" "$version" <<'PY'
import sys, zipfile
names = sorted(zipfile.ZipFile(sys.argv[1]).namelist())
folder = f"quelm-web-{sys.argv[2]}/"
want = sorted([folder] + [folder + n for n in
               ("LICENSE", "NOTICES.txt", "cipher.js", "index.html", "page.js", "style.css",
                "_headers", "nginx.conf", ".htaccess")])
if names != want:
    sys.exit(f"FAILED: the zip holds {names}, not {want}")
print(f"{sys.argv[1]}: {len(names) - 1} files")
PY

# The same zip from a fresh clone of the commit, built in another folder
# under another umask and time zone a second later.
again=$PWD/$build/again
status=0
build_again "$again" eval 'quietly "$again/configure.log" cmake -S . -B "$again/build" -G Ninja \
    -DQUELM_WEB=ON -DQUELM_TESTS=OFF &&
  quietly "$again/build.log" cmake --build "$again/build" --target web_package' || status=$?
[ "$status" -eq 1 ] && exit 1
if [ "$status" -eq 0 ]; then
  if ! cmp "$build/web/$zip" "$again/build/web/$zip" \
      || ! cmp "$build/web/SHA256SUMS" "$again/build/web/SHA256SUMS"; then
    echo "FAILED: two builds of one commit made different $zip ($build/web, $again/build/web)"
    exit 1
  fi
  echo "$zip: the same bytes from two builds, SHA-256 $(sha256sum <"$build/web/$zip" | cut -d' ' -f1)"
  rm -rf "$again"
fi

ctest --test-dir "$build" -L web --output-on-failure --no-tests=error
echo "80-web: $(($(date +%s) - started)) s"
