# bash completion for arkvue-cli: commands, each command's options, archives
# for the first argument and files or folders where they belong.
_arkvue_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="list info create export extract import add delete compress decompress rename rebuild verify pack unpack"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local command=${words[1]} options=""
    case $command in
        list | info) options="--json" ;;
        extract) options="-o" ;;
        import) options="--replace --skip" ;;
        add) options="--as --prefix --compress --replace --skip" ;;
    esac
    case $prev in
        -o) _filedir -d; return ;;
        --as | --prefix) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi
    if ((cword == 2)); then
        _filedir '@(big|abg|viv|BIG|ABG|VIV)'
        return
    fi
    case $command in
        export) ((cword == 3)) && _filedir -d ;;
        import | add | pack | unpack) _filedir ;;
    esac
} &&
    complete -F _arkvue_cli arkvue-cli
