#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Builds the libFuzzer targets of fuzz/ with clang (ASan and UBSan) in
# build-fuzz/ and runs each for a bounded time on a fresh copy of its seed
# corpus. Exits 1 on any finding, naming the target and its crash file.
#
#   scripts/fuzz.sh                 # every target, 20 s each
#   scripts/fuzz.sh inventory_fuzzer
#   FUZZ_SECONDS=300 scripts/fuzz.sh
#
# Needs clang and its libFuzzer and sanitizer runtimes (Debian 12: the
# packages clang and libclang-rt-14-dev), cmake, and ninja or make.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
rss_limit_mb=${FUZZ_RSS_LIMIT_MB:-1024}
timeout_seconds=${FUZZ_TIMEOUT:-10}
cc=${FUZZ_CC:-clang}
cxx=${FUZZ_CXX:-clang++}
dir=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)

for tool in "$cc" "$cxx" cmake; do
    if ! command -v "$tool" >/dev/null; then
        echo "fuzz.sh: $tool not found (on Debian 12: apt-get install clang libclang-rt-14-dev cmake)" >&2
        exit 2
    fi
done

source scripts/configure.sh
configure "$dir" -DFUZZ=ON -DBUILD_TESTING=OFF -DSANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
cmake --build "$dir" --target fuzz_targets --parallel "$jobs"

declare -A binary
all_targets=()
while read -r name path; do
    [[ -n $name ]] || continue
    binary[$name]=$path
    all_targets+=("$name")
done <"$dir/fuzz_targets.txt"

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    targets=("${all_targets[@]}")
fi
for target in "${targets[@]}"; do
    if [[ -z ${binary[$target]:-} ]]; then
        echo "fuzz.sh: no fuzz target $target (there are: ${all_targets[*]})" >&2
        exit 2
    fi
done

# A symbolizer makes the sanitizers' reports name files and lines.
symbolizer=$(command -v llvm-symbolizer || ls /usr/lib/llvm-*/bin/llvm-symbolizer 2>/dev/null | tail -n 1 || true)
if [[ -n $symbolizer ]]; then
    export ASAN_SYMBOLIZER_PATH=$symbolizer
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

run=$dir/fuzz-run
failed=()
summary=()
for target in "${targets[@]}"; do
    corpus=$run/corpus/$target
    artifacts=$run/artifacts/$target
    log=$run/$target.log
    rm -rf "$corpus" "$artifacts"
    mkdir -p "$corpus" "$artifacts"
    cp fuzz/corpus/"$target"/* "$corpus"/
    options=(-max_total_time="$seconds" -rss_limit_mb="$rss_limit_mb" -timeout="$timeout_seconds"
             -print_final_stats=1 -artifact_prefix="$artifacts/")
    if [[ -f fuzz/dict/$target.dict ]]; then
        options+=(-dict=fuzz/dict/"$target".dict)
    fi
    echo "== $target: ${seconds}s on $(ls "$corpus" | wc -l) seeds"
    status=0
    "${binary[$target]}" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?

    findings=$(find "$artifacts" -type f | sort)
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
    corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9A-Za-z]*\).*/\1/p' <<<"$done_line")
    summary+=("$(printf '%-26s %12s %6s %6s %12s %8s' "$target" "${execs:--}" "${cov:--}" "${ft:--}" \
        "${corp:--}" "${rss:--}")")
    if [[ $status -ne 0 || -n $findings ]]; then
        failed+=("$target")
        echo "!! $target found a fault (exit status $status); log: $log"
        grep -E 'PROPERTY VIOLATED|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|SUMMARY' \
            "$log" | head -n 20 || true
        for file in $findings; do
            echo "!! $target crash file: $file"
            echo "   reproduce: ${binary[$target]} $file"
        done
        if [[ -z $findings ]]; then
            tail -n 30 "$log"
        fi
    fi
done

echo
printf '%-26s %12s %6s %6s %12s %8s\n' target execs cov ft corpus rss_mb
printf '%s\n' "${summary[@]}"
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzz.sh: findings in: ${failed[*]}" >&2
    exit 1
fi
echo "fuzz.sh: no findings in ${#targets[@]} targets"
