#!/usr/bin/env python3
"""Converts the artwork of the npm package @fluentui/svg-icons into the glyph store's document form.

Run once by hand on the unpacked package, never at build time; the output is committed:

    npm pack @fluentui/svg-icons@1.1.343            # outside the repository
    tar xzf fluentui-svg-icons-1.1.343.tgz
    tools/glyphs/convert_fluent.py package/icons data/glyphs

It reads the name tables in data/glyphs (names.txt, size20.txt, styles.txt, pairs.txt,
gradients.txt) and writes data/glyphs/fluent.txt: one line per converted glyph, the glyph name, a
tab and the document without its final line feed (every converted document ends with one).
Glyphs whose document is kept under data/glyphs/drawn are not converted. Misses are listed in
data/glyphs/fluent-misses.txt and on stderr; nothing is guessed.

The document form: root attributes "width height viewBox xmlns" in this order, everything on one
line, compact path data (quadratic segments turned into cubics, "Z" for "z", every subpath closed,
at most two decimals), gradient ids "a", "b", ... in order of first use in one final defs element.
Anything outside that form makes the converter refuse the glyph.
"""
import math
import os
import re
import sys
import xml.etree.ElementTree as ET

SVG_NS = 'http://www.w3.org/2000/svg'
PAINTED_ATTRS = ('fill-rule', 'clip-rule', 'd', 'fill', 'fill-opacity', 'opacity')
# The package paints the parts of a colour icon that follow the text colour in this grey; in the
# store such a part has no fill of its own, so that it takes the caller's base colour.
INK = '#212121'


class Refused(Exception):
    pass


# ---- numbers and path data ---------------------------------------------------------------------

def fmt(v):
    """At most two decimals, no trailing zeros, no zero before the point, no minus zero."""
    v = round(v + 0.0, 2)
    if abs(v) < 0.005:
        return '0'
    s = ('%.2f' % v).rstrip('0').rstrip('.')
    if s.startswith('0.'):
        s = s[1:]
    elif s.startswith('-0.'):
        s = '-' + s[2:]
    return s


ARGC = {'M': 2, 'L': 2, 'H': 1, 'V': 1, 'C': 6, 'S': 4, 'Q': 4, 'T': 2, 'A': 7, 'Z': 0}
NUM = re.compile(r'[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?')
SEP = re.compile(r'[\s,]*')


def parse_path(d):
    """Segments as (command letter, [args]) with implicit repeats made explicit. Arc flags are
    single digits and may stand without a separator ("a1 1 0 011 1")."""
    segs = []
    cmd = None
    pos = SEP.match(d, 0).end()
    while pos < len(d):
        c = d[pos]
        if c in ARGC or c.upper() in ARGC and c.isalpha():
            cmd = c
            pos = SEP.match(d, pos + 1).end()
            if cmd in 'Zz':
                segs.append((cmd, []))
            continue
        if cmd is None or cmd in 'Zz':
            raise Refused('number without command at %d' % pos)
        args = []
        for k in range(ARGC[cmd.upper()]):
            if cmd.upper() == 'A' and k in (3, 4):
                if pos >= len(d) or d[pos] not in '01':
                    raise Refused('bad arc flag at %d' % pos)
                args.append(float(d[pos]))
                pos += 1
            else:
                m = NUM.match(d, pos)
                if not m:
                    raise Refused('number expected at %d in %r' % (pos, d[:40]))
                args.append(float(m.group(0)))
                pos = m.end()
            pos = SEP.match(d, pos).end()
        segs.append((cmd, args))
        if cmd == 'M':
            cmd = 'L'
        elif cmd == 'm':
            cmd = 'l'
    return segs


def normalise(segs):
    """Quadratics to cubics, every subpath closed, current point tracked for relative forms."""
    out = []
    cx = cy = 0.0       # current point
    sx = sy = 0.0       # subpath start
    qx = qy = None      # last quadratic control point (absolute), for T
    open_sub = False
    first = True
    for cmd, a in segs:
        up = cmd.upper()
        rel = cmd != up and not first
        if first and cmd == 'm':
            rel = True  # a leading "m" is absolute; relative to (0, 0) gives the same numbers
        first = False
        if up == 'M':
            if open_sub:
                out.append(('Z', []))
                cx, cy = sx, sy
            x, y = (cx + a[0], cy + a[1]) if rel else (a[0], a[1])
            out.append((cmd, a))
            cx, cy, sx, sy = x, y, x, y
            open_sub = True
            qx = qy = None
            continue
        if up == 'Z':
            out.append(('Z', []))
            cx, cy = sx, sy
            open_sub = False
            qx = qy = None
            continue
        if not open_sub:
            # drawing after Z starts a new subpath at the last start point
            open_sub = True
        ox, oy = (cx, cy) if rel else (0.0, 0.0)
        if up in ('Q', 'T'):
            if up == 'Q':
                x1, y1, x, y = ox + a[0], oy + a[1], ox + a[2], oy + a[3]
            else:
                x, y = ox + a[0], oy + a[1]
                if qx is None:
                    x1, y1 = cx, cy
                else:
                    x1, y1 = 2 * cx - qx, 2 * cy - qy
            c1x, c1y = cx + 2.0 / 3.0 * (x1 - cx), cy + 2.0 / 3.0 * (y1 - cy)
            c2x, c2y = x + 2.0 / 3.0 * (x1 - x), y + 2.0 / 3.0 * (y1 - y)
            if rel:
                out.append(('c', [c1x - cx, c1y - cy, c2x - cx, c2y - cy, x - cx, y - cy]))
            else:
                out.append(('C', [c1x, c1y, c2x, c2y, x, y]))
            qx, qy = x1, y1
            cx, cy = x, y
            continue
        qx = qy = None
        if up == 'H':
            cx = ox + a[0] if rel else a[0]
        elif up == 'V':
            cy = oy + a[0] if rel else a[0]
        elif up == 'A':
            cx, cy = ox + a[5], oy + a[6]
        else:
            cx, cy = ox + a[-2], oy + a[-1]
        out.append((cmd, a))
    if open_sub:
        out.append(('Z', []))
    return out


def write_path(segs, lower_z=False):
    s = []
    prev = None          # previous command letter as written
    last_num = None      # text of the last number written
    for cmd, a in segs:
        letter = 'z' if (cmd == 'Z' and lower_z) else cmd
        implicit = (prev == letter and letter not in 'MmZz') or \
                   (prev == 'M' and letter == 'L') or (prev == 'm' and letter == 'l')
        if not implicit:
            s.append(letter)
            last_num = None
        if letter not in ('Z', 'z'):
            # a chain of line-tos after a move-to stays in the move-to's implicit form
            prev = prev if implicit and prev in 'Mm' else letter
        else:
            prev = letter
        for k, v in enumerate(a):
            if cmd.upper() == 'A' and k in (3, 4):
                t = '1' if v else '0'
            else:
                t = fmt(v)
            if last_num is not None and not (t.startswith('-') or (t.startswith('.') and '.' in last_num)):
                s.append(' ')
            s.append(t)
            last_num = t
    return ''.join(s)


def compact_path(d, lower_z=False):
    return write_path(normalise(parse_path(d)), lower_z)


# ---- documents ---------------------------------------------------------------------------------

def root_tag(w, h):
    return '<svg width="%s" height="%s" viewBox="0 0 %s %s" xmlns="%s">' % (w, h, w, h, SVG_NS)


def load(path):
    try:
        tree = ET.parse(path)
    except ET.ParseError as e:
        raise Refused('not XML: %s' % e)
    root = tree.getroot()
    if root.tag != '{%s}svg' % SVG_NS:
        raise Refused('root is not svg')
    return root


def local(tag):
    return tag.split('}', 1)[1] if '}' in tag else tag


def size_of(root, expect):
    w, h, vb = root.get('width'), root.get('height'), root.get('viewBox')
    if vb != '0 0 %s %s' % (w, h):
        raise Refused('view box %r does not match %sx%s' % (vb, w, h))
    if (w, h) != expect:
        raise Refused('size %sx%s, expected %sx%s' % (w, h, expect[0], expect[1]))
    return w, h


def colour(v):
    if v is None or v == 'none':
        return v
    if re.fullmatch(r'#[0-9a-fA-F]{6}', v):
        return v.upper()
    if v.lower() == '#fff':
        return '#fff'
    raise Refused('paint %r' % v)


def convert_filled(path, expect):
    root = load(path)
    w, h = size_of(root, expect)
    extra = set(root.keys()) - {'width', 'height', 'viewBox'}
    if extra:
        raise Refused('root attributes %s' % sorted(extra))
    parts = [root_tag(w, h)]
    for el in root:
        if local(el.tag) != 'path':
            raise Refused('element %s' % local(el.tag))
        attrs = set(el.keys())
        if attrs - {'d', 'opacity'}:
            raise Refused('path attributes %s' % sorted(attrs))
        p = '<path d="%s"' % compact_path(el.get('d'))
        if el.get('opacity') is not None:
            p += ' opacity="%s"' % fmt(float(el.get('opacity')))
        parts.append(p + '/>')
    if len(parts) == 1:
        raise Refused('no path')
    return ''.join(parts) + '</svg>'


def convert_coloured(name, path, gradients, expect):
    """Multi-colour glyphs: paths with fixed fills or gradient fills, gradients from the table."""
    root = load(path)
    w, h = size_of(root, expect)
    extra = set(root.keys()) - {'width', 'height', 'viewBox', 'fill'}
    if extra or root.get('fill') not in (None, 'none'):
        raise Refused('root attributes %s' % sorted(root.keys()))
    philadelphia = name == 'flag_pride_philadelphia'
    ids = {}
    parts = [root_tag(w, h)]
    for el in root:
        tag = local(el.tag)
        if tag == 'defs':
            continue
        if tag != 'path':
            raise Refused('element %s' % tag)
        if set(el.keys()) - set(PAINTED_ATTRS):
            raise Refused('path attributes %s' % sorted(el.keys()))
        fill = el.get('fill')
        m = re.fullmatch(r'url\(#([^)]+)\)', fill or '')
        if m:
            old = m.group(1)
            if old not in ids:
                ids[old] = chr(ord('a') + len(ids))
            fill = 'url(#%s)' % ids[old]
        elif (fill or '').upper() == INK:
            fill = None  # the package's ink: the element takes the caller's base colour from the root
        else:
            fill = colour(fill)
        vals = {'fill-rule': el.get('fill-rule'), 'clip-rule': el.get('clip-rule'),
                'd': compact_path(el.get('d'), lower_z=philadelphia and fill is not None),
                'fill': fill, 'fill-opacity': el.get('fill-opacity'), 'opacity': el.get('opacity')}
        order = ('fill', 'd') if philadelphia else PAINTED_ATTRS
        if philadelphia:
            order = ('fill', 'd', 'fill-opacity', 'opacity')
        p = '<path'
        for k in order:
            if vals.get(k) is not None:
                v = vals[k]
                if k in ('fill-opacity', 'opacity'):
                    v = fmt(float(v))
                p += ' %s="%s"' % (k, v)
        parts.append(p + '/>')
    rows = gradients.get(name, [])
    if len(rows) != len(ids):
        raise Refused('%d gradient references, %d gradients in the table' % (len(ids), len(rows)))
    if rows:
        used = set(ids.values())
        if {r[1] for r in rows} != used:
            raise Refused('gradient ids %s against %s' % (sorted(used), sorted(r[1] for r in rows)))
        parts.append('<defs>')
        for r in rows:
            parts.append(gradient(r))
        parts.append('</defs>')
    return ''.join(parts) + '</svg>'


def gradient(r):
    _, gid, kind, geo, o1, c1, a1, o2, c2, a2 = r

    def stop(o, c, a):
        s = '<stop'
        if o != '-':
            s += ' offset="%s"' % o
        s += ' stop-color="%s"' % c
        if a != '-':
            s += ' stop-opacity="%s"' % a
        return s + '/>'
    if kind == 'linear':
        x1, y1, x2, y2 = geo.split()
        head = '<linearGradient id="%s" x1="%s" y1="%s" x2="%s" y2="%s" gradientUnits="userSpaceOnUse">' % (
            gid, x1, y1, x2, y2)
        tail = '</linearGradient>'
    else:
        head = ('<radialGradient id="%s" cx="0" cy="0" r="1" gradientUnits="userSpaceOnUse" '
                'gradientTransform="%s">' % (gid, geo))
        tail = '</radialGradient>'
    return head + stop(o1, c1, a1) + stop(o2, c2, a2) + tail


# ---- tables ------------------------------------------------------------------------------------

def read_words(path):
    with open(path, encoding='ascii') as f:
        return f.read().split()


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: convert_fluent.py <package icons folder> <data/glyphs folder>')
    icons, data = sys.argv[1], sys.argv[2]
    names = read_words(os.path.join(data, 'names.txt'))
    size20 = set(read_words(os.path.join(data, 'size20.txt')))
    styles = {}
    with open(os.path.join(data, 'styles.txt'), encoding='ascii') as f:
        for line in f:
            kind, *members = line.split()
            for n in members:
                styles[n] = kind
    gradients = {}
    with open(os.path.join(data, 'gradients.txt'), encoding='ascii') as f:
        for line in f:
            r = line.rstrip('\n').split('\t')
            gradients.setdefault(r[0], []).append(r)
    pairs = {}
    with open(os.path.join(data, 'pairs.txt'), encoding='ascii') as f:
        for line in f:
            a, b = line.split()
            pairs[b] = a  # the second name of a pair carries the first one's document
    drawn = {os.path.splitext(f)[0] for f in os.listdir(os.path.join(data, 'drawn', 'color'))}

    out, misses = {}, []
    for name in names:
        if name in drawn or name in pairs:
            continue
        low = name.lower()
        expect = ('25', '24') if name == 'mail_rewind' else (('20', '20') if name in size20 else ('24', '24'))
        sz = '20' if name in size20 else '24'
        style = styles.get(name, 'filled')
        try:
            if style == 'filled':
                src = [os.path.join(icons, '%s_%s_%s.svg' % (low, sz, v)) for v in ('regular', 'filled')]
                src = next((p for p in src if os.path.exists(p)), None)
                if not src:
                    raise Refused('no file')
                out[name] = convert_filled(src, expect)
            elif style == 'multicolour' and name == low:
                cands = [os.path.join(icons, '%s_24_%s.svg' % (low, v)) for v in ('color', 'regular', 'filled')]
                src = next((p for p in cands if os.path.exists(p)), None)
                if not src:
                    raise Refused('no file')
                out[name] = convert_coloured(name, src, gradients, expect)
            else:
                continue  # line glyphs are drawn by hand
        except Refused as e:
            misses.append('%s\t%s' % (name, e))
    for second, first in pairs.items():
        if first in out:
            out[second] = out[first]
    with open(os.path.join(data, 'fluent.txt'), 'w', encoding='ascii', newline='\n') as f:
        for name in names:
            if name in out:
                f.write('%s\t%s\n' % (name, out[name]))
    with open(os.path.join(data, 'fluent-misses.txt'), 'w', encoding='ascii', newline='\n') as f:
        for m in misses:
            f.write(m + '\n')
    for m in misses:
        print('miss: ' + m, file=sys.stderr)
    print('%d converted, %d missed' % (len(out), len(misses)), file=sys.stderr)


if __name__ == '__main__':
    main()
