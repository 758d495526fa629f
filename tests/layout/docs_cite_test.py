#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""ARCHITECTURE.md and CONTRIBUTING.md against the tree: every file, folder,
function, type and test they cite in `code` is there, and every source file
of src/ has its tests where ARCHITECTURE.md says tests live: in a file of
its name (tests/ROOM/NAME_test.cc, or .py), or in the files its row of the
table "Where the tests of a file are" names.

    docs_cite_test.py SOURCE-ROOT

A source file is a .cc file, or a header without a .cc file of its name."""

import fnmatch
import os
import re
import sys

DOCS = ["ARCHITECTURE.md", "CONTRIBUTING.md"]
CODE = re.compile(r"`([^`\n]+)`")
# What a build makes or a test run reads, not what the tree holds.
MADE = ("build-presets/", "generated/", "$PWD/")
FILE_ENDINGS = (".cc", ".h", ".py", ".sh", ".asm", ".cmake", ".json", ".md", ".txt", ".inc", ".in", ".1")
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*(<[A-Za-z_]+>)?(\(\))?$")
TEST_MACRO = re.compile(r"^\s*TEST(?:_F|_P)?\((\w+),\s*(\w+)\)", re.M)
INSTANTIATION = re.compile(r"INSTANTIATE_TEST_SUITE_P\(\s*(\w+),\s*(\w+)")
GTEST_FILTER = re.compile(r"--gtest_filter='([^']+)'")
CTEST_PATTERN = re.compile(r"ctest --preset [\w-]+ -R '([^']+)'")
TABLE_ROW = re.compile(r"^\| `(src/[^`]+)` \| (.+) \|$", re.M)
# Words of the docs in `code` that are not names of the tree: options,
# presets, CMake and program words.
NOT_NAMES = {"USES", "NAME", "ROOM", "CASE", "LINE", "TEXT", "NUMBER", "TYPE", "FOLDER", "OUTPUT", "IMAGE",
             "linux", "asan", "windows", "format", "shellcheck", "unit", "e2e", "deb", "arm64", "platform",
             "prepare_platform", "core", "loader", "formats", "console", "image", "patch", "report", "prepare",
             "run", "std::exception"}


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def tree_files(root):
    files = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build-presets" and d != "build"]
        for name in names:
            files.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return files


def source_texts(root, files):
    """The code and build files, where a cited name must stand (not the
    documents, which cite it)."""
    return {f: read(os.path.join(root, f)) for f in files
            if (f.startswith(("src/", "tests/", "fuzz/", "bench/", "cmake/", "tools/")) or "/" not in f) and
            not f.endswith((".md", ".TXT", ".txt")) or f.endswith("CMakeLists.txt")}


def test_names(texts):
    """Every GoogleTest case as SUITE.NAME, with an instantiation's prefix
    as PREFIX/SUITE.NAME."""
    names = []
    for path, text in texts.items():
        if not path.startswith("tests/") or not path.endswith(".cc"):
            continue
        prefixes = {}
        for prefix, suite in INSTANTIATION.findall(text):
            prefixes.setdefault(suite, []).append(prefix)
        for suite, name in TEST_MACRO.findall(text):
            for prefix in prefixes.get(suite, [None]):
                names.append(f"{prefix}/{suite}.{name}" if prefix else f"{suite}.{name}")
    return names


def cited_path_problems(root, doc, span, files):
    problems = []
    for word in span.split():
        word = word.strip("\"'(),;:")
        if word.startswith(MADE) or "*" in word or "NAME" in word or "ROOM" in word:
            continue
        looks_like_file = "/" in word or word.endswith(FILE_ENDINGS)
        if not looks_like_file or word.startswith(("-", "http")) or "=" in word:
            continue
        word = word.removeprefix("./")
        if "{" in word:  # NAME.{h,cc}
            continue
        if os.path.exists(os.path.join(root, word)) or os.path.exists(os.path.join(root, "src", word)):
            continue
        # A bare file name, or one of a room: somewhere in the tree.
        if any(f == word or f.endswith("/" + word) for f in files):
            continue
        problems.append(f"{doc}: cites `{word}`, which the tree does not hold")
    return problems


def cited_name_problems(doc, span, texts, words):
    word = span.strip()
    if not IDENTIFIER.match(word) or word in NOT_NAMES or word.isupper() and "_" not in word:
        return []
    name = re.sub(r"<.*>|\(\)", "", word)
    parts = name.split("::")
    # Each file's words, made once: a name is an identifier, so its being
    # one of them is what \bNAME\b would find, without a search a name.
    owner_texts = [texts[f] for f in texts if parts[-1] in words[f]]
    if not owner_texts:
        return [f"{doc}: cites `{word}`, which no file of the tree names"]
    if len(parts) > 1:
        # A member: its class, struct or namespace names it in one file.
        holder = parts[-2]
        if not any(re.search(rf"\b(class|struct|namespace|enum class)\s+{re.escape(holder)}\b", t) and
                   re.search(rf"\b{re.escape(parts[-1])}\b", t) for t in owner_texts):
            return [f"{doc}: cites `{word}`, but no {holder} has a {parts[-1]}"]
    return []


def command_problems(doc, text, names):
    problems = []
    for pattern in GTEST_FILTER.findall(text):
        if not any(fnmatch.fnmatchcase(n, pattern) for n in names):
            problems.append(f"{doc}: --gtest_filter='{pattern}' runs no test")
    for pattern in CTEST_PATTERN.findall(text):
        if not any(re.search(pattern, n) for n in names) and not pattern.isidentifier():
            problems.append(f"{doc}: ctest -R '{pattern}' runs no test")
    return problems


def test_home_problems(root, architecture, files):
    """Every source file's tests where ARCHITECTURE.md says they are."""
    rows = {}
    for source, tests in TABLE_ROW.findall(architecture):
        rows[source] = re.findall(r"`([^`]+)`", tests)
    problems = []
    test_stems = {os.path.basename(f).split("_test.")[0] for f in files
                  if f.startswith("tests/") and re.search(r"_test\.(cc|py)$", f)}
    sources = [f for f in files if f.startswith("src/") and
               (f.endswith(".cc") or f.endswith(".h") and f[:-2] + ".cc" not in files)]
    for source in sorted(sources):
        stem = os.path.splitext(os.path.basename(source))[0]
        if source in rows:
            for test in rows[source]:
                if not os.path.exists(os.path.join(root, test)):
                    problems.append(f"ARCHITECTURE.md: the tests of {source} are in {test}, which is gone")
        elif stem not in test_stems:
            problems.append(f"{source}: no tests/*/{stem}_test.cc, and no row in ARCHITECTURE.md's table")
    for source in rows:
        if source not in sources:
            problems.append(f"ARCHITECTURE.md: the table names {source}, which is no source file")
    return problems


def main(root):
    files = tree_files(root)
    texts = source_texts(root, files)
    names = test_names(texts)
    words = {f: set(re.findall(r"\w+", t)) for f, t in texts.items()}
    problems = []
    for doc in DOCS:
        text = read(os.path.join(root, doc))
        for span in CODE.findall(text):
            problems += cited_path_problems(root, doc, span, files)
            problems += cited_name_problems(doc, span, texts, words)
        problems += command_problems(doc, text, names)
    problems += test_home_problems(root, read(os.path.join(root, "ARCHITECTURE.md")), files)
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
