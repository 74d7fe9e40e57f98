# A throwaway PostgreSQL cluster in a temporary folder on a free loopback port, for the tests and
# the load runs. Source this file, then:
#   postgres_cluster_start    # exports NECTAR_TEST_POSTGRES_URL
#   postgres_cluster_stop     # stops the cluster and removes its folder
# PostgreSQL refuses to run as root; as root the cluster runs as the "postgres" user.
# Optional (environment), for the load runs:
#   POSTGRES_CLUSTER_CPUS=10-13   cores the postmaster is pinned to (its backends inherit them)
#   POSTGRES_CLUSTER_SETTINGS="shared_buffers=1GB max_wal_size=8GB"   settings given to it

postgres_cluster_bin() {
  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$bin" ] || { echo "PostgreSQL is not installed" >&2; return 1; }
  echo "$bin"
}

postgres_cluster_free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# How the cluster's own programs are run: as "postgres" when we are root. Worked out again by each
# function, so a cluster started in one shell can be stopped from another given its folder.
postgres_cluster_runner() {
  if [ "$(id -u)" -eq 0 ]; then echo "runuser -u postgres --"; fi
}

postgres_cluster_start() {
  local bin run=()
  bin=$(postgres_cluster_bin) || return 1
  POSTGRES_CLUSTER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/nectar-pg-XXXXXX")
  read -r -a run <<< "$(postgres_cluster_runner)"
  [ "${#run[@]}" -eq 0 ] || chown postgres "$POSTGRES_CLUSTER_DIR"
  local pin=() settings="" setting
  [ -z "${POSTGRES_CLUSTER_CPUS:-}" ] || pin=(taskset -c "$POSTGRES_CLUSTER_CPUS")
  for setting in ${POSTGRES_CLUSTER_SETTINGS:-}; do settings+=" -c $setting"; done
  POSTGRES_CLUSTER_PORT=$(postgres_cluster_free_port) || return 1
  "${run[@]}" "$bin/initdb" -D "$POSTGRES_CLUSTER_DIR/data" -U nectar --auth=trust -E UTF8 --no-instructions \
    > "$POSTGRES_CLUSTER_DIR/initdb.log" 2>&1 || { cat "$POSTGRES_CLUSTER_DIR/initdb.log" >&2; return 1; }
  "${pin[@]}" "${run[@]}" "$bin/pg_ctl" -D "$POSTGRES_CLUSTER_DIR/data" -l "$POSTGRES_CLUSTER_DIR/server.log" -w \
    -o "-p $POSTGRES_CLUSTER_PORT -k $POSTGRES_CLUSTER_DIR -c listen_addresses=127.0.0.1 -c max_connections=400$settings" \
    start > /dev/null || { cat "$POSTGRES_CLUSTER_DIR/server.log" >&2; return 1; }
  "$bin/createdb" -h 127.0.0.1 -p "$POSTGRES_CLUSTER_PORT" -U nectar nectar_test
  export NECTAR_TEST_POSTGRES_URL="postgres://nectar@127.0.0.1:$POSTGRES_CLUSTER_PORT/nectar_test"
  echo "PostgreSQL test cluster on port $POSTGRES_CLUSTER_PORT"
}

# The postmaster's process id (its backends are its children).
postgres_cluster_pid() { head -n 1 "$POSTGRES_CLUSTER_DIR/data/postmaster.pid"; }

postgres_cluster_stop() {
  [ -n "${POSTGRES_CLUSTER_DIR:-}" ] || return 0
  local bin run=()
  bin=$(postgres_cluster_bin) || return 0
  read -r -a run <<< "$(postgres_cluster_runner)"
  # The folder goes only once the server is down: removed under a running server, its data
  # would be lost while it still answers.
  if "${run[@]}" "$bin/pg_ctl" -D "$POSTGRES_CLUSTER_DIR/data" -m fast -w stop > /dev/null 2>&1 ||
    [ ! -f "$POSTGRES_CLUSTER_DIR/data/postmaster.pid" ]; then
    rm -rf "$POSTGRES_CLUSTER_DIR"
  else
    echo "postgres_cluster_stop: the cluster in $POSTGRES_CLUSTER_DIR did not stop; its folder is kept" >&2
  fi
  POSTGRES_CLUSTER_DIR=
}
