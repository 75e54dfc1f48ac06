# bash completion for bmpgrid. Needs nothing beyond bash itself.

# The whole long option that WORD names: itself, or the one option it is
# the start of ("--ti" is --tilt), as bmpgrid takes it; nothing for none or
# several.
_bmpgrid_option() {
    local name found= count=0
    for name in help version quiet clean keep-orientation max-pixels format quality tilt seed stored-rows; do
        if [[ --$name == "$1" ]]; then
            echo "--$name"
            return
        fi
        if [[ --$name == "$1"* ]]; then
            found=--$name
            count=$((count + 1))
        fi
    done
    [[ $count -eq 1 ]] && echo "$found"
}

# The values to offer for OPTION (a whole name), one a line; fails for an
# option that takes no value.
_bmpgrid_values() {
    case $1 in
        --tilt) echo $'0\n5\n10\n15\n30\n45\n90' ;;
        --format) echo $'bmp\npng\njpeg' ;;
        --seed|--quality|--max-pixels) ;;  # a number: nothing to offer
        *) return 1 ;;
    esac
}

_bmpgrid() {
    local IFS=$'\n'
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    # bash breaks words at "=" (COMP_WORDBREAKS), so "--format=p" comes as
    # the words --format, = and p, and "--format=" as --format and =. Where
    # "=" breaks no word, it comes whole.
    local last=$COMP_CWORD valueOf= glued=
    if [[ $cur == = ]]; then
        valueOf=$prev cur= last=$((COMP_CWORD - 1))
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        valueOf=${COMP_WORDS[COMP_CWORD-2]} last=$((COMP_CWORD - 2))
    elif [[ $cur == --*=* ]]; then
        valueOf=${cur%%=*} glued=${cur%%=*}= cur=${cur#*=}
    fi

    # The command is the first word that is no option (options may come
    # before it); then the operands so far, options and their values left
    # out, every word after -- an operand.
    local i word option command= position=0 ended=
    for ((i = 1; i < last; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $ended ]]; then
            case $word in
                --) ended=1; continue ;;
                --*=*) continue ;;
                --*)
                    option=$(_bmpgrid_option "$word")
                    if [[ -n $option ]] && _bmpgrid_values "$option" >/dev/null; then
                        # Its value: the next word, or "=" and the one after it.
                        if [[ ${COMP_WORDS[i+1]} == = ]]; then ((i += 2)); else ((i++)); fi
                    fi
                    continue
                    ;;
                -[0-9]*) ;;
                -*) continue ;;
            esac
        fi
        if [[ -z $command ]]; then command=$word; else ((position++)); fi
    done

    if [[ -z $ended ]]; then
        local values
        if [[ -n $valueOf ]]; then
            # A value glued on with "=": never a file name.
            option=$(_bmpgrid_option "$valueOf")
            [[ -n $option ]] && values=$(_bmpgrid_values "$option") &&
                COMPREPLY=($(compgen -P "$glued" -W "$values" -- "$cur"))
            return
        fi
        option=$(_bmpgrid_option "$prev")
        if [[ $prev == --* && -n $option ]] && values=$(_bmpgrid_values "$option"); then
            COMPREPLY=($(compgen -W "$values" -- "$cur"))
            return
        fi
        if [[ $cur == -* ]]; then
            local options=$'--help\n--version'
            case $command in
                slice) options+=$'\n--clean\n--quiet\n--format\n--quality\n--keep-orientation\n--max-pixels' ;;
                join) options+=$'\n--tilt\n--seed\n--quiet\n--format\n--quality\n--max-pixels\n--stored-rows' ;;
            esac
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
            return
        fi
    fi
    case $command in
        '') COMPREPLY=($(compgen -W $'slice\njoin\ndemo\nhelp' -- "$cur")) ;;
        help) [[ $position -eq 0 ]] && COMPREPLY=($(compgen -W $'slice\njoin\ndemo' -- "$cur")) ;;
        slice)
            if [[ $position -eq 0 ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
            elif [[ $position -eq 3 ]]; then
                COMPREPLY=($(compgen -d -- "$cur"))
            fi
            ;;
        join)
            if [[ $position -eq 0 ]]; then
                COMPREPLY=($(compgen -d -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
        demo) COMPREPLY=($(compgen -d -- "$cur")) ;;
    esac
}
complete -o filenames -F _bmpgrid bmpgrid
