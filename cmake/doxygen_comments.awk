# Doxygen's input filter for the public headers (cmake/velko_docs.cmake): their plain `//`
# comments become Doxygen's own, so the reference is made from the comments as they stand.
# A comment block before any declaration describes the file; a block before a declaration
# describes it; a comment after a declaration on its line ("int x = 0;  // what x is")
# describes that declaration. Backslashes and at signs in comments are text, not commands.
function escape(text) {
    gsub(/\\/, "&&", text)
    gsub(/@/, "\\@", text)
    return text
}
BEGIN { state = 0 }  # 0 before any declaration, 1 in the file's block, 2 after it
{
    line = $0
    if (match(line, /^[ \t]*\/\/([^\/!].*)?$/)) {
        indent = line; sub(/\/\/.*$/, "", indent)
        text = line; sub(/^[ \t]*\/\//, "", text)
        if (state == 0) { print "/// \\file"; state = 1 }
        print indent "///" escape(text)
        next
    }
    if (state == 1) state = 2
    if (line !~ /^[ \t]*(#|$)/) state = 2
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
