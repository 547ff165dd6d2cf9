# Shared helpers for the benchmark scripts (sourced).
# measure CMD...: prints "SECONDS PEAK_KIB" for one run (wall time to the
# nanosecond clock, peak resident memory from GNU time). The command's own
# output is discarded; a failing command fails the benchmark.
measure() {
  local report start end
  report=$(mktemp)
  start=$(date +%s.%N)
  /usr/bin/time -o "$report" -f '%M' "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; rm -f "$report"; return 1; }
  end=$(date +%s.%N)
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(tail -n 1 "$report")"
  rm -f "$report"
}

# median_of N CMD...: runs CMD N times; prints "MEDIAN_SECONDS MAX_PEAK_KIB".
median_of() {
  local n=$1; shift
  local times=() peak=0 t m
  for _ in $(seq "$n"); do
    read -r t m < <(measure "$@")
    times+=("$t")
    [ "$m" -gt "$peak" ] && peak=$m
  done
  printf '%s\n' "${times[@]}" | sort -g | awk -v peak="$peak" '{a[NR]=$1} END {print a[int((NR+1)/2)], peak}'
}

# The demo key, which the launcher's default built-in key trusts: every
# release and descriptor of the benchmarks is signed with it.
export QM_DEMO_KEY="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/demo/keys/demo.key"

# sign_descriptor FILE: signs a descriptor written or changed by a benchmark,
# as the release command does.
sign_descriptor() {
  "$QM_BUILD/tools/quillmoran-tool" sign "$QM_DEMO_KEY" "$1" --comment "quillmoran-descriptor:$(basename "$1")" >/dev/null
}

# ratio A B: A / B with three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "inf"; else printf "%.3f\n", a / b }'; }

# start_nginx ROOT WORK: serves ROOT on a free loopback port until the calling
# script exits (its EXIT trap must call stop_nginx); sets nginx_port.
start_nginx() {
  local root=$1 work=$2
  nginx_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/nginx/temp"
  cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $root;
  }
}
CONF
  /usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nginx did not start" >&2
  return 1
}
stop_nginx() { [ -n "${nginx_pid:-}" ] && kill "$nginx_pid" 2>/dev/null || true; }

# The launcher's surroundings for a benchmark: no proxy, no display, English.
launcher_env=(env -u http_proxy -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY
              -u DISPLAY -u WAYLAND_DISPLAY -u LC_ALL -u LC_MESSAGES LANG=C)

# registry VERSION: a games registry naming VERSION.
registry() {
  printf '<GamesConfigurations version="1"><harrowfell><version>%s</version><path>.</path></harrowfell></GamesConfigurations>\n' "$1"
}
