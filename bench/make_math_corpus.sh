#!/usr/bin/env bash
# Builds the real-formula list for bench/math_coverage and math_bench from Debian's packages:
# the documentation of Debian's TeX packages (amsmath's test and guide, journal and thesis
# samples, lecture notes) and the docstrings of SciPy, SymPy, NumPy, statsmodels, scikit-learn,
# NetworkX, Astropy and mpmath. The packages are only downloaded and unpacked into WORKDIR,
# never installed.
# Usage: make_math_corpus.sh WORKDIR [OUT.tsv]   (OUT defaults to WORKDIR/real_formulas.tsv)
set -euo pipefail

work=${1:?usage: make_math_corpus.sh WORKDIR [OUT.tsv]}
out=${2:-$work/real_formulas.tsv}
packages=(texlive-latex-base-doc texlive-latex-recommended-doc texlive-science-doc texlive-science
          texlive-publishers-doc texlive-publishers python3-scipy python3-sympy python3-numpy
          python3-statsmodels python3-sklearn python3-networkx python3-astropy python3-mpmath)

mkdir -p "$work/debs" "$work/unpacked"
cd "$work/debs"
for p in "${packages[@]}"; do
  if ! compgen -G "${p}_*.deb" >/dev/null; then
    apt-get download "$p"
  fi
done
for p in "${packages[@]}"; do
  if [[ ! -d "$work/unpacked/$p" ]]; then
    dpkg-deb -x "$(compgen -G "${p}_*.deb" | head -n1)" "$work/unpacked/$p"
  fi
done
python3 "$(dirname "$(readlink -f "$0")")/extract_formulas.py" "$work/unpacked" "$out"
echo "formulas written to $out" >&2
