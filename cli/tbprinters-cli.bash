# bash completion for tbprinters-cli                       -*- shell-script -*-
#
# Commands, options, models and simulator settings are read from the
# program's own --help, so the completion follows the installed version;
# printer keys come from `list` (below its header), with the --simulate and
# --admit already typed.

_tbprinters_cli_help_lines() { # PROGRAM SED-SCRIPT
    # The English help: its headings are what the lines are found by.
    LC_ALL=C "$1" --help 2>/dev/null | sed -n "$2"
}

_tbprinters_cli_models() {
    _tbprinters_cli_help_lines "$1" 's/^  models: //p' | tr -d ','
}

# The value of --simulate: "MODEL[:key=value...][,MODEL...]".
_tbprinters_cli_simulated() { # PROGRAM VALUE-SO-FAR
    local value=$2 printer=${2##*,}
    local head=${value%"$printer"}
    if [[ $printer != *:* ]]; then
        compgen -P "$head" -W "$(_tbprinters_cli_models "$1")" -- "$printer"
        return
    fi
    local setting=${printer##*:}
    head+=${printer%"$setting"}
    if [[ $setting == fault=* ]]; then
        compgen -P "${head}fault=" -W "$(_tbprinters_cli_help_lines "$1" \
            's/^ \{24\}\([a-z][a-z-]*\)$/\1/p')" -- "${setting#fault=}"
        return
    fi
    compgen -P "$head" -W "$(_tbprinters_cli_help_lines "$1" \
        '/^Simulated printers:/,$s/^  \([a-z][a-z-]*\)\(\[\?=\).*/\1=/p')" -- "$setting"
}

_tbprinters_cli() {
    local program=${COMP_WORDS[0]}
    # Whole words as typed: bash splits at ":" and "=", which --simulate uses.
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words
    read -r -a words <<<"$line"
    local cur=""
    [[ $line == *[[:space:]] ]] || { cur=${words[-1]}; unset 'words[-1]'; }
    local prev=${words[-1]-}

    local command="" i
    local -a shared=()
    for ((i = 1; i < ${#words[@]}; i++)); do
        case ${words[i]} in
            --simulate | --admit)
                shared+=("${words[i]}" "${words[i + 1]-}")
                ((i++))
                ;;
            --simulate=* | --admit=*) shared+=("${words[i]}") ;;
            -*) ;;
            *)
                command=${words[i]}
                break
                ;;
        esac
    done

    local -a found
    case $prev in
        --simulate)
            mapfile -t found < <(_tbprinters_cli_simulated "$program" "$cur")
            ;;
        --admit)
            local list=${cur%"${cur##*,}"}
            mapfile -t found < <(compgen -P "$list" \
                -W "$(_tbprinters_cli_models "$program") all" -- "${cur##*,}")
            ;;
        --model)
            mapfile -t found < <(compgen -W "$(_tbprinters_cli_models "$program")" -- "$cur")
            ;;
        --printer)
            mapfile -t found < <(compgen -W "$("$program" "${shared[@]}" list 2>/dev/null |
                tail -n +2 | cut -f1)" -- "$cur")
            ;;
        --key) ;;
        *)
            if [[ $cur == --simulate=* ]]; then
                mapfile -t found < <(_tbprinters_cli_simulated "$program" "${cur#--simulate=}" |
                    sed 's/^/--simulate=/')
            elif [[ -z $command ]]; then
                local section=Commands
                [[ $cur == -* ]] && section=Options
                mapfile -t found < <(compgen -W "$(_tbprinters_cli_help_lines "$program" \
                    "/^$section:/,/^\$/{s/^  \(-[a-z], \)\?\([a-z-][a-z-]*\).*/\1 \2/p}" |
                    tr -d ',')" -- "$cur")
            else
                local usage
                usage=$(_tbprinters_cli_help_lines "$program" \
                    "/^Commands:/,/^\$/{/^  $command /p}")
                if [[ $cur == -* ]]; then
                    mapfile -t found < <(compgen -W "$(grep -o -- '[[|]--\?[a-z][a-z-]*' \
                        <<<"$usage" | cut -c2-)" -- "$cur")
                elif [[ $usage == *FILE* ]]; then
                    mapfile -t found < <(compgen -f -- "$cur")
                    compopt -o filenames 2>/dev/null
                else
                    # The word after the command, when it is a choice: "A|B|M".
                    local choices
                    read -r _ choices _ <<<"$usage"
                    [[ $choices == *"|"* && $choices != "["* ]] &&
                        mapfile -t found < <(compgen -W "${choices//|/ }" -- "$cur")
                fi
            fi
            ;;
    esac

    # A setting goes on with its value, not after a space.
    [[ ${found[*]} == *= || ${found[*]} == *"= "* ]] && compopt -o nospace 2>/dev/null

    # Bash replaces only the part of the word after its last ":" or "=".
    local typed=${COMP_WORDS[COMP_CWORD]-}
    local prefix=${cur%"$typed"}
    [[ $cur == *"$typed" ]] || prefix=""
    COMPREPLY=("${found[@]#"$prefix"}")
}

complete -F _tbprinters_cli tbprinters-cli
