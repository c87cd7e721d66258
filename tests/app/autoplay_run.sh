#!/bin/sh
# The unattended run as the README gives it: three games headless on a fresh data directory (a
# score server that refuses at once), the two kinds of lines, exit code 0. A second run with the
# same seed beside it, on a data directory of its own, plays the very same games.
set -u
game="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/again"
printf 'http://127.0.0.1:9\n' > "$dir/server.txt"
cp "$dir/server.txt" "$dir/again/server.txt"
out="$dir/out.txt"
# In a cross build the emulator starts the game.
run() { QT_QPA_PLATFORM=offscreen ALSOFT_DRIVERS=null ${TILVANA_TEST_EMULATOR:-} "$game" --data-dir "$1" --autoplay --autoplay-seed 7; }
run "$dir/again" > "$dir/again/out.txt" &
again=$!
run "$dir" > "$out"
code=$?
wait "$again"
cat "$out"
[ "$code" -eq 0 ] || { echo "exit code $code"; exit 1; }
cmp -s "$out" "$dir/again/out.txt" || { echo "a second run with the same seed played other games:"; cat "$dir/again/out.txt"; exit 1; }
line='^AUTOPLAY game [0-2] over, mode=(endless|daily) score=[0-9]+ level=[0-9]+ best=[0-9]+$'
[ "$(grep -Ec "$line" "$out")" -eq 3 ] || { echo "not three game lines"; exit 1; }
[ "$(grep -E "$line" "$out" | sed 's/.*mode=\([a-z]*\).*/\1/' | tr '\n' ' ')" = "endless endless daily " ] ||
    { echo "not two endless games and a daily one"; exit 1; }
grep -Eq '^AUTOPLAY_DONE fal_collected=[0-9]+ coins=[0-9]+$' "$out" || { echo "no closing line"; exit 1; }
# Each endless game is recorded like a player's: the best never falls below its score (a daily
# score goes to the day's best instead).
awk '/^AUTOPLAY game .*mode=endless/ { split($6, s, "="); split($8, b, "=");
                                       if (b[2] + 0 < s[2] + 0) bad = 1 }
     END { exit bad }' "$out" || { echo "an endless score above the best"; exit 1; }
