# shellcheck shell=bash
# Sourced by the load benchmarks that run several servers side by side (server_vs_redis.sh,
# request_syscalls.sh): Debian packages installed when missing, free loopback ports, Fidora
# servers started on a data directory of their own, and the median of a column of numbers.
#
#   source bench/load/fidora_servers.sh     # makes $work; removes it at exit, stops $pids
#   install_packages strace
#   build_servers BUILD_DIR                   # fidora, fidora-load and fidora-dbf
#   read -r port pid < <(start_fidora BINARY DATA_DIR NAME)   # log in $work/NAME.log
#   pids+=("$pid")
#   wait_for_port "$port"
#   printf '%s\n' 3 1 2 | median                                # 2

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Installs the Debian packages that are missing (through sudo when not root).
install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

build_servers() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$1" -j "${JOBS:-2}" --target fidora fidora-load fidora-dbf >/dev/null
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_for_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  exit 1
}

# Starts a Fidora server binary headless on DATA_DIR, with its own runtime directory and no
# configuration file; prints "port pid".
start_fidora() {
  local binary=$1 data=$2 name=$3
  local port second
  port=$(free_port)
  second=$(free_port)
  mkdir -p "$work/$name-run"
  XDG_RUNTIME_DIR="$work/$name-run" FIDORA_CONFIG="$work/none.cfg" \
    "$binary" --headless --data-dir "$data" --port "$port" --second-port "$second" \
    2>"$work/$name.log" &
  echo "$port $!"
}

# The median of the numbers on standard input, one a line (the mean of the middle two, as an
# integer, for an even count).
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }
