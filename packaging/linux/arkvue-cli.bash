# bash completion for arkvue-cli: commands, each command's options, archives
# for the first argument and files or folders where they belong.
_arkvue_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="list info create export extract import add delete compress decompress rename rebuild verify pack unpack"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version -q --quiet -v --verbose" -- "$cur"))
        return
    fi

    local command=${words[1]} options=""
    case $command in
        list | info) options="--json" ;;
        extract) options="-o -O --stdout -k --keep-existing -T --files-from" ;;
        import) options="-T --files-from --replace --skip" ;;
        add) options="-T --files-from --as --prefix --compress --replace --skip" ;;
        export | delete | compress | decompress) options="-T --files-from" ;;
    esac
    options+=" -q --quiet -v --verbose"
    case $prev in
        -o) _filedir -d; return ;;
        -T | --files-from) _filedir; return ;;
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
