# bash completion for quelm: the switches, then file names.
# Installed as share/bash-completion/completions/quelm, which bash-completion
# loads the first time quelm is completed; or source this file.

# The names that begin with `name`, each after `prefix` (a /K word names
# its key file after its two letters). Without a prefix bash quotes them
# and marks the folders itself; with one, a folder ends with "/" and
# leaves the word open.
_quelm_names() {
    local prefix=$1 name=$2 entry entries
    mapfile -t entries < <(compgen -f -- "$name")
    if [[ -z $prefix ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY+=("${entries[@]}")
        return 0
    fi
    for entry in "${entries[@]}"; do
        if [[ -d $entry ]]; then
            COMPREPLY+=("$prefix$(printf %q "$entry")/")
            compopt -o nospace 2>/dev/null
        else
            COMPREPLY+=("$prefix$(printf %q "$entry")")
        fi
    done
    return 0
}

_quelm() {
    local cur=${COMP_WORDS[COMP_CWORD]} word i
    COMPREPLY=()
    # Every word after /P joins the pass phrase: nothing to offer there.
    # After --, every word is a name.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --) _quelm_names "" "$cur"; return 0 ;;
            [/-][Pp]*) return 0 ;;
        esac
    done
    # The switches, in the case of the letter typed so far; only the first
    # letter counts.
    local letters=(E D S V P K T) switches=() letter
    [[ $cur == [/-][a-z]* ]] && letters=(e d s v p k t)
    case $cur in
        [/-][Kk]*)
            _quelm_names "${cur:0:2}" "${cur:2}"
            ;;
        -*)
            for letter in "${letters[@]}"; do switches+=("-$letter"); done
            switches+=(-- --help --version)
            for word in "${switches[@]}"; do
                [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
            done
            ;;
        /*)
            # A switch, or on this system an absolute path.
            for letter in "${letters[@]}"; do switches+=("/$letter"); done
            switches+=("/?")
            for word in "${switches[@]}"; do
                [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
            done
            _quelm_names "" "$cur"
            ;;
        *)
            _quelm_names "" "$cur"
            ;;
    esac
    return 0
}

complete -F _quelm quelm
