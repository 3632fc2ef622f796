#!/bin/sh
# Fails unless the executable imports only DLLs that Windows itself ships.
# usage: check_imports.sh OBJDUMP EXE
set -eu
objdump=$1
exe=$2
dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || { echo "no import table found in $exe"; exit 1; }
status=0
for dll in $dlls; do
  case $(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll | \
    shell32.dll | ws2_32.dll | ucrtbase.dll | api-ms-win-*.dll)
      echo "ok: $dll" ;;
    *)
      echo "not shipped with Windows: $dll"
      status=1 ;;
  esac
done
exit $status
