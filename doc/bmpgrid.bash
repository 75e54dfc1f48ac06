# bash completion for bmpgrid. Needs nothing beyond bash itself.
_bmpgrid() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local IFS=$'\n'
    # Positional arguments so far, options and their values left out.
    local i word position=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --tilt|--seed) ((i++)) ;;
            -*) ;;
            *) ((position++)) ;;
        esac
    done

    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W $'slice\njoin\ndemo\n--help\n--version' -- "$cur"))
        return
    fi
    case ${COMP_WORDS[1]} in
        slice)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W $'--clean\n--quiet\n--help' -- "$cur"))
            elif [[ $position -eq 0 ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
            elif [[ $position -eq 3 ]]; then
                COMPREPLY=($(compgen -d -- "$cur"))
            fi
            ;;
        join)
            case $prev in
                --tilt) COMPREPLY=($(compgen -W $'0\n5\n10\n15\n30\n45\n90' -- "$cur")); return ;;
                --seed) return ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W $'--tilt\n--seed\n--quiet\n--help' -- "$cur"))
            elif [[ $position -eq 0 ]]; then
                COMPREPLY=($(compgen -d -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
        demo)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--help' -- "$cur"))
            else
                COMPREPLY=($(compgen -d -- "$cur"))
            fi
            ;;
    esac
}
complete -o filenames -F _bmpgrid bmpgrid
