# bash completion for tagloom and tagloomw: a command or a source file,
# then a target file, then the options, in capitals (any case works).
# /? is offered as /\? so that the shell never takes it for a pattern.

# Names that begin with $1, quoted for the command line; folders end in /,
# files in a blank.
_tagloom_files() {
  local name
  while IFS= read -r name; do
    if [[ -d $name ]]; then
      printf '%q/\n' "$name"
    else
      printf '%q \n' "$name"
    fi
  done < <(compgen -f -- "$1")
}

_tagloom() {
  local current=${COMP_WORDS[COMP_CWORD]} first=${COMP_WORDS[1]^^}
  [[ $first == '/\?' || $first == "'/?'" ]] && first='/?'
  local IFS=$'\n'
  COMPREPLY=()
  compopt -o nospace 2> /dev/null
  if ((COMP_CWORD == 1)); then
    local command
    for command in /LIST /TEMP /CODE; do
      [[ $command == "${current^^}"* ]] && COMPREPLY+=("$command ")
    done
    [[ /? == "$current"* || $current == '/\?' ]] && COMPREPLY+=('/\? ')
    COMPREPLY+=($(_tagloom_files "$current"))
  elif [[ $first == /LIST || $first == /TEMP || $first == /CODE || $first == '/?' ]]; then
    return 0
  elif ((COMP_CWORD == 2)); then
    COMPREPLY=($(_tagloom_files "$current"))
  else
    local option
    for option in /AUTO /AUTOFULL /BL+ /LB+ /REV /CLEANUP; do
      [[ $option == "${current^^}"* ]] && COMPREPLY+=("$option ")
    done
  fi
  return 0
}
complete -F _tagloom tagloom tagloomw
