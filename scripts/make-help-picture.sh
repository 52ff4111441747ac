#!/bin/sh
# Photographs this program's own login window, filled in for a local SQL
# Server Express, into resources/beside/local-connection-example.jpg.
# Needs the program built (./run or scripts/build.sh) and Xvfb.
set -e
here="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/Tarnwell"
cat > "$work/config/Tarnwell/Tarnwell.ini" <<'INI'
[Quorvale]
MSServer=localhost\\SQLEXPRESS
MSPort=1433
MSUser=sa
MSPassword=YourPassword
MSDatabase=MyDatabase
Local%20Connection=1
ShowAgain=1
INI
# The stored login is tried at start-up and fails here (no server), which
# takes up to the login time-out. The window is 536 x 266 pixels, centred
# on an 800 x 600 screen.
XDG_CONFIG_HOME="$work/config" xvfb-run -a -s "-screen 0 800x600x24" sh -c "
  '$here/build/quorvale' & pid=\$!
  sleep 20
  import -window root -crop 536x266+132+167 +repage -quality 90 '$here/resources/beside/local-connection-example.jpg'
  kill \$pid"
echo "wrote resources/beside/local-connection-example.jpg"
