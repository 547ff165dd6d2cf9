# No-update launch: from process start to the game's process running, with
# the window (the toolkit on a virtual display) against the text interface in
# the same run, median of 20 each, runs alternated. A third series points
# DISPLAY at a display nobody serves: the launcher loads its window module
# and the toolkit's libraries, fails to reach the display and falls back to
# the text interface. Its difference to the text interface is the loading
# of the libraries; the rest of the window's is the toolkit's start on the
# display and our window's construction.
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
nginx_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/root" "$work/temp" "$work/1.0/data" "$work/game"
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $work/error.log;
pid $work/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/root;
  }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!

# Version 1.0 is current: the launcher only reads the descriptor and starts
# the game, which notes the time it began.
cat > "$work/1.0/Harrowfell.exe" <<'GAME'
#!/bin/sh
date +%s%N > started
GAME
chmod 755 "$work/1.0/Harrowfell.exe"
head -c 65536 /dev/urandom > "$work/1.0/data/world.dat"
cat > "$work/1.0/games.xml" <<'XML'
<?xml version="1.0"?>
<GamesConfigurations version="1">
  <harrowfell>
    <version>1.0</version>
    <path>.</path>
  </harrowfell>
</GamesConfigurations>
XML
base="http://127.0.0.1:$port/games/harrowfell/updater/"
"$QM_BUILD/tools/quillmoran-tool" release "$work/root/games/harrowfell/updater" \
  --game "$work/1.0" --version 1.0 --base-url "$base" --key "$QM_DEMO_KEY" >/dev/null
cp -a "$work/1.0/." "$work/game/"
cp "$QM_BUILD/src/app/quillmoran" "$work/game/quillmoran"
for _ in $(seq 100); do
  curl -s -o /dev/null "$base" 2>/dev/null && break
  sleep 0.05
done

# A virtual display of our own; it picks a free number and says which.
exec 5< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
xvfb_pid=$!
read -r -t 10 display <&5 || { echo "Xvfb did not start" >&2; exit 1; }

QM_GAME="$work/game" QM_BASE="$base" QM_DISPLAY=":$display" /usr/bin/python3 - <<'PY'
import os, statistics, subprocess, time

game, base, display = os.environ["QM_GAME"], os.environ["QM_BASE"], os.environ["QM_DISPLAY"]
marker = os.path.join(game, "started")

def environment(display_value):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.lower().endswith("_proxy")}
    env["QUILLMORAN_DESCRIPTOR_BASE_URL"] = base
    if display_value:
        env["DISPLAY"] = display_value
    return env

series = {
    "text interface": environment(None),
    "window (virtual display)": environment(display),
    "no toolkit (unserved DISPLAY)": environment(":9999"),
}

def launch(env):
    if os.path.exists(marker):
        os.remove(marker)
    start = time.time_ns()
    process = subprocess.Popen(["./quillmoran"], cwd=game, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The launcher ends after the game started; the next run must not find
    # it still holding its single-instance lock.
    code = process.wait(timeout=60)
    deadline = time.time() + 10
    while not os.path.exists(marker) or os.path.getsize(marker) == 0:
        if time.time() > deadline:
            raise SystemExit("the game did not start (launcher exit %d)" % code)
        time.sleep(0.001)
    if code != 0:
        raise SystemExit("launcher exit %d" % code)
    with open(marker) as f:
        return (int(f.read()) - start) / 1e9

for env in series.values():  # warm the caches
    launch(env)
times = {name: [] for name in series}
for _ in range(20):
    for name, env in series.items():
        times[name].append(launch(env))
medians = {name: statistics.median(values) for name, values in times.items()}
text = medians["text interface"]
for name, median in medians.items():
    print("%-32s median %.4f s  (%.3fx the text interface)" % (name, median, median / text))
window = medians["window (virtual display)"]
print("window / text: %.3f (target at most 1.5)" % (window / text))
print("of the window's extra %.1f ms, %.1f ms are there without the toolkit starting"
      % ((window - text) * 1000, (medians["no toolkit (unserved DISPLAY)"] - text) * 1000))
PY
