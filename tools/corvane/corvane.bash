# bash completion for corvane: a command first, then WAVE files, folders and -.
# shellcheck shell=bash

_corvane() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W 'write play info --help --version' -- "$cur")
    return 0
  fi
  case ${COMP_WORDS[1]} in
    write | play | info) ;;
    *) return 0 ;;
  esac
  if [[ ${COMP_WORDS[1]} == play && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '- -q --quiet' -- "$cur")
    return 0
  fi
  # Folders too, so a path can be walked into; names with spaces stay whole.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -X '!*.[wW][aA][vV]' -- "$cur"; compgen -d -- "$cur")
  [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
  return 0
}
complete -F _corvane corvane
