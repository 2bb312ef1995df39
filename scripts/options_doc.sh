#!/bin/sh
# The guide's option section, made from the verifier's own option table
# (its --help text), so that the guide stays in step with the program.
#   scripts/options_doc.sh VERIFIER           print the section as Markdown
#   scripts/options_doc.sh VERIFIER GUIDE     replace the section of GUIDE, between
#                                             the lines "<!-- options begin -->"
#                                             and "<!-- options end -->"
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 VERIFIER [GUIDE]" >&2
    exit 2
fi
verifier=$1

section() {
    "$verifier" --help | awk '
    function flush() {
        if (name != "") {
            gsub(/[ \t]+/, " ", text)
            sub(/^ /, "", text)
            sub(/ $/, "", text)
            gsub(/\|/, "\\|", text)
            gsub(/</, "\\&lt;", text)
            gsub(/\*/, "\\*", text)
            printf "| %s | %s |\n", name, text
        }
        name = ""
        text = ""
    }
    function heading(group) {
        flush()
        purpose["Display"] = "Information"
        purpose["General"] = "Symbolic search"
        purpose["Randomized Options"] = "Randomized search (`--exploration 1`)"
        purpose["Output"] = "Traces, documents and files"
        purpose["Miscellaneous"] = "Progress, summary and test mode"
        purpose["SMC"] = "Statistical checking and simulation"
        purpose["DuEl"] = "Games and strategy learning"
        title = (group in purpose) ? purpose[group] : group
        printf "\n### %s\n\n| option | meaning |\n|---|---|\n", title
    }
    # The usage lines come before the first group.
    /^[A-Z][A-Za-z ]*:$/ && !/^Environment variables:$/ {
        group = substr($0, 1, length($0) - 1)
        heading(group)
        inGroup = 1
        next
    }
    /^The ordering of options is significant\./ { flush(); inGroup = 0; next }
    /^Environment variables:$/ {
        flush()
        printf "\n### Environment switches\n\n| switch | meaning |\n|---|---|\n"
        inEnvironment = 1
        next
    }
    inEnvironment && /^  [A-Z_]+ / {
        switch = $1
        $1 = ""
        sub(/^ +/, "")
        printf "| `%s` | %s |\n", switch, $0
        next
    }
    inEnvironment { next }
    !inGroup { next }
    # An option line: "  -x [ --long ] arg   help" or "  --long arg   help".
    /^  -/ {
        flush()
        line = $0
        sub(/^  /, "", line)
        # The option column ends where the option and its "arg" do.
        match(line, /^(-[A-Za-z] \[ --[A-Za-z0-9-]+ \]|--[A-Za-z0-9-]+|-[A-Za-z])( arg)?/)
        spec = substr(line, 1, RLENGTH)
        rest = substr(line, RLENGTH + 1)
        argument = ""
        if (spec ~ / arg$/) {
            argument = " *arg*"
            sub(/ arg$/, "", spec)
        }
        if (spec ~ /^-[A-Za-z] \[/) {
            short = substr(spec, 1, 2)
            long = spec
            sub(/^-[A-Za-z] \[ /, "", long)
            sub(/ \]$/, "", long)
            name = "`" short "`, `" long "`" argument
        } else {
            name = "`" spec "`" argument
        }
        text = rest
        next
    }
    /^ +[^ ]/ { text = text " " $0; next }
    /^$/ { next }
    END { flush() }
    '
}

if [ $# -eq 1 ]; then
    section
    exit 0
fi

guide=$2
generated=$(mktemp)
updated=$(mktemp)
trap 'rm -f "$generated" "$updated"' EXIT
section > "$generated"
grep -q '^<!-- options begin -->$' "$guide" && grep -q '^<!-- options end -->$' "$guide" || {
    echo "$guide has no option section markers" >&2
    exit 1
}
awk -v generated="$generated" '
    /^<!-- options begin -->$/ {
        print
        while ((getline line < generated) > 0)
            print line
        skipping = 1
        next
    }
    /^<!-- options end -->$/ { skipping = 0 }
    !skipping { print }
' "$guide" > "$updated"
cat "$updated" > "$guide"
