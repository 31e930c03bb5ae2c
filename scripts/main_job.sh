#!/usr/bin/env bash
# The main job, headless: the most complete program the engine has so far.
# Usage: main_job.sh <build dir> <output dir> [step ...]
# The steps, in this order: noise sample render ui_gallery viewer island showcase editor.
# Naming some runs only those (scripts/main_job_twice.sh runs the cheap ones twice).
set -euo pipefail
build=$1
out=$2
shift 2
all="noise sample render ui_gallery viewer island showcase editor"
for step in "$@"; do
  if [[ " $all " != *" $step "* ]]; then
    echo "main job: no step \"$step\" (steps: $all)" >&2
    exit 2
  fi
done
steps=" ${*:-$all} "
step() { [[ $steps == *" $1 "* ]]; }

if step noise; then
  "$build/tools/velko-noise" "$out/noise.png"
  echo "main job: wrote $out/noise.png"
fi
if step sample; then
  "$build/tools/velko-sample" --headless --out "$out/sample.png"
  echo "main job: wrote $out/sample.png"
fi
# The lit test scene (sun, 60 coloured point and spot lights, shadows, an HDR sky that goes
# through a Radiance file in the temporary folder) and some of its diagnostic views.
if step render; then
  for view in lit shadowcascades lightcomplexity basecolor motionvectors; do
    "$build/tools/velko-render-test" --size 640x360 --quality high --view "$view" --frames 8 \
      --out "$out/render_$view.png"
  done
  for sky in procedural atmosphere; do
    "$build/tools/velko-render-test" --size 640x360 --quality high --sky "$sky" --frames 8 \
      --out "$out/render_lit_$sky.png"
  done
  # Volumetric fog: a low sun behind the lintel streams through the gate into the haze.
  "$build/tools/velko-render-test" --size 640x360 --quality high --fog --frames 8 --out "$out/render_fog.png"
  echo "main job: wrote $out/render_{lit,shadowcascades,lightcomplexity,basecolor,motionvectors}.png" \
    "and render_lit_{procedural,atmosphere}.png, render_fog.png"
fi
if step ui_gallery; then
  "$build/tools/velko-ui-gallery" --out "$out/ui_gallery.png" && echo "main job: wrote $out/ui_gallery.png"
fi
if step viewer; then
  "$build/apps/velko-viewer" --headless --size 1280x720 --frames 8 content/models/Fox.glb \
    --hdri content/hdri/studio_small_09_1k.hdr --screenshot "$out/viewer.png"
  echo "main job: wrote $out/viewer.png"
fi
# The starter island, lit, after two seconds of its life, and the ambient sound of those
# seconds and two more.
if step island; then
  "$build/tools/velko-island" --size 960x540 --frames 120 --out "$out/island.png" --wav "$out/island.wav"
  echo "main job: wrote $out/island.png and $out/island.wav"
fi
# The showcase's Atelier from its "hall" shot, with the sample models this machine has copied
# in (the copy names the ones it lacks; the Atelier leaves those out).
if step showcase; then
  bash tools/fetch_showcase_assets.sh || echo "main job: no sample models to copy; the Atelier goes without them"
  "$build/apps/velko-showcase" --headless --size 960x540 --frames 12 --shot hall --screenshot "$out/showcase.png"
  echo "main job: wrote $out/showcase.png"
fi
# The editor on the starter island, headless: its whole window, interface included.
if step editor; then
  "$build/editor/velko-editor" --headless --size 1280x720 --frames 8 --screenshot "$out/editor.png"
  echo "main job: wrote $out/editor.png"
fi
