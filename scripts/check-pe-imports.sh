#!/usr/bin/env bash
# Fails unless every DLL that the given Windows programs import is one that
# Windows itself ships. The Windows edition is linked fully static; a
# third-party DLL in the import table means a library slipped in dynamically
# and the program would not start on a user's machine. wine cannot be trusted
# to show that: it brings its own zlib1.dll and the like.
#
#   scripts/check-pe-imports.sh program.exe [more.exe...]
set -euo pipefail
if (($# == 0)); then
  echo "usage: check-pe-imports.sh program.exe [more.exe...]" >&2
  exit 2
fi
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

# Lower case; api-ms-win-* are the API sets through which Windows 10 exposes
# the universal C runtime and core calls.
ALLOWED=(
  kernel32 user32 gdi32 shell32 advapi32 ole32 oleaut32 shlwapi comctl32 comdlg32
  winhttp crypt32 bcrypt ncrypt secur32 msvcrt ucrtbase ws2_32 iphlpapi uxtheme dwmapi
  version shcore imm32 winmm userenv rpcrt4 ntdll dbghelp psapi powrprof propsys
  wtsapi32 setupapi urlmon wininet
)

allowed() {
  local dll=${1,,}
  dll=${dll%.dll}
  [[ $dll == api-ms-win-crt-* || $dll == api-ms-win-core-* ]] && return 0
  local a
  for a in "${ALLOWED[@]}"; do
    [[ $dll == "$a" ]] && return 0
  done
  return 1
}

status=0
for exe in "$@"; do
  if ! dump=$("$objdump" -p "$exe" 2>&1); then
    echo "$exe: not a readable PE file: $dump" >&2
    status=1
    continue
  fi
  if ! grep -q '^architecture:\|file format pei-' <<<"$dump"; then
    echo "$exe: not a PE file" >&2
    status=1
    continue
  fi
  mapfile -t dlls < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | sort -fu)
  refused=()
  for dll in "${dlls[@]}"; do
    allowed "$dll" || refused+=("$dll")
  done
  echo "$exe imports: ${dlls[*]:-nothing}"
  if ((${#refused[@]})); then
    echo "$exe: imports DLLs that Windows does not ship: ${refused[*]}" >&2
    status=1
  fi
done
exit $status
