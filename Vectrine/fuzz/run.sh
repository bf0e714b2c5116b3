#!/usr/bin/env bash
# Builds the vector shape fuzzer with clang and runs it for a bounded time (default 60 s) on a few
# SVG files and path texts. Fails on any crash or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"
build="${ORV_FUZZ_BUILD_DIR:-build-fuzz}"

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORV_FUZZ=ON > /dev/null
cmake --build "$build" --target vector_fuzz -j "${ORV_FUZZ_JOBS:-$(nproc)}"

corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
printf '%s' 'M10 10L20 10L20 20Z m 10 10 l 10 0 h 5 v -3 z' > "$corpus/lines.txt"
printf '%s' 'M0 0 Q 5 5 10 0 T 20 0 C 0 5 5 5 5 0 S 10 -5 10 0 A 5 5 0 0 1 10 10 q1e-5-2.5.5 3 4 t 1,2' > "$corpus/curves.txt"
printf '%s' '<svg xmlns="http://www.w3.org/2000/svg"><g transform="scale(2)"><path d="M0 0 L10 10" stroke-linecap="round"/><path d="M1 2 C3 4 5 6 7 8 Z" fill-rule="evenodd" stroke-linejoin="bevel" stroke-miterlimit="2" stroke-dasharray="4,2" stroke-dashoffset="1px"/></g></svg>' > "$corpus/shape.svg"
printf '%s' '<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "M0 0 L1 1">]><svg><path d="&a;"/></svg>' > "$corpus/entity.svg"

"$build/fuzz/vector_fuzz" -max_total_time="$seconds" -artifact_prefix="$build/" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 "$corpus"
