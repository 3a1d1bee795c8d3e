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
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO="sudo -n"
  else
    # Neither root nor password-less sudo: say what is missing and how to get it.
    if [[ ${#missing[@]} -gt 0 ]]; then
      echo "install-deps: missing packages: ${missing[*]}" >&2
    fi
    if [[ ${#missing_opt[@]} -gt 0 ]]; then
      echo "install-deps: missing optional packages: ${missing_opt[*]}" >&2
    fi
    echo "install-deps: install them as root, for example:" >&2
    echo "  su -c 'apt-get install --no-install-recommends ${missing[*]} ${missing_opt[*]}'" >&2
    [[ ${#missing[@]} -eq 0 ]] && exit 0
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]} ${missing_opt[*]}"
$SUDO apt-get update -qq </dev/null
if [[ ${#missing[@]} -gt 0 ]]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
for p in "${missing_opt[@]}"; do
  $SUDO apt-get install -y -qq --no-install-recommends "$p" </dev/null || echo "install-deps: optional $p not available"
done
