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
for view in lit basecolor motionvectors; do
  "$build/tools/velko-render-test" --size 640x360 --quality high --view "$view" --frames 8 \
    --out "$out/render_$view.png"
done
echo "main job: wrote $out/render_lit.png, render_basecolor.png, render_motionvectors.png"
"$build/tools/velko-ui-gallery" --out "$out/ui_gallery.png" && echo "main job: wrote $out/ui_gallery.png"
"$build/apps/velko-viewer" --headless --size 1280x720 --frames 8 content/models/Fox.glb \
  --hdri content/hdri/studio_small_09_1k.hdr --screenshot "$out/viewer.png"
echo "main job: wrote $out/viewer.png"
