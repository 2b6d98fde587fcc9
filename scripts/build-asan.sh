#!/usr/bin/env bash
# Configures and builds VNT with AddressSanitizer + UndefinedBehaviorSanitizer and the libFuzzer
# programs into ./build-asan (clang). Only what the unit and end-to-end tests and the fuzzers need:
# no gui tests, no benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVNT_SANITIZE=ON -DVNT_FUZZ=ON -DVNT_GUI_TESTS=OFF -DVNT_BUILD_BENCH=OFF -DVNT_WERROR=OFF \
  -DVNT_WEBENGINE=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"
