#!/bin/sh
# Cell sizes with the real fonts under the offscreen platform and under Xvfb must agree.
# Skips (77) when xvfb-run is not installed.
dump="$1"
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not installed: skipped"; exit 77; }
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
QT_QPA_PLATFORM=offscreen "$dump" >"$dir/offscreen" || exit 1
env -u QT_QPA_PLATFORM xvfb-run -a "$dump" >"$dir/xvfb" || exit 1
grep -q "platform offscreen" "$dir/offscreen" || { echo "offscreen run did not use offscreen"; exit 1; }
grep -q "platform xcb" "$dir/xvfb" || { echo "Xvfb run did not use xcb"; exit 1; }
grep -v '^platform' "$dir/offscreen" >"$dir/a"
grep -v '^platform' "$dir/xvfb" >"$dir/b"
diff "$dir/a" "$dir/b" || { echo "cell sizes differ between offscreen and Xvfb"; exit 1; }
echo "same cell sizes on both ($(wc -l <"$dir/a") lines)"
