#!/usr/bin/env bash
# Sets up this machine, builds Sorvelune, installs the bundle where VST3 hosts
# look (~/.vst3) and plays one loop of the default pattern through the test host.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh
cmake -B build-release -DCMAKE_BUILD_TYPE=Release -DSORVELUNE_BUILD_TESTS=OFF -DSORVELUNE_BUILD_TESTHOST=ON
cmake --build build-release -j"$(nproc)" --target Sorvelune_VST3 sorvelune-testhost
./build-release/testhost/sorvelune-testhost "$HOME/.vst3/Sorvelune.vst3" --loops 1
