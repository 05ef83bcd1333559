# bash completion for corvane: a command first, then WAVE files, folders and
# -, as many as the command takes.
# shellcheck shell=bash

_corvane() {
  local cur=${COMP_WORDS[COMP_CWORD]} command='' files=0 i
  COMPREPLY=()
  # Options may stand anywhere: the command is the first word that is none,
  # and every later word that is none (or is -) is one of its files.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == - || ${COMP_WORDS[i]} != -* ]]; then
      if [[ -z $command ]]; then
        command=${COMP_WORDS[i]}
      else
        ((files++))
      fi
    fi
  done
  case $command in
    '')
      mapfile -t COMPREPLY < <(compgen -W 'write play info batch help -h --help -V --version' -- "$cur")
      return 0
      ;;
    write) ((files < 3)) || return 0 ;;
    play) ((files < 2)) || return 0 ;;
    info | batch) ;;
    *) return 0 ;;
  esac
  if [[ $command == batch ]]; then
    case ${COMP_WORDS[COMP_CWORD - 1]} in
      -j | --jobs | --shard) return 0 ;;
      --into)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return 0
        ;;
    esac
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W '- -q --quiet -j --jobs --shard --update --convert --with --into' -- "$cur")
      return 0
    fi
    # A list is any file; --with and FIRST are WAVE files, as below.
    if [[ ${COMP_WORDS[*]} != *--with* ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      [[ -z $cur ]] && COMPREPLY+=(-)
      return 0
    fi
  fi
  # SECOND may be converted to FIRST's format for write and play.
  if [[ $command == play && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '- -q --quiet --convert' -- "$cur")
    return 0
  fi
  if [[ $command == write && $cur == --* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--convert' -- "$cur")
    return 0
  fi
  # Folders too, so a path can be walked into; names with spaces stay whole.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(
    compgen -f -X '!*.[wW][aA][vV]' -- "$cur"
    compgen -f -X '!*.[wW][aA][vV][eE]' -- "$cur"
    compgen -d -- "$cur"
  )
  [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
  return 0
}
complete -F _corvane corvane
