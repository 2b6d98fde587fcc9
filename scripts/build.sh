#!/usr/bin/env bash
# Configures and builds VNT into ./build (the staged program folder is ./build/stage).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
