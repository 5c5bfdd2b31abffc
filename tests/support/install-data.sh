#!/bin/sh
# Puts the data files that the build made where the filter reads them, so
# that tests of the real program run with the shipped profiles and masks
# whatever the machine held before. Needs root; without it, the installed
# files must already be the build's.
set -eu
src=$1/opt/korvan
[ -d "$src" ] || { echo "no data files in $src: build the project first" >&2; exit 1; }
cd "$src"
status=0
for f in */bin/*; do
  # A file already the build's is left alone: other test runs may be reading it.
  if cmp -s "$f" "/opt/korvan/$f"; then
    continue
  elif [ "$(id -u)" -eq 0 ]; then
    install -D -m 0644 "$f" "/opt/korvan/$f"
  else
    echo "/opt/korvan/$f is not the build's: run the tests as root to install it" >&2
    status=1
  fi
done
exit $status
