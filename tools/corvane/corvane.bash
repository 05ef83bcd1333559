# bash completion for corvane: a command first, then WAVE files, folders and
# -, as many as the command takes, and the command's options.
# shellcheck shell=bash

_corvane() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} command='' files=0 i
  # As the tool's table of options has them (tests/completion_test.cpp
  # holds these to it): each command's options, and for each option that
  # takes a value, what the value is: nothing to offer, a WAVE file, a
  # folder, any file, or one of the words given.
  local -A options=(
    [write]='--convert --gain --snr --at --offset --loop --seed --rule --record'
    [play]='-q --quiet --convert --gain --snr --at --offset --loop --seed --rule'
    [info]=''
    [batch]='-q --quiet -j --jobs --shard --update --convert --gain --snr --at --offset --loop --seed --rule --record --with --into'
  )
  local -A values=([-j]=nothing [--jobs]=nothing [--shard]=nothing [--with]=wave [--into]=folder
    [--gain]=nothing [--snr]=nothing [--at]=nothing [--offset]=nothing [--seed]=nothing
    [--rule]='headroom add' [--record]=file)
  COMPREPLY=()
  # Options may stand anywhere: the command is the first word that is none,
  # and every later word that is none (or is -), nor an option's value, is
  # one of its files.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ -n ${COMP_WORDS[i]} && -n ${values[${COMP_WORDS[i]}]+set} ]]; then
      ((i++))
    elif [[ ${COMP_WORDS[i]} == - || ${COMP_WORDS[i]} != -* ]]; then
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
  if [[ -n $prev && -n ${values[$prev]+set} ]]; then
    case ${values[$prev]} in
      nothing) return 0 ;;
      wave) ;;  # as a file below
      folder | file)
        compopt -o filenames 2>/dev/null
        local kind=-d
        [[ ${values[$prev]} == file ]] && kind=-f
        mapfile -t COMPREPLY < <(compgen "$kind" -- "$cur")
        return 0
        ;;
      *)
        mapfile -t COMPREPLY < <(compgen -W "${values[$prev]}" -- "$cur")
        return 0
        ;;
    esac
  elif [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "- ${options[$command]}" -- "$cur")
    return 0
  elif [[ $command == batch && ${COMP_WORDS[*]} != *--with* ]]; then
    # A list is any file; --with and FIRST are WAVE files, as below.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    [[ -z $cur ]] && COMPREPLY+=(-)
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
