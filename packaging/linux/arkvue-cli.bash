# bash completion for arkvue-cli: commands, each command's options, archives
# for the first argument and files or folders where they belong.
_arkvue_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="list info create export extract import add delete compress decompress rename rebuild verify pack unpack edit overlay diff grep"
    # The command is the first word that is not -q, -v or -j N; the archive follows.
    local i command="" at=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -q | --quiet | -v | --verbose | -j?* | --threads=*) ;;
            -j | --threads) ((i++)) ;;
            *) command=${words[i]}; at=$i; break ;;
        esac
    done
    if [[ -z $command ]]; then
        [[ $prev == -j || $prev == --threads ]] && return
        COMPREPLY=($(compgen -W "$commands --help --version -q --quiet -v --verbose -j --threads" -- "$cur"))
        return
    fi

    local options=""
    case $command in
        list | info) options="--json" ;;
        extract) options="-o -O --stdout -k --keep-existing -T --files-from" ;;
        import) options="-T --files-from --compress --best --replace --skip" ;;
        add) options="-T --files-from -h --dereference --as --prefix --compress --best --replace --skip" ;;
        export | delete | decompress) options="-T --files-from" ;;
        compress) options="-T --files-from --best" ;;
        pack) options="--best" ;;
        overlay) options="--first-wins --conflicts --json --extract" ;;
        diff) options="--stored --json" ;;
        grep) options="-i --ignore-case -F --fixed-strings -w --word-regexp -l --files-with-matches -c --count -n --line-number --json" ;;
    esac
    options+=" -q --quiet -v --verbose -j --threads"
    case $prev in
        -o | --extract) _filedir -d; return ;;
        -T | --files-from) _filedir; return ;;
        --as | --prefix | -j | --threads) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi
    # grep's first word is its pattern; overlay and grep also take folders.
    if [[ $command == grep ]] && ((cword == at + 1)); then
        return
    fi
    if ((cword == at + 1)); then
        _filedir '@(big|abg|viv|BIG|ABG|VIV)'
        return
    fi
    case $command in
        overlay | grep | diff) _filedir '@(big|abg|viv|BIG|ABG|VIV)' ;;
        export) ((cword == at + 2)) && _filedir -d ;;
        import | add | pack | unpack) _filedir ;;
    esac
} &&
    complete -F _arkvue_cli arkvue-cli
