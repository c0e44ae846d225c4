# Types into an interactive zsh whose programs only print their arguments,
# completing with Tab, and checks what the programs got.
#   zsh -f completion_test.zsh COMPLETIONS_DIR SCRATCH_DIR
zmodload zsh/zpty
completions=$1
cd $2
zpty shell zsh -f -i
output=""

# Reads until the output so far matches the pattern, for up to 10 seconds.
await() {
  local chunk
  repeat 100; do
    [[ $output == $~1 ]] && return 0
    zpty -r -t shell chunk && { output+=$chunk; continue; }
    sleep 0.1
  done
  return 1
}

# Types the line (with its Tabs), gives the completion time, then Enter;
# the program prints its arguments between brackets.
typed() {
  output=""
  zpty -w -n shell "$1"
  sleep 1
  zpty -w -n shell $'\n'
  await '*GOT\[*\]*' || { print -r "no answer to: $1"; return 1 }
  [[ $output == *"GOT[$2]"* ]] || { print -r "typed $1, got: ${(M)output##*GOT\[}"; return 1 }
}

# The prompt is written in two quoted halves, so that the echo of this line
# never looks like the prompt, which shows only once the setup has run.
zpty -w shell "PS1='REA''DY> '; fpath=($completions \$fpath); autoload -Uz compinit; compinit -u -d $PWD/zcompdump;\
 setopt menucomplete; tagloom() { print -r -- \"GOT[\$*]\" }; tloom() { print -r -- \"GOT[\$*]\" }"
await '*READY> *' || { print "zsh did not start"; exit 1 }

failed=0
typed $'tagloom /\t' '/?' || failed=1
typed $'tagloom /co\t' '/CODE' || failed=1
typed $'tagloom a.txt b.htm /autof\t' 'a.txt b.htm /AUTOFULL' || failed=1
typed $'tloom --htm\t' '--html5' || failed=1
typed $'tloom --ext=ht\t\t' '--ext=html' || failed=1
zpty -d shell
exit $failed
