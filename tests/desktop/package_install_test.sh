#!/usr/bin/env bash
# Installs the package with apt as a user would, runs the program from /usr/bin, validates the
# desktop entry where it was installed, removes the package with apt and checks that every file
# it installed is gone and that a user's library is as it was. This changes the machine, so it
# runs only as root (as CI does) and puts back what it changed: the package and whatever apt
# installed for it.
# Arguments: the folder holding the package, the source folder.
set -euo pipefail
out=$1 source=$2
skip() { echo "SKIPPED: $*"; exit 77; }
((EUID == 0)) || skip "installing a package needs root; CI runs this test as root"
command -v apt-get >/dev/null || skip "this machine has no apt-get"
state() { dpkg-query -W -f='${db:Status-Status}' quillon 2>/dev/null || true; }
[[ -z $(state) || $(state) == not-installed ]] ||
  skip "a quillon package is already on this machine ($(state)); the test leaves it alone"

deb=$(realpath "$(ls "$out"/quillon_*.deb)")
version=$(dpkg-deb --field "$deb" Version)
id=io.github.quillon.Quillon
scratch=$(mktemp -d)
apt=(apt-get -y -q -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0)
export DEBIAN_FRONTEND=noninteractive

# The package's files must be new to the machine, or removing it could not restore the machine.
dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed -e 's|^\.||' -e 's|/$||' | grep . >"$scratch/paths.txt"
while read -r p; do
  if [[ -e $p || -L $p ]]; then echo "$p"; fi
done <"$scratch/paths.txt" >"$scratch/existing.txt"
while read -r p; do
  [[ -d $p ]] || { rm -rf "$scratch"; skip "$p is already on this machine and would be replaced"; }
done <"$scratch/existing.txt"

# What apt will install besides the package, so that exactly that is taken away again.
installed() { dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' | awk '$1 == "installed" { print $2 }' | sort; }
installed >"$scratch/before.txt"
"${apt[@]}" install -s --no-install-recommends "$deb" 2>/dev/null |
  awk '$1 == "Inst" && $2 != "quillon" { print $2 }' | sort >"$scratch/pulled.txt"

restore() {
  local status=$?
  set +e
  if [[ -n $(state) && $(state) != not-installed ]]; then
    "${apt[@]}" purge quillon >"$scratch/apt-purge.log" 2>&1 || dpkg --purge quillon >/dev/null 2>&1
  fi
  installed >"$scratch/after.txt"
  mapfile -t added < <(comm -13 "$scratch/before.txt" "$scratch/after.txt" | sed 's/:.*//' | sort |
    comm -12 - "$scratch/pulled.txt")
  if ((${#added[@]})); then
    echo "taking away what apt installed for the package: ${added[*]}"
    "${apt[@]}" purge "${added[@]}" >"$scratch/apt-purge.log" 2>&1 || { cat "$scratch/apt-purge.log"; status=1; }
  fi
  [[ -z $(state) || $(state) == not-installed ]] || { echo "quillon is still on the machine: $(state)"; status=1; }
  rm -rf "$scratch"
  exit "$status"
}
trap restore EXIT

# A user's home with a library in it, made by the installed program; apt runs with this home too,
# so anything the package did to a user's files would show here.
home=$scratch/home
mkdir -p "$home"
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache

"${apt[@]}" install --no-install-recommends "$deb" >"$scratch/apt-install.log" 2>&1 ||
  { cat "$scratch/apt-install.log"; exit 1; }
[[ $(state) == installed ]] || { echo "apt did not install the package: $(state)"; exit 1; }
dpkg -L quillon | grep -vx '/\.' >"$scratch/installed-files.txt"

[[ $(/usr/bin/quillon --version) == "quillon $version" ]] ||
  { echo "/usr/bin/quillon --version says '$(/usr/bin/quillon --version)', not 'quillon $version'"; exit 1; }
desktop-file-validate /usr/share/applications/$id.desktop
command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' /usr/share/applications/$id.desktop | sort -u)
for c in $command; do
  [[ $(PATH=/usr/bin:/bin command -v "$c") == /usr/bin/quillon ]] || { echo "the desktop entry runs '$c', not /usr/bin/quillon"; exit 1; }
done

/usr/bin/quillon recognize --save "$source/examples/quarterly-report.pdf" >"$scratch/recognized.md" 2>"$scratch/recognize.err" ||
  { cat "$scratch/recognize.err"; echo "the installed program could not recognize and save a document"; exit 1; }
[[ -f $XDG_DATA_HOME/Quillon/library.json ]] || { echo "the installed program made no library"; exit 1; }
library() { (cd "$home" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
library >"$scratch/library-before.txt"

"${apt[@]}" remove quillon >"$scratch/apt-remove.log" 2>&1 || { cat "$scratch/apt-remove.log"; exit 1; }
failed=0 gone=0
while read -r p; do
  grep -qxF "$p" "$scratch/existing.txt" && continue
  if [[ -e $p || -L $p ]]; then echo "left behind after removal: $p"; failed=1; else gone=$((gone + 1)); fi
done <"$scratch/installed-files.txt"
library >"$scratch/library-after.txt"
diff "$scratch/library-before.txt" "$scratch/library-after.txt" ||
  { echo "removing the package changed the user's library"; failed=1; }
((failed == 0)) || exit 1
echo "installed, ran and removed $(basename "$deb"): the $gone paths it added are gone, the library's $(wc -l <"$scratch/library-before.txt") files are kept"
