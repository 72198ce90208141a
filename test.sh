#!/usr/bin/env bash
# Sets up this machine, builds everything and runs every test: the concurrency
# test in a ThreadSanitizer build, the engine and state fuzz tests in an
# AddressSanitizer + UndefinedBehaviorSanitizer build, then the whole suite on
# a private X display.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh
jobs="$(nproc)"

cmake -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVELUNE_TSAN=ON -DSORVELUNE_VST3_COPY_DIR="$PWD/build-tsan/vst3-installed"
cmake --build build-tsan -j"$jobs" --target engine_concurrency_tests
# Without address-space randomisation TSan's memory layout fits on any kernel.
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    setarch "$(uname -m)" -R ctest -R '^Concurrency\.' --output-on-failure)

# The engine and the state reader under AddressSanitizer, leaks included, and
# UndefinedBehaviorSanitizer, whose first report ends the test with the stack
# that led there. AddressSanitizer's fixed shadow memory too wants no
# address-space randomisation.
cmake -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVELUNE_ASAN_UBSAN=ON -DSORVELUNE_VST3_COPY_DIR="$PWD/build-asan/vst3-installed"
cmake --build build-asan -j"$jobs" --target engine_tests state_fuzz_tests
(cd build-asan && ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    setarch "$(uname -m)" -R ctest -L '^(engine_tests|state_fuzz_tests)$' --output-on-failure -j"$jobs")

cmake -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVELUNE_VST3_COPY_DIR="$PWD/build/vst3-installed"
cmake --build build -j"$jobs"
(cd build && ../tests/run-with-display.sh ctest --output-on-failure -j"$jobs")
