#!/usr/bin/env bash
# Runs a command in private mount and network namespaces (needs root) where the compiled-in
# workspace host resolves to 127.0.0.1 and a CA made for this run is trusted
# by the whole system, so a fixture server on 127.0.0.1:443 is, for the
# program, the real Workspace. The program is exactly the one users get.
#
#   with-fixture-namespace.sh BUILD_DIR COMMAND [ARGS...]
#
# The command sees VELMORA_E2E_WORK (a scratch folder holding tls/), the
# settings VELMORA_WORKSPACE_HOST and VELMORA_APP_ID, VELMORA_BIN, and a
# DISPLAY: the caller's, or a private Xvfb when VELMORA_E2E_XVFB=1 or none is set.
set -euo pipefail

BUILD=$(realpath "$1")
shift

if [[ -z "${VELMORA_E2E_NAMESPACE:-}" ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "needs root for a private mount namespace (unshare --mount)" >&2
    exit 1
  fi
  # A network namespace of its own too: its loopback is the only network, and
  # runs side by side each have their own port 443.
  exec unshare --mount --net --propagation private env VELMORA_E2E_NAMESPACE=1 "$0" "$BUILD" "$@"
fi
ip link set lo up
# With nothing but loopback the system reports no network, and the web engine
# then fails every request at once. A veth pair whose both ends stay in the
# namespace, with the default route on it, makes a network "available" whose
# packets go nowhere: nothing leaves the namespace.
ip link add velmora0 type veth peer name velmora1
ip addr add 192.0.2.1/24 dev velmora0
ip link set velmora0 up
ip link set velmora1 up
ip route add default dev velmora0

WORK=$(mktemp -d /tmp/velmora-e2e.XXXXXX)
export VELMORA_E2E_WORK="$WORK"
XVFB_PID=""
cleanup() {
  [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null || true
  if [[ -z "${VELMORA_E2E_KEEP:-}" ]]; then rm -rf "$WORK"; else echo "kept $WORK" >&2; fi
}
trap cleanup EXIT

setting() {
  sed -n "s/.*$1 = \"\(.*\)\";/\1/p" "$BUILD/generated/config/build_settings.h"
}
export VELMORA_WORKSPACE_HOST=$(setting kWorkspaceHost)
export VELMORA_APP_ID=$(setting kAppId)
export VELMORA_BIN="$BUILD/velmora-ia"
export VELMORA_E2E_ARTIFACTS="${VELMORA_E2E_ARTIFACTS:-$BUILD/e2e-artifacts}"
mkdir -p "$VELMORA_E2E_ARTIFACTS"

here=$(dirname "$(realpath "$0")")
# A second host, for content that other sites embed in the Workspace, and a
# sign-in host, a site that stays in the window.
export VELMORA_EMBED_HOST=incorporado.example.test
export VELMORA_SIGN_IN_HOST=$(setting kGoogleHost)
"$here/../fixtures/make-test-ca.sh" "$WORK/tls" "$VELMORA_WORKSPACE_HOST" "$VELMORA_EMBED_HOST" \
  "$VELMORA_SIGN_IN_HOST" >/dev/null
cp /etc/hosts "$WORK/hosts"
echo "127.0.0.1 $VELMORA_WORKSPACE_HOST $VELMORA_EMBED_HOST $VELMORA_SIGN_IN_HOST" >>"$WORK/hosts"
mount --bind "$WORK/hosts" /etc/hosts
# Names the hosts file does not list (and its hosts' IPv6 addresses) are
# answered at once, as a real resolver answers, rather than asked of a name
# server out of reach: the engine waits for the IPv6 answer a moment before
# it connects over IPv4, and without an answer that moment is added to every
# new connection.
echo "nameserver 127.0.0.1" >"$WORK/resolv.conf"
mount --bind "$WORK/resolv.conf" /etc/resolv.conf
cat /etc/ssl/certs/ca-certificates.crt "$WORK/tls/ca.pem" >"$WORK/ca-bundle.crt"
mount --bind "$WORK/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt

# The accessibility bus that the tests read dialogs through has its socket
# in the home folder, named after the display: a folder of this run's own
# keeps runs side by side (each on its own display :0) off each other's bus.
mkdir -p "$HOME/.cache/at-spi"
mount -t tmpfs -o mode=700 tmpfs "$HOME/.cache/at-spi"

if [[ "${VELMORA_E2E_XVFB:-}" == 1 || -z "${DISPLAY:-}" ]]; then
  # X sockets of our own: clients that use the socket file and those that use
  # the abstract socket (which the network namespace keeps private) then reach
  # the same server.
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$WORK/display")"
  exec 3>&-
fi

"$@"
