# bash completion for bmpgrid
_bmpgrid() {
    local cur prev words cword
    _init_completion || return

    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W 'slice join demo --help --version' -- "$cur"))
        return
    fi
    case ${words[1]} in
        slice)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--clean --quiet --help' -- "$cur"))
            elif [[ $cword -eq 2 ]]; then
                _filedir '@(bmp|dib|png|jpg|jpeg|BMP|DIB|PNG|JPG|JPEG)'
            elif [[ $cword -eq 5 ]]; then
                _filedir -d
            fi
            ;;
        join)
            case $prev in
                --tilt) COMPREPLY=($(compgen -W '0 5 10 15 30 45 90' -- "$cur")); return ;;
                --seed) return ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--tilt --seed --quiet --help' -- "$cur"))
            elif [[ $cword -eq 2 ]]; then
                _filedir -d
            else
                _filedir '@(bmp|png|BMP|PNG)'
            fi
            ;;
        demo)
            [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--help' -- "$cur")) || _filedir -d
            ;;
    esac
} && complete -F _bmpgrid bmpgrid
