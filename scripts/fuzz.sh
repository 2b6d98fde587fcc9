#!/usr/bin/env bash
# Runs every fuzz_* program in DIR for SECONDS each (default 20), starting from its committed seed
# corpus fuzz/corpus/<name>/ (new inputs go to a scratch copy). A crash, leak or time-out fails the
# run and leaves the input in DIR/artifacts/; make it a regression case in the unit tests.
set -uo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: fuzz.sh DIR [SECONDS]}
seconds=${2:-20}
mkdir -p "$dir/artifacts"
status=0
shopt -s nullglob
targets=("$dir"/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz programs in $dir" >&2
  exit 1
fi
for program in "${targets[@]}"; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  name=${name#fuzz_}
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  t0=$SECONDS
  if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$dir/artifacts/${name}-" "$work" >"$dir/${name}.log" 2>&1; then
    echo "fuzz ${name}: ok, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/${name}.log" | grep -o '[0-9]*$') runs in $((SECONDS - t0)) s"
  else
    echo "fuzz ${name}: FAILED after $((SECONDS - t0)) s; input kept in $dir/artifacts/"
    tail -40 "$dir/${name}.log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
