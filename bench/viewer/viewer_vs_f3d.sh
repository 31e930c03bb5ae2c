#!/usr/bin/env bash
# velko-viewer's exec-to-PNG against f3d's, side by side: each model rendered to a 1280 x 720
# PNG under the same sky by both programs in turn (velko-viewer headless with one frame and
# its settling frames; f3d with its realistic look, -tuqap), RUNS times each, alternated; the
# CPU seconds (user + system, from /usr/bin/time) of every run, their medians and the median
# of the pair-by-pair ratio viewer / f3d. Run bench/viewer/setup.sh once first.
#
#   bash bench/viewer/viewer_vs_f3d.sh <build folder> [runs] [model ...]
#
# Models default to FlightHelmet and Fox from ../shared/content/models; the sky is
# content/hdri/studio_small_09_1k.hdr. The machine's load goes with the figures (uptime).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:?usage: viewer_vs_f3d.sh <build folder> [runs] [model ...]}" && pwd)
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
models=("$@")
((${#models[@]})) || models=(../shared/content/models/FlightHelmet.glb ../shared/content/models/Fox.glb)
sky=content/hdri/studio_small_09_1k.hdr
command -v f3d >/dev/null || { echo "viewer_vs_f3d: no f3d (run bench/viewer/setup.sh)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/velko-viewer-f3d.XXXXXX")
trap 'rm -rf "$work"' EXIT
x=()
[[ -n ${DISPLAY:-} ]] || x=(xvfb-run -a -s "-screen 0 1280x1024x24")
cpu() { /usr/bin/time -f "%U %S" -o "$work/t" "$@" >/dev/null 2>&1 && awk '{ print $1 + $2 }' "$work/t"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
uptime
for model in "${models[@]}"; do
  : >"$work/viewer" && : >"$work/f3d" && : >"$work/ratio"
  for ((i = 0; i <= runs; ++i)); do  # run 0 warms the caches and is not counted
    v=$(cpu "$build/apps/velko-viewer" --headless --size 1280x720 --frames 1 "$model" --hdri "$sky" \
      --screenshot "$work/viewer.png")
    f=$(cpu "${x[@]}" f3d -tuqap --output "$work/f3d.png" --resolution 1280,720 "$model" --hdri "$sky")
    ((i == 0)) && continue
    echo "$v" >>"$work/viewer" && echo "$f" >>"$work/f3d" && awk -v a="$v" -v b="$f" 'BEGIN { print a / b }' >>"$work/ratio"
  done
  printf '%s: velko-viewer %.2f s CPU, f3d %.2f s CPU, ratio %.2f (median of %d pairs)\n' "$(basename "$model")" \
    "$(median <"$work/viewer")" "$(median <"$work/f3d")" "$(median <"$work/ratio")" "$runs"
done
uptime
