#!/bin/sh
# Runs a program under a headless Weston like a phone's screen: 360x720 logical pixels at scale
# 2, software rendering, on a private runtime folder, with QT_QPA_PLATFORM=wayland. Weston is
# needed (scripts/install-deps.sh installs it): without it this fails, it does not skip.
#   under_weston.sh PROGRAM [ARGS...]
set -u
runtime=$(mktemp -d)
chmod 700 "$runtime"
socket="tilvana-$$"
XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --use-pixman --width=360 --height=720 \
    --scale=2 --idle-time=0 --socket="$socket" > "$runtime/weston.log" 2>&1 &
weston=$!
trap 'kill "$weston" 2>/dev/null; wait "$weston" 2>/dev/null; rm -rf "$runtime"' EXIT
i=0
while [ ! -S "$runtime/$socket" ]; do
    if ! kill -0 "$weston" 2>/dev/null || [ "$i" -ge 300 ]; then
        echo "under_weston: weston did not start:"
        cat "$runtime/weston.log"
        exit 1
    fi
    i=$((i + 1))
    sleep 0.1
done
XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland "$@"
