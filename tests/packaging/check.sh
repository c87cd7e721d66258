#!/bin/sh
# The packaging files and the packages themselves, through the tools Debian checks them with.
#   check.sh desktop FILE          desktop-file-validate: not a word to say
#   check.sh metainfo FILE         appstreamcli validate --no-net: no warning
#   check.sh unit BUILD UNIT       the server component installed into a scratch root, its
#                                  unit verified there by systemd-analyze: not a word to say
#   check.sh debs BUILD            cpack's two packages: their files, dependencies filled in
#                                  by dpkg-shlibdeps, and lintian finds no error or warning
set -u
what="$1"
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs a command; any output or a failure fails the check.
quiet() {
    "$@" > "$scratch/said" 2>&1
    code=$?
    if [ "$code" -ne 0 ] || [ -s "$scratch/said" ]; then
        cat "$scratch/said"
        echo "$* -> exit $code"
        exit 1
    fi
}

case "$what" in
desktop)
    quiet desktop-file-validate "$1"
    ;;
metainfo)
    appstreamcli validate --no-net "$1" || exit 1
    ;;
unit)
    build="$1"
    unit="$2"
    DESTDIR="$scratch/root" cmake --install "$build" --component server --prefix /usr > /dev/null || exit 1
    [ -f "$scratch/root/usr/lib/systemd/system/$unit" ] || { echo "no $unit installed"; exit 1; }
    # The targets every service is ordered against come from the machine's own systemd.
    cp /lib/systemd/system/*.target "$scratch/root/usr/lib/systemd/system/" 2>/dev/null
    ln -s usr/lib "$scratch/root/lib"
    quiet systemd-analyze verify --man=no --root="$scratch/root" "$scratch/root/usr/lib/systemd/system/$unit"
    ;;
debs)
    build="$1"
    (cd "$build" && cpack -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1) ||
        { cat "$scratch/cpack.log"; exit 1; }
    game=$(ls "$scratch"/out/tilvana_*.deb)
    server=$(ls "$scratch"/out/tilvana-server_*.deb)
    [ -f "$game" ] && [ -f "$server" ] || { echo "not two packages"; ls "$scratch/out"; exit 1; }
    for f in ./usr/games/tilvana ./usr/share/applications/app.tilvana.Tilvana.desktop \
             ./usr/share/metainfo/app.tilvana.Tilvana.metainfo.xml \
             ./usr/share/icons/hicolor/scalable/apps/app.tilvana.Tilvana.svg \
             ./usr/share/icons/hicolor/256x256/apps/app.tilvana.Tilvana.png \
             ./usr/share/man/man6/tilvana.6.gz ./usr/share/doc/tilvana/copyright \
             ./usr/share/doc/tilvana/changelog.gz; do
        dpkg-deb -c "$game" | grep -q " $f\$" || { echo "tilvana lacks $f"; exit 1; }
    done
    for f in ./usr/sbin/tilvana-server ./usr/lib/systemd/system/tilvana-server.service \
             ./usr/share/man/man8/tilvana-server.8.gz ./usr/share/doc/tilvana-server/copyright; do
        dpkg-deb -c "$server" | grep -q " $f\$" || { echo "tilvana-server lacks $f"; exit 1; }
    done
    dpkg-deb -f "$game" Depends | grep -q 'libqt6core6' || { echo "no Qt in the game's dependencies"; exit 1; }
    dpkg-deb -f "$server" Depends | grep -q 'libmicrohttpd' || { echo "no libmicrohttpd in the server's"; exit 1; }
    lintian --fail-on error,warning "$game" "$server" || exit 1
    ;;
*)
    echo "check.sh: no check named $what"
    exit 2
    ;;
esac
