#!/usr/bin/env bash
# Copies the six sample models that the showcase's Atelier places into content/showcase,
# where velko-showcase and velko-bench look for them first. Nothing is downloaded: the files
# come from a folder on this machine.
# Usage: fetch_showcase_assets.sh [folder]   (default: ../shared/content/models beside the repository)
# Existing files of the same name are replaced. Models the folder lacks are listed; the Atelier
# leaves them out. Exit status 1 only when the folder does not exist or a copy fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$root/../shared/content/models}
if [[ ! -d $src ]]; then
  echo "fetch_showcase_assets: no folder $src" >&2
  exit 1
fi
src=$(cd "$src" && pwd)
mkdir -p "$root/content/showcase"
copied=()
missing=()
for name in ABeautifulGame SheenChair ScatteringSkull Lantern WaterBottle BoomBox; do
  if [[ -f $src/$name.glb ]]; then
    cp -f "$src/$name.glb" "$root/content/showcase/$name.glb"
    chmod u+w "$root/content/showcase/$name.glb"
    copied+=("$name")
  else
    missing+=("$name")
  fi
done
echo "fetch_showcase_assets: copied ${#copied[@]} of 6 models from $src to content/showcase${copied:+: ${copied[*]}}"
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "fetch_showcase_assets: not in $src (the Atelier leaves them out): ${missing[*]}" >&2
fi
