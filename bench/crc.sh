# quillmoran-tool crc of a page-cached 1 GB file against 7-Zip's CRC32.
set -euo pipefail
source "$(dirname "$0")/common.sh"
file="$QM_BENCH_DATA/crc-1g.bin"
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne 1000000000 ]; then
  head -c 1000000000 /dev/urandom > "$file"
fi
cat "$file" > /dev/null  # page-cached for both

tool="$QM_BUILD/tools/quillmoran-tool"
[ "$("$tool" crc "$file" | cut -c1-8)" = "$(7zz h -scrcCRC32 "$file" | awk '/CRC32 *for data/ {print $NF}')" ] \
  || { echo "checksums differ"; exit 1; }

read -r ours ours_peak < <(median_of 5 "$tool" crc "$file")
read -r peer peer_peak < <(median_of 5 7zz h -scrcCRC32 "$file")
echo "crc 1 GB: quillmoran-tool ${ours}s (peak ${ours_peak} KiB), 7zz h ${peer}s (peak ${peer_peak} KiB)"
echo "crc speed-up over 7zz: $(ratio "$peer" "$ours")x (target >= 2.5); peak memory $(ratio "$ours_peak" 1024) MiB (target <= 16)"
