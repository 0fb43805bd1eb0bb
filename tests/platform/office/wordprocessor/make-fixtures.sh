#!/usr/bin/env bash
# Makes the word-processor RTF files the reader's tests read: each .html source here converted by
# LibreOffice Writer. Run it by hand after changing a source; the .rtf results are checked in.
set -euo pipefail
cd "$(dirname "$0")"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for source in *.html; do
  soffice --headless -env:UserInstallation="file://$out/profile" --infilter="HTML (StarWriter)" \
    --convert-to rtf --outdir "$out" "$source" >/dev/null
  cp "$out/${source%.html}.rtf" .
done
