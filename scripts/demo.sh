#!/usr/bin/env bash
# Prints a card without a printer: the card design becomes CUPS raster
# (cupsfilter with the G470C's PPD), the filter turns it into printer data,
# and the printer emulator takes that data apart into out/demo/: the
# transcript, one PNG per panel and one preview per card side.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
out=$top/out/demo
ppd=$top/ppd/korvan-g470c.ppd
picture=${1:-$top/samples/staff-card.png}

"$top/scripts/deps.sh"
"$top/scripts/build.sh"

# The shipped profiles and masks, where the filter reads them.
echo "== Data files into /opt/korvan/"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO cmake --install "$build/data" >/dev/null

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
if [ -s "$out/stderr.txt" ]; then cat "$out/stderr.txt"; fi
echo "== Printer data as the printer received it:"
if [ -s "$out/transcript.txt" ]; then cat "$out/transcript.txt"; else echo "(none)"; fi
echo "== Files"
echo "Transcript:      $out/transcript.txt"
echo "With replies:    $out/dialogue.txt"
if [ -e "$out/cp.log" ]; then echo "Filter log:      $out/cp.log"; fi
for f in "$out"/[0-9][0-9][0-9]-*.png; do
  if [ -e "$f" ]; then echo "Panel:           $f"; fi
done
for f in "$out"/preview-card*.png; do
  if [ -e "$f" ]; then echo "Card preview:    $f"; fi
done
exit "$status"
