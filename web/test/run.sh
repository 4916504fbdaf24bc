#!/bin/sh
# The page's browser tests: web/test/run.sh PAGE_FOLDER PROGRAM TEXTS
# (TEXTS: the build's texts.txt, the texts the program prints)
# Skips (77) where Chromium, node or the test's npm packages are missing.
# The tests with Chromium's real folder dialog run under Xvfb (xvfb-run,
# on a display number of their own) and need xdotool; without them they
# are left out, or fail where QUELM_REQUIRE_TOOLS is set, as in CI.
here=$(cd "$(dirname "$0")/.." && pwd)
chromium=${QUELM_CHROMIUM:-/usr/bin/chromium}
for need in "$chromium" "$(command -v node)"; do
  [ -x "$need" ] || { echo "skipped: $need is not installed"; exit 77; }
done
for package in puppeteer-core axe-core; do
  [ -d "$here/node_modules/$package" ] || { echo "skipped: run npm ci in $here first"; exit 77; }
done
export QUELM_WEB_PAGE="$1" QUELM_PROGRAM="$2" QUELM_TEXTS="$3" QUELM_CHROMIUM="$chromium"
cd "$here" || exit 1
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" \
    node --test --test-reporter=spec test/page.test.js test/dialog.test.js
fi
if [ -n "$QUELM_REQUIRE_TOOLS" ]; then
  echo "FAILED: xvfb-run or xdotool is missing: the real dialog's tests cannot run"
  exit 1
fi
echo "left out: the real dialog's tests (install xvfb and xdotool)"
exec node --test --test-reporter=spec test/page.test.js
