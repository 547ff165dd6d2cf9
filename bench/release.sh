# quillmoran-tool release against the same work done by the real tools in a
# shell pipeline (7zz a for the packages, cmp to find the changed files,
# xdelta3 -e for each): a 500 MB game of 200 files, 40 changed with
# scattered edits. Then the package writer: libarchive's 7z writer (through
# bsdtar) against 7zz a -mx5 on the same game.
set -euo pipefail
source "$(dirname "$0")/common.sh"
data="$QM_BENCH_DATA/release"
old="$data/1.0"
new="$data/1.1"

if [ ! -f "$data/ready" ]; then
  rm -rf "$data"
  mkdir -p "$data"
  /usr/bin/python3 - "$old" "$new" <<'PY'
import os, random, sys
rng = random.Random(8)
old_root, new_root = sys.argv[1], sys.argv[2]
words = [b"harrow", b"fell", b"quill", b"level", b"texture", b"sound", b"mesh", b"script"]
def content(size):
    parts, total = [], 0
    while total < size:
        if rng.random() < 0.5:
            chunk = rng.randbytes(1 << 18)
        else:
            chunk = b"".join(b" ".join(rng.choice(words) for _ in range(8)) + b" %d\n" % rng.randrange(10**6)
                             for _ in range(6000))[: 1 << 18]
        parts.append(chunk)
        total += len(chunk)
    return b"".join(parts)[:size]
def edited(data):
    out, last = [], 0
    for at in sorted(rng.randrange(len(data)) for _ in range(30)):
        if at < last:
            continue
        out.append(data[last:at])
        kind = rng.random()
        if kind < 0.4:
            n = rng.randrange(1, 200); out.append(rng.randbytes(n)); last = at + n
        elif kind < 0.8:
            out.append(rng.randbytes(rng.randrange(1, 4000))); last = at
        else:
            last = at + rng.randrange(1, 2000)
    out.append(data[last:])
    return b"".join(out)
# 200 files, 500 MB in all, sizes spread from 100 KB to about 9 MB.
weights = [rng.uniform(0.04, 3.6) for _ in range(199)]
scale = (500_000_000 - 1000) / sum(weights)
changed = set(rng.sample(range(199), 40))
for i, w in enumerate(weights):
    name = "data/pack%02d/file%03d.bin" % (i % 12, i)
    data = content(int(w * scale))
    for root, body in ((old_root, data), (new_root, edited(data) if i in changed else data)):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "wb").write(body)
for root, version in ((old_root, "1.0"), (new_root, "1.1")):
    open(os.path.join(root, "games.xml"), "w").write(
        '<GamesConfigurations version="1"><harrowfell><version>%s</version><path>.</path></harrowfell>'
        '</GamesConfigurations>\n' % version)
PY
  touch "$data/ready"
fi
cat "$old"/data/*/* "$new"/data/*/* > /dev/null  # page-cached for both

tool="$QM_BUILD/tools/quillmoran-tool"
ours_site="$data/site-ours"
peer_site="$data/site-peer"
export QM_TOOL="$tool" QM_OLD="$old" QM_NEW="$new" QM_OURS="$ours_site" QM_PEER="$peer_site"

ours() {
  rm -rf "$QM_OURS"
  "$QM_TOOL" release "$QM_OURS" --game "$QM_NEW" --version 1.1 --from "$QM_OLD" --from-version 1.0 \
    --base-url http://127.0.0.1:47800/games/harrowfell/updater/ --key "$QM_DEMO_KEY"
}
peer() {
  rm -rf "$QM_PEER"
  mkdir -p "$QM_PEER/patches"
  (cd "$QM_NEW" && 7zz a -bd -mx5 "$QM_PEER/full.7z" . > /dev/null)
  (cd "$QM_NEW" && find . -type f) | while read -r f; do
    if ! cmp -s "$QM_OLD/$f" "$QM_NEW/$f"; then
      mkdir -p "$QM_PEER/patches/$(dirname "$f")"
      xdelta3 -e -s "$QM_OLD/$f" "$QM_NEW/$f" "$QM_PEER/patches/$f.vcdiff"
    fi
  done
  (cd "$QM_PEER" && 7zz a -bd -mx5 delta.7z patches > /dev/null && rm -rf patches)
}
export -f ours peer

# Alternated, so that a change in the machine's load weighs on both.
median_alternating() {
  local n=$1 a=$2 b=$3 a_times=() b_times=() t m a_peak=0 b_peak=0
  for _ in $(seq "$n"); do
    read -r t m < <(measure bash -c "$a"); a_times+=("$t"); [ "$m" -gt "$a_peak" ] && a_peak=$m
    read -r t m < <(measure bash -c "$b"); b_times+=("$t"); [ "$m" -gt "$b_peak" ] && b_peak=$m
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
  echo "$(median "${a_times[@]}") $a_peak $(median "${b_times[@]}") $b_peak"
}

read -r ours_time ours_peak peer_time peer_peak < <(median_alternating 3 ours peer)
ours_size=$(find "$ours_site/packages" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
peer_size=$(find "$peer_site" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "release 500 MB, 200 files, 40 changed: quillmoran-tool ${ours_time}s (packages ${ours_size} bytes, peak ${ours_peak} KiB), 7zz a + cmp + xdelta3 -e pipeline ${peer_time}s (${peer_size} bytes)"
echo "release wall time ratio to the pipeline: $(ratio "$ours_time" "$peer_time") (target <= 1.0); site size ratio $(ratio "$ours_size" "$peer_size")"

# The package writer, chosen by this measurement: libarchive's 7z writer
# (LZMA2, level 5, one thread) against 7zz a -mx5.
writer_out="$data/writer.7z"
export QM_WRITER_OUT="$writer_out"
libarchive_writer() {
  rm -f "$QM_WRITER_OUT.lib"
  bsdtar --format 7zip --options 7zip:compression=lzma2,7zip:compression-level=5 -cf "$QM_WRITER_OUT.lib" -C "$QM_NEW" .
}
sevenzip_writer() { rm -f "$QM_WRITER_OUT.7zz"; cd "$QM_NEW" && 7zz a -bd -mx5 "$QM_WRITER_OUT.7zz" . > /dev/null; }
export -f libarchive_writer sevenzip_writer
read -r lib_time lib_peak zz_time zz_peak < <(median_alternating 3 libarchive_writer sevenzip_writer)
lib_size=$(stat -c %s "$writer_out.lib")
zz_size=$(stat -c %s "$writer_out.7zz")
rm -f "$writer_out.lib" "$writer_out.7zz"
echo "package writer on the 500 MB game: libarchive (bsdtar) ${lib_time}s ${lib_size} bytes, 7zz a -mx5 ${zz_time}s ${zz_size} bytes"
echo "package writer ratios libarchive / 7zz: time $(ratio "$lib_time" "$zz_time"), size $(ratio "$lib_size" "$zz_size")"
