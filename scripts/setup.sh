#!/usr/bin/env bash
# Installs every Debian 12 package the client, its tests, the stand-in
# service and the benchmark need. Safe to run again: it only calls apt when
# something is missing, and then runs `apt-get update` once.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config git clang libclang-rt-14-dev
  # client libraries
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libavdevice-dev
  libx264-dev libqrencode-dev libssl-dev
  libx11-dev libxext-dev libxdamage-dev libxfixes-dev libxrandr-dev
  # Qt's own Chinese texts for its standard buttons and dialogs
  qttranslations5-l10n
  # stand-in service
  libcpp-httplib-dev openssl nginx-light libnginx-mod-rtmp
  # tests and benchmark
  xvfb xauth x11-utils x11-xserver-utils xdotool xterm imagemagick zbar-tools
  ffmpeg iputils-ping traceroute dnsutils iproute2 procps psmisc time
  fonts-wqy-microhei publicsuffix ca-certificates
  # sources of tools/gen_tld_list (with publicsuffix)
  libnet-domain-tld-perl
  # end-to-end test: reads the text of the recording window off the screen
  tesseract-ocr tesseract-ocr-eng
  # the Windows layer: cross-compiled with mingw-w64, tested under Wine; the
  # Russian locale gives Wine's console an OEM code page (866) to decode
  g++-mingw-w64-x86-64-posix wine wine64 locales file
  # the Windows client's libraries, built from Debian's source packages by
  # scripts/build-win-deps.sh (x264's assembly, unpacking the sources)
  nasm dpkg-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The Russian locale, which the Windows layer's code-page test runs under.
ensure_locale() {
  if locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then return 0; fi
  [ -f /etc/locale.gen ] || return 0
  echo "setup: generating the ru_RU.UTF-8 locale"
  $SUDO sed -i 's/^# *\(ru_RU\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ru_RU\.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  ensure_locale
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
# nginx is only ever started by our own scripts on loopback ports.
if command -v systemctl >/dev/null 2>&1; then
  $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true
fi
$SUDO service nginx stop >/dev/null 2>&1 || true
ensure_locale
