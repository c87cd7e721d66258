#!/bin/sh
# The packaging files and the packages themselves, through the tools Debian checks them with.
#   check.sh desktop FILE          desktop-file-validate: not a word to say
#   check.sh metainfo FILE         appstreamcli validate --no-net: no warning
#   check.sh unit BUILD UNIT       the server component installed into a scratch root, its
#                                  unit verified there by systemd-analyze: not a word to say
#   check.sh debs BUILD            cpack's two packages: their files, dependencies filled in
#                                  by dpkg-shlibdeps, and lintian finds no error or warning
#   check.sh arm64 DIR NATIVE SYSROOT
#                                  the arm64 packages in DIR against the amd64 ones in NATIVE:
#                                  the same dependencies and files, arm64 programs, stripped,
#                                  lintian as above; then the packed programs under qemu-user
#                                  on SYSROOT's libraries play the amd64 game's games and draw
#                                  its pictures (make deb-arm64, not in make test)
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
arm64)
    # The packages of a cross build beside the amd64 ones (make deb-arm64), then the packed
    # programs started under qemu-user on the unpacked :arm64 libraries of SYSROOT.
    dir="$1"
    native="$2"
    sysroot="$3"
    fail=0
    bad() { echo "$*"; fail=1; }
    # A package's Depends, one entry a line, sorted: "name" or "name (op version)".
    depends() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ *$//' | sort; }
    names() { sed 's/ .*//'; }
    for package in tilvana tilvana-server; do
        deb=$(ls "$dir/${package}"_*_arm64.deb 2>/dev/null)
        other=$(ls "$native/${package}"_*_amd64.deb 2>/dev/null)
        [ -f "$deb" ] || { echo "no arm64 $package package in $dir"; exit 1; }
        [ -f "$other" ] || { echo "no amd64 $package package in $native (make deb)"; exit 1; }
        [ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || bad "$package: Architecture $(dpkg-deb -f "$deb" Architecture)"
        # The same libraries, from the arm64 libraries' own records: CPack lets dpkg-shlibdeps
        # skip a library it finds no package for, so a gap in those records would show here as
        # a missing package. The lowest versions come from each architecture's symbols files
        # and may differ where those do (libsimdjson has symbols for amd64 alone, so its arm64
        # entry takes the shlibs version); Qt's must not.
        depends "$deb" > "$scratch/arm64"
        depends "$other" > "$scratch/amd64"
        names < "$scratch/arm64" > "$scratch/arm64.names"
        names < "$scratch/amd64" > "$scratch/amd64.names"
        if ! cmp -s "$scratch/arm64.names" "$scratch/amd64.names"; then
            bad "$package: its dependencies are not the amd64 package's:"
            diff "$scratch/amd64.names" "$scratch/arm64.names" | grep '^[<>]'
        fi
        grep '^libqt6' "$scratch/arm64" > "$scratch/arm64.qt"
        grep '^libqt6' "$scratch/amd64" > "$scratch/amd64.qt"
        cmp -s "$scratch/arm64.qt" "$scratch/amd64.qt" || bad "$package: Qt's versions differ: $(tr '\n' ' ' < "$scratch/arm64.qt")"
        while read -r entry; do
            name=${entry%% *}
            # Every library's entry carries its lowest version, as the amd64 one does.
            if grep -q "^$name (" "$scratch/amd64" && [ "$name" = "$entry" ]; then
                bad "$package: $name without a version"
            fi
        done < "$scratch/arm64"
        for field in Section Recommends Suggests Version; do
            [ "$(dpkg-deb -f "$deb" $field)" = "$(dpkg-deb -f "$other" $field)" ] || bad "$package: $field differs"
        done
        # The same files, with the same modes and owners.
        dpkg-deb -c "$deb" | awk '{ $3 = $4 = $5 = ""; print }' > "$scratch/arm64.files"
        dpkg-deb -c "$other" | awk '{ $3 = $4 = $5 = ""; print }' > "$scratch/amd64.files"
        if ! cmp -s "$scratch/arm64.files" "$scratch/amd64.files"; then
            bad "$package: its files are not the amd64 package's:"
            diff "$scratch/amd64.files" "$scratch/arm64.files" | grep '^[<>]'
        fi
        # Its programs: arm64, stripped.
        rm -rf "$scratch/root"
        dpkg-deb -x "$deb" "$scratch/root"
        programs=0
        find "$scratch/root" -type f > "$scratch/all"
        while read -r f; do
            kind=$(file -b "$f")
            case "$kind" in ELF*) ;; *) continue ;; esac
            programs=$((programs + 1))
            case "$kind" in *"ARM aarch64"*) ;; *) bad "$package: ${f#"$scratch/root"} is $kind" ;; esac
            case "$kind" in *", stripped"*) ;; *) bad "$package: ${f#"$scratch/root"} is not stripped" ;; esac
        done < "$scratch/all"
        [ "$programs" -gt 0 ] || bad "$package: no program in it"
        dpkg-deb -x "$other" "$scratch/native-$package"
        cp -a "$scratch/root" "$scratch/arm64-$package"
    done
    [ "$fail" -eq 0 ] || exit 1
    lintian --fail-on error,warning "$dir"/tilvana_*_arm64.deb "$dir"/tilvana-server_*_arm64.deb || exit 1

    # The packed programs run on the arm64 libraries: the server answers --help, and the game
    # plays the same three seeded games as the amd64 one.
    emulate() { QT_PLUGIN_PATH="$sysroot/usr/lib/aarch64-linux-gnu/qt6/plugins" qemu-aarch64 -L "$sysroot" "$@"; }
    emulate "$scratch/arm64-tilvana-server/usr/sbin/tilvana-server" --help > "$scratch/help" 2>&1 ||
        { cat "$scratch/help"; echo "the arm64 server does not start"; exit 1; }
    autoplay() {
        mkdir -p "$scratch/data-$2"
        printf 'http://127.0.0.1:9\n' > "$scratch/data-$2/server.txt"
        QT_QPA_PLATFORM=offscreen ALSOFT_DRIVERS=null $1 "$scratch/$2-tilvana/usr/games/tilvana" \
            --data-dir "$scratch/data-$2" --autoplay --autoplay-seed 7 > "$scratch/$2.out" 2> "$scratch/$2.err"
    }
    autoplay emulate arm64 &
    arm=$!
    autoplay "" native
    native_code=$?
    wait "$arm"
    arm_code=$?
    if [ "$arm_code" -ne 0 ] || [ "$native_code" -ne 0 ]; then
        cat "$scratch/arm64.err" "$scratch/native.err"
        echo "autoplay: arm64 exit $arm_code, amd64 exit $native_code"
        exit 1
    fi
    grep -q '^AUTOPLAY_DONE' "$scratch/native.out" || { cat "$scratch/native.out"; echo "the amd64 game did not play"; exit 1; }
    cmp -s "$scratch/arm64.out" "$scratch/native.out" ||
        { echo "the arm64 game played other games:"; diff "$scratch/native.out" "$scratch/arm64.out"; exit 1; }
    # And it draws the same pictures: the menu, and the shop with its drifting blobs. (Not the
    # play screen: there Qt's own blending, NEON against SSE2, leaves a tile's shadow one level
    # apart at its edge.)
    for shot in menu:fa shop:fa shop:en; do
        screen=${shot%:*}
        locale=${shot#*:}
        for side in arm64 native; do
            rm -rf "$scratch/shots-$side"
            mkdir -p "$scratch/shots-$side"
            runner=""
            [ "$side" = arm64 ] && runner=emulate
            QT_QPA_PLATFORM=offscreen ALSOFT_DRIVERS=null $runner "$scratch/$side-tilvana/usr/games/tilvana" \
                --data-dir "$scratch/shots-$side" --size 360x640 --locale "$locale" --screenshot "$screen" \
                --out "$scratch/$side-$screen-$locale.png" > "$scratch/shot.err" 2>&1 ||
                { cat "$scratch/shot.err"; echo "$side: no screenshot of $screen ($locale)"; exit 1; }
        done
        cmp -s "$scratch/arm64-$screen-$locale.png" "$scratch/native-$screen-$locale.png" ||
            { echo "the arm64 game draws $screen ($locale) otherwise than the amd64 one"; exit 1; }
    done
    echo "arm64 packages: the same files and libraries as the amd64 ones, the same games and pictures"
    ;;
*)
    echo "check.sh: no check named $what"
    exit 2
    ;;
esac
