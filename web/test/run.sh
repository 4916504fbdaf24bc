#!/bin/sh
# The page's browser tests: web/test/run.sh PAGE_FOLDER PROGRAM
# Skips (77) where Chromium, node or the test's npm packages are missing.
here=$(cd "$(dirname "$0")/.." && pwd)
chromium=${QUELM_CHROMIUM:-/usr/bin/chromium}
for need in "$chromium" "$(command -v node)"; do
  [ -x "$need" ] || { echo "skipped: $need is not installed"; exit 77; }
done
for package in puppeteer-core axe-core; do
  [ -d "$here/node_modules/$package" ] || { echo "skipped: run npm ci in $here first"; exit 77; }
done
cd "$here" && QUELM_WEB_PAGE=$1 QUELM_PROGRAM=$2 QUELM_CHROMIUM=$chromium \
  exec node --test --test-reporter=spec test/page.test.js
