# Shared by the database benchmarks (bench/warehouse, bench/workorder); sourced, not run. The
# caller sets bench_dir, root, server, duration, warmup, wrk_threads, pg_url and bench_name, checks
# its own knobs, then calls bench_start; after that every function below may be used. Everything
# the run starts is stopped on exit, and each wait is bounded.

die() {
  echo "bench: $*" >&2
  exit 1
}

# Checks the binary and the tools, prepares the scratch PostgreSQL name, the results file and the
# temporary folder, and sends everything from here on to the terminal and to the results file.
bench_start() {
  [ -x "$server" ] || die "no server at $server: build it first (make server)"
  local tools="wrk node sqlite3 timeout" tool
  [ -n "$pg_url" ] && tools="$tools psql"
  for tool in $tools; do
    command -v "$tool" >/dev/null || die "$tool is required (see bench/README.md)"
  done
  # 64 connections from wrk and as many in the server, plus spares.
  ulimit -n 4096 2>/dev/null || ulimit -n "$(ulimit -Hn)"

  # The scratch database on the PostgreSQL server of KELDRA_BENCH_PG: the same URL with another
  # database name, so that nothing in the named database is touched.
  pg_scratch=
  if [ -n "$pg_url" ]; then
    [[ $pg_url =~ ^(postgres(ql)?://[^/?]*)(/[^?]*)?(\?.*)?$ ]] ||
      die "KELDRA_BENCH_PG is not a postgresql:// URL"
    pg_scratch="keldra_bench_$$_$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')"
    pg_scratch_url="${BASH_REMATCH[1]}/$pg_scratch${BASH_REMATCH[4]}"
  fi

  mkdir -p "$bench_dir/results"
  stamp=$(date -u +%Y%m%dT%H%M%SZ)
  out="$bench_dir/results/$stamp-$bench_name.txt"
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/keldra-bench-$bench_name.XXXXXX")
  server_pid=
  child_pid=
  tee_pid=
  pg_created=
  busy_warnings=0
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  exec 3>&1 4>&2
  exec > >(tee -ai "$out") 2>&1
  tee_pid=$!
  mkdir -p "$tmp/raw"

  local commit
  commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
  if [ "$commit" != unknown ] && [ -n "$(git -C "$root" status --porcelain -- server 2>/dev/null)" ]; then
    commit="$commit (server sources modified)"
  fi
  echo "Keldra $bench_name benchmarks, $stamp"
  echo "  commit $commit; binary built $(date -u -r "$server" +%Y-%m-%dT%H:%M:%SZ)"
  echo "  $(nproc) cores ($(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)), $(uname -sr)"
  echo "  server threads: ${KELDRA_THREADS:-default}; wrk -t$wrk_threads -d$duration (+$warmup warm-up)"
  echo "  databases: SQLite${pg_url:+, PostgreSQL (scratch database $pg_scratch)}"
  echo "  results file: $out"
}

# Long-running helpers run in the background and are waited for, so that a signal reaches our
# trap at once instead of after the helper ends; cleanup stops the one still running.
run_child() {
  "$@" &
  child_pid=$!
  local status=0
  wait "$child_pid" || status=$?
  child_pid=
  return "$status"
}

# stop_pid PID: the server stops within its own grace period; past ten seconds it is killed.
stop_pid() {
  local pid=$1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Stops the server and the second process, when there is one.
stop_server() {
  stop_pid "$server_pid"
  server_pid=
  stop_pid "${second_pid:-}"
  second_pid=
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$child_pid" ]; then
    kill -TERM "$child_pid" 2>/dev/null || true
    wait "$child_pid" 2>/dev/null || true
  fi
  stop_server
  if [ -n "$pg_created" ]; then
    timeout 60 psql -X -q -d "$pg_url" -c "DROP DATABASE IF EXISTS $pg_scratch WITH (FORCE)" >/dev/null 2>&1 ||
      echo "bench: could not drop the scratch database $pg_scratch" >&2
  fi
  if [ -n "$tee_pid" ]; then
    exec 1>&3 2>&4
    # A signal that lands mid-command leaves bash holding saved copies of the pipe to tee; close
    # them so that tee sees the end of its input, and stop it anyway if it lingers.
    local pipe fd
    pipe=$(readlink "/proc/$tee_pid/fd/0" 2>/dev/null || true)
    if [ -n "$pipe" ]; then
      for fd in /proc/$$/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$pipe" ] && eval "exec ${fd##*/}>&-"
      done
    fi
    for _ in $(seq 20); do
      kill -0 "$tee_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -TERM "$tee_pid" 2>/dev/null || true
    wait "$tee_pid" 2>/dev/null || true
    # The raw tool output goes to the results file only: the terminal already has the figures.
    {
      [ "$status" = 0 ] || printf '\nThe run did not complete (exit status %s): the figures above are partial.\n' "$status"
      for f in "$tmp"/raw/*; do
        [ -f "$f" ] || continue
        if [[ $f == *-server.log ]]; then
          printf '\n----- %s: %s lines; first lines and warnings/errors -----\n' "$(basename "$f")" "$(wc -l <"$f")"
          head -n 5 "$f"
          grep -E '^[^ ]+ (WARN|ERROR) ' "$f" | head -n 50 || true
        else
          printf '\n----- %s -----\n' "$(basename "$f")"
          cat "$f"
        fi
      done
    } >>"$out"
  fi
  rm -rf "$tmp"
  exit "$status"
}

section() { printf '\n== %s\n' "$*"; }

# wrk prints latencies as 812.00us, 1.23ms, 1.02s or 2.00m; this turns one into milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0; u = v; sub(/^[0-9.]+/, "", u)
    if (u == "us") n /= 1000; else if (u == "s") n *= 1000; else if (u == "m") n *= 60000
    printf "%.3f", n }'
}

# verdict VALUE OP LIMIT: "within" or "OVER" for the report (never the exit status).
verdict() {
  awk -v a="$1" -v op="$2" -v b="$3" 'BEGIN {
    ok = (op == "<") ? (a + 0 < b + 0) : (a + 0 >= b + 0)
    print (a == "" || a == "n/a") ? "n/a" : (ok ? "within" : "OVER") }'
}

# User and system time of the server process so far, in clock ticks.
server_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.3f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2); else print "n/a" }'; }

ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# Share of the machine's CPU busy over one second, before we load it: anything well above zero
# (a build, another benchmark) takes cores away from the server and from the clients alike.
cpu_busy() {
  local a b
  a=$(awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9, $5 + $6 }' /proc/stat)
  sleep 1
  b=$(awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9, $5 + $6 }' /proc/stat)
  awk -v a="$a" -v b="$b" 'BEGIN { split(a, x, " "); split(b, y, " ")
    busy = y[1] - x[1]; idle = y[2] - x[2]; printf "%.0f", (busy + idle) ? 100 * busy / (busy + idle) : 0 }'
}

quiet_check() {
  local busy
  busy=$(cpu_busy)
  if [ "$busy" -gt 10 ]; then
    echo "  WARNING: the machine was ${busy}% busy before this measurement: the figures below understate"
    busy_warnings=$((busy_warnings + 1))
  fi
}

# One wrk measurement at `connections`; sets rps, p50, p99, pmax and errors. A warm-up run comes
# first.
run_wrk() {
  local name=$1 url=$2 connections=$3
  shift 3
  local raw="$tmp/raw/$kind-wrk-${name//[^a-z0-9]/-}.txt"
  # wrk wants at least one connection per thread.
  local threads=$((wrk_threads < connections ? wrk_threads : connections))
  quiet_check
  run_child timeout 60 wrk -t"$threads" -c"$connections" -d"$warmup" "$@" "$url" >/dev/null
  local from ticks
  from=$(wc -l <"$server_log")
  ticks=$(server_ticks)
  run_child timeout 120 wrk --latency -t"$threads" -c"$connections" -d"$duration" "$@" "$url" >"$raw"
  ticks=$(($(server_ticks) - ticks))
  rps=$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' "$raw")
  p50=$(to_ms "$(awk '$1 == "50%" { print $2 }' "$raw")")
  local p90
  p90=$(to_ms "$(awk '$1 == "90%" { print $2 }' "$raw")")
  p99=$(to_ms "$(awk '$1 == "99%" { print $2 }' "$raw")")
  pmax=$(to_ms "$(awk '$1 == "Latency" && NF >= 4 { print $4; exit }' "$raw")")
  local non2xx sockerr
  non2xx=$(awk '/Non-2xx or 3xx responses:/ { print $NF }' "$raw")
  sockerr=$(awk '/Socket errors:/ { sub(/^ *Socket errors: */, ""); print }' "$raw")
  errors=
  [ -n "$non2xx" ] && errors="non-2xx replies: $non2xx"
  [ -n "$sockerr" ] && errors="${errors:+$errors; }socket errors: $sockerr"
  printf '  %-34s %8s req/s   p50 %7s   p90 %7s   p99 %7s   max %8s ms\n' "$name" "$rps" "$p50" "$p90" "$p99" "$pmax"
  if [ -n "$errors" ]; then printf '  %-34s %s\n' "" "WARNING: $errors"; fi
  # The server's own time for the same requests, from its access log: what wrk adds is the
  # client's share of the cores and the time on the wire.
  server_p50=$(tail -n +"$((from + 1))" "$server_log" | sed -n -E 's/.* GET [^ ]+ 200 [0-9]+B ([0-9.]+)ms .*/\1/p' | median)
  # And the processor time the server spent per request: unlike the times above, it hardly
  # grows when other programs share the cores, so it is the steadier figure on a busy machine.
  server_cpu=$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" '/ requests in / { if ($1 > 0) printf "%.3f", t * 1000 / hz / $1; exit }' "$raw")
  printf '  %-34s server time p50 %s ms; server CPU %s ms per request\n' "" "$server_p50" "${server_cpu:-n/a}"
}

# sql QUERY: rows separated by tabs, on the database under test.
sql() {
  if [ "$kind" = sqlite ]; then
    timeout 300 sqlite3 -batch -bail -separator $'\t' "$db" "$1"
  else
    timeout 300 psql -X -q -t -A -F $'\t' -v ON_ERROR_STOP=1 -d "$db_url" -c "$1"
  fi
}
# sql_script < FILE: a script of statements.
sql_script() {
  if [ "$kind" = sqlite ]; then
    timeout 600 sqlite3 -batch -bail "$db" >/dev/null
  else
    timeout 600 psql -X -q -v ON_ERROR_STOP=1 -d "$db_url" -f - >/dev/null
  fi
}

elapsed() { awk -v s="$1" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }'; }

# A fresh database of `kind` ("sqlite" or "pg") with the schema and a private state folder; sets
# label, db (the SQLite file) and db_url (PostgreSQL). The caller seeds it next.
bench_database_open() {
  kind=$1
  label=SQLite
  [ "$kind" = pg ] && label=PostgreSQL
  section "$label: setup"
  export KELDRA_STATE_DIR="$tmp/$kind/state"
  export KELDRA_LISTEN=127.0.0.1:0
  export KELDRA_PORT_FILE="$tmp/$kind/port"
  export KELDRA_UI_DIR="$tmp/$kind/ui"
  export KELDRA_INITIAL_ADMIN_PASSWORD
  KELDRA_INITIAL_ADMIN_PASSWORD="admin-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
  unset DATABASE_URL KELDRA_CONFIG_FILE
  mkdir -p "$KELDRA_STATE_DIR" "$KELDRA_UI_DIR"
  db="$KELDRA_STATE_DIR/keldra.db"
  if [ "$kind" = pg ]; then
    timeout 60 psql -X -q -v ON_ERROR_STOP=1 -d "$pg_url" -c "CREATE DATABASE $pg_scratch" >/dev/null ||
      die "could not create the scratch database $pg_scratch on the server of KELDRA_BENCH_PG"
    pg_created=1
    db_url=$pg_scratch_url
    export DATABASE_URL=$db_url
    echo "  scratch database $pg_scratch; PostgreSQL $(sql 'SHOW server_version'), fsync $(sql 'SHOW fsync'), synchronous_commit $(sql 'SHOW synchronous_commit')"
  fi
  timeout 120 "$server" migrate 2>"$tmp/raw/$kind-migrate.log" || { cat "$tmp/raw/$kind-migrate.log"; die "migrate failed"; }
}

# wait_listening PID PORT_FILE LOG NAME: until the server writes its port, at most ten seconds.
wait_listening() {
  for _ in $(seq 200); do
    [ -s "$2" ] && return 0
    kill -0 "$1" 2>/dev/null || { cat "$3"; die "$4 exited at start"; }
    sleep 0.05
  done
  die "$4 did not start listening within 10 s"
}

# bench_server_start PERMISSION...: creates the user "bench" with these permissions and a random
# password, starts the server on the open database and signs in; sets base, server_log and
# KELDRA_BENCH_TOKEN (bearer.lua sends it).
bench_server_start() {
  export KELDRA_BENCH_PASSWORD
  KELDRA_BENCH_PASSWORD="bench-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
  local args=() p
  for p in "$@"; do args+=(--permission "$p"); done
  printf '%s\n' "$KELDRA_BENCH_PASSWORD" |
    timeout 60 "$server" user add bench "${args[@]}" >/dev/null 2>"$tmp/raw/$kind-user.log" ||
    { cat "$tmp/raw/$kind-user.log"; die "creating the bench user failed"; }

  server_log="$tmp/raw/$kind-server.log"
  "$server" serve >"$server_log" 2>&1 &
  server_pid=$!
  wait_listening "$server_pid" "$KELDRA_PORT_FILE" "$server_log" "the server"
  base="http://127.0.0.1:$(cat "$KELDRA_PORT_FILE")"
  echo "  server pid $server_pid on $base"
  export KELDRA_BENCH_TOKEN
  KELDRA_BENCH_TOKEN=$(timeout 40 node "$bench_dir/http.mjs" login "$base/api/auth/login" bench)
}

# A second server process on the same PostgreSQL database, with its own state folder and port
# and the first one's secret key; sets second_pid and second_port.
bench_second_server_start() {
  local state="$tmp/$kind/state2"
  mkdir -p "$state"
  KELDRA_STATE_DIR=$state KELDRA_SECRET_KEY_FILE="$KELDRA_STATE_DIR/secret.key" KELDRA_PORT_FILE="$tmp/$kind/port2" \
    "$server" serve >"$tmp/raw/$kind-second-server.log" 2>&1 &
  second_pid=$!
  wait_listening "$second_pid" "$tmp/$kind/port2" "$tmp/raw/$kind-second-server.log" "the second server"
  second_port=$(cat "$tmp/$kind/port2")
  echo "  second server process, pid $second_pid, on http://127.0.0.1:$second_port"
}

# The server's warnings, errors and 5xx replies logged after line FROM of its log.
server_trouble_since() {
  local errors
  errors=$(tail -n +"$(($1 + 1))" "$server_log" | grep -E '^[^ ]+ (WARN|ERROR) | 5[0-9][0-9] [0-9]+B ' || true)
  if [ -n "$errors" ]; then
    echo "  WARNING: the server logged $(wc -l <<<"$errors") warnings, errors or 5xx replies meanwhile; the first ones:"
    head -n 10 <<<"$errors" | sed 's/^/    /'
  fi
}
