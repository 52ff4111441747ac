#!/bin/sh
# Takes a screenshot of the program under Xvfb: scripts/screenshot.sh OUT.png [SECONDS]
# Uses a private settings folder, so the user's own login is not shown.
set -e
out="$1"; wait="${2:-3}"
here="$(cd "$(dirname "$0")/.." && pwd)"
export XDG_CONFIG_HOME="${XDG_CONFIG_HOME:-$(mktemp -d)}"
xvfb-run -a -s "-screen 0 800x600x24" sh -c "
  '$here/build/quorvale' & pid=\$!
  sleep $wait
  import -window root '$out'
  kill \$pid"
