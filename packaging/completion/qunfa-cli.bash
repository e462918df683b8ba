# bash completion for qunfa-cli: commands, their options and the values
# those options take. Needs nothing beyond bash itself.

_qunfa_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands='list count add import generate dedupe remove shuffle clear filter send preview pending refused optout history report quiet balance recharge server account signature template gateway db upkeep help'
    local i command='' action=''
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --home | --db | --lang) ((i++)) ;;
        -*) ;;
        *)
            if [[ -z $command ]]; then
                command=${COMP_WORDS[i]}
            elif [[ -z $action ]]; then
                action=${COMP_WORDS[i]}
            fi
            ;;
        esac
    done

    local IFS=$'\n'
    case $prev in
    --home) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --lang) COMPREPLY=($(compgen -W $'zh\nen' -- "$cur")); return ;;
    --from-file | --message-file | --password-file | --card-password-file | --refused-csv | --pause-file)
        COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --on-mismatch) COMPREPLY=($(compgen -W $'skip\nstop' -- "$cur")); return ;;
    --on-failure) COMPREPLY=($(compgen -W $'stop\nretry:' -- "$cur")); return ;;
    --optout-text) COMPREPLY=($(compgen -W $'on\noff' -- "$cur")); return ;;
    --parts) COMPREPLY=($(compgen -W $'whole\nsplit' -- "$cur")); return ;;
    --kind) COMPREPLY=($(compgen -W $'qunfa\nkannel\nsmpp' -- "$cur")); return ;;
    --source-ton) COMPREPLY=($(compgen -W $'0\n1\n2\n3\n4\n5\n6' -- "$cur")); return ;;
    --source-npi) COMPREPLY=($(compgen -W $'0\n1\n3\n4\n6\n8\n9\n10\n14\n18' -- "$cur")); return ;;
    --carrier) COMPREPLY=($(compgen -W $'移动\n联通' -- "$cur")); return ;;
    --field | --sheet | --province | --city | --where | --and | --or | --message | --run | --card | --user | \
        --sender | --smsc | --price | --system-id | --system-type | --source | --throughput | --window | --keep | --rate | \
        --at)
        return ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W $'--home\n--db\n--lang\n--no-upkeep\n--help\n--version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "${commands// /$'\n'}" -- "$cur"))
        fi
        return
    fi

    local options=''
    case $command in
    list | count | balance) options='--json' ;;
    add) options='--from-file' ;;
    import)
        options=$'--field\n--keep\n--sheet\n--on-mismatch'
        [[ $cur != -* ]] && { COMPREPLY=($(compgen -f -- "$cur")); return; } ;;
    generate) options=$'--province\n--city\n--carrier' ;;
    remove)
        [[ $cur != -* && -z $action ]] && { COMPREPLY=($(compgen -W $'mobile\nunicom\nphs' -- "$cur")); return; } ;;
    filter) options=$'--where\n--and\n--or' ;;
    send) options=$'--message\n--message-file\n--on-failure\n--rate\n--ignore-words\n--unsigned\n--at\n--ignore-quiet-hours\n--wait-quiet-hours\n--pause-file\n--json' ;;
    preview) options=$'--message\n--message-file\n--count\n--json' ;;
    quiet)
        if [[ -z $action && $cur != -* ]]; then
            COMPREPLY=($(compgen -W $'on\noff\nset\nshow' -- "$cur"))
            return
        fi
        options='--json' ;;
    signature) options=$'--clear\n--first\n--last\n--required\n--optional\n--optout-text\n--json' ;;
    template)
        if [[ -z $action && $cur != -* ]]; then
            COMPREPLY=($(compgen -W $'list\nshow\nsave\nremove' -- "$cur"))
            return
        fi
        case $action in
        save) options=$'--message\n--message-file\n--replace\n--json' ;;
        *) options='--json' ;;
        esac ;;
    pending)
        if [[ -z $action && $cur != -* ]]; then
            COMPREPLY=($(compgen -W $'resend\nreturn\ndrop' -- "$cur"))
            return
        fi
        options=$'--run\n--json' ;;
    upkeep) options='--clear-list' ;;
    refused) options=$'--clear\n--json' ;;
    optout)
        if [[ -z $action && $cur != -* ]]; then
            COMPREPLY=($(compgen -W $'add\nremove\nimport\nlist\nwords' -- "$cur"))
            return
        fi
        case $action in
        words)
            if [[ ${COMP_WORDS[COMP_CWORD-1]} == words && $cur != -* ]]; then
                COMPREPLY=($(compgen -W $'add\nremove' -- "$cur"))
                return
            fi
            options='--json' ;;
        add | remove) options='--from-file' ;;
        import) options=$'--field\n--sheet\n--on-mismatch'
            [[ $cur != -* ]] && { COMPREPLY=($(compgen -f -- "$cur")); return; } ;;
        list) options='--json' ;;
        esac ;;
    history) options=$'--json\n--run\n--refused-csv' ;;
    report) options=$'--json\n--run\n--follow'
        [[ -z $action && $cur != -* ]] && { COMPREPLY=($(compgen -W 'failed' -- "$cur")); return; } ;;
    recharge) options=$'--card\n--card-password-file' ;;
    server) options=$'--kind\n--user\n--password-file\n--sender\n--smsc\n--price\n--parts\n--system-id\n--system-type\n--tls\n--no-tls\n--source\n--source-ton\n--source-npi\n--throughput\n--window\n--rate\n--carriers' ;;
    gateway)
        if [[ -z $action ]]; then
            [[ $cur != -* ]] && { COMPREPLY=($(compgen -W $'add\nlist\nremove\norder' -- "$cur")); return; }
        fi
        case $action in
        add) options=$'--kind\n--user\n--password-file\n--sender\n--smsc\n--price\n--rate\n--parts\n--system-id\n--system-type\n--tls\n--no-tls\n--source\n--source-ton\n--source-npi\n--throughput\n--window\n--carriers' ;;
        list) options='--json' ;;
        esac ;;
    db)
        [[ -z $action && $cur != -* ]] && { COMPREPLY=($(compgen -W 'copy' -- "$cur")); return; }
        options=$'--to\n--from' ;;
    account) options='--password-file' ;;
    help)
        [[ -z $action ]] && COMPREPLY=($(compgen -W "${commands// /$'\n'}" -- "$cur"))
        return ;;
    esac
    COMPREPLY=($(compgen -W "$options"$'\n--help' -- "$cur"))
}

complete -F _qunfa_cli qunfa-cli
