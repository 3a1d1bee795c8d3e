#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
# Package lists live in scripts/deps/*.txt, one name a line ('#' starts a comment);
# a name ending in '?' is optional (installed when the archive has it).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lists=("$here"/deps/*.txt)
if [[ $# -gt 0 ]]; then lists=("$@"); fi

required=() optional=()
for f in "${lists[@]}"; do
  [[ -f "$f" ]] || continue
  while read -r line; do
    line="${line%%#*}"; line="${line//[[:space:]]/}"
    [[ -z "$line" ]] && continue
    if [[ "$line" == *\? ]]; then optional+=("${line%\?}"); else required+=("$line"); fi
  done < "$f"
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=() missing_opt=()
for p in "${required[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${optional[@]}"; do installed "$p" || missing_opt+=("$p"); done
[[ ${#missing[@]} -eq 0 && ${#missing_opt[@]} -eq 0 ]] && exit 0

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo -n"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]} ${missing_opt[*]}"
$SUDO apt-get update -qq </dev/null
if [[ ${#missing[@]} -gt 0 ]]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
for p in "${missing_opt[@]}"; do
  $SUDO apt-get install -y -qq --no-install-recommends "$p" </dev/null || echo "install-deps: optional $p not available"
done
