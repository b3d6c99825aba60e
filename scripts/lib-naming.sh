# Shell helpers shared by the scripts: a private naming service.
# Source it; needs $run_dir.

# start_naming PORT: starts omniNames with a fresh data directory and waits until it
# answers. By default it listens on the Unix socket $run_dir/naming/naming.sock (the folder
# only this user may enter); with naming_transport=tcp on 127.0.0.1:PORT instead. Sets
# naming_pid, and naming_ref: the value of "corba.nameservers" that reaches it.
start_naming() {
  local port=$1
  local dir="$run_dir/naming"
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 700 "$dir"
  local endpoint loc
  if [ "${naming_transport:-unix}" = tcp ]; then
    endpoint="giop:tcp:127.0.0.1:$port"
    naming_ref="127.0.0.1:$port"
    loc="corbaloc::127.0.0.1:$port/NameService"
  else
    endpoint="giop:unix:$dir/naming.sock"
    naming_ref="$dir/naming.sock"
    loc="corbaloc:omniunix:$dir/naming.sock:/NameService"
  fi
  # The connection watch's rescan as in the system's programs (corba.connection_watch_ms):
  # at omniORB's 50 ms the naming service's select thread wakes after every call it served.
  omniNames -start "$port" -always -datadir "$dir" -errlog "$dir/err.log" -nohostname \
    -ORBendPoint "$endpoint" -ORBconnectionWatchPeriod 1000000 >"$dir/out.log" 2>&1 &
  naming_pid=$!
  for _ in $(seq 1 100); do
    if nameclt -ORBInitRef "NameService=$loc" list >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.05
  done
  echo "naming service did not start at $naming_ref (see $dir/err.log)" >&2
  return 1
}

# free_port: prints a TCP port that nothing listens on.
free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}
