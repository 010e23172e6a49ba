#!/bin/sh
# /usr/bin/zr3-vestora: the program folder /opt/zr3-vestora is not writable
# for users, so settings.ini, the results file and Report.htm go to a data
# folder of each user unless --home names one.
for a in "$@"; do
  case "$a" in
    --home | --home=*) exec /opt/zr3-vestora/zr3-vestora "$@" ;;
  esac
done
home="${XDG_DATA_HOME:-${HOME:?}/.local/share}/zr3-vestora"
mkdir -p -- "$home" || exit 1
exec /opt/zr3-vestora/zr3-vestora --home "$home" "$@"
