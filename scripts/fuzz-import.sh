#!/usr/bin/env bash
# Builds the libFuzzer harness of the saved-scan reader under AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs it on tests/fuzz/corpus.
# Usage: scripts/fuzz-import.sh [SECONDS] [LIBFUZZER OPTION]...   (default 600)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
out="$here/build-fuzz"
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$here" \
  -DKELVAST_IMPORT_FIRST_READ=1 \
  "$here/tests/fuzz/ImportFuzzer.cpp" "$here/analysis/NcduImport.cpp" "$here/analysis/NcduDetails.cpp" \
  "$here/analysis/TreeBuilder.cpp" "$here/analysis/NodeStore.cpp" "$here/analysis/FolderListing.cpp" \
  "$here/analysis/Exclusions.cpp" -lpthread -o "$out/import-fuzzer"
# Each kept seed once, whole: some are longer than the fuzzer's inputs.
"$out/import-fuzzer" "$here"/tests/fuzz/corpus/*
# New inputs go to build-fuzz/corpus; the kept seeds stay as they are.
"$out/import-fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 "$@" "$out/corpus" "$here/tests/fuzz/corpus"
