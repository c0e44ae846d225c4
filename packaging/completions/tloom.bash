# bash completion for tloom: its options, the values some of them take,
# and files.

_tloom() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  local IFS=$'\n'
  COMPREPLY=()
  case $previous in
    -o | --output | --config | --css)
      compopt -o filenames 2> /dev/null
      COMPREPLY=($(compgen -f -- "$current"))
      return 0
      ;;
    --ext)
      COMPREPLY=($(compgen -W $'htm\nhtml\ntxt' -- "$current"))
      return 0
      ;;
    --title | --lang | --charset | -j | --jobs)
      return 0
      ;;
  esac
  if [[ $current == -* ]]; then
    COMPREPLY=($(compgen -W $'-o\n--output\n-r\n--reverse\n-c\n--clean\n--check\n--auto\n--full\n-p\n--paragraphs\n-b\n--breaks\n--html5\n--fragment\n--title\n--lang\n--charset\n--css\n--ext\n--escape\n--config\n--no-config\n-v\n--verbose\n--crlf\n--lf\n-j\n--jobs\n-q\n--quiet\n--version\n-h\n--help' -- "$current"))
    return 0
  fi
  compopt -o filenames 2> /dev/null
  COMPREPLY=($(compgen -f -- "$current"))
  return 0
}
complete -F _tloom tloom
