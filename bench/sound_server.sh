# Sourced by the benchmark scripts: a private sound server with one null sink
# as its default, reachable only through its socket under a folder of the
# caller's: PulseAudio, or PipeWire with its PulseAudio server.
#
#   keep_only_allowed_environment   cuts the environment down to an allow-list
#   start_sound_server DIR          starts PulseAudio, points PULSE_SERVER at it
#   start_pipewire_server DIR       the same with pipewire, wireplumber and
#                                   pipewire-pulse on a session bus of its own
#   stop_sound_server               ends it (also when it was left stopped with SIGSTOP)
#
# pulse_pid is the process that serves the PulseAudio protocol (the one to stop
# as a server that hangs); server_pids are all of the server's processes, whose
# processor time is the server's share.

pulse_pid=
server_pids=()

# The peers and servers a bench starts see nothing of the user's session: only
# the system's basics, the locale and the sanitizers' options stay; the bench
# sets its own HOME, runtime folder, bus, display and sound server.
keep_only_allowed_environment() {
  local name
  for name in $(compgen -e); do
    case $name in
      PATH | LANG | LANGUAGE | LC_* | TZ | TMPDIR | TERM | ASAN_OPTIONS | LSAN_OPTIONS | UBSAN_OPTIONS | TSAN_OPTIONS) ;;
      *) unset "$name" ;;
    esac
  done
}

_wait_server_answers() {
  local what=$1 log=$2
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "$what did not start; the last lines of $log:" >&2
  tail -n 8 "$log" >&2
  return 1
}

_server_folders() {
  local dir=$1
  mkdir -p "$dir/run" "$dir/home/.config"
  chmod 700 "$dir/run"
  printf 'autospawn = no\n' >"$dir/client.conf"
  export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config
  export XDG_STATE_HOME=$dir/home/.local/state PULSE_CLIENTCONFIG=$dir/client.conf
}

start_sound_server() {
  local dir=$1
  _server_folders "$dir"
  export PULSE_SERVER=unix:$dir/run/native
  # No session bus: the server's runtime folder has none, and DBUS_SESSION_BUS_ADDRESS is gone.
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --log-target=file:"$dir/pulse.log" \
    --load="module-null-sink sink_name=bench" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/run/native" &
  pulse_pid=$!
  server_pids=("$pulse_pid")
  _wait_server_answers "the sound server" "$dir/pulse.log"
}

start_pipewire_server() {
  local dir=$1
  _server_folders "$dir"
  export PIPEWIRE_RUNTIME_DIR=$dir/run
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/run/bus" >"$dir/dbus.log" 2>&1 &
  server_pids=($!)
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/run/bus
  pipewire >"$dir/pipewire.log" 2>&1 &
  server_pids+=($!)
  for _ in $(seq 100); do [[ -S $dir/run/pipewire-0 ]] && break; sleep 0.05; done
  wireplumber >"$dir/wireplumber.log" 2>&1 &
  server_pids+=($!)
  pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
  pulse_pid=$!
  server_pids+=("$pulse_pid")
  export PULSE_SERVER=unix:$dir/run/pulse/native
  _wait_server_answers "pipewire-pulse" "$dir/pipewire-pulse.log" || return 1
  pactl load-module module-null-sink sink_name=bench rate=48000 channels=2 >/dev/null
  pactl set-default-sink bench
}

stop_sound_server() {
  [[ ${#server_pids[@]} -gt 0 ]] || return 0
  local pid
  for pid in "${server_pids[@]}"; do
    # A stopped process takes no SIGTERM until it runs again.
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pulse_pid=
  server_pids=()
}
