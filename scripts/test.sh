#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test with CTest. Then builds the station again
# with AddressSanitizer and UndefinedBehaviorSanitizer (clang, ./build-asan) and runs the unit and
# end-to-end tests there (any sanitizer report fails), and runs every fuzz target for a bounded
# time from its seed corpus. Prints how long each stage took.
#
#   VNT_SANITIZE=0   skip the sanitizer build, its tests and the fuzz runs
#   VNT_FUZZ_SECONDS run time of each fuzz target (default 20)
set -uo pipefail
cd "$(dirname "$0")/.."

timings=()
failed=""
stage() {
  local name=$1
  shift
  local t0=$SECONDS rc=0
  echo "==== ${name}"
  "$@" || rc=$?
  local took=$((SECONDS - t0))
  timings+=("$(printf '%-26s %4d min %02d s%s' "$name" $((took / 60)) $((took % 60)) "$([ $rc -ne 0 ] && echo "  FAILED ($rc)")")")
  echo "==== ${name}: ${took} s"
  if [ $rc -ne 0 ] && [ -z "$failed" ]; then failed=$name; fi
  return $rc
}

run_ctest() { # dir, extra ctest arguments...
  local dir=$1
  shift
  (cd "$dir" && QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} ctest --output-on-failure -j2 "$@" 2>&1 | tee ctest.log
   exit "${PIPESTATUS[0]}")
}

# The compiler cache is shared by every clone: paths below the clone's root are hashed as
# relative ones, so a fresh clone in another folder still finds what an earlier run compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

stage "packages" bash scripts/setup.sh || exit 1
stage "build" bash scripts/build.sh || exit 1
stage "tests" run_ctest build
if [ "${VNT_SANITIZE:-1}" != 0 ]; then
  if stage "sanitizer build" bash scripts/build-asan.sh; then
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=0${ASAN_EXTRA:+:$ASAN_EXTRA}"
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    stage "sanitizer tests" run_ctest build-asan -L "unit|e2e"
    stage "fuzzing" bash scripts/fuzz.sh build-asan/fuzz "${VNT_FUZZ_SECONDS:-20}"
  fi
fi

echo
echo "Stage timings:"
printf '  %s\n' "${timings[@]}"
echo "Total: $((SECONDS / 60)) min $((SECONDS % 60)) s"
if [ -n "$failed" ]; then
  echo "FAILED stage: $failed"
fi
# The last line is the summary of the main test run.
grep -E "tests passed|tests failed" build/ctest.log | tail -1
[ -z "$failed" ]
