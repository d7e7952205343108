#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building, testing and running Kelvaro needs.
# Only what is missing is installed, and the script says what that is.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-httpserver-dev qt6-websockets-dev qt6-multimedia-dev qt6-svg-dev
  libqt6sql6-sqlite libqt6opengl6-dev qt6-qpa-plugins
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtquick-templates qml6-module-qtqml-models
  qml6-module-qttest qml6-module-qtmultimedia qml6-module-qtquick-dialogs qml6-module-qtcore
  qml6-module-qt-labs-platform qml6-module-qt-labs-folderlistmodel
  libsodium-dev libsqlite3-dev libboost-dev
  fonts-lato fonts-material-design-icons-iconfont fonts-noto-color-emoji
  xvfb xauth libgl1-mesa-dri
  at-spi2-core python3-pyatspi dbus qt6-declarative-private-dev
  wrk imagemagick hyperfine curl nginx-light
  postgresql libqt6sql6-psql haproxy openssl
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: every package is already installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "setup: done"
