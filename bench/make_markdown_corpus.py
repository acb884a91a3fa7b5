#!/usr/bin/env python3
"""Writes a Markdown document like a long model answer: headings, paragraphs with inline
math, pipe tables, lists and display math. Usage: make_markdown_corpus.py OUT [MEGABYTES]"""
import random
import sys

WORDS = ("the of and to in is that for with as on by this from are was which be an it at "
         "value table result sample measure total rate energy mass field system data model "
         "figure section average change growth revenue cost price").split()
MATH = [r"$x^2$", r"$\alpha + \beta$", r"$E = mc^2$", r"$\frac{a}{b}$", r"$H_{2}O$", r"$5-$",
        r"\(y_i\)", r"$\sum_{i=1}^{n} x_i$", r"$3 apples$"]


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(6, 18))]
    if rng.random() < 0.6:
        words.insert(rng.randrange(len(words)), rng.choice(MATH))
    if rng.random() < 0.2:
        words.insert(rng.randrange(len(words)), "**" + rng.choice(WORDS) + "**")
    text = " ".join(words)
    return text[0].upper() + text[1:] + "."


def paragraph(rng):
    lines = [" ".join(sentence(rng) for _ in range(rng.randint(1, 3))) for _ in range(rng.randint(1, 4))]
    return "\n".join(lines)


def table(rng):
    cols = rng.randint(2, 5)
    header = "| " + " | ".join(rng.choice(WORDS).title() for _ in range(cols)) + " |"
    sep = "|" + "---|" * cols
    rows = []
    for _ in range(rng.randint(3, 12)):
        cells = [rng.choice(WORDS)] + [f"{rng.uniform(0, 1000):.2f}" for _ in range(cols - 1)]
        rows.append("| " + " | ".join(cells) + " |")
    return "\n".join([header, sep] + rows)


def bullet_list(rng):
    ordered = rng.random() < 0.5
    items = []
    for i in range(rng.randint(2, 6)):
        marker = f"{i + 1}." if ordered else "-"
        items.append(f"{marker} {sentence(rng)}")
    return "\n".join(items)


def display_math(rng):
    body = rng.choice([r"\int_0^1 f(x)\,dx = F(1) - F(0)", r"a^2 + b^2 = c^2",
                       r"\sum_{k=0}^{n} \binom{n}{k} = 2^n"])
    return rng.choice([f"$$\n{body}\n$$", f"\\[ {body} \\]", f"$${body}$$"])


def main():
    out = sys.argv[1]
    target = int(float(sys.argv[2] if len(sys.argv) > 2 else 5) * 1_000_000)
    rng = random.Random(7)
    parts, size, section = [], 0, 0
    makers = [paragraph] * 5 + [table, bullet_list, display_math]
    while size < target:
        if rng.random() < 0.1:
            section += 1
            block = "#" * rng.randint(1, 3) + f" Section {section} " + rng.choice(WORDS)
        else:
            block = rng.choice(makers)(rng)
        parts.append(block)
        size += len(block.encode()) + 2
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
