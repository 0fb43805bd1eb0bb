#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs there: the programs, the
# collation extension (loaded by the sqlite3 shell), the help pages, the icon and menu entries that
# desktop-file-validate accepts and that start an installed program with an installed icon.
# Usage: install_check.sh BUILD_DIR
set -euo pipefail

build=$1
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

command -v desktop-file-validate >/dev/null || { echo "FAIL: desktop-file-validate is missing (package desktop-file-utils)" >&2; exit 1; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/km-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

log=$(cmake --install "$build" --prefix "$prefix" 2>&1) || { echo "$log" >&2; echo "FAIL: cmake --install failed" >&2; exit 1; }

for program in kmmain kmagent mxrelay mxrelayctl upgrade formlayout docpad; do
  [ -f "$prefix/bin/$program" ] && [ -x "$prefix/bin/$program" ] || problem "bin/$program is not installed"
done

extension="$prefix/lib/kestrova/kmnocase.so"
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

icon="$prefix/share/icons/hicolor/scalable/apps/kestrova.svg"
if [ ! -f "$icon" ]; then
  problem "the icon share/icons/hicolor/scalable/apps/kestrova.svg is not installed"
else
  python3 -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); sys.exit(d.documentElement.tagName != "svg")' "$icon" \
    || problem "the icon is not an SVG document"
fi

for entry in kestrova kestrova-docpad kestrova-formlayout; do
  file="$prefix/share/applications/$entry.desktop"
  if [ ! -f "$file" ]; then
    problem "share/applications/$entry.desktop is not installed"
    continue
  fi
  out=$(desktop-file-validate "$file" 2>&1) || problem "$entry.desktop: $out"
  [ -z "$out" ] || problem "$entry.desktop: $out"
  exec_line=$(sed -n 's/^Exec=//p' "$file")
  program=${exec_line%% *}
  [ -x "$prefix/bin/$program" ] || problem "$entry.desktop starts $program, which is not an installed program"
  icon_name=$(sed -n 's/^Icon=//p' "$file")
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || problem "$entry.desktop names the icon $icon_name, which is not installed"
done
grep -qx 'Exec=kmmain' "$prefix/share/applications/kestrova.desktop" 2>/dev/null || problem "the Kestrova entry does not start kmmain"

exit $fail
