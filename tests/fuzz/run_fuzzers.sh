#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan in their own build
# directory and runs each for a fixed time, starting from the checked-in
# corpus (new inputs go to a scratch copy, never into the repository).
#
# usage: run_fuzzers.sh SOURCE_DIR BUILD_DIR [TARGET...]
# LUMORA_FUZZ_SECONDS (default 60) is the time per target.
set -euo pipefail
src=$1
build=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(json_text paths dispatcher)
seconds=${LUMORA_FUZZ_SECONDS:-60}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DLUMORA_BUILD_DESKTOP=OFF -DLUMORA_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
ninja -C "$build" "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
  cp "$src/tests/fuzz/corpus/$t/"* "$work/corpus/"
  echo "== fuzz $t for ${seconds}s"
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -max_len=8192 \
      -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" >"$work/log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$work/log" || true
  else
    status=1
    echo "FAIL: fuzz $t found a fault; input kept in $work/artifacts" >&2
    tail -n 60 "$work/log" >&2
  fi
done
exit $status
