#!/usr/bin/env bash
# Installs what the build (and, with "test", the tests) need; skips what is present.
set -euo pipefail
pkgs=(build-essential cmake pkg-config libpugixml-dev libgumbo-dev zlib1g-dev libbz2-dev
      libcurl4-openssl-dev libidn2-dev libre2-dev libcli11-dev libfmt-dev libgtest-dev)
if [ "${1:-}" = test ]; then
  pkgs+=(python3 python3-docx libreoffice-writer-nogui poppler-utils openssl libbenchmark-dev)
  # HTML documentation the end-to-end tests convert, from many generators.
  pkgs+=(base-passwd bc cargo-doc fontconfig gcc-12 libffi-dev libfmt-doc libjs-underscore
         libjson-c-doc libogg-dev libxslt1-dev lua-cjson-dev ninja-build python-attr-doc
         python-itsdangerous-doc python3-dev shared-mime-info time valgrind xtrans-dev)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
