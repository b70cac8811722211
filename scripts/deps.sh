#!/usr/bin/env bash
# Installs the Debian packages of one of three sets:
#   deps.sh run      what building the release program and starting it needs
#   deps.sh package  that, and what making its Debian package needs
#   deps.sh test     that, and what the tests and the Windows cross build need
# Safe to run again: it only calls apt-get when a package is missing, and updates the lists once.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev nlohmann-json3-dev libicu-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libxcb1-dev
  # the overlay sets its window's shape through Xlib's SHAPE extension
  libx11-dev libxext-dev
  libcurl4-openssl-dev libsodium-dev
  # tools/asset-packer: OpenSSL's crypto and gdk-pixbuf
  libssl-dev libgdk-pixbuf-2.0-dev
  # the build runs npm ci and vite for the pages; npm reaches its registry over HTTPS, and
  # Debian's Node.js trusts the system's certificates, which it only recommends
  nodejs npm ca-certificates
  # run.sh starts the program under xvfb-run when there is no display
  xvfb xauth
)

# CPack's DEB generator: dpkg-shlibdeps finds the Depends; CPack picks the programs with `file`
package_packages=(dpkg-dev file)

test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev clang-format
  # the updater tests make their certificates with the openssl command
  openssl
  # the end-to-end tests: the X tools they ask, and every desktop they run under;
  # dbus-daemon for dbus-run-session
  x11-utils wmctrl xdotool
  openbox xfwm4 fluxbox icewm mutter kwin-x11 xcompmgr dbus-daemon
  # the Windows cross build and its tests
  g++-mingw-w64-x86-64-posix wine64
  # the package's tests validate its desktop entry and metainfo
  desktop-file-utils appstream
)

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 run|package|test" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # nodejs/npm may come from outside Debian; a working command is enough.
    case "$p" in
      nodejs) command -v node >/dev/null && continue ;;
      npm) command -v npm >/dev/null && continue ;;
    esac
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
