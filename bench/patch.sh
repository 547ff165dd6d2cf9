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

# The most memory any patch can make the decoder take: one 16 MiB window whose
# three LZMA sections decode to the whole section budget (16 MiB + 1/16 +
# 64 KiB) with the largest dictionaries allowed, filling the window before the
# patch turns out to be bad. Its peak, not its time, is the figure.
worst="$QM_BENCH_DATA/patch-worst.vcdiff"
if [ ! -f "$worst" ]; then
  /usr/bin/python3 - "$worst" <<'PY'
import lzma, sys
def varint(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)
def lzma_section(data):
    # As xdelta3 writes a section: an xz stream header, a block header and
    # LZMA2 chunks, without the end of the block or the stream.
    c = lzma.LZMACompressor(format=lzma.FORMAT_XZ, check=lzma.CHECK_NONE,
                            filters=[{"id": lzma.FILTER_LZMA2, "dict_size": 768 << 10, "preset": 0}])
    s = c.compress(data) + c.flush()
    p = 12 + (s[12] + 1) * 4
    while s[p] != 0:
        p += 3 + ((s[p + 1] << 8 | s[p + 2]) + 1) if s[p] in (1, 2) else \
             (6 if s[p] >= 0xC0 else 5) + (s[p + 3] << 8 | s[p + 4]) + 1
    return varint(len(data)) + s[:p]
window = 16 << 20
budget = window + window // 16 + (64 << 10)
instructions = b"\x01" + varint(window)  # ADD the whole window, then nothing valid
instructions += bytes((1 << 20) - len(instructions))
sections = [lzma_section(x) for x in (bytes(window), instructions, bytes(budget - window - (1 << 20)))]
body = varint(window) + b"\x07" + b"".join(varint(len(x)) for x in sections) + b"".join(sections)
with open(sys.argv[1], "wb") as out:
    out.write(b"\xd6\xc3\xc4\x00\x01\x02" + b"\x00" + varint(len(body)) + body)
PY
fi
: > "$QM_BENCH_DATA/patch-empty"
/usr/bin/time -o "$QM_BENCH_DATA/patch-worst.time" -f '%M' "$tool" apply-patch "$QM_BENCH_DATA/patch-empty" "$worst" "$ours_out" >/dev/null 2>&1 || true
worst_peak=$(tail -n 1 "$QM_BENCH_DATA/patch-worst.time")
rm -f "$ours_out" "$QM_BENCH_DATA/patch-worst.time"
echo "apply-patch worst-case patch ($(stat -c %s "$worst") bytes): peak memory $(ratio "$worst_peak" 1024) MiB (target <= 48)"
