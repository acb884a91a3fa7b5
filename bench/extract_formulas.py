#!/usr/bin/env python3
"""Collects real formulas, with where each came from, for bench/math_coverage.

Usage: extract_formulas.py ROOT OUT.tsv
ROOT holds Debian packages unpacked by make_math_corpus.sh (one folder per package). Each line
of OUT is "source<TAB>formula": the package-relative file (and the line the formula starts
on) and the formula with its line breaks turned into spaces.

What counts as a formula:
- LaTeX sources: the body of the document (after \\begin{document}) outside verbatim-like
  environments; $...$, $$...$$, \\(...\\), \\[...\\], the bodies of equation and displaymath, and
  whole align/gather/multline/eqnarray/flalign/alignat environments (as a recognizer would
  answer them, environment and all).
- Python packages: docstrings, read with the Python parser so escapes are as the author meant;
  the bodies of ".. math::" directives, set as the documentation build's HTML output sets them
  (a part with line breaks in a split, several blank-line-separated parts in one aligned
  display), and :math:`...` roles.
Left out, and counted on standard error: formulas that use a command or environment that the
same file, or the class and packages of the TeX package it documents, defines for itself
(\\newcommand, \\def, \\DeclareMathOperator, ...), since no typesetter can know those; and
exact repeats.
"""
import ast
import gzip
import os
import re
import sys

# Files whose mathematics is ordinary mathematics, not a demonstration of a package's own
# commands. Paths are relative to ROOT.
TEX_SOURCES = [
    "texlive-latex-base-doc/usr/share/doc/texlive-doc/latex/amsmath/testmath.tex.gz",
    "texlive-latex-base-doc/usr/share/doc/texlive-doc/latex/amsmath/amsldoc.tex.gz",
    "texlive-latex-base-doc/usr/share/doc/texlive-doc/latex/amsmath/subeqn.tex.gz",
    "texlive-latex-recommended-doc/usr/share/doc/texlive-doc/latex/lineno/linenoamsmathdemo.tex.gz",
    "texlive-science-doc/usr/share/doc/texlive-doc/latex/rbt-mathnotes/examples/multivar.tex.gz",
    "texlive-science-doc/usr/share/doc/texlive-doc/latex/rbt-mathnotes/examples/topology-hw-1.tex.gz",
    "texlive-science-doc/usr/share/doc/texlive-doc/latex/rbt-mathnotes/examples/cheat-sheet.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/aomart/aomsample.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/ijmart/ijmsample.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/revtex/sample/aps/apssamp.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/revtex/sample/aip/aipsamp.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/revtex/sample/aapm/aapmsamp.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/revtex/sample/sor/sorsamp.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/mnras/mnras_guide.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/asmejour/asmewide_example/asmejour-wide-equation-examples.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/seu-ml-assign/seu-ml-assign-sample.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/thucoursework/ithw.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/thucoursework/iihw.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/ndsu-thesis-2022/NDSU-Thesis-Extended.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/hagenberg-thesis/examples/HgbThesisTutorial/chapters/mathematik.tex.gz",
    "texlive-publishers-doc/usr/share/doc/texlive-doc/latex/cquthesis/contents/analysis.tex.gz",
]
PYTHON_SOURCES = ["python3-scipy", "python3-sympy", "python3-numpy", "python3-statsmodels", "python3-sklearn",
                  "python3-networkx", "python3-astropy", "python3-mpmath"]

VERBATIM = r"verbatim\*?|Verbatim|lstlisting|minted|macrocode|LTXexample|tcblisting|sourcecode|comment|filecontents\*?"
DISPLAY_BODY = r"equation\*?|displaymath|math"
DISPLAY_WHOLE = r"align\*?|gather\*?|multline\*?|eqnarray\*?|flalign\*?|alignat\*?|xalignat\*?"
DEFINERS = re.compile(
    r"\\(?:re)?newcommand\*?\s*\{?\s*\\([A-Za-z]+)|\\providecommand\*?\s*\{?\s*\\([A-Za-z]+)"
    r"|\\(?:g|e|x)?def\s*\\([A-Za-z]+)|\\let\s*\\([A-Za-z]+)|\\DeclareMathOperator\*?\s*\{?\s*\\([A-Za-z]+)"
    r"|\\DeclareRobustCommand\*?\s*\{?\s*\\([A-Za-z]+)|\\DeclarePairedDelimiter\w*\s*\{?\s*\\([A-Za-z]+)"
    r"|\\DeclareMathSymbol\s*\{?\s*\\([A-Za-z]+)|\\DeclareMathAlphabet\s*\{?\s*\\([A-Za-z]+)"
    r"|\\newcommandx?\s*\\([A-Za-z]+)"
    r"|\\(?:New|Renew|Provide|Declare)DocumentCommand\s*\{?\s*\\([A-Za-z]+)")
ENV_DEFINERS = re.compile(r"\\(?:re)?newenvironment\*?\s*\{([A-Za-z*]+)\}|\\newtheorem\*?\s*\{([A-Za-z*]+)\}")


def read_text(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read().decode("utf-8", errors="replace")


def strip_comments(text):
    # A % not preceded by a backslash starts a comment; keep the line break.
    return re.sub(r"(?<!\\)%[^\n]*", "", text)


def defined_names(text):
    commands, environments = set(), set()
    for m in DEFINERS.finditer(text):
        commands.update(g for g in m.groups() if g)
    for m in ENV_DEFINERS.finditer(text):
        environments.update(g.rstrip("*") for g in m.groups() if g)
    return commands, environments


def blank_verbatim(text):
    """Replaces verbatim-like environments and \\verb arguments with spaces, keeping line numbers."""
    def blank(m):
        return re.sub(r"[^\n]", " ", m.group(0))
    text = re.sub(r"\\begin\{(" + VERBATIM + r")\}.*?\\end\{\1\}", blank, text, flags=re.S)
    return re.sub(r"\\verb\*?(.).*?\1", blank, text)


def dollar_formulas(text):
    """Yields (offset, body) for $...$ and $$...$$. A $ inside braces belongs to text within the
    formula (\\text{$n$ odd}); a candidate that TeX could not take as math (a blank line, an &
    outside any environment) means the $ was not a math shift, and scanning goes on after it."""
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c != "$":
            i += 1
            continue
        double = text.startswith("$$", i)
        j, depth, closed = i + (2 if double else 1), 0, False
        while j < n:
            d = text[j]
            if d == "\\":
                j += 2
                continue
            if d == "{":
                depth += 1
            elif d == "}":
                depth -= 1
                if depth < 0:
                    break
            elif d == "$" and depth == 0:
                closed = not double or text.startswith("$$", j)
                break
            j += 1
        body = text[i + (2 if double else 1):j]
        sound = closed and not re.search(r"\n\s*\n", body) and ("&" not in body or "\\begin" in body)
        if sound:
            yield i, body
            i = j + (2 if double else 1)
        else:
            i += 2 if double else 1


def tex_formulas(text):
    """Yields (offset, formula) for the math of a document body."""
    environments = re.compile(
        r"\\begin\{(" + DISPLAY_WHOLE + r")\}(.*?)\\end\{\1\}"
        r"|\\begin\{(" + DISPLAY_BODY + r")\}(.*?)\\end\{\3\}"
        r"|\\\[(.+?)\\\]"
        r"|\\\((.+?)\\\)",
        re.S)
    found = []
    def take(m):
        if m.group(1):
            found.append((m.start(), m.group(0)))
        else:
            found.append((m.start(), next(g for g in m.groups()[3:] if g is not None)))
        return re.sub(r"[^\n]", " ", m.group(0))
    rest = environments.sub(take, text)
    found.extend(dollar_formulas(rest))
    return sorted(found)


def package_definitions(root, label):
    """The commands and environments that the TeX package a documentation file belongs to
    defines in its own .sty and .cls files (from the unpacked non-documentation packages)."""
    m = re.search(r"/texlive-doc/latex/([^/]+)/", label)
    commands, environments = set(), set()
    if not m:
        return commands, environments
    for package in sorted(os.listdir(root)):
        folder = os.path.join(root, package, "usr/share/texlive/texmf-dist/tex/latex", m.group(1))
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.endswith((".sty", ".cls")):
                c, e = defined_names(read_text(os.path.join(folder, name)))
                commands |= c
                environments |= e
    return commands, environments


def tex_file_formulas(root, path, label):
    text = strip_comments(read_text(path))
    commands, environments = defined_names(text)
    package_commands, package_environments = package_definitions(root, label)
    commands |= package_commands
    environments |= package_environments
    begin = text.find("\\begin{document}")
    body_start = begin if begin >= 0 else 0
    body = blank_verbatim(text[body_start:])
    for offset, formula in tex_formulas(body):
        line = text.count("\n", 0, body_start + offset) + 1
        yield f"{label}:{line}", formula, commands, environments


def rst_math(doc):
    """The bodies of .. math:: directives and :math:`` roles in a docstring."""
    found = []
    lines = doc.split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"(\s*)\.\. math::(.*)$", lines[i])
        if not m:
            i += 1
            continue
        indent = len(m.group(1))
        block = [m.group(2).strip()] if m.group(2).strip() else []
        i += 1
        while i < len(lines) and (not lines[i].strip() or len(lines[i]) - len(lines[i].lstrip()) > indent):
            block.append(lines[i].strip())
            i += 1
        # Options such as :label: belong to the directive. As the documentation build's HTML
        # output sets it: a part (blank lines separate them) with line breaks becomes a split,
        # and several parts one aligned display.
        block = [b for b in block if not re.match(r":\w+:", b)]
        parts = [p for p in "\n".join(block).split("\n\n") if p.strip()]
        parts = ["\\begin{split}" + p + "\\end{split}" if "\\\\" in p else p for p in parts]
        if len(parts) > 1:
            found.append("\\begin{aligned}" + " \\\\ ".join(parts) + "\\end{aligned}")
        elif parts:
            found.append(parts[0])
    for m in re.finditer(r":math:`([^`]+)`", doc):
        found.append(m.group(1))
    return found


def python_docstrings(path):
    try:
        tree = ast.parse(read_text(path))
    except (SyntaxError, ValueError):
        return
    for node in ast.walk(tree):
        if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
            doc = ast.get_docstring(node, clean=True)
            if doc:
                yield getattr(node, "lineno", 1), doc


def uses_defined(formula, commands, environments):
    for name in re.findall(r"\\([A-Za-z]+)", formula):
        if name in commands:
            return True
    for name in re.findall(r"\\begin\s*\{([A-Za-z*]+)\}", formula):
        if name.rstrip("*") in environments:
            return True
    return False


def walk(root, relative):
    path = os.path.join(root, relative)
    if os.path.isfile(path):
        yield relative
        return
    for folder, _, files in os.walk(path):
        for name in sorted(files):
            if name.endswith((".tex", ".tex.gz", ".py")):
                yield os.path.relpath(os.path.join(folder, name), root)


def main():
    root, out = sys.argv[1], sys.argv[2]
    seen, rows = set(), []
    defined_skipped = 0
    repeats = 0

    def add(source, formula, commands=frozenset(), environments=frozenset()):
        nonlocal defined_skipped, repeats
        flat = " ".join(formula.split())
        if not flat:
            return
        if uses_defined(flat, commands, environments):
            defined_skipped += 1
            return
        if flat in seen:
            repeats += 1
            return
        seen.add(flat)
        rows.append((source, flat))

    for relative in TEX_SOURCES:
        for name in walk(root, relative):
            if name.endswith(".py"):
                continue
            for source, formula, commands, environments in tex_file_formulas(root, os.path.join(root, name), name):
                add(source, formula, commands, environments)
    for package in PYTHON_SOURCES:
        for name in walk(root, package):
            if not name.endswith(".py") or "/tests/" in name:
                continue
            for line, doc in python_docstrings(os.path.join(root, name)):
                for formula in rst_math(doc):
                    add(f"{name}:{line}", formula)
    with open(out, "w", encoding="utf-8") as f:
        for source, formula in rows:
            f.write(f"{source}\t{formula}\n")
    print(f"{len(rows)} formulas; left out {defined_skipped} using the file's own commands "
          f"and {repeats} repeats", file=sys.stderr)


if __name__ == "__main__":
    main()
