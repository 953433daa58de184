#!/usr/bin/env bash
# The install rules and the Debian package made from them, for the build that holds the
# explorer it is given: the tree installed into a scratch prefix, its programs run from
# there, the manual pages and the desktop entry checked by their own tools, and the
# package's files and dependencies compared with what the install puts.
# Exit 77 when a tool that the checks need is missing.
set -uo pipefail

binary=${1:?usage: install_test.sh path/to/mandelscope}
build=$(cd "$(dirname "$binary")" && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in cmake cpack groff desktop-file-validate dpkg-deb dpkg-shlibdeps readelf identify; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh --tests)" >&2; exit 77; }
done
[ -f "$build/CMakeCache.txt" ] || fail "$build is not a build tree"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Files (type and path) below $1, sorted.
tree() { (cd "$1" && find . -type f -printf '%M %p\n' | sed 's| \./| |' | sort -k2); }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "install: $(cat "$work/install.log")"
expected="-rwxr-xr-x bin/mandelscope
-rwxr-xr-x bin/mandelscope-render
-rw-r--r-- share/applications/mandelscope.desktop
-rw-r--r-- share/icons/hicolor/256x256/apps/mandelscope.png
-rw-r--r-- share/man/man1/mandelscope-render.1.gz
-rw-r--r-- share/man/man1/mandelscope.1.gz"
[ "$(tree "$prefix")" = "$expected" ] || fail "the installed tree differs:
$(diff <(echo "$expected") <(tree "$prefix"))"

# The installed programs run from the prefix, without the build tree.
out=$(SDL_VIDEODRIVER=dummy "$prefix/bin/mandelscope" -j -x 32 -y 24 2>&1) || fail "installed mandelscope -j: $out"
[[ "$out" == *"sec total"* ]] || fail "installed mandelscope -j printed: $out"
"$prefix/bin/mandelscope-render" --width 9 --height 7 --iterations 20 --quiet -o "$work/small.png" ||
  fail "the installed renderer failed"
[ "$(identify -format '%wx%h' "$work/small.png")" = 9x7 ] || fail "the installed renderer wrote no 9x7 picture"
[ "$(identify -format '%wx%h' "$prefix/share/icons/hicolor/256x256/apps/mandelscope.png")" = 256x256 ] ||
  fail "the icon is not 256x256"

# Manual pages: no warning from groff, named for their program, and the renderer's page
# describes every option its --help lists.
man1=$prefix/share/man/man1
for page in mandelscope mandelscope-render; do
  zcat "$man1/$page.1.gz" >"$work/$page.1" || fail "$page.1.gz is not gzip data"
  warnings=$(groff -man -ww -z "$work/$page.1" 2>&1)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  grep -q "^${page//-/\\\\-} \\\\- " "$work/$page.1" || fail "$page.1 has no NAME line for $page"
done
options=$("$prefix/bin/mandelscope-render" --help | grep -oE '^ +(-[a-z],)?--[a-z-]+' | sed 's/.*--//')
[ -n "$options" ] || fail "the renderer's --help lists no options"
for option in $options; do
  grep -q -- "\\\\-\\\\-${option//-/\\\\-}" "$work/mandelscope-render.1" ||
    fail "mandelscope-render.1 does not describe --$option"
done

# The desktop entry: valid without even a hint, starting an installed program with the
# installed icon.
entry=$prefix/share/applications/mandelscope.desktop
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop entry: $report"
[ -z "$report" ] || fail "desktop entry: $report"
[ -x "$prefix/bin/$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")" ] || fail "the desktop entry starts no installed program"
[ -f "$prefix/share/icons/hicolor/256x256/apps/$(sed -n 's/^Icon=//p' "$entry").png" ] ||
  fail "the desktop entry names no installed icon"

# The package holds what the same rules install under /usr.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(tail -n 20 "$work/cpack.log")"
packages=("$work"/package/*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "cpack made no single .deb: ${packages[*]}"
deb=${packages[0]}
DESTDIR=$work/destdir cmake --install "$build" --prefix /usr >/dev/null 2>&1 || fail "install to DESTDIR failed"
contents=$(dpkg-deb --contents "$deb" | awk '$1 ~ /^-/ { print $1, substr($6, 3) }' | sort -k2)
[ "$contents" = "$(tree "$work/destdir")" ] || fail "the package's files differ from the install:
$(diff <(tree "$work/destdir") <(echo "$contents"))"
[ "$(dpkg-deb --field "$deb" Package)" = mandelscope ] || fail "the package is not named mandelscope"

# Its dependencies: every package named is a real one, and every library the programs
# link comes from one of them (or from a package that one of them names as provided).
depends=$(dpkg-deb --field "$deb" Depends)
[ -n "$depends" ] || fail "the package declares no dependencies"
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$' | sort -u)
for name in $names; do
  dpkg-query -W "$name" >/dev/null 2>&1 || apt-cache show "$name" >/dev/null 2>&1 ||
    fail "the package depends on $name, which no repository has"
done
dpkg-deb -x "$deb" "$work/unpacked"
# The packages that hold the library file $1, under any of the names that a merged /usr
# gives it.
owners() {
  dpkg -S "$1" "$(realpath "$1")" "/usr${1#/usr}" "${1#/usr}" 2>/dev/null | sed 's/: .*//; s/, /\n/g' | sed 's/:[a-z0-9]*$//' | sort -u
}
for program in "$work"/unpacked/usr/bin/*; do
  for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$program" | awk -v l="$library" '$1 == l { print $3 }')
    [ -n "$path" ] || fail "$library of ${program##*/} is not found"
    declared=false
    for owner in $(owners "$path"); do
      provided=$(dpkg-query -W -f='${Provides}' "$owner" 2>/dev/null | tr ',' '\n' | sed 's/(.*)//; s/[[:space:]]//g')
      for candidate in $owner $provided; do grep -qx "$candidate" <<<"$names" && declared=true; done
    done
    $declared || fail "${program##*/} links $library ($path, from $(owners "$path" | xargs)), which Depends does not name: $depends"
  done
done
echo "install: ok ($(dpkg-deb --field "$deb" Depends))"
