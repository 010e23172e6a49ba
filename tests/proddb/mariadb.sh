#!/bin/bash
# A throw-away MariaDB server for the production-database tests.
#   mariadb.sh start <dir>    install (first time) and start on loopback; idempotent
#   mariadb.sh stop <dir>     stop and remove the data
#   mariadb.sh restart <dir>  stop and start again on the same port, keeping the data
#   mariadb.sh halt <dir>     stop, keeping the data (restart brings it back)
# <dir> receives: port, mysqld.sock, mysqld.pid, password (the test user's,
# mode 600; the one in <dir>/password.wanted when that exists), error.log.
# The schema `zr3` comes from zr3.sql beside this script.
# Nothing here touches the system service or /var/lib/mysql.
set -u
cmd=${1:-}
dir=${2:-}
if [[ -z "$cmd" || -z "$dir" ]]; then
  echo "usage: $0 start|stop|restart <dir>" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
data="$dir/data"
sock="$dir/mysqld.sock"
pidf="$dir/mysqld.pid"

admin() { timeout 20 mariadb-admin --no-defaults --socket="$sock" -u root "$@" >/dev/null 2>&1; }
client() { timeout 60 mariadb --no-defaults --socket="$sock" -u root "$@"; }

server_pid() {
  [[ -f "$pidf" ]] || return 1
  local pid
  pid=$(tr -dc '0-9' <"$pidf")
  [[ -n "$pid" ]] || return 1
  # Ours only: a mariadbd that serves this data folder.
  if kill -0 "$pid" 2>/dev/null && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "--datadir=$data"; then
    echo "$pid"
    return 0
  fi
  return 1
}

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

pick_port() {
  if [[ -f "$dir/port" ]]; then
    local p
    p=$(tr -dc '0-9' <"$dir/port")
    if [[ -n "$p" ]] && port_free "$p"; then
      echo "$p"
      return
    fi
  fi
  local i p
  for i in $(seq 1 200); do
    p=$((20000 + RANDOM % 40000))
    if port_free "$p"; then
      echo "$p"
      return
    fi
  done
  return 1
}

stop_server() {
  local pid
  if pid=$(server_pid); then
    kill -CONT "$pid" 2>/dev/null  # a test may have frozen it
    admin shutdown || kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 1 300); do
      kill -0 "$pid" 2>/dev/null || break
      # a stopped server may linger as a zombie for a moment
      [[ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" == "Z" ]] && break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  fi
  # A killed server leaves these behind.
  rm -f "$sock" "$sock.lock" "$pidf"
}

start_server() {
  if server_pid >/dev/null && admin ping; then
    return 0
  fi
  stop_server
  if [[ ! -d "$data/mysql" ]]; then
    # Two installs at the same moment have been seen to crash the installer:
    # installs of parallel tests take turns, and a failed one is tried again.
    local tries=0
    until rm -rf "$data" &&
      flock "${TMPDIR:-/tmp}/zr3-mariadb-install.lock" \
        mariadb-install-db --no-defaults --user=root --datadir="$data" --skip-test-db \
        --auth-root-authentication-method=socket >"$dir/install.log" 2>&1; do
      tries=$((tries + 1))
      if [[ $tries -ge 3 ]]; then
        echo "mariadb-install-db failed, see $dir/install.log" >&2
        return 1
      fi
    done
  fi
  local port
  port=$(pick_port) || { echo "no free port" >&2; return 1; }
  # A temporary folder of its own: a server that starts removes every "#sql"
  # file of its temporary folder, which in a shared /tmp are the temporary
  # tables of the other servers the suite runs at the same time.
  mkdir -p "$dir/tmp"
  setsid mariadbd --no-defaults --user=root --datadir="$data" --socket="$sock" --port="$port" \
    --tmpdir="$dir/tmp" \
    --bind-address=127.0.0.1 --pid-file="$pidf" --log-error="$dir/error.log" \
    --innodb-log-file-size=8M --innodb-buffer-pool-size=64M \
    --character-set-server=utf8mb4 </dev/null >/dev/null 2>&1 &
  for _ in $(seq 1 600); do
    admin ping && break
    sleep 0.1
  done
  if ! admin ping; then
    echo "server did not start, see $dir/error.log" >&2
    return 1
  fi
  echo "$port" >"$dir/port"
}

create_schema() {
  client <"$here/zr3.sql" || return 1
  local pw
  pw=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  # A password asked for (servers that are to know the same user).
  [[ -f "$dir/password.wanted" ]] && pw=$(tr -dc 'A-Za-z0-9' <"$dir/password.wanted")
  (umask 077 && printf '%s' "$pw" >"$dir/password")
  # The statement goes through stdin, so the password never shows in a
  # process list.
  client <<SQL || return 1
CREATE OR REPLACE USER 'zr3test'@'127.0.0.1' IDENTIFIED BY '$pw';
CREATE OR REPLACE USER 'zr3test'@'localhost' IDENTIFIED BY '$pw';
GRANT ALL PRIVILEGES ON zr3.* TO 'zr3test'@'127.0.0.1';
GRANT ALL PRIVILEGES ON zr3.* TO 'zr3test'@'localhost';
FLUSH PRIVILEGES;
SQL
}

case "$cmd" in
  start)
    if server_pid >/dev/null && admin ping && [[ -f "$dir/password" ]]; then
      exit 0
    fi
    start_server && create_schema
    ;;
  restart)
    stop_server
    start_server
    ;;
  halt)
    stop_server
    ;;
  stop)
    stop_server
    rm -rf "$data" "$dir/tmp" "$dir/password" "$dir/password.wanted"
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
