#!/usr/bin/env bash
# Builds the corpus of bench/doc_bench: real Markdown documents that Debian packages install,
# each rendered by pandoc and pdflatex to NAME.pdf and by pdftoppm to 150-dpi grey page images
# NAME-1.png, NAME-2.png, ...; the truth NAME.md is pandoc's GitHub Markdown of the same source.
# Links keep their text and images, raw HTML and footnotes go, in the PDF and the truth alike.
#
#   bench/make_doc_corpus.sh DIR [--held-out]
#
# --held-out makes a second set of other documents instead, that no rule was tuned on: figures
# from it tell whether changes made for the first set hold on documents not looked at.
#
# The renderers are the benchmark's own tools, installed here when missing; the program does not
# need them.
set -euo pipefail
out=${1:?usage: make_doc_corpus.sh DIR [--held-out]}

# name, package, installed file (gzipped or not)
documents=(
  "corepack nodejs /usr/share/doc/nodejs/api/corepack.md"
  "diagnostic-tiers nodejs /usr/share/doc/nodejs/contributing/diagnostic-tooling-support-tiers.md"
  "backporting nodejs /usr/share/doc/nodejs/contributing/backporting-to-release-lines.md"
  "iso-codes iso-codes /usr/share/doc/iso-codes/README.md.gz"
  "tesseract tesseract-ocr /usr/share/doc/tesseract-ocr/README.md.gz"
  "googletest googletest /usr/share/doc/googletest/README.md.gz"
  "benchmark libbenchmark-dev /usr/share/doc/libbenchmark-dev/README.md.gz"
  "libcbor libcbor0.8 /usr/share/doc/libcbor0.8/README.md"
)

if [[ ${2:-} == --held-out ]]; then
  documents=(
    "debugger nodejs /usr/share/doc/nodejs/api/debugger.md"
    "string-decoder nodejs /usr/share/doc/nodejs/api/string_decoder.md"
    "ninja nodejs /usr/share/doc/nodejs/contributing/building-node-with-ninja.md"
    "static-analysis nodejs /usr/share/doc/nodejs/contributing/static-analysis.md"
    "glib libglib2.0-0 /usr/share/doc/libglib2.0-0/README.md"
    "bats bats /usr/share/doc/bats/README.md.gz"
  )
fi

tools=(pandoc texlive-latex-recommended lmodern poppler-utils)
packages=("${tools[@]}")
for entry in "${documents[@]}"; do
  read -r _ package _ <<<"$entry"
  packages+=("$package")
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/plain.lua" <<'LUA'
function Link(el) return el.content end
function Image(el) return {} end
function RawBlock(el) return {} end
function RawInline(el) return {} end
function Note(el) return {} end
LUA

for entry in "${documents[@]}"; do
  read -r name package file <<<"$entry"
  if [[ ! -f $file ]]; then
    echo "make_doc_corpus: $file is missing (is $package installed with its documentation?)" >&2
    exit 1
  fi
  zcat -f "$file" >"$work/$name.md"
  pandoc -f gfm --lua-filter "$work/plain.lua" -t gfm --wrap=none "$work/$name.md" -o "$out/$name.md"
  pandoc -f gfm --lua-filter "$work/plain.lua" --pdf-engine=pdflatex "$work/$name.md" -o "$out/$name.pdf"
  rm -f "$out/$name"-*.png
  pdftoppm -r 150 -gray -png "$out/$name.pdf" "$out/$name"
  echo "$name: $(ls "$out/$name"-*.png | wc -l) pages"
done
