#!/usr/bin/env python3
"""Fails when a QML view shows text that is not a translation key.

Every qsTr("key") must name a key of the English language file, and no other
string literal in the views may read like words a user sees. What may stay as
written is listed in ALLOWED below, each with its reason.

Usage: visible_text_check.py APP_DIR EN_US_JSON
"""
import json
import pathlib
import re
import sys

# Properties whose strings are never shown: ids for tests, font and role
# names, key sequences, animated property names, addresses.
ALLOWED_PROPERTIES = {
    "objectName", "font.family", "textRole", "valueRole", "sequence", "sequences",
    "property", "source", "url",
}
# Names are not translated.
ALLOWED_TEXTS = {"Verbisle"}
# (file, property): the message the chat page builds once, off screen, so
# that the first real message draws fast; nobody sees it.
ALLOWED_PLACES = {("screens/chat/MessageList.qml", "markdown")}

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"|\'((?:[^\'\\\n]|\\.)*)\'')
BINDING = re.compile(r'^\s*(?:[A-Z]\w*\s*\{\s*)?([A-Za-z_][\w.]*)\s*:(?!:)')
OPERATOR_END = re.compile(r'(\+|-|\*|/|\?|:|&&|\|\||\(|\[|,|=)\s*$')
OPERATOR_START = re.compile(r'^\s*(\+|-|\*|/|\?|:|&&|\|\||\)|\]|\.)')


def blank_comments(source):
    """The source with comments replaced by spaces; strings are kept."""
    out, i, n = [], 0, len(source)
    while i < n:
        c = source[i]
        if c in "\"'`":
            j = i + 1
            while j < n and source[j] != c:
                j += 2 if source[j] == "\\" else 1
            out.append(source[i:j + 1])
            i = j + 1
        elif source.startswith("//", i):
            j = source.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif source.startswith("/*", i):
            j = source.find("*/", i) + 2
            out.append(re.sub(r"[^\n]", " ", source[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def statement_start(source, pos):
    """Where the statement holding `pos` begins (line breaks inside brackets
    or after an operator continue a statement)."""
    depth, k = 0, pos - 1
    while k >= 0:
        c = source[k]
        if c in ")]":
            depth += 1
        elif c in "([":
            if depth == 0:
                pass  # an argument: keep going to the binding it belongs to
            else:
                depth -= 1
        elif c in ";{}" and depth == 0:
            return k + 1
        elif c == "\n" and depth == 0:
            line_start = source.rfind("\n", 0, k) + 1
            before = source[line_start:k]
            after = source[k + 1:source.find("\n", k + 1) if source.find("\n", k + 1) >= 0 else None]
            if not OPERATOR_END.search(before) and not OPERATOR_START.match(after):
                return k + 1
        k -= 1
    return 0


def call_name(source, pos):
    """The name of the innermost call whose argument list holds `pos`."""
    depth, k = 0, pos - 1
    while k >= 0:
        c = source[k]
        if c == ")":
            depth += 1
        elif c == "(":
            if depth == 0:
                m = re.search(r"([\w.]+)\s*$", source[:k])
                return m.group(1) if m else ""
            depth -= 1
        elif c in ";{}" and depth == 0:
            return None
        k -= 1
    return None


def reads_like_words(text):
    if not re.search(r"[^\W\d_]", text):
        return False  # numbers, punctuation, glyphs
    if re.fullmatch(r"#[0-9A-Fa-f]{3,8}", text):
        return False  # a colour
    if re.fullmatch(r"</?[a-z]+(\s[^<>]*)?>", text):
        return False  # markup around escaped parts
    if "://" in text or text.startswith("qrc:") or re.search(r"\.(qml|js|png|svg)$", text):
        return False  # an address or a file
    return bool(re.search(r"\s", text) or re.match(r"[A-Z][a-z]", text)
                or re.search(r"[^\x00-\x7f]", text))


def flatten(node, prefix=""):
    for key, value in node.items():
        full = f"{prefix}.{key}" if prefix else key
        if isinstance(value, dict):
            yield from flatten(value, full)
        else:
            yield full


def problems(relative, source, keys):
    source = blank_comments(source)
    for m in LITERAL.finditer(source):
        text = m.group(1) if m.group(1) is not None else m.group(2)
        line = source.count("\n", 0, m.start()) + 1
        line_text = source[source.rfind("\n", 0, m.start()) + 1:m.start()]
        if line_text.lstrip().startswith("import "):
            continue
        where = f"{relative}:{line}"
        call = call_name(source, m.start())
        if call == "qsTr":
            whole_argument = (re.search(r"qsTr\(\s*$", source[:m.start()])
                              and source[m.end():].lstrip().startswith(")"))
            if whole_argument and text not in keys:
                yield f"{where}: qsTr(\"{text}\") is not a key of the English file"
            continue
        if not reads_like_words(text) or text in ALLOWED_TEXTS:
            continue
        binding = BINDING.match(source[statement_start(source, m.start()):])
        name = binding.group(1) if binding else ""
        if name in ALLOWED_PROPERTIES or (relative, name) in ALLOWED_PLACES:
            continue
        yield f"{where}: \"{text}\" is shown as written; use qsTr(\"a.key\")"


def check(app_dir, keys):
    found = []
    for path in sorted(pathlib.Path(app_dir).rglob("*.qml")):
        relative = path.relative_to(app_dir).as_posix()
        found += problems(relative, path.read_text(encoding="utf-8"), keys)
    return found


def self_test(keys):
    """The check must see what it is for: fails if it misses a sample."""
    key = next(iter(keys))
    good = f'''import QtQuick
Label {{
    objectName: "someLabel"  // "A comment"
    font.family: "Verbisle Icons"
    text: busy ? "stop_circle" : qsTr("{key}")
    color: "#C9180E"
    Text {{ text: "Verbisle" + qsTr("{key}." + part + ".title") }}
    Label {{ text: "<a href=\\"terms\\">" + escaped(qsTr("{key}")) + "</a>" }}
}}'''
    bad = {
        'text: "Loading models..."': "plain words",
        'text: qsTr("no.such.key")': "a missing key",
        'title: ok ? qsTr("%s") : "Move"' % key: "a word beside a key",
        'Button { text: "Cancel"; flat: true }': "a one-line item",
        'onCopied: notice.show("", "Message copied", false)': "a call's argument",
        'text: "a"\n        + " and more"': "a continued line",
        'text: "Löschen"': "words outside ASCII",
    }
    failures = list(problems("Good.qml", good, keys))
    for snippet, what in bad.items():
        if not list(problems("Bad.qml", f"Item {{\n    {snippet}\n}}", keys)):
            failures.append(f"self-test: missed {what}: {snippet}")
    return failures


def main():
    app_dir, english = sys.argv[1], sys.argv[2]
    keys = set(flatten(json.loads(pathlib.Path(english).read_text(encoding="utf-8"))))
    found = self_test(keys) + check(app_dir, keys)
    for problem in found:
        print(problem)
    print(f"{len(found)} problem(s)")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
