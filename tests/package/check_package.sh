#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks it.
# usage: check_package.sh BUILD CMAKE CPACK NAME VERSION SERVERBIN DATADIR WITH_TOOL
set -euo pipefail
build=$1 cmake=$2 cpack=$3 name=$4 version=$5 serverbin=$6 datadir=$7 withTool=$8

for tool in dpkg-deb dpkg-shlibdeps dpkg-query file readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/deps.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d /tmp/kvpkg-XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
deb=$work/out/${name}_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  ls -l "$work/out"
  echo "FAIL: no $(basename "$deb")"
  exit 1
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$name" ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# Dependencies: the scheduler and cups-filters, and the package of every
# library that a program of the package loads. Each name is a real package.
depends=$(field Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sort -u)
has_dep() { grep -qx -- "$1" <<<"$depends"; }
for p in cups cups-filters; do has_dep "$p" || fail "Depends lacks $p: $(field Depends)"; done
for p in $depends; do
  dpkg-query -W "$p" >/dev/null 2>&1 || fail "Depends names $p, which is no installed package"
done
dpkg-deb -x "$deb" "$work/root"
while IFS= read -r -d '' f; do
  if ! file -b "$f" | grep -q '^ELF'; then continue; fi
  for lib in $(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l && !found { print $NF; found = 1 }')
    if [ -z "$path" ]; then
      fail "${f#"$work"/root} needs $lib, which is not on this machine"
      continue
    fi
    pkg=$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1) || true
    [ -n "$pkg" ] || pkg=$(dpkg-query -S "$path" 2>/dev/null | head -1 | cut -d: -f1) || true
    if [ -n "$pkg" ] && ! has_dep "$pkg"; then
      fail "${f#"$work"/root} needs $lib of $pkg, not in Depends"
    fi
  done
done < <(find "$work/root" -type f -print0)

# Owners and modes: everything root's, nothing writable by group or others;
# the filter as CUPS runs it.
dpkg-deb -c "$deb" >"$work/list"
while read -r mode owner _size _date _time path _rest; do
  [ "$owner" = root/root ] || fail "$path belongs to $owner"
  case $mode in
    ?????w????|????????w?) fail "$path is writable by group or others ($mode)" ;;
  esac
done <"$work/list"
mode_of() { awk -v p="./${1#/}" '$6 == p { print $1 }' "$work/list"; }
[ "$(mode_of "$serverbin/filter/rastertokvcrd")" = "-rwxr-xr-x" ] ||
  fail "filter $serverbin/filter/rastertokvcrd: '$(mode_of "$serverbin/filter/rastertokvcrd")'"
for m in g470c g470rw v580 da6900; do
  [ "$(mode_of "$datadir/model/korvan/korvan-$m.ppd")" = "-rw-r--r--" ] ||
    fail "PPD $datadir/model/korvan/korvan-$m.ppd: '$(mode_of "$datadir/model/korvan/korvan-$m.ppd")'"
done
# The data folders: the colour correction's profiles everywhere, the black
# area masks of the colour models, the erase masks of the rewritable ones.
for folder in card470_driver g470rw_driver card580_driver card6900_driver; do
  files="sRGB.icc cms.icc"
  case $folder in card470_driver | card580_driver | card6900_driver) files="$files kValid.bmp kValidR.bmp" ;; esac
  case $folder in g470rw_driver | card6900_driver)
    files="$files erasing_black.bmp erasing_white.bmp erasing_ISO.bmp erasing_AFNOR.bmp erasing_Magnetic.bmp" ;;
  esac
  for f in $files; do
    [ "$(mode_of "/opt/korvan/$folder/bin/$f")" = "-rw-r--r--" ] || fail "no /opt/korvan/$folder/bin/$f"
  done
done
if [ "$withTool" = 1 ]; then
  [ "$(mode_of /opt/korvan/g470rw_driver/bin/rwsettool)" = "-rwxr-xr-x" ] || fail "no rwsettool"
fi

# The same files, with the same contents, as an install of the build folder.
DESTDIR=$work/stage "$cmake" --install "$build" >"$work/install.log"
(cd "$work/stage" && find . ! -type d | sort) >"$work/installed"
(cd "$work/root" && find . ! -type d | sort) >"$work/packaged"
if ! diff -u "$work/installed" "$work/packaged"; then
  fail "the package's files differ from an install's (- install, + package)"
fi
while read -r f; do
  cmp -s "$work/stage/$f" "$work/root/$f" || fail "$f differs from the installed file"
done <"$work/packaged"

if [ "$failures" -gt 0 ]; then
  echo "== dpkg-deb -I"; dpkg-deb -I "$deb"
  echo "== dpkg-deb -c"; cat "$work/list"
  exit 1
fi
echo "package $(basename "$deb"): $(grep -vc '/$' "$work/list") files, Depends: $(field Depends)"
