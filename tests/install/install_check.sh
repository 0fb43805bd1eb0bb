#!/usr/bin/env bash
# Installs the build as the package does (prefix /usr, staged with DESTDIR in a temporary folder) and
# checks what a desktop needs there: the programs together in lib/kestrova, bin/ holding only the
# kestrova links into it, the collation extension (loaded by the sqlite3 shell), the help pages found
# from the programs' folder, the icon and menu entries that desktop-file-validate accepts and that start
# the right program with an installed icon.
# Usage: install_check.sh BUILD_DIR HELPFOLDER_PROGRAM
set -euo pipefail

build=$1
helpfolder_program=$2
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

command -v desktop-file-validate >/dev/null || { echo "FAIL: desktop-file-validate is missing (package desktop-file-utils)" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/km-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
root=$(realpath "$root")
prefix="$root/usr"
programs="$prefix/lib/kestrova"

log=$(DESTDIR="$root" cmake --install "$build" --prefix /usr 2>&1) || { echo "$log" >&2; echo "FAIL: cmake --install failed" >&2; exit 1; }
outside=$(ls -A "$root" | grep -vx usr || true)
[ -z "$outside" ] || problem "the installation wrote outside DESTDIR/usr: $outside"

for program in kmmain kmagent mxrelay mxrelayctl upgrade formlayout docpad; do
  [ -f "$programs/$program" ] && [ ! -L "$programs/$program" ] && [ -x "$programs/$program" ] \
    || problem "lib/kestrova/$program is not installed"
done

# bin/ gets nothing but the links of the menu entries, each relative and leading to its program.
in_bin=$( { cd "$prefix/bin" 2>/dev/null && ls -A; } | tr '\n' ' ' || true)
[ "$in_bin" = "kestrova kestrova-docpad kestrova-formlayout " ] || problem "bin/ holds \"$in_bin\", not only the kestrova links"
for link in kestrova:kmmain kestrova-docpad:docpad kestrova-formlayout:formlayout; do
  name=${link%%:*}
  program=${link#*:}
  if [ ! -L "$prefix/bin/$name" ]; then
    problem "bin/$name is not a link"
    continue
  fi
  target=$(readlink "$prefix/bin/$name")
  [ "${target#/}" = "$target" ] || problem "bin/$name leads to the absolute path $target"
  [ "$(realpath "$prefix/bin/$name")" = "$programs/$program" ] || problem "bin/$name leads to $target, not lib/kestrova/$program"
done

extension="$programs/kmnocase.so"
if [ ! -f "$extension" ]; then
  problem "the collation extension lib/kestrova/kmnocase.so is not installed"
else
  got=$(sqlite3 :memory: ".load ${extension%.so}" "SELECT 'kestrova' = 'KESTROVA' COLLATE KMNOCASE;" 2>&1) || true
  [ "$got" = "1" ] || problem "the installed extension does not give the collation KMNOCASE: $got"
fi

help="$prefix/share/kestrova/help"
[ -f "$help/index.htm" ] || problem "the help pages are not in share/kestrova/help"
source_help=$(cd "$(dirname "$0")/../../help" && find . -type f | sort)
installed_help=$( { cd "$help" 2>/dev/null && find . -type f | sort; } || true)
[ "$source_help" = "$installed_help" ] || problem "share/kestrova/help does not hold every help page"

# A program of the folder, started through a link in bin/ as the menu starts kmmain, runs from
# lib/kestrova and finds the installed help from there.
cp "$helpfolder_program" "$programs/helpfolder"
ln -s "../lib/kestrova/helpfolder" "$prefix/bin/helpfolder"
found=$(HOME="$root" "$prefix/bin/helpfolder" 2>&1) || problem "the help folder program failed: $found"
[ "$(sed -n 1p <<<"$found")" = "$programs" ] || problem "a program started through a link in bin/ runs from $(sed -n 1p <<<"$found"), not lib/kestrova"
[ "$(sed -n 2p <<<"$found")" = "$help" ] || problem "the installed programs take their help from $(sed -n 2p <<<"$found"), not share/kestrova/help"
rm -f "$prefix/bin/helpfolder" "$programs/helpfolder"

icon="$prefix/share/icons/hicolor/scalable/apps/kestrova.svg"
if [ ! -f "$icon" ]; then
  problem "the icon share/icons/hicolor/scalable/apps/kestrova.svg is not installed"
else
  python3 -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); sys.exit(d.documentElement.tagName != "svg")' "$icon" \
    || problem "the icon is not an SVG document"
fi

# Each entry starts its own program through bin/, found on the PATH as a launcher finds it.
for entry in kestrova:kmmain kestrova-docpad:docpad kestrova-formlayout:formlayout; do
  name=${entry%%:*}
  expected=${entry#*:}
  file="$prefix/share/applications/$name.desktop"
  if [ ! -f "$file" ]; then
    problem "share/applications/$name.desktop is not installed"
    continue
  fi
  out=$(desktop-file-validate "$file" 2>&1) || problem "$name.desktop: $out"
  [ -z "$out" ] || problem "$name.desktop: $out"
  exec_line=$(sed -n 's/^Exec=//p' "$file")
  command=${exec_line%% *}
  started=$(PATH="$prefix/bin" command -v "$command" || true)
  if [ -z "$started" ]; then
    problem "$name.desktop starts $command, which is not in bin/"
  else
    [ "$(realpath "$started")" = "$programs/$expected" ] || problem "$name.desktop starts $(realpath "$started"), not lib/kestrova/$expected"
  fi
  icon_name=$(sed -n 's/^Icon=//p' "$file")
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || problem "$name.desktop names the icon $icon_name, which is not installed"
done

exit $fail
