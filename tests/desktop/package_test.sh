#!/usr/bin/env bash
# Unpacks the Debian package that package_build.sh made into a scratch root with dpkg -x
# (nothing is installed on the machine) and checks that its program runs and that the desktop
# files are where the desktop looks for them.
set -euo pipefail
package_out=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

deb=$(ls "$package_out"/quillon_*.deb)
dpkg-deb --field "$deb" Depends | grep -q 'libqt6widgets6' || { echo "Depends lacks the Qt libraries"; dpkg-deb --field "$deb" Depends; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q 'tesseract-ocr' || { echo "Depends lacks tesseract-ocr"; exit 1; }

dpkg -x "$deb" "$scratch/root"
id=io.github.quillon.Quillon
for f in usr/bin/quillon usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/quillon/models.json \
         usr/share/man/man1/quillon.1.gz usr/share/bash-completion/completions/quillon; do
  [[ -e "$scratch/root/$f" ]] || { echo "missing from the package: $f"; exit 1; }
done
for d in desktop man completion; do
  [[ ! -e "$scratch/root/usr/share/quillon/$d" ]] || { echo "$d duplicated into the resources"; exit 1; }
done
# The manual page reads as one: man's own formatter finds no fault in it.
zcat "$scratch/root/usr/share/man/man1/quillon.1.gz" | LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -l - 2>"$scratch/man.err" >/dev/null
[[ ! -s "$scratch/man.err" ]] || { echo "the manual page has faults:"; cat "$scratch/man.err"; exit 1; }
desktop-file-validate "$scratch/root/usr/share/applications/$id.desktop"

QT_QPA_PLATFORM=offscreen "$scratch/root/usr/bin/quillon" --help >"$scratch/help.txt"
grep -q '^Usage: quillon' "$scratch/help.txt" || { cat "$scratch/help.txt"; exit 1; }
version=$(dpkg-deb --field "$deb" Version)
[[ "$("$scratch/root/usr/bin/quillon" --version)" == "quillon $version" ]] || { echo "--version does not say $version"; exit 1; }
echo "package ok: $(basename "$deb")"
