#!/usr/bin/env bash
# Runs steps of the main job twice, each run into its own folder, and compares what they wrote
# byte for byte: one build and one command line must give the same pictures in every run.
# Usage: main_job_twice.sh <build dir> [step ...]
# Without steps it runs every one but the island and the showcase (a minute each); the steps
# are main_job.sh's. Exit status 0 when every file is the same, 1 when one differs or a run fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
shift
steps=("$@")
if [[ ${#steps[@]} -eq 0 ]]; then
  steps=(noise sample render ui_gallery viewer editor)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in a b; do
  mkdir "$work/$run"
  if ! bash scripts/main_job.sh "$build" "$work/$run" "${steps[@]}" >"$work/$run.log" 2>&1; then
    cat "$work/$run.log" >&2
    echo "main job twice: run $run of ${steps[*]} failed" >&2
    exit 1
  fi
done
status=0
count=0
for file in "$work/a"/*; do
  name=$(basename "$file")
  count=$((count + 1))
  if [[ ! -f $work/b/$name ]]; then
    echo "main job twice: $name was written by the first run only" >&2
    status=1
  elif ! cmp -s "$file" "$work/b/$name"; then
    echo "main job twice: $name differs between two runs ($(cmp "$file" "$work/b/$name" | head -n 1))" >&2
    status=1
  fi
done
if [[ $count -eq 0 ]]; then
  echo "main job twice: the steps ${steps[*]} wrote nothing" >&2
  exit 1
fi
if [[ $status -eq 0 ]]; then
  echo "main job twice: ${steps[*]}: $count files, each the same in both runs"
fi
exit $status
