# quillmoran-tool apply-patch against xdelta3 -d: a 200 MB file rebuilt from
# a patch that xdelta3 -e made with its default settings.
set -euo pipefail
source "$(dirname "$0")/common.sh"
old="$QM_BENCH_DATA/patch-old.bin"
new="$QM_BENCH_DATA/patch-new.bin"
patch="$QM_BENCH_DATA/patch.vcdiff"
if ! { [ -f "$old" ] && [ -f "$new" ] && [ -f "$patch" ] && [ "$(stat -c %s "$old")" -eq 200000000 ]; }; then
  # Half random bytes, half text-like records, so that copies, adds and the
  # LZMA-compressed sections all carry weight; then a few thousand scattered
  # overwrites, insertions and deletions.
  /usr/bin/python3 - "$old" "$new" <<'PY'
import random, sys
rng = random.Random(5)
size = 200_000_000
parts = []
total = 0
while total < size:
    if rng.random() < 0.5:
        chunk = rng.randbytes(1 << 20)
    else:
        words = [b"harrow", b"fell", b"quill", b"level", b"texture", b"sound", b"0x%04x" % rng.randrange(65536)]
        chunk = b"".join(b" ".join(rng.choice(words) for _ in range(10)) + b"\n" for _ in range(16000))[: 1 << 20]
    parts.append(chunk)
    total += len(chunk)
old = b"".join(parts)[:size]
open(sys.argv[1], "wb").write(old)
edits = sorted(rng.randrange(size) for _ in range(6000))
out, last = [], 0
for at in edits:
    if at < last:
        continue
    out.append(old[last:at])
    kind = rng.random()
    if kind < 0.4:      # overwrite
        n = rng.randrange(1, 200)
        out.append(rng.randbytes(n)); last = at + n
    elif kind < 0.8:    # insertion
        out.append(rng.randbytes(rng.randrange(1, 4000))); last = at
    else:               # deletion
        last = at + rng.randrange(1, 2000)
out.append(old[last:])
open(sys.argv[2], "wb").write(b"".join(out))
PY
  xdelta3 -e -f -s "$old" "$new" "$patch"
fi
cat "$old" "$patch" > /dev/null  # page-cached for both

tool="$QM_BUILD/tools/quillmoran-tool"
ours_out="$QM_BENCH_DATA/patch-out-ours.bin"
peer_out="$QM_BENCH_DATA/patch-out-peer.bin"
"$tool" apply-patch "$old" "$patch" "$ours_out" 2>/dev/null
cmp -s "$ours_out" "$new" || { echo "apply-patch output differs from the target"; exit 1; }

read -r ours ours_peak < <(median_of 5 "$tool" apply-patch "$old" "$patch" "$ours_out")
read -r peer peer_peak < <(median_of 5 xdelta3 -d -f -s "$old" "$patch" "$peer_out")
rm -f "$ours_out" "$peer_out"
echo "apply-patch 200 MB (patch $(stat -c %s "$patch") bytes): quillmoran-tool ${ours}s (peak ${ours_peak} KiB), xdelta3 -d ${peer}s (peak ${peer_peak} KiB)"
echo "apply-patch wall time ratio to xdelta3: $(ratio "$ours" "$peer") (target <= 1.0); peak memory $(ratio "$ours_peak" 1024) MiB (target <= 48)"
