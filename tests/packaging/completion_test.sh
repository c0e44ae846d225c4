#!/usr/bin/env bash
# The bash and zsh completions of tagloom, tagloomw and tloom: what they
# offer, and that /? reaches the program as typed (zsh would otherwise take
# it for a pattern and refuse the command line).
#   completion_test.sh COMPLETIONS_DIR
source "$(dirname "$0")/lib.sh"
completions="$(realpath "$1")"
here="$(realpath "$(dirname "$0")")"

# bash: the completion function's replies for the words given (the last
# one is the word being completed), one per line.
replies() {
  local function="$1"
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}"
}
offers() {
  local expected="$1"
  shift
  grep -qxF -- "$expected" <<< "$(replies "$@")" || fail "bash: ${*:2} offers no '$expected': $(replies "$@" | tr '\n' '|')"
}
offers_nothing() {
  [ -z "$(replies "$@")" ] || fail "bash: ${*:2} offers $(replies "$@" | tr '\n' '|')"
}

source "$completions/tagloom.bash"
source "$completions/tloom.bash"
cd "$SCRATCH"
touch "my notes.txt" page.htm
mkdir docs
offers "/CODE " _tagloom tagloom /c
offers '/\? ' _tagloom tagloom /
offers 'my\ notes.txt ' _tagloom tagloom my
offers "docs/" _tagloom tagloomw do
offers "page.htm " _tagloom tagloom "my\ notes.txt" p
offers "/AUTOFULL " _tagloom tagloom a.txt b.htm /auto
offers_nothing _tagloom tagloom '/\?' x
offers_nothing _tagloom tagloom /code x
# The reply, read back by the shell as the program gets it, is /? itself.
reply="$(replies _tagloom tagloom /? | grep -F '?')"
shopt -s failglob
eval "set -- $reply"
shopt -u failglob
[ "$1" = "/?" ] || fail "bash: /? reaches the program as '$1'"

offers "--html5" _tloom tloom --ht
offers "html" _tloom tloom --ext h
offers "page.htm" _tloom tloom -o pa
offers "docs" _tloom tloom d
offers_nothing _tloom tloom --title x

# zsh: typed into an interactive zsh with the completions on its fpath.
zsh -f "$here/completion_test.zsh" "$completions" "$SCRATCH" || fail "zsh completion"
echo "bash and zsh complete tagloom, tagloomw and tloom"
