#!/usr/bin/env python3
# Puts groff's break points back into a Japanese manual page after it was
# edited. Japanese has no spaces, and groff 1.22 breaks lines only at spaces
# and at \: (its character flags do not reach Unicode characters): a \: goes
# after each 、。！？）」 and after a run of hiragana that a kanji or katakana
# follows (the end of a particle or an inflection, where Japanese text is
# broken by phrase), and a text line that ends and begins in Japanese is
# joined to the next with \c, without the space groff would put between them.
# The NAME line is left alone: whatis reads it as it stands.
# Usage: breaks.py PAGE...   (rewrites each page in place)
import sys

PUNCT = '、。！？）」'


def hiragana(c):
    return '\u3041' <= c <= '\u309f'


def kanji_or_katakana(c):
    return '\u30a0' <= c <= '\u30ff' or '\u4e00' <= c <= '\u9fff'


def wide(c):
    return ord(c) > 0x2e7f


for path in sys.argv[1:]:
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    out = []
    section = ''
    for i, line in enumerate(lines):
        if line.startswith('.SH'):
            section = line[3:].strip()
        # The NAME line is read by whatis as it stands: no escapes there.
        if line == '' or line[0] in ".'" or section == '名前':
            out.append(line)
            continue
        line = line.replace('\\:', '')
        if line.endswith('\\c'):
            line = line[:-2]
        text = ''
        for j, c in enumerate(line):
            text += c
            nxt = line[j + 1] if j + 1 < len(line) else ''
            if not nxt or nxt == '\\' or nxt in PUNCT:
                continue
            if c in PUNCT or (hiragana(c) and kanji_or_katakana(nxt)):
                text += '\\:'
        following = lines[i + 1] if i + 1 < len(lines) else ''
        starts_text = following[:1] not in ('', '.', "'") and (wide(following[0]) or following.startswith('\\f'))
        if text and wide(text[-1]) and starts_text:
            text += '\\c'
        out.append(text)
    with open(path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(out))
