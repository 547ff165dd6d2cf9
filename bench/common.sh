# Shared helpers for the benchmark scripts (sourced).
# measure CMD...: prints "SECONDS PEAK_KIB" for one run.
measure() {
  local out
  out=$( { /usr/bin/time -f '%e %M' "$@" >/dev/null 2>/dev/null; } 2>&1 | tail -n 1)
  echo "$out"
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
