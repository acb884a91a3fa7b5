#!/usr/bin/env bash
# The built package as Debian's own tools read it: lintian finds no error or warning (each
# override it ships gives its reason and is used), dpkg-deb shows every file where Debian keeps
# it, the copyright file parses as the machine-readable format and the changelog, the control
# file and the metainfo agree on the version.
# Arguments: the folder holding the package, the source folder. PACKAGE_MAINTAINER and
# PACKAGE_HOMEPAGE hold what the build was configured with (either may be empty).
set -euo pipefail
out=$1 source=$2 maintainer=${PACKAGE_MAINTAINER-} homepage=${PACKAGE_HOMEPAGE-}
deb=$(ls "$out"/quillon_*.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; failed=1; }
failed=0

# Everything lintian says is printed, informational tags and overrides with their reasons
# included, so that the log shows what was accepted and why. (Shown overrides would count for
# --fail-on, so errors and warnings are found in the output instead.)
lintian --tag-display-limit 0 --display-info --show-overrides --fail-on none "$deb" >"$scratch/lintian.txt" 2>&1 ||
  { cat "$scratch/lintian.txt"; echo "lintian could not check the package"; exit 1; }
echo "lintian $(basename "$deb"):"
grep -v 'running with root privileges' "$scratch/lintian.txt" | sed 's/^/  /'
grep -E '^[EW]: ' "$scratch/lintian.txt" && fail "lintian reports errors or warnings"
grep -E '^I: .*(unused-override|mismatched-override)' "$scratch/lintian.txt" &&
  fail "an override in the package matches nothing lintian says"

dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$scratch" --wildcards './usr/share/doc/*' './usr/share/lintian/*' \
  './usr/share/metainfo/*' 2>/dev/null || true
overrides=$scratch/usr/share/lintian/overrides/quillon
if [[ -f $overrides ]]; then
  # Every override is preceded by the comment that gives its reason.
  awk '/^#/ { reason = 1; next } /^[[:space:]]*$/ { next } { if (!reason) { print "no reason for: " $0; bad = 1 } reason = 0 }
       END { exit bad }' "$overrides" || fail "an override without its reason"
fi

# Where Debian puts each part, owned by root, and nothing outside /usr.
id=io.github.quillon.Quillon
dpkg-deb --contents "$deb" >"$scratch/contents.txt"
awk '{ print $6 }' "$scratch/contents.txt" | sed 's|/$||' >"$scratch/paths.txt"
for f in usr/bin/quillon usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/man/man1/quillon.1.gz \
         usr/share/bash-completion/completions/quillon usr/share/doc/quillon/copyright \
         usr/share/doc/quillon/changelog.gz usr/share/quillon/models.json \
         usr/share/quillon/workers/ocr_worker.py; do
  grep -qx "./$f" "$scratch/paths.txt" || fail "not in the package: /$f"
done
grep -q -- '-rwxr-xr-x root/root .* \./usr/bin/quillon$' "$scratch/contents.txt" ||
  fail "/usr/bin/quillon is not an executable owned by root: $(grep 'usr/bin/quillon' "$scratch/contents.txt")"
awk '$2 != "root/root"' "$scratch/contents.txt" | grep . && fail "files not owned by root"
grep -vE '^\.(/usr(/(bin|share)(/.*)?)?)?$' "$scratch/paths.txt" && fail "files outside /usr/bin and /usr/share"

# No maintainer scripts: installing and removing only adds and deletes the listed files.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm|config$' &&
  fail "the package has maintainer scripts"

# The control file names only what the build was told.
field() { dpkg-deb --field "$deb" "$1"; }
version=$(field Version)
if [[ -n $homepage ]]; then
  [[ $(field Homepage) == "$homepage" ]] || fail "Homepage is '$(field Homepage)', not '$homepage'"
else
  [[ -z $(field Homepage) ]] || fail "Homepage '$(field Homepage)' though none was set"
fi
expected_maintainer=${maintainer:-The Quillon developers}
[[ $(field Maintainer) == "$expected_maintainer" ]] ||
  fail "Maintainer is '$(field Maintainer)', not '$expected_maintainer'"
(($(field Description | wc -l) >= 4)) || fail "the description has no extended part"

# The changelog's newest entry is this version, and so is the metainfo's newest release.
if zcat "$scratch/usr/share/doc/quillon/changelog.gz" >"$scratch/changelog" 2>/dev/null; then
  changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
  [[ $changelog_version == "$version" ]] || fail "the changelog's newest entry is $changelog_version, the package is $version"
fi
metainfo=$scratch/usr/share/metainfo/$id.metainfo.xml
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[[ $release == "$version" ]] || fail "the metainfo's newest release is $release, the package is $version"
appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.txt" 2>&1 ||
  { cat "$scratch/appstream.txt"; fail "the packaged metainfo does not validate"; }
if [[ -n $homepage ]]; then
  grep -qF "<url type=\"homepage\">" "$metainfo" || fail "the metainfo lacks the homepage"
else
  grep -q '<url' "$metainfo" && fail "the metainfo names a homepage though none was set"
fi

# The copyright file in the machine-readable format: it parses strictly, every licence it names
# has its text, and every Files pattern matches something in the source tree. (Debian's own
# python3, which the reader of that format is installed for.)
/usr/bin/python3 - "$scratch/usr/share/doc/quillon/copyright" "$source" <<'PY' || fail "the copyright file is not sound"
import glob, sys
from debian import copyright

path, source = sys.argv[1:]
with open(path, encoding="utf-8") as f:
    c = copyright.Copyright(f, strict=True)
ok = True
texts = {p.license.synopsis for p in c.all_license_paragraphs() if p.license.text}
for p in c.all_files_paragraphs():
    if not p.copyright:
        print("no Copyright for", p.files); ok = False
    if p.license is None:
        print("no License for", p.files); ok = False
        continue
    if not p.license.text and p.license.synopsis not in texts:
        print("no text for the licence", p.license.synopsis); ok = False
    for pattern in p.files:
        if pattern != "*" and not glob.glob(f"{source}/{pattern}", recursive=True):
            print("no file in the source tree matches", pattern); ok = False
sys.exit(0 if ok else 1)
PY

((failed == 0)) || exit 1
echo "package ok: $(basename "$deb")"
