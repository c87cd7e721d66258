#!/usr/bin/env bash
# Checks the promise that the README's commands work on a fresh Debian 12 machine, without
# relying on anything this machine already has: builds a minimal bookworm root with debootstrap
# (variant minbase plus git, make and ca-certificates, as a newcomer's machine would be), clones
# the checkout's current commit into it and runs the README's commands there as a newcomer would.
#
#   scripts/fresh-check.sh [STEP...]      (as root, or through sudo; `make fresh-check` runs it)
#
# STEPs run in the order given (default: test test run reuse):
#   test    make test
#   run     make run, headless: opens the menu, writes a screenshot and quits
#   reuse   a build folder configured earlier with the other generator (Unix Makefiles) is
#           configured again through the Makefile, which must keep that folder's generator
#
# Settings (environment):
#   FRESH_DIR     where the root is built (default: a new folder under /var/tmp)
#   FRESH_MIRROR  Debian mirror (default: http://deb.debian.org/debian)
#   FRESH_JOBS    JOBS for make inside the root (default: the Makefile's, every core)
#   FRESH_OUT     folder that receives the log and the menu screenshot (default: FRESH_DIR/out)
#   FRESH_KEEP=1  keep the root afterwards for a look inside (its mounts are removed all the same)
#
# Uncommitted changes are not part of the check: it clones the commit, not the work tree.
# Everything runs in a private mount namespace, so no mount of the root outlives the script even
# if it is killed; on any ordinary exit the mounts are taken down before the root is removed.
set -euo pipefail

REPO=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
SUITE=bookworm
MIRROR=${FRESH_MIRROR:-http://deb.debian.org/debian}
STEPS=("$@")
[ ${#STEPS[@]} -gt 0 ] || STEPS=(test test run reuse)
for s in "${STEPS[@]}"; do
  case "$s" in test|run|reuse) ;; *) echo "fresh-check: unknown step '$s' (test, run, reuse)" >&2; exit 2 ;; esac
done

say() { printf 'fresh-check: %s\n' "$*"; }

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "fresh-check: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
  exec sudo --preserve-env=FRESH_DIR,FRESH_MIRROR,FRESH_JOBS,FRESH_OUT,FRESH_KEEP bash "$0" "$@"
fi

# The maintainer's own tool; not among the packages the game needs, so it is installed here.
if ! command -v debootstrap >/dev/null 2>&1; then
  say "installing debootstrap"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends debootstrap debian-archive-keyring
fi

# Everything below in a mount namespace of its own: the root's mounts are invisible outside and
# vanish with the last process inside.
if [ -z "${FRESH_IN_NAMESPACE:-}" ]; then
  export FRESH_IN_NAMESPACE=1
  exec unshare --mount --propagation private bash "$0" "${STEPS[@]}"
fi

COMMIT=$(git -C "$REPO" rev-parse HEAD)
if [ -n "$(git -C "$REPO" status --porcelain --untracked-files=no)" ]; then
  say "note: the work tree has uncommitted changes; checking commit ${COMMIT:0:12} without them"
fi

if [ -n "${FRESH_DIR:-}" ]; then
  WORK=$FRESH_DIR
  mkdir -p "$WORK"
  [ -z "$(ls -A "$WORK")" ] || { echo "fresh-check: $WORK is not empty" >&2; exit 1; }
else
  WORK=$(mktemp -d /var/tmp/tilvana-fresh.XXXXXX)
fi
WORK=$(cd "$WORK" && pwd -P)
ROOT=$WORK/root
OUT=${FRESH_OUT:-$WORK/out}
mkdir -p "$ROOT" "$OUT"
OUT=$(cd "$OUT" && pwd -P)
LOG=$OUT/fresh-check.log

# Mount points under the root, deepest first.
mounts_under_root() {
  awk -v r="$ROOT" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# Processes whose root is the fresh root: its builds and tests, and debootstrap's dpkg.
inside_pids() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$ROOT" ] && echo "$pid"
  done
  return 0
}

CHILD=""
# Runs a command in the background and waits for it, so that a signal reaches the trap at once
# instead of after the command.
run_waiting() {
  local rc=0
  "$@" &
  CHILD=$!
  wait "$CHILD" || rc=$?
  CHILD=""
  return "$rc"
}

cleanup() {
  local rc=$? m left i
  trap - EXIT INT TERM HUP
  exec >&3 2>&3  # the log, even when a signal came during a redirected command
  # Whatever still runs (debootstrap, an interrupted build or test) would keep the mounts busy.
  [ -z "$CHILD" ] || { kill -TERM "$CHILD" 2>/dev/null; wait "$CHILD" 2>/dev/null; } || true
  for i in $(seq 50); do
    left=$(inside_pids)
    [ -n "$left" ] || break
    kill -KILL $left 2>/dev/null || true
    sleep 0.1
  done
  for m in $(mounts_under_root); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
  left=$(mounts_under_root)
  if [ -n "$left" ]; then
    echo "fresh-check: could not unmount, leaving $WORK in place: $left" >&2
  elif [ "${FRESH_KEEP:-0}" = 1 ]; then
    say "root kept at $ROOT"
  else
    rm -rf --one-file-system "$ROOT"
    rmdir "$WORK" 2>/dev/null || true  # gone unless it holds the log
  fi
  [ "$rc" -eq 0 ] || say "FAILED (exit $rc)"
  say "log and screenshot in $OUT"
  exit "$rc"
}
exec 3>&1
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

exec > >(tee "$LOG") 2>&1 3>&1

T0=$(date +%s)
declare -a TIMES=()
phase_start() { PHASE=$1; PT=$(date +%s); say "== $PHASE"; }
phase_end() { TIMES+=("$(printf '%-34s %5ds' "$PHASE" $(( $(date +%s) - PT )))"); }

phase_start "debootstrap $SUITE minbase"
run_waiting debootstrap --variant=minbase --include=git,make,ca-certificates "$SUITE" "$ROOT" "$MIRROR" \
  > "$OUT/debootstrap.log" 2>&1 || { tail -n 40 "$OUT/debootstrap.log"; exit 1; }
phase_end

# The rest of a newcomer's apt setup (updates and security, as the installer writes them), the
# name service files, and no service may start inside the root.
cat > "$ROOT/etc/apt/sources.list" <<EOF
deb $MIRROR $SUITE main
deb $MIRROR $SUITE-updates main
deb ${MIRROR%/debian}/debian-security $SUITE-security main
EOF
cp -L /etc/resolv.conf "$ROOT/etc/resolv.conf"
[ -s "$ROOT/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' > "$ROOT/etc/hosts"
printf '#!/bin/sh\nexit 101\n' > "$ROOT/usr/sbin/policy-rc.d"
chmod 755 "$ROOT/usr/sbin/policy-rc.d"

# Kernel filesystems for the root. /dev is a fresh tmpfs with the usual nodes rather than a bind
# of this machine's /dev, so nothing done inside can touch the host's devices.
mount -t proc proc "$ROOT/proc"
mount -t sysfs -o ro sysfs "$ROOT/sys"
mount -t tmpfs -o mode=755,nosuid tmpfs "$ROOT/dev"
for n in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
  set -- $n
  mknod -m 666 "$ROOT/dev/$1" c "$2" "$3"
done
ln -s /proc/self/fd "$ROOT/dev/fd"
ln -s /proc/self/fd/0 "$ROOT/dev/stdin"
ln -s /proc/self/fd/1 "$ROOT/dev/stdout"
ln -s /proc/self/fd/2 "$ROOT/dev/stderr"
mkdir -p "$ROOT/dev/pts" "$ROOT/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$ROOT/dev/pts"
ln -s pts/ptmx "$ROOT/dev/ptmx"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$ROOT/dev/shm"

# The commit travels as a bundle, and the root's own git clones it.
phase_start "clone ${COMMIT:0:12}"
git -C "$REPO" bundle create "$ROOT/root/tilvana.bundle" HEAD >/dev/null 2>&1
phase_end

# A newcomer's login shell: root, a clean environment, no display and no sound card.
inside() {
  run_waiting chroot "$ROOT" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "set -euo pipefail; $1"
}
inside "git clone -q /root/tilvana.bundle /root/tilvana && cd /root/tilvana && git checkout -q --detach $COMMIT"
JOBS_ARG=${FRESH_JOBS:+JOBS=$FRESH_JOBS}

n=0
for step in "${STEPS[@]}"; do
  n=$((n + 1))
  case "$step" in
    test)
      phase_start "$n. make test"
      inside "cd /root/tilvana && make test $JOBS_ARG"
      ;;
    run)
      phase_start "$n. make run (menu screenshot)"
      inside "cd /root/tilvana && rm -f /tmp/menu.png && QT_QPA_PLATFORM=offscreen ALSOFT_DRIVERS=null \
        make run $JOBS_ARG ARGS='--data-dir /tmp/tilvana-data --screenshot menu --out /tmp/menu.png --size 540x960' \
        && test -s /tmp/menu.png"
      cp "$ROOT/tmp/menu.png" "$OUT/menu-$n.png"
      ;;
    reuse)
      phase_start "$n. make configure, Unix Makefiles folder"
      inside "cd /root/tilvana && make deps && rm -rf build-other && cmake -S . -B build-other -G 'Unix Makefiles' >/dev/null \
        && make configure BUILD=build-other \
        && grep -qx 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles' build-other/CMakeCache.txt"
      ;;
  esac
  phase_end
done

say "passed: ${STEPS[*]} on a fresh $SUITE root, commit ${COMMIT:0:12}"
for t in "${TIMES[@]}"; do say "  $t"; done
say "  total $(( $(date +%s) - T0 ))s"
