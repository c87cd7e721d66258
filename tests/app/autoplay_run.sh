#!/bin/sh
# The unattended run as the README gives it: three games headless on a fresh data directory (a
# score server that refuses at once), the two kinds of lines, exit code 0.
set -u
game="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'http://127.0.0.1:9\n' > "$dir/server.txt"
out="$dir/out.txt"
QT_QPA_PLATFORM=offscreen ALSOFT_DRIVERS=null "$game" --data-dir "$dir" --autoplay --autoplay-seed 7 > "$out"
code=$?
cat "$out"
[ "$code" -eq 0 ] || { echo "exit code $code"; exit 1; }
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
