#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for a bounded time.
#   fuzz/run.sh [seconds per target]    (default 30)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${TOVIK_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-30}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOVIK_SANITIZE=ON >/dev/null
cmake --build "$build" -j2 --target frames_fuzzer page_fuzzer actions_fuzzer

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in frames_fuzzer page_fuzzer actions_fuzzer; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    echo "== $target for ${seconds}s"
    "$build/bin/$target" -max_total_time="$seconds" -max_len=65536 -timeout=20 "$corpus" || status=1
done
exit $status
