#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Tilvana needs.
# Idempotent: packages already present are skipped, and apt is not touched when nothing is missing.
# Runs as root directly, or through sudo for an ordinary user.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang lld libclang-rt-14-dev
  # Qt 6: widgets/graphics view, network, svg, platform plugins (xcb, offscreen), tests
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libqt6svg6 libgl-dev libegl-dev
  libxkbcommon-dev fontconfig
  # audio
  libopenal-dev libopenal1 libsndfile1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev hyperfine time
  # the first-frame benchmark asks the X server when a window is first drawn into
  libxcb1-dev libxcb-damage0-dev
  # score server
  libcpp-httplib-dev libmicrohttpd-dev libsimdjson-dev libsqlite3-dev sqlite3 libssl-dev openssl libicu-dev
  # the score server over PostgreSQL, and the cluster its tests start
  libpq-dev postgresql
  # packages (make deb) and the tools that check them; the launcher icon's sizes
  dpkg-dev fakeroot desktop-file-utils appstream lintian systemd librsvg2-bin
  # phones: Wayland (a headless Weston in the tests), D-Bus services on a private bus
  # (feedbackd for haptics; the notification service is a stand-in of the tests)
  qt6-wayland weston dbus-daemon feedbackd
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
