# A launch with nothing to update, through the text interface, the
# descriptor on a loopback nginx: from process start to the game's process
# running, against `curl -s URL -o /dev/null && exec GAME` in the same run.
# Median of 20 each, runs alternated.
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'stop_nginx; rm -rf "$work"' EXIT
mkdir -p "$work/site" "$work/game"
registry 1.0 > "$work/game/games.xml"
echo '<Quillmoran version="0.57" path="" win="" mac="" nux=""><version>1.0</version></Quillmoran>' \
  > "$work/site/harrowfell_1.0.xml"
sign_descriptor "$work/site/harrowfell_1.0.xml"
start_nginx "$work/site" "$work"

# The game writes the moment it runs (ns since the epoch) to $QM_MARK.
cat > "$work/game.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
int main(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  FILE* mark = fopen(getenv("QM_MARK"), "w");
  fprintf(mark, "%lld%09ld\n", (long long)now.tv_sec, now.tv_nsec);
  return fclose(mark) != 0;
}
C
cc -O2 -o "$work/game/Harrowfell.exe" "$work/game.c"
cp "$QM_BUILD/src/app/quillmoran" "$work/game/quillmoran"
url="http://127.0.0.1:$nginx_port/harrowfell_1.0.xml"
export QM_MARK="$work/mark" QUILLMORAN_DESCRIPTOR_BASE_URL="http://127.0.0.1:$nginx_port/"

# once CMD...: nanoseconds from the start of CMD to the game's mark.
once() {
  rm -f "$QM_MARK"
  local start
  start=$(date +%s%N)
  (cd "$work/game" && "${launcher_env[@]}" "$@" < /dev/null > /dev/null 2>&1) || { echo "failed: $*" >&2; exit 1; }
  for _ in $(seq 2000); do [ -s "$QM_MARK" ] && break; sleep 0.005; done
  [ -s "$QM_MARK" ] || { echo "the game did not start: $*" >&2; exit 1; }
  echo $(( $(cat "$QM_MARK") - start ))
}

: > "$work/ours"; : > "$work/peer"
for _ in $(seq 20); do
  once ./quillmoran >> "$work/ours"
  once sh -c "curl -s '$url' -o /dev/null && exec ./Harrowfell.exe" >> "$work/peer"
done
median_ms() { sort -n "$1" | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1e6 }'; }
ours=$(median_ms "$work/ours"); peer=$(median_ms "$work/peer")
echo "no-update launch to the game running: quillmoran ${ours} ms, curl && exec ${peer} ms (median of 20)"
echo "launch ratio to curl && exec: $(ratio "$ours" "$peer") (target <= 1.5)"
