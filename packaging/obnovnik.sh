#!/bin/sh
# Runs the program folder's copy: updates replace the program there, under its Windows name.
program=/opt/kestrom/Obnovnik.exe
if [ ! -x "$program" ]; then
    echo "obnovnik: $program is missing; the package puts it back with: apt-get install --reinstall obnovnik" >&2
    exit 1
fi
exec "$program" "$@"
