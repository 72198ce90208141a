#!/usr/bin/env bash
# Sets up this machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh
jobs="$(nproc)"

cmake -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVELUNE_VST3_COPY_DIR="$PWD/build/vst3-installed"
cmake --build build -j"$jobs"
(cd build && ../tests/run-with-display.sh ctest --output-on-failure -j"$jobs")
