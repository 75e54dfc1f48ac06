# bash completion for bmpgrid. Needs nothing beyond bash itself.
_bmpgrid() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local IFS=$'\n'
    # The command is the first word that is no option (options may come
    # before it); then the operands so far, options and their values left
    # out, every word after -- an operand.
    local i word command= position=0 ended=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $ended ]]; then
            case $word in
                --) ended=1; continue ;;
                --tilt|--seed|--format|--quality|--max-pixels) ((i++)); continue ;;
                -[0-9]*) ;;
                -*) continue ;;
            esac
        fi
        if [[ -z $command ]]; then command=$word; else ((position++)); fi
    done

    case $prev in
        --tilt) [[ -z $ended ]] && { COMPREPLY=($(compgen -W $'0\n5\n10\n15\n30\n45\n90' -- "$cur")); return; } ;;
        --seed|--quality|--max-pixels) [[ -z $ended ]] && return ;;
        --format) [[ -z $ended ]] && { COMPREPLY=($(compgen -W $'bmp\npng\njpeg' -- "$cur")); return; } ;;
    esac
    if [[ -z $ended && $cur == -* ]]; then
        local options=$'--help\n--version'
        case $command in
            slice) options+=$'\n--clean\n--quiet\n--format\n--quality\n--keep-orientation\n--max-pixels' ;;
            join) options+=$'\n--tilt\n--seed\n--quiet\n--format\n--quality\n--max-pixels' ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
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
