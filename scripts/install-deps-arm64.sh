#!/usr/bin/env bash
# What the arm64 cross build (make arm64) needs on a Debian 12 amd64 machine, beside
# scripts/install-deps.sh. It says what it changes before it changes it:
#   - installs the cross compilers and qemu-user (crossbuild-essential-arm64, qemu-user): new
#     packages only, nothing of the machine's is upgraded;
#   - adds the arm64 architecture to dpkg (dpkg --add-architecture arm64) and fetches its package
#     lists, so apt can find the :arm64 packages;
#   - downloads Debian's :arm64 development packages and what they need and UNPACKS them into
#     build-arm64-sysroot/ in the project, which the toolchain file builds against and qemu runs
#     the tests from. They are not installed: installed beside the amd64 ones, Multi-Arch would
#     hold every shared library of both at one version and so upgrade the machine's own (the C
#     library, systemd, Mesa, PostgreSQL...), and libpq-dev and libsimdjson-dev cannot be
#     installed beside their amd64 versions at all. The downloaded .deb files stay in
#     build-arm64-sysroot/debs: make deb-arm64 makes dpkg's records of them from there.
# Idempotent; --dry-run says what it would do and changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

HOST=(crossbuild-essential-arm64 qemu-user)
ARM=(
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev libegl-dev libxkbcommon-dev
  libopenal-dev libsndfile1-dev libgtest-dev libgmock-dev
  libmicrohttpd-dev libsqlite3-dev libssl-dev libicu-dev libpq-dev libpq5 libsimdjson-dev libsimdjson14
  libcpp-httplib-dev libc6-dev libstdc++-12-dev
)
SYSROOT=build-arm64-sysroot

dry=0
[ "${1:-}" = "--dry-run" ] && dry=1
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
say() { echo "install-deps-arm64: $*"; }
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${HOST[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  [ "$dry" -eq 0 ] && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  say "adding the arm64 architecture to dpkg and fetching its package lists"
  [ "$dry" -eq 1 ] && { say "(dry run: the rest needs those lists)"; exit 0; }
  $SUDO dpkg --add-architecture arm64
  $SUDO apt-get update -qq
fi

stamp="$SYSROOT/.packages"
wanted=$(printf '%s\n' "${ARM[@]}")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
# Every package apt would install for them, as the simulation lists it: the :arm64 ones and the
# architecture-independent ones they need (the amd64 upgrades it would make are left out).
list=$(apt-get install -s --no-install-recommends "${ARM[@]/%/:arm64}" 2>/dev/null |
  perl -ne 'if (/^Inst (\S+) .*\[(arm64|all)\]\)/) { my ($n, $a) = ($1, $2); $n =~ s/:arm64$//;
            print $a eq "arm64" ? "$n:arm64\n" : "$n\n" }' | sort -u)
say "unpacking $(echo "$list" | wc -l) :arm64 packages into $SYSROOT/ (nothing is installed)"
[ "$dry" -eq 1 ] && exit 0
rm -rf "$SYSROOT"
mkdir -p "$SYSROOT/debs"
# apt's download user cannot write into the project; it downloads as the caller.
(cd "$SYSROOT/debs" && apt-get download -qq -o APT::Sandbox::User=root $list)
for deb in "$SYSROOT"/debs/*.deb; do dpkg-deb -x "$deb" "$SYSROOT"; done
echo "$wanted" > "$stamp"
