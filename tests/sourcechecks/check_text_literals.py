#!/usr/bin/env python3
"""Refuses a non-ASCII string literal that is not read as UTF-8.

juce::String made from a plain char* reads it byte by byte as Latin-1, so
"\\xe2\\x80\\x94" or a typed dash shows as "â€”". Every literal holding a byte
above 0x7F (typed, or as a \\x, octal or \\u escape) must be the argument of
juce::String::fromUTF8 or juce::CharPointer_UTF8, or follow a comment
saying "UTF-8 bytes" in the same statement (text that never becomes a
juce::String directly: a std::string, a file, a raw write, a constant or
table read through CharPointer_UTF8 where it is used).

    check_text_literals.py ROOT [folders...]   (default: plugin video-helper)
Prints each offending literal as path:line and exits 1 when there is one.
"""
import os
import re
import sys

SOURCES = (".cpp", ".h", ".hpp", ".cc", ".mm")
READERS = ("fromUTF8", "CharPointer_UTF8")
MARK = "UTF-8 bytes"


def tokens(text):
    """Yields ("literal", start, end, body) for every string literal,
    ("comment", start, end, body) for every comment and (";", i, i + 1, ";")
    for every semicolon of the code; character literals are passed over."""
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            yield "comment", i, j, text[i:j]
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            yield "comment", i, j, text[i:j]
            i = j
        elif c == ";":
            yield ";", i, i + 1, ";"
            i += 1
        elif c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        elif c == '"':
            raw = re.search(r'(?:u8|u|U|L)?R$', text[max(0, i - 3):i])
            if raw:
                m = re.match(r'"([^(\s]{0,16})\(', text[i:])
                close = ")" + (m.group(1) if m else "") + '"'
                j = text.find(close, i)
                j = n if j < 0 else j + len(close)
                yield "literal", i, j, text[i:j]
                i = j
                continue
            j = i + 1
            while j < n and text[j] != '"' and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            yield "literal", i, j + 1, text[i:j + 1]
            i = j + 1
        else:
            i += 1


ESCAPE = re.compile(r'\\(x[0-9a-fA-F]+|[0-7]{1,3}|u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|.)')


def non_ascii(body):
    if any(ord(ch) > 0x7F for ch in body):
        return True
    for m in ESCAPE.finditer(body):
        e = m.group(1)
        if e[0] == "x" and int(e[1:], 16) > 0x7F:
            return True
        if e[0] in "01234567" and int(e, 8) > 0x7F:
            return True
        if e[0] in "uU":
            return True
    return False


def callee_of(text, start):
    """The name of the call whose parentheses hold position start, if any
    (adjacent literals and blanks before it are passed over)."""
    depth = 0
    i = start - 1
    while i >= 0:
        c = text[i]
        if c == ")":
            depth += 1
        elif c == "(":
            if depth == 0:
                m = re.search(r'([A-Za-z_][A-Za-z_0-9]*)\s*$', text[:i])
                return m.group(1) if m else ""
            depth -= 1
        elif c in ";{}" and depth == 0:
            return ""
        i -= 1
    return ""


def check_file(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    found = []
    # A marking comment holds until the statement it stands in ends.
    marked = False
    pending = []
    for kind, start, end, body in tokens(text):
        if kind == ";":
            marked = False
            continue
        if kind == "comment":
            marked = marked or MARK in body
            # A trailing comment marks the literals of its line.
            line_start = text.rfind("\n", 0, start) + 1
            if MARK in body:
                pending = [p for p in pending if p[0] < line_start]
            continue
        if not non_ascii(body):
            continue
        if marked or callee_of(text, start) in READERS:
            continue
        line = text.count("\n", 0, start) + 1
        pending.append((start, line, body if len(body) < 70 else body[:67] + "..."))
    found = [(line, body) for _, line, body in pending]
    return found


SAMPLE = r"""
label.setText (TRANS ("Custom\xe2\x80\xa6"), n);                 // bad 1
tip = "a typed dash — here";                                   // bad 2
label.setText (juce::String::fromUTF8 ("Custom\xe2\x80\xa6"), n);
label.setText (juce::String (juce::CharPointer_UTF8 (
    "two " "lines \xc2\xb7 read")), n);
// UTF-8 bytes: a table read through CharPointer_UTF8.
const char* table[] = { "\xe2\x99\xadII",
                        "\xe2\x99\xadIII" };
std::string s = "\xef\xbf\xbd"; // UTF-8 bytes
auto t = "plain ASCII \x41 \n";
/* "\xe2\x80\x94" in a comment */ auto u = "\u00e9";             // bad 3
"""


def self_test():
    import tempfile
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False, encoding="utf-8") as f:
        f.write(SAMPLE)
    try:
        found = [line for line, _ in check_file(f.name)]
    finally:
        os.unlink(f.name)
    wanted = [i + 1 for i, l in enumerate(SAMPLE.split("\n")) if "// bad" in l]
    if found != wanted:
        print(f"self-test: flagged lines {found}, expected {wanted}")
        return 1
    print(f"self-test: the {len(wanted)} bad literals and only they are flagged")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = argv[1] if len(argv) > 1 else "."
    folders = argv[2:] or ["plugin", "video-helper"]
    bad = 0
    for folder in folders:
        for here, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(here, name)
                for line, body in check_file(path):
                    print(f"{os.path.relpath(path, root)}:{line}: non-ASCII literal not read as UTF-8: {body}")
                    bad += 1
    if bad:
        print(f"{bad} literal(s): wrap each in juce::String::fromUTF8 / juce::CharPointer_UTF8,"
              f" or mark text that never becomes a juce::String with a \"{MARK}\" comment")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
