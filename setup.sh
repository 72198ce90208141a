#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and
# the test host need (ardour: the DAW session test plays the bundle in it,
# headless). Safe to run again.
set -euo pipefail

packages=(
    cmake g++ make pkgconf
    juce-modules-source juce-tools
    libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev
    libx11-dev libxrandr-dev libxinerama-dev libxext-dev libxcursor-dev libxdamage-dev
    libexpat1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb x11-utils fonts-dejavu-core fontconfig-config
    ardour
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
