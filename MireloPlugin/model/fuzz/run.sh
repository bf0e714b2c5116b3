#!/usr/bin/env bash
# Builds the design data fuzzer with clang and runs it for a bounded time (default 60 s) on the
# model's test fixtures and a few keyed archives. Fails on any crash or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/../../.."
seconds="${1:-60}"
build="${ORV_FUZZ_BUILD_DIR:-build-fuzz}"

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORV_FUZZ=ON > /dev/null
cmake --build "$build" --target design_fuzz -j "${ORV_FUZZ_JOBS:-$(nproc)}"

corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
cp MireloPlugin/model/tests/fixtures/*.json "$corpus"/
python3 - "$corpus" MireloPlugin/model/tests/fixtures/make_keyed_archive.py <<'PY'
import base64, subprocess, sys
corpus, script = sys.argv[1], sys.argv[2]
kinds = ["path", "dataobject", "nonpath", "dangling", "selfref"]
out = subprocess.run([sys.executable, script] + kinds, check=True, capture_output=True, text=True).stdout.split()
for kind, text in zip(kinds, out):
    open(f"{corpus}/{kind}.bplist", "wb").write(base64.b64decode(text))
PY

"$build/fuzz/design_fuzz" -max_total_time="$seconds" -artifact_prefix="$build/" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 "$corpus"
