#!/bin/sh
# Started by vellorandix DPRINTPS --spool (once per printer of the configuration)
# as "spooler.sh --spool <job prefix> --printer <name> --config <file> --sleep <s>".
# vellorandix wants its mode word first: hand the same options to DPRINTSCU.
# The tool is taken from VELLORANDIX, else from the PATH.
[ "$1" = "--spool" ] && [ -n "$2" ] || { echo "spooler.sh: expected --spool <job prefix>" >&2; exit 2; }
prefix=$2
shift 2
exec "${VELLORANDIX:-vellorandix}" DPRINTSCU 127.0.0.1 104 --spoolfile "$prefix" "$@"
