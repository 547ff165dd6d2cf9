# An update of a 500 MB game (200 files: 40 patched with scattered edits, 10
# added, 10 removed; release made by quillmoran-tool) by the launcher, from
# process start to its "Update complete" line, against a shell pipeline doing
# the same work with curl, 7zz x, xdelta3 -d, cp, mv and rm. Packages on a
# loopback nginx; median of 3 each, runs alternated; the launcher's peak
# memory.
set -euo pipefail
source "$(dirname "$0")/common.sh"
data="$QM_BENCH_DATA/update"
placeholder="http://127.0.0.1:1/"

# A site cached before releases were signed is made again.
if [ ! -f "$data/ready" ] || [ ! -f "$data/site/harrowfell_1.0.xml.minisig" ]; then
  rm -rf "$data"
  mkdir -p "$data"
  /usr/bin/python3 - "$data/1.0" "$data/1.1" <<'PY'
import os, random, sys
rng = random.Random(11)
old_root, new_root = sys.argv[1], sys.argv[2]
def content(size):
    # Half noise, half repetitive records: what game data compresses like.
    parts, total = [], 0
    while total < size:
        if rng.random() < 0.5:
            chunk = rng.randbytes(1 << 17)
        else:
            chunk = b"".join(b"entity %d at %d,%d uses texture %d\n" % tuple(rng.randrange(10**5) for _ in range(4))
                             for _ in range(4000))[: 1 << 17]
        parts.append(chunk)
        total += len(chunk)
    return b"".join(parts)[:size]
def edited(data):
    out, last = [], 0
    for at in sorted(rng.randrange(len(data)) for _ in range(20)):
        if at < last:
            continue
        out.append(data[last:at])
        n = rng.randrange(1, 3000)
        out.append(rng.randbytes(n))
        last = at + (n if rng.random() < 0.5 else 0)
    out.append(data[last:])
    return b"".join(out)
def write(root, name, body):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(body)
weights = [rng.uniform(0.1, 3.9) for _ in range(210)]
scale = 500_000_000 / sum(weights[:200])
roles = ["patched"] * 40 + ["removed"] * 10 + ["same"] * 150 + ["added"] * 10
rng.shuffle(roles)
for i, (w, role) in enumerate(zip(weights, roles)):
    name = "data/area%02d/asset%03d.bin" % (i % 15, i)
    body = content(int(w * scale))
    if role != "added":
        write(old_root, name, body)
    if role == "patched":
        write(new_root, name, edited(body))
    elif role in ("same", "added"):
        write(new_root, name, body)
for root, version in ((old_root, "1.0"), (new_root, "1.1")):
    with open(os.path.join(root, "games.xml"), "w") as out:
        out.write('<GamesConfigurations version="1"><harrowfell><version>%s</version><path>.</path>'
                  '</harrowfell></GamesConfigurations>\n' % version)
PY
  "$QM_BUILD/tools/quillmoran-tool" release "$data/site" --game "$data/1.1" --version 1.1 \
    --from "$data/1.0" --from-version 1.0 --base-url "$placeholder" --key "$QM_DEMO_KEY" > /dev/null
  touch "$data/ready"
fi

work=$(mktemp -d)
trap 'stop_nginx; rm -rf "$work"' EXIT
mkdir -p "$work/www"
cp -al "$data/site/." "$work/www/"
start_nginx "$work/www" "$work"
base="http://127.0.0.1:$nginx_port/"
for descriptor in "$work/www"/harrowfell_*.xml; do
  rm "$descriptor"  # a link into the cached site: written anew, not changed in place
  sed "s|$placeholder|$base|g" "$data/site/$(basename "$descriptor")" > "$descriptor"
  rm -f "$descriptor.minisig"
  sign_descriptor "$descriptor"
done

# The pipeline's commands, from the packages' own manifests (made before the
# clock starts): what the launcher does, by the tools.
/usr/bin/python3 - "$work/www/harrowfell_1.0.xml" "$work/www" "$base" > "$work/pipeline.sh" <<'PY'
import re, shlex, subprocess, sys, xml.etree.ElementTree as tree
descriptor, root, base = sys.argv[1:]
print("set -e")
for url in re.findall(r">([^<]+)</path>", open(descriptor).read()):
    local = root + "/" + url[len(base):]
    name = url.rsplit("/", 1)[1]
    folder = "$W/" + name.rsplit(".", 1)[0]
    manifest = subprocess.run(["7zz", "e", "-so", local, "manifest.xml"], check=True, capture_output=True).stdout
    print("curl -s -o %s %s" % ("$W/" + name, shlex.quote(url)))
    print("7zz x -y -o%s %s > /dev/null" % (folder, "$W/" + name))
    for entry in tree.fromstring(manifest).iter("file"):
        action = entry.get("action")
        source = folder + "/" + shlex.quote(entry.get("nameFrom") or entry.get("name") or "")
        target = "$G/" + shlex.quote(entry.get("nameTo") or entry.get("name") or "")
        if action == "add":
            # Never through a link into the cached game the run started from.
            print("mkdir -p $(dirname %s) && cp --remove-destination %s %s" % (target, source, target))
        elif action == "patch":
            print("xdelta3 -d -f -s %s %s %s.new && mv %s.new %s" % (target, source, target, target, target))
        elif action == "remove":
            print("rm -f %s" % target)
    print("rm -rf %s" % folder)
PY

fresh_game() {
  rm -rf "$work/game" "$work/W"
  # Links: neither side writes into an existing file, both replace files.
  cp -al "$data/1.0" "$work/game"
  mkdir -p "$work/W"
  printf '#!/bin/sh\n' > "$work/game/Harrowfell.exe"
  chmod +x "$work/game/Harrowfell.exe"
  cp "$QM_BUILD/src/app/quillmoran" "$work/game/quillmoran"
  cat "$data/1.0"/data/*/* > /dev/null
  sync
}
check_game() {
  diff -r -q -x quillmoran -x logs.log -x quillmoran.xml -x _quillmoran -x Harrowfell.exe \
    "$data/1.1" "$work/game" >&2 || { echo "$1: the game is not 1.1" >&2; exit 1; }
}

: > "$work/ours"; : > "$work/peer"; : > "$work/peak"
for _ in 1 2 3; do
  fresh_game
  start=$(date +%s%N)
  (cd "$work/game" && QUILLMORAN_DESCRIPTOR_BASE_URL="$base" \
     /usr/bin/time -o "$work/memory" -f '%M' "${launcher_env[@]}" ./quillmoran <<< "" 2> /dev/null |
   while IFS= read -r line; do [ "$line" = "Update complete" ] && date +%s%N > "$work/done"; done)
  echo $(( $(cat "$work/done") - start )) >> "$work/ours"
  tail -n 1 "$work/memory" >> "$work/peak"
  check_game quillmoran

  fresh_game
  start=$(date +%s%N)
  (cd "$work" && G="$work/game" W="$work/W" bash "$work/pipeline.sh")
  echo $(( $(date +%s%N) - start )) >> "$work/peer"
  check_game pipeline
done
median_s() { sort -n "$1" | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] / 1e9 }'; }
ours=$(median_s "$work/ours"); peer=$(median_s "$work/peer")
peak=$(sort -n "$work/peak" | tail -n 1)
echo "update of a 500 MB game (40 patched, 10 added, 10 removed): quillmoran ${ours}s, curl/7zz x/xdelta3 -d/cp/rm pipeline ${peer}s (median of 3)"
echo "update ratio to the pipeline: $(ratio "$ours" "$peer") (target <= 1.0); launcher peak memory $((peak / 1024)) MiB (target <= 64)"
