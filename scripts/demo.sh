#!/usr/bin/env bash
# Prints the sample card through the filter: the picture becomes CUPS raster
# (cups-filters), the filter turns it into printer data, and the printer
# emulator decodes that data into out/demo/ (transcript.txt, panel PNGs).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
out=$top/out/demo
ppd=$top/ppd/korvan-g470c.ppd
picture=${1:-$top/samples/id-card.png}

"$top/scripts/deps.sh"
"$top/scripts/build.sh"

rm -rf "$out"
mkdir -p "$out"
echo "== Raster from $picture"
cupsfilter -p "$ppd" -m application/vnd.cups-raster "$picture" >"$out/card.ras" 2>"$out/cupsfilter.log"
ls -l "$out/card.ras"

echo "== rastertokvcrd through the printer emulator (G470C)"
status=0
"$build/tests/emulator/kvemu-run" -o model=470 -e PPD="$ppd" -d "$out" -- \
  "$build/filter/rastertokvcrd" 1 demo "sample card" 1 "" "$out/card.ras" || status=$?
cp /tmp/kvcd_log/cp.log "$out/cp.log" 2>/dev/null || true

echo "== Filter exit status: $status"
echo "== Filter log (out/demo/cp.log):"
cat "$out/cp.log" 2>/dev/null || echo "(no log)"
echo "== Printer data as the printer received it (out/demo/transcript.txt):"
if [ -s "$out/transcript.txt" ]; then
  cat "$out/transcript.txt"
else
  echo "(none: the filter reads the job settings and every page, but the page"
  echo " pipeline that turns a page into card commands is not built yet)"
fi
ls "$out"/*.png >/dev/null 2>&1 && { echo "== Panel pictures:"; ls "$out"/*.png; }
exit "$status"
