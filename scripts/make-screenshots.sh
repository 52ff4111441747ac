#!/bin/sh
# Photographs the program's windows under Xvfb for the README, into docs/:
# the splash, the login window and the transfer window on the demo database.
# Needs the program built (./run or scripts/build.sh).
set -e
here="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

shoot() {  # shoot CONFIG_HOME SECONDS CROP OUT
    XDG_CONFIG_HOME="$1" xvfb-run -a -s "-screen 0 800x600x24" sh -c "
      '$here/build/quorvale' & pid=\$!
      sleep $2
      import -window root -crop $3 +repage '$4'
      kill \$pid" 2>/dev/null
}

# The demo, in a folder of its own.
eval "$("$here/build/quorvale-demo-setup" "$work/demo" | sed 's/^/export /')"
demo_config="$XDG_CONFIG_HOME"

# The splash: a first start (nothing stored yet), 420 x 250 centred.
mkdir -p "$work/first"
shoot "$work/first" 2 420x250+190+175 "$here/docs/splash.png"

# The login window: the demo login without its password, so it waits.
mkdir -p "$work/login/Tarnwell"
sed -e 's/^MSPassword=.*/MSPassword=/' \
    -e 's|^MSDatabase=.*|MSDatabase=/home/you/.local/share/Quorvale/demo/demo.db|' \
    "$demo_config/Tarnwell/Tarnwell.ini" > "$work/login/Tarnwell/Tarnwell.ini"
printf 'ShowAgain=1\n' >> "$work/login/Tarnwell/Tarnwell.ini"
shoot "$work/login" 2 536x266+132+167 "$here/docs/login-window.png"

# The transfer window: the demo logs in by itself.
printf 'ShowAgain=1\n' >> "$demo_config/Tarnwell/Tarnwell.ini"
shoot "$demo_config" 3 712x393+44+104 "$here/docs/transfer-window.png"
echo "wrote docs/splash.png docs/login-window.png docs/transfer-window.png"
