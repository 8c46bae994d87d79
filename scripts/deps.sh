#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian 12 machine.
# DCMTK comes as the library only (libdcmtk-dev), never its utilities package.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config
      libdcmtk-dev qt6-base-dev libgl-dev libgtest-dev
      cups cups-client libcups2-dev printer-driver-cups-pdf
      libjpeg62-turbo-dev zlib1g-dev
      poppler-utils ghostscript dbus-daemon libgdcm-tools xvfb procps python3
      # xdg-open for the folder buttons, aplay for the notice sound
      xdg-utils alsa-utils
      # the tray test's desktop: a window manager and a notification area on Xvfb
      openbox trayer
      # chattr: a file even root may not write, for the failed-save tests
      e2fsprogs
      # Qt's own dialogs in Portuguese; the pt_BR.UTF-8 locale the program runs under
      qt6-translations-l10n locales)
# Node.js may come from elsewhere with its own npm; Debian's npm would conflict.
command -v node >/dev/null 2>&1 || pkgs+=(nodejs)
command -v npm >/dev/null 2>&1 || pkgs+=(npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The start-up checks want Portuguese (Brazil) dates and times: scripts/run.sh
# starts under pt_BR.UTF-8, which a fresh machine has not generated.
if ! locale -a 2>/dev/null | grep -qiE '^pt_BR\.utf-?8$'; then
  if grep -qE '^#? *pt_BR\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    sed -i -E 's/^# *(pt_BR\.UTF-8 UTF-8)/\1/' /etc/locale.gen
  else
    echo 'pt_BR.UTF-8 UTF-8' >> /etc/locale.gen
  fi
  locale-gen >/dev/null
fi
if dpkg-query -W -f='${Status}' dcmtk 2>/dev/null | grep -q "install ok installed"; then
  echo "deps: the dcmtk utilities package must not be installed" >&2
  exit 1
fi
