#!/usr/bin/env bash
# The set-up script against a stand-in package database: either SDL 1.2 package counts as
# installed (they conflict, so installing the other would remove it), and exactly what is
# missing is installed.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
fail() { echo "FAIL: $*"; exit 1; }
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT

# dpkg-query reports every package installed but those in $MISSING; apt-get and sudo log.
cat >"$stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
package=${!#}
[[ " $MISSING " == *" $package "* ]] && exit 1
printf 'install ok installed'
STUB
printf '#!/usr/bin/env bash\necho "$*" >>"$APT_LOG"\n' >"$stubs/apt-get"
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$stubs/sudo"
chmod +x "$stubs"/*

# Each case: set-up's argument | packages missing | what it must install ("" for nothing).
cases=(
  "|libsdl1.2-compat-dev|"
  "|libsdl1.2-dev|"
  "|libsdl1.2-dev libsdl1.2-compat-dev|libsdl1.2-dev"
  "--tests|libsdl1.2-dev make xvfb|make xvfb"
  "||"
)
for case in "${cases[@]}"; do
  IFS='|' read -r argument missing expected <<<"$case"
  : >"$stubs/apt.log"
  MISSING="$missing" APT_LOG="$stubs/apt.log" PATH="$stubs:$PATH" bash "$root/scripts/setup.sh" $argument 2>/dev/null ||
    fail "set-up $argument failed with [$missing] missing"
  install=$(sed -n 's/^install .*--no-install-recommends //p' "$stubs/apt.log")
  [ "$install" = "$expected" ] || fail "with [$missing] missing it installed [$install], not [$expected]"
  [ -n "$expected" ] || [ ! -s "$stubs/apt.log" ] || fail "nothing was missing, yet apt-get ran: $(cat "$stubs/apt.log")"
done
echo "set-up script: ok"
