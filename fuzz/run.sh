#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan, every library instrumented for
# coverage) and runs each for a bounded time, starting from the seeds of fuzz_seeds and the
# corpus that earlier runs kept.
#   fuzz/run.sh [seconds per target]    (default 30)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${TOVIK_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-30}

launcher=
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug $launcher \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOVIK_SANITIZE=ON -DTOVIK_FUZZ=ON >/dev/null
targets="frames_fuzzer page_fuzzer actions_fuzzer lists_fuzzer request_fuzzer upload_fuzzer settings_fuzzer pagesource_fuzzer"
# shellcheck disable=SC2086
cmake --build "$build" -j2 --target $targets fuzz_seeds

export QT_QPA_PLATFORM=offscreen
# Leaks are findings; only the font library's one-time set-up is suppressed (fuzz/lsan.supp).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$here/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

seeds="$build/seeds"
rm -rf "$seeds"
"$build/bin/fuzz_seeds" "$root" "$seeds"

status=0
for target in $targets; do
    case $target in
        frames_fuzzer) seed="$seeds/frames" ;;
        page_fuzzer) seed="$seeds/page" ;;
        lists_fuzzer) seed="$seeds/lists" ;;
        request_fuzzer) seed="$seeds/requests" ;;
        upload_fuzzer) seed="$seeds/uploads" ;;
        settings_fuzzer) seed="$seeds/settings" ;;
        pagesource_fuzzer) seed="$seeds/pagesource" ;;
        *) seed="$seeds/actions" ;;
    esac
    mkdir -p "$seed"
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    echo "== $target for ${seconds}s"
    # New inputs go to the first folder; the seeds are only read.
    "$build/bin/$target" -max_total_time="$seconds" -max_len=65536 -timeout=20 "$corpus" "$seed" || status=1
done
exit $status
