#!/usr/bin/env bash
# Renders the README's screenshots (docs/screenshots/) with the game itself, on a fresh profile
# given some progress by autoplay and one long endless game. Needs a build (make build).
set -euo pipefail
cd "$(dirname "$0")/.."
GAME=${GAME:-build/app/tilvana}
OUT=docs/screenshots
SIZE=540x960
export QT_QPA_PLATFORM=offscreen ALSOFT_DRIVERS=null
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT

shot() { "$GAME" --data-dir "$profile" --size "$SIZE" "$@" >/dev/null; }

"$GAME" --data-dir "$profile" --autoplay --autoplay-seed 7 >/dev/null
shot --screenshot game --drops 400 --seed 11 --out "$profile/warm-up.png"  # a best score to show
for locale in fa en; do
  shot --locale "$locale" --screenshot menu --out "$OUT/menu-$locale.png"
  shot --locale "$locale" --screenshot game --drops 40 --seed 3 --out "$OUT/game-$locale.png"
  shot --locale "$locale" --screenshot game --daily --drops 60 --seed 3 --out "$OUT/daily-over-$locale.png"
done
shot --locale fa --screenshot fal-card --out "$OUT/fal-card-fa.png"
shot --locale fa --screenshot shop --out "$OUT/shop-fa.png"
echo "readme-shots: wrote $(ls "$OUT" | wc -l) pictures to $OUT"
