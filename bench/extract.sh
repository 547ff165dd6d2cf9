# quillmoran-tool extract against 7zz x: a 7z made by `7zz a` with its default
# settings from random data, text and a large shared library.
set -euo pipefail
source "$(dirname "$0")/common.sh"
archive="$QM_BENCH_DATA/extract.7z"
source_folder="$QM_BENCH_DATA/extract-source"
ours_out="$QM_BENCH_DATA/extract-out-ours"
peer_out="$QM_BENCH_DATA/extract-out-peer"

if [ ! -f "$archive" ]; then
  rm -rf "$source_folder"
  mkdir -p "$source_folder/data" "$source_folder/bin"
  # Incompressible bytes (stored as is by LZMA2) and text (real LZMA work).
  head -c 180000000 /dev/urandom > "$source_folder/data/random.bin"
  awk 'BEGIN {
    srand(7)
    for (i = 0; i < 20000; i++) {
      w = ""; n = 2 + int(rand() * 9)
      for (j = 0; j < n; j++) w = w substr("etaoinshrdlucmfwypvbgkjqxz", 1 + int(rand() * (8 + rand() * 18)), 1)
      words[i] = w
    }
    total = 0
    while (total < 150000000) {
      line = ""; n = 5 + int(rand() * 14)
      for (j = 0; j < n; j++) line = line (j ? " " : "") words[int(rand() * 20000)]
      print line "."
      total += length(line) + 2
    }
  }' > "$source_folder/data/text.txt"
  # The largest shared library of the system: 7zz gives it the x86 branch filter.
  library=$(find /usr/lib -type f -name '*.so*' -printf '%s %p\n' 2>/dev/null | sort -n | tail -n 1 | cut -d' ' -f2-)
  cp "$library" "$source_folder/bin/$(basename "$library")"
  (cd "$source_folder" && 7zz a -bd "$archive.part" . > /dev/null)
  mv "$archive.part" "$archive"
  rm -rf "$source_folder"
fi
cat "$archive" > /dev/null  # page-cached for both

tool="$QM_BUILD/tools/quillmoran-tool"
fresh() { rm -rf "$1"; mkdir -p "$1"; sync; }

fresh "$ours_out"
"$tool" extract "$archive" "$ours_out" > /dev/null
fresh "$peer_out"
7zz x -bd -y -o"$peer_out" "$archive" > /dev/null
diff -r "$ours_out" "$peer_out" > /dev/null || { echo "extract output differs from 7zz x"; exit 1; }

# Runs alternate between the two, each into a fresh folder, so that drift on a
# busy machine and the page cache's write-back weigh on both alike.
ours_times=() peer_times=() ours_peak=0 peer_peak=0
for _ in 1 2 3 4 5; do
  fresh "$ours_out"
  read -r t m < <(measure "$tool" extract "$archive" "$ours_out")
  ours_times+=("$t"); [ "$m" -gt "$ours_peak" ] && ours_peak=$m
  fresh "$peer_out"
  read -r t m < <(measure 7zz x -bd -y -o"$peer_out" "$archive")
  peer_times+=("$t"); [ "$m" -gt "$peer_peak" ] && peer_peak=$m
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ours=$(median "${ours_times[@]}")
peer=$(median "${peer_times[@]}")
rm -rf "$ours_out" "$peer_out"

echo "extract $(stat -c %s "$archive") bytes: quillmoran-tool ${ours}s (peak ${ours_peak} KiB), 7zz x ${peer}s (peak ${peer_peak} KiB)"
echo "extract wall time ratio to 7zz: $(ratio "$ours" "$peer") (target <= 1.05); peak memory ratio $(ratio "$ours_peak" "$peer_peak") (target <= 0.5)"
