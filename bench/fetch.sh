# quillmoran-tool fetch of a 1 GiB file from nginx on loopback, against
# curl -o of the same file in the same run. Throughput is first byte to last
# byte as nginx measured it ($request_time of each request); CPU time is the
# client's user + system time. Median of 5 each, runs alternated.
set -euo pipefail
source "$(dirname "$0")/common.sh"

size=1073741824
file="$QM_BENCH_DATA/fetch-1g.bin"
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne "$size" ]; then
  head -c "$size" /dev/urandom > "$file"
fi

work=$(mktemp -d)
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/root" "$work/temp" "$work/out" "$work/run"
ln "$file" "$work/root/big.bin" 2>/dev/null || cp "$file" "$work/root/big.bin"
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $work/error.log;
pid $work/nginx.pid;
events { worker_connections 64; }
http {
  log_format timing '\$request_uri \$status \$body_bytes_sent \$request_time';
  access_log $work/access.log timing;
  sendfile on;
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
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && break
  sleep 0.05
done
cat "$file" > /dev/null  # page-cached for both

tool="$QM_BUILD/tools/quillmoran-tool"
url="http://127.0.0.1:$port/big.bin"
no_proxy_env=(env -u http_proxy -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY)

# run NAME CMD...: one fetch; appends "SECONDS_CPU" to $work/NAME.cpu and the
# nginx request time to $work/NAME.xfer.
run() {
  local name=$1; shift
  rm -f "$work/out/"*
  (cd "$work/run" && /usr/bin/time -o "$work/time" -f '%U %S' "${no_proxy_env[@]}" "$@" >/dev/null 2>&1) \
    || { echo "failed: $*" >&2; exit 1; }
  cmp -s "$file" "$work/out/big.bin" || { echo "$name: file differs" >&2; exit 1; }
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/time" >> "$work/$name.cpu"
  sleep 0.2  # nginx writes its log line when the request is finalised
  tail -n 1 "$work/access.log" | awk -v size="$size" '$3 == size { print $4 }' >> "$work/$name.xfer"
}

for _ in 1 2 3 4 5; do
  run ours "$tool" fetch "$url" "$work/out/big.bin"
  run curl curl -s -o "$work/out/big.bin" "$url"
done

median() { sort -g "$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ours_xfer=$(median "$work/ours.xfer"); curl_xfer=$(median "$work/curl.xfer")
ours_cpu=$(median "$work/ours.cpu"); curl_cpu=$(median "$work/curl.cpu")
mib_s() { awk -v t="$1" -v s="$size" 'BEGIN { printf "%.0f", s / t / 1048576 }'; }
echo "fetch 1 GiB from nginx: quillmoran-tool ${ours_xfer}s ($(mib_s "$ours_xfer") MiB/s, cpu ${ours_cpu}s), curl -o ${curl_xfer}s ($(mib_s "$curl_xfer") MiB/s, cpu ${curl_cpu}s)"
echo "fetch throughput vs curl: $(ratio "$curl_xfer" "$ours_xfer") (target >= 1.0); cpu per GiB vs curl: $(ratio "$ours_cpu" "$curl_cpu") (target <= 1.0)"
