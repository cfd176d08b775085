# Sourced by the benchmark scripts: a private PulseAudio server with one null
# sink, reachable only through its socket under a folder of the caller's.
#
#   start_sound_server DIR    starts it, points PULSE_SERVER at it, sets pulse_pid
#   stop_sound_server         ends it (also when it was left stopped with SIGSTOP)

pulse_pid=

start_sound_server() {
  local dir=$1
  mkdir -p "$dir/run" "$dir/home"
  printf 'autospawn = no\n' >"$dir/client.conf"
  export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home PULSE_SERVER=unix:$dir/run/native
  export PULSE_CLIENTCONFIG=$dir/client.conf
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --log-target=file:"$dir/pulse.log" \
    --load="module-null-sink sink_name=bench" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/run/native" &
  pulse_pid=$!
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "the sound server did not start" >&2
  return 1
}

stop_sound_server() {
  [[ -n $pulse_pid ]] || return 0
  # A stopped process takes no SIGTERM until it runs again.
  kill -CONT "$pulse_pid" 2>/dev/null || true
  kill "$pulse_pid" 2>/dev/null || true
  wait "$pulse_pid" 2>/dev/null || true
  pulse_pid=
}
