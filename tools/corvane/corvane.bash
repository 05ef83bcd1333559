# bash completion for corvane: a command first, then WAVE files, folders and -.
# shellcheck shell=bash

_corvane() {
  local cur=${COMP_WORDS[COMP_CWORD]} command='' i
  COMPREPLY=()
  # Options may stand anywhere: the command is the first word that is none.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      command=${COMP_WORDS[i]}
      break
    fi
  done
  case $command in
    '')
      mapfile -t COMPREPLY < <(compgen -W 'write play info --help --version' -- "$cur")
      return 0
      ;;
    write | play | info) ;;
    *) return 0 ;;
  esac
  if [[ $command == play && $cur == -* ]]; then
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
