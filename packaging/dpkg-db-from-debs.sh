#!/bin/sh
# dpkg-db-from-debs.sh SYSROOT ADMINDIR
#
# A dpkg database of the packages unpacked into SYSROOT (by scripts/install-deps-arm64.sh, whose
# downloads stay in SYSROOT/debs), for dpkg-shlibdeps --admindir=ADMINDIR. Unpacking a .deb
# leaves no record of it, and dpkg-shlibdeps needs three: which package owns a library
# (info/*.list, here with the paths as they lie in SYSROOT, where -l finds them), that package's
# shlibs and symbols files (info/*.shlibs, info/*.symbols, from its control archive) and the
# package itself (status). ADMINDIR is made anew each time.
set -eu
[ $# -eq 2 ] || { echo "usage: dpkg-db-from-debs.sh SYSROOT ADMINDIR" >&2; exit 2; }
sysroot=$(realpath "$1")
admindir="$2"
ls "$sysroot"/debs/*.deb > /dev/null 2>&1 || { echo "dpkg-db-from-debs: no packages in $sysroot/debs" >&2; exit 1; }

building="$admindir.new"
rm -rf "$building"
mkdir -p "$building/info" "$building/updates" "$building/triggers"
echo 1 > "$building/info/format"   # the multiarch layout: info/NAME:ARCH.* for Multi-Arch: same
dpkg --print-architecture > "$building/arch"
dpkg --print-foreign-architectures >> "$building/arch"
: > "$building/status"
control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
field() { sed -n "s/^$1: //p" "$control/c/control"; }

for deb in "$sysroot"/debs/*.deb; do
    rm -rf "$control/c"
    dpkg-deb -e "$deb" "$control/c"
    package=$(field Package)
    name=$package
    [ "$(field Multi-Arch)" = same ] && name="$name:$(field Architecture)"
    for f in shlibs symbols; do
        if [ -f "$control/c/$f" ]; then cp "$control/c/$f" "$building/info/$name.$f"; fi
    done
    # Every path the package holds, under SYSROOT ("./" is the root itself).
    dpkg-deb --fsys-tarfile "$deb" | tar -t |
        sed -e 's|^\./||' -e 's|/$||' -e "s|^|$sysroot/|" -e 's|/$|/.|' > "$building/info/$name.list"
    { echo "Package: $package"
      echo "Status: install ok installed"
      grep -v '^Package: ' "$control/c/control"
      echo; } >> "$building/status"
done
rm -rf "$admindir"
mv "$building" "$admindir"
