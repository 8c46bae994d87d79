#!/usr/bin/env bash
# Starts cupsd when it is not running and makes sure a PDF queue exists.
set -euo pipefail
# lpstat's answers are read in English.
export LC_ALL=C
if ! lpstat -r 2>/dev/null | grep -q "is running"; then
  mkdir -p /run/cups
  setsid /usr/sbin/cupsd -f </dev/null >/dev/null 2>&1 &
  for _ in $(seq 1 100); do
    lpstat -r 2>/dev/null | grep -q "is running" && break
    sleep 0.1
  done
fi
if ! lpstat -p PDF >/dev/null 2>&1; then
  ppd=$(ls /usr/share/ppd/cups-pdf/*.ppd 2>/dev/null | head -1 || true)
  if [ -n "$ppd" ]; then
    lpadmin -p PDF -E -v cups-pdf:/ -P "$ppd" || true
  else
    lpadmin -p PDF -E -v cups-pdf:/ -m everywhere 2>/dev/null || lpadmin -p PDF -E -v cups-pdf:/ || true
  fi
fi
lpstat -r
