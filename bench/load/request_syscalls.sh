#!/usr/bin/env bash
# System calls per request, by request kind: what one SHOPPER¦DOLLARS, SHOPPER¦READ,
# SHOPPER¦SEQ, SHOPPER¦EDIT, SHOPPER¦APPEND and DBF¦READ costs the server in opens, closes,
# locks, reads, writes, stats and flushes. Each kind is sent N times over one connection by
# fidora-load, every request to another shopper, while `strace -c -f` counts the server's
# calls (attached after a warm-up of the same kind, stopped with SIGINT after the run).
#
#   bench/load/request_syscalls.sh [--build DIR] [--before FIDORA] [--shoppers N] [--requests N]
#
#   --build DIR      the build to measure (default build/); it is built first
#   --before FIDORA  another fidora binary (an older build), measured the same way on its own
#                    copy of the shop, in its own table
#   --shoppers N     shoppers of the demo shop, numbered from 1001 (default 100000)
#   --requests N     traced requests of every kind (default 2000)
#
# The requests:
#   DOLLARS   SHOPPER¦DOLLARS¦{n}¦10.00¦0¦10.00              a sale, no pay-back
#   READ      SHOPPER¦READ + FILTER=ALLTRIM(ACCOUNTNUM) == "{n}"   a scan of the shopper table
#   SEQ       SHOPPER¦SEQ¦{n}
#   EDIT      SHOPPER¦EDIT¦ + accountnum={n} + EMAIL=bench{n}@example.com   (no index covers it)
#   APPEND    SHOPPER¦APPEND¦ + accountnum={n} + SURNAME=Bench   new numbers past the last shopper
#   DBF READ  DBF¦READ¦TRACKER + the same filter + FIELDS=ACCOUNTNUM¦SURNAME¦DOLLAVAIL
# Every request must be answered with STAT¦OK¦; a kind with failures is marked in its table and
# the script ends with status 1. EDIT and APPEND change the shop, which is why every server has
# its own copy of it.
#
# Columns: the calls per request in all; "network" the socket and event-loop calls (recvfrom,
# sendmsg, sendto, epoll_wait, epoll_ctl, poll, accept4, read and write: the server's file
# access is positioned, pread64 and pwrite64, so read and write are its socket calls);
# "files" the rest, split by call name; "stat" counts newfstatat, fstat, statx, stat and lstat;
# "others" what no column names (listed under the table).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build
before=""
shoppers=100000
requests=2000
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --shoppers) shoppers=$2; shift 2 ;;
    --requests) requests=$2; shift 2 ;;
    *) echo "usage: see the head of $0" >&2; exit 2 ;;
  esac
done

# shellcheck source=fidora_servers.sh
source bench/load/fidora_servers.sh  # $work, removed at exit with the servers in $pids
scripts/setup.sh
install_packages strace

build_servers "$build"
load=$build/tools/load/fidora-load

echo "Preparing the demo shop ($shoppers shoppers)"
"$build/tools/dbf/fidora-dbf" demo "$work/shop" --shoppers "$shoppers" >/dev/null
declare -A binary=([after]="$build/src/shell/fidora")
servers=(after)
if [ -n "$before" ]; then
  binary[before]=$before
  servers+=(before)
fi
declare -A port pid
for s in "${servers[@]}"; do
  cp -a "$work/shop" "$work/$s-shop"
  read -r "port[$s]" "pid[$s]" < <(start_fidora "${binary[$s]}" "$work/$s-shop" "$s")
  pids+=("${pid[$s]}")
done
for s in "${servers[@]}"; do wait_for_port "${port[$s]}"; done

first=1001
last=$((1000 + shoppers))
warm=$((requests / 10 < 20 ? 20 : requests / 10))
filter='FILTER=ALLTRIM(ACCOUNTNUM) == "{n}"'
kinds=(DOLLARS READ SEQ EDIT APPEND "DBF READ")
# The request of each kind: one line is sent as a text request, more as a block.
declare -A request=(
  [DOLLARS]='SHOPPER¦DOLLARS¦{n}¦10.00¦0¦10.00'
  [READ]="SHOPPER¦READ"$'\n'"$filter"
  [SEQ]='SHOPPER¦SEQ¦{n}'
  [EDIT]=$'SHOPPER¦EDIT¦\naccountnum={n}\nEMAIL=bench{n}@example.com'
  [APPEND]=$'SHOPPER¦APPEND¦\naccountnum={n}\nSURNAME=Bench'
  ["DBF READ"]="DBF¦READ¦TRACKER"$'\n'"$filter"$'\nFIELDS=ACCOUNTNUM¦SURNAME¦DOLLAVAIL'
)

# Sends COUNT requests of a kind over one connection, {n} stepping through FIRST-LAST; prints
# fidora-load's summary line, and the line on standard error too when a request failed.
send() {
  local server=$1 kind=$2 count=$3 range=$4
  local args=(--port "${port[$server]}" --connections 1 --requests "$count" --timeout 3600
    --range "$range")
  local out
  if [[ ${request[$kind]} == *$'\n'* ]]; then
    out=$("$load" "${args[@]}" - <<<"${request[$kind]}") || echo "($server, $kind) $out" >&2
  else
    out=$("$load" "${args[@]}" "${request[$kind]}") || echo "($server, $kind) $out" >&2
  fi
  echo "$out"
}

# APPEND takes numbers nobody has: the warm-up those after the last shopper, the traced run
# the ones after those.
range_of() {
  local kind=$1 phase=$2
  if [ "$kind" != APPEND ]; then
    echo "$first-$last"
  elif [ "$phase" = warm ]; then
    echo "$((last + 1))-$((last + warm))"
  else
    echo "$((last + warm + 1))-$((last + warm + requests))"
  fi
}

# Prints one table row from an `strace -c` summary: calls per request by column.
row() {
  local kind=$1 file=$2 errors=$3
  awk -v n="$requests" -v kind="$kind" -v errors="$errors" '
    $1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" {
      name = $NF; calls = $4
      all += calls
      if (name ~ /^(recvfrom|recv|recvmsg|sendmsg|sendto|send|epoll_wait|epoll_pwait|epoll_ctl|poll|ppoll|accept4|accept|read|write|readv|writev|setsockopt|getsockname|getpeername|shutdown)$/)
        net += calls
      else if (name ~ /^(newfstatat|fstat|statx|stat|lstat)$/) c["stat"] += calls
      else if (name ~ /^(openat|close|flock|fcntl|pread64|pwrite64|fdatasync)$/) c[name] += calls
      else { c["others"] += calls; other[name] += calls }
    }
    END {
      printf "| %-8s | %7.2f | %7.2f | %7.2f |", kind, all / n, net / n, (all - net) / n
      split("openat close flock fcntl pread64 pwrite64 stat fdatasync others", cols, " ")
      for (i = 1; i <= 9; i++) printf " %6.2f |", c[cols[i]] / n
      list = ""
      for (name in other) list = list sprintf(" %s %.3f", name, other[name] / n)
      printf "%s\n", (errors > 0) ? " " errors " FAILED |" : list
    }' "$file"
}

failed=0
declare -A table
for s in "${servers[@]}"; do
  for kind in "${kinds[@]}"; do
    send "$s" "$kind" "$warm" "$(range_of "$kind" warm)" >/dev/null
    trace="$work/strace-$s-${kind// /_}.txt"
    strace -c -f -p "${pid[$s]}" -o "$trace" 2>/dev/null &
    tracer=$!
    sleep 1  # strace attaches to every thread of the server
    summary=$(send "$s" "$kind" "$requests" "$(range_of "$kind" traced)")
    kill -INT "$tracer"
    wait "$tracer" 2>/dev/null || true
    errors=$(sed -E 's/.*errors: ([0-9]+).*/\1/' <<<"$summary")
    [ "$errors" -gt 0 ] && failed=1
    table[$s]+="$(row "$kind" "$trace" "$errors")"$'\n'
    echo "$s $kind: $summary (traced)"
  done
done

echo
echo "System calls per request (strace -c -f, $requests requests of each kind at 1 connection," \
  "demo shop of $shoppers shoppers; load average $(cut -d' ' -f1-3 /proc/loadavg))"
header="| kind     |     all | network |   files | openat |  close |  flock |  fcntl |"
header+=" pread64 | pwrite64 | stat | fdatasync | others |"
for s in "${servers[@]}"; do
  echo
  echo "$s: ${binary[$s]}"
  echo "$header"
  echo "${header//[^|]/-}"
  printf '%s' "${table[$s]}"
done
exit "$failed"
