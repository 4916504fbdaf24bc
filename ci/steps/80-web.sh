#!/bin/bash
# The page: the cipher compiled to WebAssembly with clang and wasi-libc,
# the page built and packed into its zip with SHA256SUMS, and its tests in
# headless Chromium through the page's own controls, from file:// and from
# a local static server, against the program's output.
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
install_packages cmake ninja-build g++ python3 clang lld wasi-libc libc++-14-dev-wasm32 \
  libclang-rt-14-dev-wasm32 chromium
# A machine may already have node with npm beside it (another packaging of
# node); Debian's own comes as two packages.
command -v node >/dev/null || install_packages nodejs
command -v npm >/dev/null || install_packages npm
node --version
npm --version

jobs=${CI_JOBS:-2}
build=build-ci-web
started=$(date +%s)

(cd web && npm ci --no-audit --no-fund --loglevel=error)
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELM_WERROR=ON -DQUELM_WEB=ON \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# The tests compare with the program; the rest of the suite runs elsewhere.
cmake --build "$build" -j "$jobs" --target quelm web
cmake --build "$build" --target web_package

version=$(sed -n 's/^project(quelm VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
(cd "$build/web" && sha256sum -c SHA256SUMS)
python3 - "$build/web/quelm-web-$version.zip" "$version" <<'PY'
import sys, zipfile
names = sorted(zipfile.ZipFile(sys.argv[1]).namelist())
folder = f"quelm-web-{sys.argv[2]}/"
want = sorted([folder] + [folder + n for n in
               ("LICENSE", "NOTICES.txt", "cipher.js", "index.html", "page.js", "style.css")])
if names != want:
    sys.exit(f"FAILED: the zip holds {names}, not {want}")
print(f"{sys.argv[1]}: {len(names) - 1} files")
PY

ctest --test-dir "$build" -L web --output-on-failure --no-tests=error
echo "80-web: $(($(date +%s) - started)) s"
