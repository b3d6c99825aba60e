# shellcheck shell=bash
# The start shared by main-job.sh and run-system.sh. Source it after setting top (the
# project), then call system_setup with the run folder's name under run/.
#
# system_setup NAME: makes FV_BIN and FV_RUN_DIR absolute (a relative one is taken from the
# folder the script was started in), goes to the project, installs and builds unless
# FV_SKIP_BUILD=1, and sets bin (FV_BIN, else build/bin) and run_dir (FV_RUN_DIR, else
# run/NAME).
system_setup() {
  if [ -n "${FV_BIN:-}" ]; then FV_BIN=$(cd "$FV_BIN" && pwd); fi
  if [ -n "${FV_RUN_DIR:-}" ]; then
    mkdir -p "$FV_RUN_DIR"
    FV_RUN_DIR=$(cd "$FV_RUN_DIR" && pwd)
  fi
  cd "$top"
  if [ "${FV_SKIP_BUILD:-0}" != 1 ]; then
    ./scripts/install-deps.sh
    ./scripts/build.sh
  fi
  bin="${FV_BIN:-$top/build/bin}"
  run_dir="${FV_RUN_DIR:-$top/run/$1}"
}
