#!/usr/bin/env bash
# Runs the benchmarks side by side with their peers and prints one table.
#
#   bench/run.sh INTERPRETER [NAME...]
#
# A benchmark is bench/NAME.qvs, or bench/NAME.gen, a program that writes
# NAME.qvs (and its peers) into the folder it is given. Its peers are
# bench/peers/NAME.lua (Lua 5.4), NAME.yab (yabasic) and NAME.py (Python 3
# with numpy); bench/peers/absent.txt says why a peer has no program. Each
# program is run once to capture its output (compared with Quorvin's), then
# timed by hyperfine (or by a plain loop when hyperfine is missing) through
# bench/rusage.cpp, built here, which records each run's CPU time and peak
# memory.
#
# The table goes to standard output and, as Markdown, to BENCH_MD. Settings
# (environment): BENCH_OUT (work folder, default build/bench), BENCH_MD
# (default build/bench.md), BENCH_WARMUP (1), BENCH_MIN_RUNS (3),
# BENCH_MAX_RUNS (10), BENCH_PARSE_MB (100, for parse.gen), and the commands
# BENCH_LUA (lua5.4), BENCH_YABASIC (yabasic), BENCH_PYTHON (/usr/bin/python3),
# BENCH_HYPERFINE (hyperfine).
#
# bench/peers/unchecked.txt names the benchmarks whose outputs are not meant
# to agree with their peers' (they print their own timings, say).
set -euo pipefail

bench_dir=$(cd "$(dirname -- "$0")" && pwd)
out_dir=${BENCH_OUT:-build/bench}
md_file=${BENCH_MD:-build/bench.md}
warmup=${BENCH_WARMUP:-1}
min_runs=${BENCH_MIN_RUNS:-3}
max_runs=${BENCH_MAX_RUNS:-10}

if [[ $# -lt 1 ]]; then
    echo "usage: bench/run.sh INTERPRETER [NAME...]" >&2
    exit 2
fi
interp=$1
shift
if [[ ! -x $interp ]]; then
    echo "bench: interpreter not found: $interp (run make first)" >&2
    exit 2
fi
interp=$(realpath -- "$interp")

mkdir -p -- "$out_dir" "$(dirname -- "$md_file")"
out_dir=$(realpath -- "$out_dir")
gen_dir=$out_dir/gen
run_dir=$out_dir/run
mkdir -p -- "$gen_dir" "$run_dir"

# The wrapper that measures one run.
rusage=$out_dir/rusage
if [[ ! -x $rusage || $bench_dir/rusage.cpp -nt $rusage ]]; then
    ${CXX:-g++} -std=c++20 -O2 -Wall -Wextra -o "$rusage" "$bench_dir/rusage.cpp"
fi

# The languages, Quorvin first: id, column title, file extension, command.
langs=(quorvin lua yabasic python)
declare -A title=([quorvin]=Quorvin [lua]=Lua [yabasic]=yabasic [python]=numpy)
declare -A ext=([quorvin]=qvs [lua]=lua [yabasic]=yab [python]=py)
declare -A command=([quorvin]="$interp --batch" [lua]=${BENCH_LUA:-lua5.4}
    [yabasic]=${BENCH_YABASIC:-yabasic} [python]=${BENCH_PYTHON:-/usr/bin/python3})
hyperfine=${BENCH_HYPERFINE:-hyperfine}

have_hyperfine=0
command -v "$hyperfine" >/dev/null 2>&1 && have_hyperfine=1

installed() {
    case $1 in
    quorvin) return 0 ;;
    python) ${command[python]} -c 'import numpy' >/dev/null 2>&1 ;;
    *) command -v "${command[$1]}" >/dev/null 2>&1 ;;
    esac
}
declare -A is_installed
for lang in "${langs[@]}"; do
    is_installed[$lang]=0
    installed "$lang" && is_installed[$lang]=1
done

# The benchmarks asked for, or all of them.
shopt -s nullglob
all=()
for f in "$bench_dir"/*.qvs "$bench_dir"/*.gen; do
    name=$(basename -- "$f")
    all+=("${name%.*}")
done
mapfile -t all < <(printf '%s\n' "${all[@]}" | sort -u)
if [[ $# -gt 0 ]]; then
    names=()
    for arg in "$@"; do
        for name in ${arg//,/ }; do
            if [[ ! -e $bench_dir/$name.qvs && ! -e $bench_dir/$name.gen ]]; then
                echo "bench: no benchmark named $name (have: ${all[*]})" >&2
                exit 2
            fi
            names+=("$name")
        done
    done
else
    names=("${all[@]}")
fi

# Where the program of a language for a benchmark lives ("" when none).
program_of() {
    local name=$1 lang=$2 file
    if [[ -e $bench_dir/$name.gen ]]; then
        file=$gen_dir/$name.${ext[$lang]}
    elif [[ $lang == quorvin ]]; then
        file=$bench_dir/$name.qvs
    else
        file=$bench_dir/peers/$name.${ext[$lang]}
    fi
    [[ -f $file ]] && echo "$file"
    return 0
}

# Why a peer has no program, from bench/peers/absent.txt (NAME LANG reason;
# NAME may be a pattern such as mx_*).
absence_reason() {
    local name=$1 lang=$2 pattern peer reason
    if [[ -f $bench_dir/peers/absent.txt ]]; then
        while read -r pattern peer reason; do
            [[ -z $pattern || $pattern == \#* ]] && continue
            # shellcheck disable=SC2053 # the pattern is meant to match
            if [[ $name == $pattern && $peer == "$lang" ]]; then
                echo "$reason"
                return
            fi
        done <"$bench_dir/peers/absent.txt"
    fi
    echo "no program"
}

# Whether a benchmark's outputs go unchecked (bench/peers/unchecked.txt: NAME
# reason; NAME may be a pattern).
unchecked() {
    local name=$1 pattern reason
    [[ -f $bench_dir/peers/unchecked.txt ]] || return 1
    while read -r pattern reason; do
        [[ -z $pattern || $pattern == \#* ]] && continue
        # shellcheck disable=SC2053 # the pattern is meant to match
        [[ $name == $pattern ]] && return 0
    done <"$bench_dir/peers/unchecked.txt"
    return 1
}

# Median of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) exit 1
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2
    }'
}

# Compares an output with Quorvin's: "same", "close" (equal but for numbers
# within a relative 1e-9), or "DIFFERS".
compare_outputs() {
    if cmp -s -- "$1" "$2"; then
        echo same
        return
    fi
    awk -v other="$2" '
        function numeric(s) { return s ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ }
        {
            if ((getline line < other) <= 0) { bad = 1; exit }
            n = split($0, a, /[ \t:,;=]+/); m = split(line, b, /[ \t:,;=]+/)
            if (n != m) { bad = 1; exit }
            for (i = 1; i <= n; i++) {
                if (a[i] == b[i]) continue
                if (!numeric(a[i]) || !numeric(b[i])) { bad = 1; exit }
                x = a[i] + 0; y = b[i] + 0; d = x - y; if (d < 0) d = -d
                s = (x < 0 ? -x : x); if (s < (y < 0 ? -y : y)) s = (y < 0 ? -y : y)
                if (d > 1e-9 * s) { bad = 1; exit }
            }
        }
        END {
            if (!bad && (getline line < other) > 0) bad = 1
            print bad ? "DIFFERS" : "close"
        }' "$1"
}

# Measures one program; leaves in the results file the line
#   NAME LANG STATUS CPU WALL RSS_KB RUNS OUTPUT_CHECK
# with STATUS ok, failed, absent or missing (peer not installed).
results=$out_dir/results.tsv
: >"$results"
declare -A reason_of

measure() {
    local name=$1 lang=$2 file base status cpu wall rss runs check
    file=$(program_of "$name" "$lang")
    base=$out_dir/$name.$lang
    if [[ -z $file ]]; then
        reason_of[$name.$lang]=$(absence_reason "$name" "$lang")
        printf '%s\t%s\tabsent\t-\t-\t-\t-\t-\n' "$name" "$lang" >>"$results"
        return
    fi
    if [[ ${is_installed[$lang]} -eq 0 ]]; then
        printf '%s\t%s\tmissing\t-\t-\t-\t-\t-\n' "$name" "$lang" >>"$results"
        return
    fi

    # shellcheck disable=SC2206 # the command is words by design
    local cmd=(${command[$lang]} "$file")
    local timed=("$rusage" "$base.rusage")
    rm -f -- "$base.rusage" "$base.check" "$base.csv"
    rm -rf -- "$run_dir" && mkdir -p -- "$run_dir"
    printf 'bench: %-14s %-8s' "$name" "$lang" >&2

    status=0
    (cd "$run_dir" && "$rusage" "$base.check" "${cmd[@]}" \
        </dev/null >"$base.out" 2>"$base.err") || status=$?
    if [[ $status -ne 0 ]]; then
        echo " failed (status $status; see $base.err)" >&2
        printf '%s\t%s\tfailed\t-\t-\t-\t-\t-\n' "$name" "$lang" >>"$results"
        return
    fi

    status=0
    if [[ $have_hyperfine -eq 1 ]]; then
        local quoted
        quoted=$(printf '%q ' "${timed[@]}" "${cmd[@]}")
        (cd "$run_dir" && "$hyperfine" -N --style none --warmup "$warmup" \
            --min-runs "$min_runs" --max-runs "$max_runs" \
            --export-csv "$base.csv" "$quoted" >"$base.hyperfine" 2>&1) || status=$?
    else
        local i
        for ((i = 0; i < warmup + min_runs; i++)); do
            (cd "$run_dir" && "${timed[@]}" "${cmd[@]}" </dev/null >/dev/null 2>&1) ||
                status=$?
        done
    fi
    if [[ $status -ne 0 ]]; then
        echo " failed while timed (see $base.hyperfine)" >&2
        printf '%s\t%s\tfailed\t-\t-\t-\t-\t-\n' "$name" "$lang" >>"$results"
        return
    fi

    # The measured runs are the rusage lines after the warm-ups.
    local measured
    measured=$(grep -E '^[0-9.]+,[0-9.]+,[0-9.]+,[0-9]+$' "$base.rusage" | tail -n +"$((warmup + 1))")
    runs=$(wc -l <<<"$measured")
    cpu=$(awk -F, '{ print $2 + $3 }' <<<"$measured" | median)
    rss=$(awk -F, 'BEGIN { m = 0 } { if ($4 > m) m = $4 } END { print m }' <<<"$measured")
    if [[ -f $base.csv ]]; then
        # Columns: command, mean, stddev, median, user, system, min, max; the
        # command has commas of its own, so count from the end.
        wall=$(awk -F, 'NR == 2 { print $(NF - 4) }' "$base.csv")
    else
        wall=$(awk -F, '{ print $1 }' <<<"$measured" | median)
    fi

    if [[ $lang == quorvin ]]; then
        check=-
    elif unchecked "$name"; then
        check=unchecked
    elif [[ -f $out_dir/$name.quorvin.out ]]; then
        check=$(compare_outputs "$out_dir/$name.quorvin.out" "$base.out")
    else
        check=unchecked
    fi
    printf ' cpu %7.3f s  wall %7.3f s  %8.1f MB  %2d runs  output %s\n' \
        "$cpu" "$wall" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$runs" "$check" >&2
    printf '%s\t%s\tok\t%s\t%s\t%s\t%s\t%s\n' "$name" "$lang" "$cpu" "$wall" "$rss" "$runs" \
        "$check" >>"$results"
}

echo "bench: $interp; ${names[*]}" >&2
load_before=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo '?')
if [[ $have_hyperfine -eq 0 ]]; then
    echo "bench: hyperfine is not installed; timing with a plain loop" \
        "($min_runs runs after $warmup warm-up)" >&2
fi

used_langs=(quorvin lua yabasic)
for name in "${names[@]}"; do
    if [[ -e $bench_dir/$name.gen ]]; then
        echo "bench: generating $name into $gen_dir" >&2
        "$bench_dir/$name.gen" "$gen_dir"
    fi
    if [[ -n $(program_of "$name" python) && ! " ${used_langs[*]} " =~ " python " ]]; then
        used_langs+=(python)
    fi
done
for name in "${names[@]}"; do
    for lang in "${used_langs[@]}"; do
        measure "$name" "$lang"
    done
done

# Sizes of the generated scripts, for the memory-per-byte figures.
sizes=$out_dir/sizes.tsv
: >"$sizes"
for name in "${names[@]}"; do
    [[ -e $bench_dir/$name.gen ]] || continue
    for lang in "${used_langs[@]}"; do
        file=$(program_of "$name" "$lang")
        [[ -n $file ]] && printf '%s\t%s\t%s\n' "$name" "$lang" "$(stat -c %s -- "$file")" >>"$sizes"
    done
done

# Reasons for absent peers, numbered as footnotes.
reasons=$out_dir/reasons.tsv
: >"$reasons"
for key in "${!reason_of[@]}"; do
    printf '%s\t%s\n' "$key" "${reason_of[$key]}" >>"$reasons"
done

load_after=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo '?')
timer=$([[ $have_hyperfine -eq 1 ]] && echo hyperfine || echo "a plain loop")
header="Quorvin $(git -C "$bench_dir" describe --always --dirty 2>/dev/null || echo '?'),"
header+=" $(date '+%Y-%m-%d %H:%M'), $(nproc) cores, load average $load_before at the start"
header+=" and $load_after at the end; timed with $timer"
if [[ $have_hyperfine -eq 1 ]]; then
    header+=" ($warmup warm-up, $min_runs to $max_runs runs)."
else
    header+=" ($warmup warm-up, $min_runs runs)."
fi

# Formats the table twice: aligned text on standard output, Markdown in the file.
format_table() {
    local style=$1
    awk -F'\t' -v style="$style" -v langs="${used_langs[*]}" -v header="$header" \
        -v reasons="$reasons" -v sizes="$sizes" -v titles="${title[quorvin]} ${title[lua]} ${title[yabasic]} ${title[python]}" '
    BEGIN {
        nl = split(langs, lang, " ")
        split("quorvin lua yabasic python", ids, " "); split(titles, tt, " ")
        for (i in ids) title[ids[i]] = tt[i]
        while ((getline line < reasons) > 0) { split(line, p, "\t"); reason[p[1]] = p[2] }
        while ((getline line < sizes) > 0) { split(line, p, "\t"); size[p[1] "." p[2]] = p[3] }
    }
    {
        if (!($1 in seen)) { seen[$1] = 1; order[++nb] = $1 }
        key = $1 "." $2
        status[key] = $3; cpu[key] = $4; wall[key] = $5; rss[key] = $6; runs[key] = $7
        check[key] = $8
    }
    function note(key,    r) {
        r = reason[key]
        if (!(r in notenum)) { notenum[r] = ++nnotes; notetext[nnotes] = r }
        return "n/a[" notenum[r] "]"
    }
    function cell(key, what) {
        if (status[key] == "absent") return note(key)
        if (status[key] == "missing") return "not installed"
        if (status[key] == "failed") return "failed"
        if (what == "cpu") return sprintf("%.3f", cpu[key])
        if (what == "wall") return sprintf("%.3f", wall[key])
        return sprintf("%.1f", rss[key] / 1024)
    }
    function ratio(name, other, what,    a, b) {
        if (status[name ".quorvin"] != "ok" || status[name "." other] != "ok") return "-"
        if (what == "rss") { a = rss[name ".quorvin"]; b = rss[name "." other] }
        else if (what == "wall") { a = wall[name ".quorvin"]; b = wall[name "." other] }
        else { a = cpu[name ".quorvin"]; b = cpu[name "." other] }
        if (b <= 0) return "-"
        return sprintf("%.2f", a / b)
    }
    function row(n, c,    i, s) {
        if (style == "md") {
            s = "|"
            for (i = 1; i <= n; i++) s = s " " c[i] " |"
            print s
        } else {
            s = sprintf("%-14s", c[1])
            for (i = 2; i <= n; i++) s = s sprintf(" %*s", width[i], c[i])
            print s
        }
    }
    function checks(name,    i, s, k) {
        s = ""
        for (i = 2; i <= nl; i++) {
            k = name "." lang[i]
            if (status[k] != "ok" || check[k] == "same") continue
            s = s (s == "" ? "" : ", ") title[lang[i]] " " check[k]
        }
        return s == "" ? "same" : s
    }
    # The goals: time at most 2x that of Lua and half that of yabasic, peak
    # memory at most 2x that of Lua, a parsed script at most 10x its size.
    function targets(    j, name, r, missed, checked, k) {
        missed = ""; checked = 0
        for (j = 1; j <= nb; j++) {
            name = order[j]
            if ((r = ratio(name, "lua", "cpu")) != "-") { checked++; if (r + 0 > 2) missed = missed sprintf("\n%s%s: time %sx Lua\047s", bullet, name, r) }
            if ((r = ratio(name, "yabasic", "cpu")) != "-") { checked++; if (r + 0 > 0.5) missed = missed sprintf("\n%s%s: time %sx yabasic\047s", bullet, name, r) }
            if ((r = ratio(name, "lua", "rss")) != "-") { checked++; if (r + 0 > 2) missed = missed sprintf("\n%s%s: memory %sx Lua\047s", bullet, name, r) }
            k = name ".quorvin"
            if ((k in size) && status[k] == "ok") {
                checked++
                r = rss[k] * 1024 / size[k]
                if (r > 10) missed = missed sprintf("\n%s%s: memory %.1fx the script\047s size", bullet, name, r)
            }
        }
        printf "Targets (time at most 2x Lua\047s and 0.5x yabasic\047s, memory at most 2x Lua\047s, "
        printf "a parsed script at most 10x its size): %d checked, ", checked
        if (missed == "") print "all met."
        else print gsub(/\n/, "&", missed) " not met:" (style == "md" ? "\n" : "") missed
    }
    function table(what, label,    i, j, n, c, name) {
        n = 0
        c[++n] = "benchmark"; width[n] = 14
        for (i = 1; i <= nl; i++) { c[++n] = title[lang[i]] " " label; width[n] = 13 }
        for (i = 2; i <= nl; i++) { c[++n] = "Q/" title[lang[i]]; width[n] = 9 }
        if (what == "cpu") { c[++n] = "outputs"; width[n] = 0 }
        row(n, c)
        if (style == "md") {
            s = "|---|"
            for (i = 2; i <= n; i++) s = s (c[i] == "outputs" ? "---|" : "---:|")
            print s
        }
        for (j = 1; j <= nb; j++) {
            name = order[j]; n = 0
            c[++n] = name
            for (i = 1; i <= nl; i++) c[++n] = cell(name "." lang[i], what)
            for (i = 2; i <= nl; i++) c[++n] = ratio(name, lang[i], what)
            if (what == "cpu") c[++n] = checks(name)
            row(n, c)
        }
        print ""
    }
    END {
        bullet = style == "md" ? "- " : ""
        if (style == "md") print "_" header "_\n"; else print header "\n"
        print (style == "md" ? "**Time**: median CPU time (user + system), seconds" \
                             : "Time: median CPU time (user + system), seconds")
        print ""
        table("cpu", "s")
        print (style == "md" ? "**Peak memory**: maximum resident set size, MB" \
                             : "Peak memory: maximum resident set size, MB")
        print ""
        table("rss", "MB")
        print (style == "md" ? "**Wall time**: median elapsed time, seconds (disturbed by the load)" \
                             : "Wall time: median elapsed time, seconds (disturbed by the load)")
        print ""
        table("wall", "s")
        for (k in size) {
            split(k, p, "."); name = p[1]; l = p[2]
            if (status[k] != "ok") continue
            printf "%s%s: the %s script is %.1f MB; its peak memory is %.1f times its size.\n",
                bullet, name, title[l], size[k] / 1e6, rss[k] * 1024 / size[k] | "sort"
            sized = 1
        }
        close("sort")
        if (sized) print ""
        targets()
        if (nnotes) print ""
        for (i = 1; i <= nnotes; i++) printf "%sn/a[%d]: %s\n", bullet, i, notetext[i]
    }' "$results"
}

echo >&2
format_table text
format_table md >"$md_file"
echo
echo "bench: table written to $md_file"
