#!/usr/bin/env bash
# Configures and builds VNT with AddressSanitizer + UndefinedBehaviorSanitizer and the libFuzzer
# programs into ./build-asan (clang). Only what the sanitizer stage runs: the unit and end-to-end
# test programs with the programs the e2e tests start (target vnt_checked_tests) and the fuzzers
# (target vnt_fuzz); no gui tests, no benchmarks. -O1 with line tables only: what the sanitizer
# reports need (file and line), at a fraction of the compile and link time of full debug info.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null 2>&1; then
  echo "build-asan.sh: clang++ not found: install the Debian packages clang libclang-rt-14-dev (bash scripts/setup.sh)" >&2
  exit 1
fi
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
  -DVNT_SANITIZE=ON -DVNT_FUZZ=ON -DVNT_GUI_TESTS=OFF -DVNT_BUILD_BENCH=OFF -DVNT_WERROR=OFF \
  -DVNT_WEBENGINE=OFF >/dev/null
cmake --build build-asan -j"$(nproc)" --target vnt_checked_tests vnt_fuzz
