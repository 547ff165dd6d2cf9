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

# ratio A B: A / B with three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "inf"; else printf "%.3f\n", a / b }'; }
