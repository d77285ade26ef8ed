#!/usr/bin/env python3
"""Reference of the editor's find and replace: reads a JSON list of cases
{"text", "sought", "matchCase", "wholeWord"} and writes, per case, every index at which the sought
text matches ("all") and the non-overlapping matches from left to right ("scan"), as UTF-16
offsets. Only A-Z fold without matchCase; a word character is one of the Unicode general
categories L*, M*, N* or Pc of the whole code point."""
import json
import sys
import unicodedata

WORD = {"Ll", "Lm", "Lo", "Lt", "Lu", "Mc", "Me", "Mn", "Nd", "Nl", "No", "Pc"}


def fold(s):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in s)


def utf16_offset(s, i):
    return len(s[:i].encode("utf-16-le")) // 2


def is_word(c):
    return unicodedata.category(c) in WORD


def match_at(text, folded_text, sought, folded_sought, i, match_case, whole_word):
    if i < 0 or i + len(sought) > len(text) or not text:
        return False
    hay, needle = (text, sought) if match_case else (folded_text, folded_sought)
    if not hay.startswith(needle, i):
        return False
    if whole_word:
        if i > 0 and is_word(text[i - 1]):
            return False
        end = i + len(sought)
        if end < len(text) and is_word(text[end]):
            return False
    return True


def main():
    cases = json.load(open(sys.argv[1], encoding="utf-8"))
    out = []
    for c in cases:
        text, sought = c["text"], c["sought"]
        ft, fs = fold(text), fold(sought)
        args = (c["matchCase"], c["wholeWord"])
        every = [utf16_offset(text, i) for i in range(len(text)) if match_at(text, ft, sought, fs, i, *args)]
        scan = []
        i = 0
        while sought and i <= len(text) - len(sought):
            if match_at(text, ft, sought, fs, i, *args):
                scan.append(utf16_offset(text, i))
                i += len(sought)
            else:
                i += 1
        out.append({"all": every, "scan": scan})
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
