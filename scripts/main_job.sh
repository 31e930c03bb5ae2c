#!/usr/bin/env bash
# The main job, headless: the most complete program the engine has so far.
# Usage: main_job.sh <build dir> <output dir>
set -euo pipefail
build=$1
out=$2
"$build/tools/velko-noise" "$out/noise.png"
echo "main job: wrote $out/noise.png"
"$build/tools/velko-sample" --headless --out "$out/sample.png"
echo "main job: wrote $out/sample.png"
# The lit test scene (sun, 60 coloured point and spot lights, shadows, an HDR sky written
# as a Radiance file beside each image) and some of its diagnostic views.
for view in lit shadowcascades lightcomplexity basecolor motionvectors; do
  "$build/tools/velko-render-test" --size 640x360 --quality high --view "$view" --frames 8 \
    --out "$out/render_$view.png"
done
for sky in procedural atmosphere; do
  "$build/tools/velko-render-test" --size 640x360 --quality high --sky "$sky" --frames 8 \
    --out "$out/render_lit_$sky.png"
done
echo "main job: wrote $out/render_{lit,shadowcascades,lightcomplexity,basecolor,motionvectors}.png" \
  "and render_lit_{procedural,atmosphere}.png"
"$build/tools/velko-ui-gallery" --out "$out/ui_gallery.png" && echo "main job: wrote $out/ui_gallery.png"
