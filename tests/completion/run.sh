#!/usr/bin/env bash
# The bash completion of doc/bmpgrid.bash, called as bash calls it: with
# the words of the line as bash breaks them (at spaces and at "=", so that
# "--format=p" is the three words --format, = and p) and the index of the
# word being completed, the last one given here. Given the tool and its
# manual page too, checks that the three name the same options of each
# command: an option added to one and not the others is found here.
# Usage: run.sh COMPLETION_SCRIPT [TOOL MANUAL_PAGE]
set -u
tool=${2:-}
manual=${3:-}
if [[ -n $tool ]]; then
    tool=$(realpath "$tool")
    manual=$(realpath "$manual")
fi
# shellcheck source=/dev/null
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir pieces
touch out.png src.bmp

failures=0
# check "EXPECTED REPLIES" WORD...: the replies sorted, one space apart.
check() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _bmpgrid
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
    if [[ $got != "$expected" ]]; then
        echo "FAILED: '$*' gave '$got', not '$expected'"
        failures=$((failures + 1))
    fi
}

# A value glued on with "=", whole or shortened option names, and no file
# names for it.
check "bmp jpeg png" bmpgrid --format =
check "png" bmpgrid join --format = p
check "jpeg" bmpgrid join --form = j
check "45" bmpgrid join --ti = 4
check "" bmpgrid join --seed =
check "" bmpgrid join --qual = 9
# Where "=" breaks no word, the word comes whole.
check "--format=png" bmpgrid join --format=p
# A value after a space, as before.
check "10 15" bmpgrid join --tilt 1
check "png" bmpgrid slice --fo p
# Values, glued or not, are no operands: the next word is the one after.
check "pieces" bmpgrid join --format = png pi
check "out.png" bmpgrid join --format = png pieces ou
check "out.png" bmpgrid join --tilt=5 pieces 2 2 o
check "out.png" bmpgrid join --ti 5 pieces 2 2 o
check "pieces" bmpgrid --max-pixels = 0 slice src.bmp 2 2 pi
# Options of each command, by any start.
check "--quality --quiet" bmpgrid slice --qu
check "--seed --stored-rows" bmpgrid join --s
check "--keep-orientation" bmpgrid slice --k
check "--help --version" bmpgrid --
# Commands, and every word after -- an operand.
check "slice" bmpgrid sl
check "join" bmpgrid help j
check "src.bmp" bmpgrid slice -- s

# The options of each command as its help's usage lines, the manual page's
# synopsis and the completion list them.
if [[ -n $tool ]]; then
    for command in slice join; do
        fromHelp=$("$tool" help "$command" | sed -n '/^Usage/,/^[^ U]/p' | grep -o -- '--[a-z-]*' | sort -u | tr '\n' ' ')
        fromManual=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH DESCRIPTION/p' "$manual" |
            awk '/^\.B bmpgrid /{command = $3} {print command " " $0}' | grep "^$command " |
            grep -o -- '\\-\\-[a-z\\-]*' | sed 's/\\//g' | sort -u | tr '\n' ' ')
        COMP_WORDS=(bmpgrid "$command" --)
        COMP_CWORD=2
        COMPREPLY=()
        _bmpgrid
        fromCompletion=$(printf '%s\n' "${COMPREPLY[@]}" | grep -v -e '^--help$' -e '^--version$' | sort | tr '\n' ' ')
        if [[ -z $fromHelp || $fromHelp != "$fromManual" || $fromHelp != "$fromCompletion" ]]; then
            echo "FAILED: the options of $command: help '$fromHelp', manual '$fromManual', completion '$fromCompletion'"
            failures=$((failures + 1))
        fi
    done
fi

if ((failures > 0)); then
    echo "$failures completions wrong"
    exit 1
fi
echo "every completion as expected"
