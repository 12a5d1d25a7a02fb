#!/usr/bin/env bash
# Fuzzes both message readers for a short time with libFuzzer (clang), starting
# from the corpus kept in fuzz/corpus/KaDataInput. New inputs the run finds
# stay in build-fuzz/corpus; a failing input is left in build-fuzz/ and the
# script fails.
#   scripts/fuzz.sh [SECONDS]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
bash scripts/setup-deps.sh
dir=build-fuzz
mkdir -p "$dir/corpus"
clang++ -std=c++17 -g -O1 -Wall -Wextra -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Iinclude -Isrc/network -IkaPuma/include \
  fuzz/KaDataInputFuzz.cpp src/network/KaDataInput.cpp src/network/KaWireFramer.cpp \
  kaPuma/src/KaDataInput.cpp src/network/KaSocket.cpp \
  src/network/AMsg.cpp src/network/CMsg.cpp src/network/CMappedMsg.cpp \
  -o "$dir/reader_fuzz"
cp -n fuzz/corpus/KaDataInput/* "$dir/corpus/"
cd "$dir"
if ./reader_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 corpus >fuzz.log 2>&1; then
  echo "reader fuzz: no failure in $seconds s"
  grep -E "^(Done|stat::number_of_executed_units|stat::new_units_added)" fuzz.log || true
else
  tail -n 40 fuzz.log
  echo "reader fuzz: FAILED (log and failing input in $dir/)"
  exit 1
fi
