#!/usr/bin/env bash
# Copies sample models and HDR skies into the project's content/ folder, where the programs
# look for them ("content/models", "content/hdri").
# Usage: fetch_content.sh [folder]   (default: ../shared/content beside the repository)
# The folder must hold models/ and/or hdri/; existing files of the same name are replaced.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$root/../shared/content}
if [[ ! -d $src ]]; then
  echo "fetch_content: no folder $src" >&2
  exit 1
fi
src=$(cd "$src" && pwd)
copied=0
for kind in models hdri; do
  [[ -d $src/$kind ]] || continue
  mkdir -p "$root/content/$kind"
  cp -Rf "$src/$kind/." "$root/content/$kind/"
  chmod -R u+w "$root/content/$kind"
  n=$(find "$src/$kind" -type f | wc -l)
  echo "fetch_content: $n files from $src/$kind -> content/$kind"
  copied=$((copied + n))
done
if [[ $copied -eq 0 ]]; then
  echo "fetch_content: $src has no models/ or hdri/ folder" >&2
  exit 1
fi
