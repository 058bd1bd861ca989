#!/usr/bin/env bash
# Installs what the build, the tests, the benchmarks and the fuzzers (clang 14
# with its libFuzzer and sanitizer runtimes, llvm-symbolizer) need from
# Debian's packages.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  # manual pages (scdoc) and the Debian package's dependencies (dpkg-shlibdeps)
  scdoc dpkg-dev
  libicu-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev
  # focuscope's Linux desktop backend, its test desktop and its test window
  # (with a VTE terminal)
  libatspi2.0-dev libdbus-1-dev libx11-dev libxcb1-dev libxtst-dev libxfixes-dev
  xvfb dbus-x11 at-spi2-core openbox x11-utils xclip
  python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0 python3-pyatspi gir1.2-vte-2.91
  # its Wayland side (libwayland-client, wayland-scanner, xkbcommon) and the
  # Wayland test desktop (headless sway; wtype and wl-clipboard for the tests)
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev
  sway wtype wl-clipboard
  # KWin's own keyboard and window protocols (fake input, plasma window
  # management)
  plasma-wayland-protocols
  # musl's C library, for the KWin helper (focuscope-kwin-connect): linked
  # statically, so that no dynamic loader runs in the process KWin trusts, and
  # a few kilobytes, as KWin reads the whole file (with glibc some 700 KB)
  musl-tools
  # a compositor without those protocols, for the tests of their absence
  weston
  # the GNOME and KDE Plasma Wayland compositors (headless test desktops)
  mutter kwin-wayland
  # real applications the end-to-end tests drive: two browsers, a Qt 5
  # editor, a GTK 3 editor, a KTextEditor editor, GTK 4 windows, a VTE
  # terminal, a terminal without accessibility, a mail client and a word
  # processor (with its GTK 3 front end, its only way onto the accessibility
  # bus)
  firefox-esr chromium featherpad mousepad kwrite gir1.2-gtk-4.0
  xfce4-terminal xterm thunderbird libreoffice-writer libreoffice-gtk3
  # a GTK 4 application that owns no bus name when started --standalone, so
  # that GNOME's application id must come from its installed desktop file
  gnome-text-editor
  # orvane-speech's neural engine: its matrix products (OpenBLAS, threaded),
  # the FFT of its front end (FFTW) and zlib for its repetition check
  libopenblas-dev libfftw3-dev zlib1g-dev
  # orvane-speech on pocketsphinx, and speech made for its tests
  pocketsphinx pocketsphinx-en-us libpocketsphinx-dev libsphinxbase-dev
  libsamplerate0-dev libcurl4-openssl-dev libarchive-dev libssl-dev
  espeak-ng sox
  # real read speech (LibriVox recordings, public domain) with reference
  # texts, for the recognisers' tests and benchmarks
  pocketsphinx-testdata
  # more real speech for the neural recogniser's tests (the spoken channel
  # names that alsa-utils ships)
  alsa-utils
  # the sanitizer and fuzzer builds, and the code's format (scripts/format.sh)
  clang-14 libclang-rt-14-dev llvm-14 clang-format-14
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
