# Doxygen's input filter for the public headers (cmake/velko_docs.cmake): their plain `//`
# comments become Doxygen's own, so the reference is made from the comments as they stand.
# A comment block before any declaration describes the file; a block before a declaration
# describes it; a comment after a declaration on its line ("int x = 0;  // what x is")
# describes that declaration. Backslashes and at signs in comments are text, not commands.
# The file's block also opens the page of the file's main class (the first class defined in
# it), after that class's own comment: a class's page starts with its overview and usage.
function escape(text) {
    gsub(/\\/, "&&", text)
    gsub(/@/, "\\@", text)
    return text
}
BEGIN { state = 0; overview = 0; classed = 0 }  # state: 0 before any declaration, 1 in the file's block, 2 after it
{
    line = $0
    if (match(line, /^[ \t]*\/\/([^\/!].*)?$/)) {
        indent = line; sub(/\/\/.*$/, "", indent)
        text = line; sub(/^[ \t]*\/\//, "", text)
        if (state == 0) { print "/// \\file"; state = 1 }
        if (state == 1) overviewLines[++overview] = escape(text)
        print indent "///" escape(text)
        next
    }
    if (state == 1) state = 2
    if (line !~ /^[ \t]*(#|$)/) state = 2
    # The main class: its own comment has been printed; the overview follows it.
    if (!classed && overview > 0 && line ~ /^class [A-Za-z_][A-Za-z0-9_]*( final)?( *:[^;]*)? *\{? *$/) {
        classed = 1
        print "///"
        for (i = 1; i <= overview; ++i) print "///" overviewLines[i]
    }
    # A comment after a declaration documents it.
    pos = index(line, "  // ")
    if (pos > 0) {
        code = substr(line, 1, pos - 1)
        quotes = gsub(/"/, "\"", code)
        if (quotes % 2 == 0 && code ~ /[;,{]$|[;,{] *$/) {
            line = code "  ///< " escape(substr(line, pos + 5))
        }
    }
    print line
}
