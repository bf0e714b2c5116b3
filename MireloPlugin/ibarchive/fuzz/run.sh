#!/usr/bin/env bash
# Builds the pasteboard archive fuzzer with clang and runs it for a bounded time (default 60 s) on
# a few archives written by python3 plistlib. Fails on any crash or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/../../.."
seconds="${1:-60}"
build="${ORV_FUZZ_BUILD_DIR:-build-fuzz}"

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORV_FUZZ=ON > /dev/null
cmake --build "$build" --target archive_fuzz -j "${ORV_FUZZ_JOBS:-$(nproc)}"

corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
python3 - "$corpus" <<'PY'
import plistlib, sys
from plistlib import UID
corpus = sys.argv[1]
c = lambda name, *chain: {'$classname': name, '$classes': [name, *chain, 'NSObject']}
objs = ['$null', {'$class': UID(2), 'objectRecords': UID(3), 'sourceID': UID(8), 'maxID': 2},
        c('IBObjectContainer', 'ArchiverStorageObject'), {'$class': UID(4), 'orderedObjects': UID(5)},
        c('IBMutableOrderedSet'), {'$class': UID(6), 'NS.objects': [UID(7)]}, c('NSArray'),
        {'$class': UID(9), 'id': UID(10), 'object': UID(11)}, 'SOURCE', c('IBObjectRecord', 'ArchiverStorageObject'), '1',
        {'$class': UID(12), 'NSFrame': UID(13), 'IBUIAlpha': 0.5, 'IBUIOpaque': False, 'IBUIImage': UID(14),
         'IBUIBackgroundColor': UID(17)},
        c('IBUILabel', 'IBUIView', 'ArchiverStorageObject'), '{{0, 0}, {50, 50}}',
        {'$class': UID(15), 'NSResourceName': UID(16), 'NSClassName': UID(16)}, c('NSCustomResource'), 'img',
        {'$class': UID(18), 'NSColorSpace': 1, 'NSRGB': b'1 0.5 0\x00'}, c('NSColor')]
archive = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)}, '$objects': objs}
open(f"{corpus}/container.bplist", "wb").write(plistlib.dumps(archive, fmt=plistlib.FMT_BINARY))
def text_form(v):
    if isinstance(v, UID): return {'CF$UID': v.data}
    if isinstance(v, dict): return {k: text_form(x) for k, x in v.items()}
    if isinstance(v, list): return [text_form(x) for x in v]
    return v
open(f"{corpus}/container.xml", "wb").write(plistlib.dumps(text_form(archive), fmt=plistlib.FMT_XML))
PY

"$build/fuzz/archive_fuzz" -max_total_time="$seconds" -artifact_prefix="$build/" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 "$corpus"
