#!/bin/bash
# A throw-away three-node MariaDB Galera cluster on loopback for the
# production-database tests.
#   galera.sh start <dir>       install and start three nodes, the schema `zr3`
#                               and the test user on them; idempotent
#   galera.sh kill <dir> N      kill -9 node N (1..3)
#   galera.sh revive <dir> N    start node N again: it rejoins, or bootstraps a
#                               new cluster from its data when no node runs
#   galera.sh stop <dir>        stop every node and remove the data
# <dir> receives: ports (the three client ports, one a line), password (the
# test user's, mode 600), nN/ (data, tmp, error.log, pid of node N).
# Every node has its own data and temporary folders; nothing here touches the
# system service or /var/lib/mysql.
set -u
cmd=${1:-}
dir=${2:-}
node=${3:-}
if [[ -z "$cmd" || -z "$dir" ]]; then
  echo "usage: $0 start|kill|revive|stop <dir> [N]" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
provider=/usr/lib/galera/libgalera_smm.so
# The joining nodes' state transfer (rsync) runs as the server's user and
# must own the folders: the mysql account when started as root.
run_user=$(id -un)
[[ $(id -u) -eq 0 ]] && run_user=mysql

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
pick_ports() {
  # Four ports per node: client, group communication, incremental and full state transfer.
  local base p ok
  for _ in $(seq 1 200); do
    base=$((20000 + (RANDOM % 4000) * 10))
    ok=1
    for p in $(seq "$base" $((base + 11))); do port_free "$p" || { ok=0; break; }; done
    [[ $ok -eq 1 ]] && { echo "$base"; return 0; }
  done
  return 1
}
nd() { echo "$dir/n$1"; }
sock() { echo "$(nd "$1")/mysqld.sock"; }
client() { local n=$1; shift; timeout 60 mariadb --no-defaults --socket="$(sock "$n")" -u root "$@"; }
admin() { local n=$1; shift; timeout 20 mariadb-admin --no-defaults --socket="$(sock "$n")" -u root "$@" >/dev/null 2>&1; }
base() { tr -dc '0-9' <"$dir/base"; }
cport() { echo $(( $(base) + ($1 - 1) * 4 )); }
gport() { echo $(( $(base) + ($1 - 1) * 4 + 1 )); }
iport() { echo $(( $(base) + ($1 - 1) * 4 + 2 )); }
sport() { echo $(( $(base) + ($1 - 1) * 4 + 3 )); }

node_pid() {
  local f
  f="$(nd "$1")/mysqld.pid"
  [[ -f "$f" ]] || return 1
  local pid
  pid=$(tr -dc '0-9' <"$f")
  [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null &&
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "--datadir=$(nd "$1")/data" &&
    { echo "$pid"; return 0; }
  return 1
}

start_node() {  # N bootstrap(0|1)
  local n=$1 boot=$2 d
  d=$(nd "$n")
  mkdir -p "$d/tmp"
  if [[ ! -d "$d/data/mysql" ]]; then
    # Two installs at the same moment have been seen to crash the installer
    # (as in mariadb.sh): they take turns, and a failed one is tried again.
    local tries=0
    until rm -rf "$d/data" && mkdir -p "$d/data" && chown -R "$run_user" "$d" &&
      flock "${TMPDIR:-/tmp}/zr3-mariadb-install.lock" \
        mariadb-install-db --no-defaults --user="$run_user" --datadir="$d/data" --skip-test-db \
        --auth-root-authentication-method=socket >"$d/install.log" 2>&1; do
      tries=$((tries + 1))
      if [[ $tries -ge 3 ]]; then
        echo "mariadb-install-db failed for node $n:" >&2
        tail -n 20 "$d/install.log" >&2
        return 1
      fi
    done
  fi
  chown -R "$run_user" "$d"
  local address="gcomm://127.0.0.1:$(gport 1),127.0.0.1:$(gport 2),127.0.0.1:$(gport 3)"
  local extra=()
  if [[ $boot -eq 1 ]]; then
    extra=(--wsrep-new-cluster)
    [[ -f "$d/data/grastate.dat" ]] && sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$d/data/grastate.dat"
  fi
  rm -f "$(sock "$n")" "$(sock "$n").lock" "$d/mysqld.pid"
  setsid mariadbd --no-defaults --user="$run_user" --datadir="$d/data" --tmpdir="$d/tmp" \
    --socket="$(sock "$n")" --port="$(cport "$n")" --bind-address=127.0.0.1 \
    --pid-file="$d/mysqld.pid" --log-error="$d/error.log" \
    --innodb-log-file-size=8M --innodb-buffer-pool-size=64M --character-set-server=utf8mb4 \
    --binlog-format=ROW --innodb-autoinc-lock-mode=2 --wsrep-on=ON --wsrep-provider="$provider" \
    --wsrep-cluster-name=zr3test --wsrep-node-address="127.0.0.1:$(gport "$n")" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$(gport "$n");ist.recv_addr=127.0.0.1:$(iport "$n");evs.keepalive_period=PT0.3S;evs.suspect_timeout=PT1.5S;evs.inactive_timeout=PT3S;evs.inactive_check_period=PT0.5S;evs.install_timeout=PT3S" \
    --wsrep-sst-receive-address="127.0.0.1:$(sport "$n")" --wsrep-sst-method=rsync \
    --wsrep-cluster-address="$address" "${extra[@]}" </dev/null >/dev/null 2>&1 &
  local started=$!
  # Ready: it answers and has joined (a joiner takes a state transfer first);
  # a server that ended is not waited for.
  for _ in $(seq 1 900); do
    kill -0 "$started" 2>/dev/null || break
    if admin "$n" ping; then
      local ready
      ready=$(client "$n" -N -e "SHOW STATUS LIKE 'wsrep_ready'" 2>/dev/null | awk '{print $2}')
      [[ "$ready" == "ON" ]] && return 0
    fi
    sleep 0.1
  done
  echo "node $n did not start, see $d/error.log" >&2
  return 1
}

kill_node() {
  local pid
  pid=$(node_pid "$1") || return 0
  kill -KILL "$pid" 2>/dev/null
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    [[ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" == "Z" ]] && break
    sleep 0.1
  done
}

any_running() {
  local n
  for n in 1 2 3; do node_pid "$n" >/dev/null && return 0; done
  return 1
}

case "$cmd" in
  start)
    if [[ -f "$dir/password" ]] && node_pid 1 >/dev/null && node_pid 2 >/dev/null && node_pid 3 >/dev/null; then
      exit 0
    fi
    for n in 1 2 3; do kill_node "$n"; done
    rm -rf "$dir"/n1 "$dir"/n2 "$dir"/n3 "$dir/password" "$dir/ports"
    pick_ports >"$dir/base" || { echo "no free ports" >&2; exit 1; }
    start_node 1 1 || exit 1
    client 1 <"$here/zr3.sql" || exit 1
    pw=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    [[ -f "$dir/password.wanted" ]] && pw=$(tr -dc 'A-Za-z0-9' <"$dir/password.wanted")
    (umask 077 && printf '%s' "$pw" >"$dir/password")
    client 1 <<SQL || exit 1
CREATE OR REPLACE USER 'zr3test'@'127.0.0.1' IDENTIFIED BY '$pw';
CREATE OR REPLACE USER 'zr3test'@'localhost' IDENTIFIED BY '$pw';
GRANT ALL PRIVILEGES ON zr3.* TO 'zr3test'@'127.0.0.1';
GRANT ALL PRIVILEGES ON zr3.* TO 'zr3test'@'localhost';
FLUSH PRIVILEGES;
SQL
    # A joiner has been seen to abort in its first state transfer on a loaded
    # machine: it starts once more from an empty folder.
    for n in 2 3; do
      start_node "$n" 0 || { kill_node "$n"; rm -rf "$(nd "$n")"; start_node "$n" 0; } || exit 1
    done
    for n in 1 2 3; do cport "$n"; done >"$dir/ports"
    ;;
  kill)
    kill_node "$node"
    ;;
  revive)
    if any_running; then start_node "$node" 0; else start_node "$node" 1; fi
    ;;
  stop)
    for n in 1 2 3; do
      if pid=$(node_pid "$n"); then
        admin "$n" shutdown || kill -TERM "$pid" 2>/dev/null
      fi
    done
    for n in 1 2 3; do
      for _ in $(seq 1 200); do node_pid "$n" >/dev/null || break; sleep 0.1; done
      kill_node "$n"
    done
    rm -rf "$dir"
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
