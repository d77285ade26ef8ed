#!/usr/bin/env python3
"""Independent oracle for the GTIN and VAT-id checks: prints generated numbers with python-stdnum's
verdict, one per line: KIND NUMBER VERDICT CHECK (VERDICT 1/0, CHECK the check character stdnum
computes for the number without its last character, "-" where stdnum has no such function).

For every generated body all ten last digits are printed (so the check digit is compared through
the digit that passes), and a valid number with one body digit changed. Exit code 3 when stdnum
is missing, so the caller can skip with a message."""
import random
import sys

try:
    from stdnum import ean, isbn, luhn
    from stdnum.iso7064 import mod_11_10
    from stdnum.at import uid
    from stdnum.dk import cvr
    from stdnum.fi import alv
    from stdnum.pl import nip
    from stdnum.si import ddv
except ImportError as e:
    print('stdnum missing: %s' % e)
    sys.exit(3)

rnd = random.Random(20241213)
DIGITS = '0123456789'


def body(n, first='0123456789'):
    return rnd.choice(first) + ''.join(rnd.choice(DIGITS) for _ in range(n - 1))


def mutate(number, last_fixed=1, start=0):
    """The number with one digit before its last changed."""
    i = rnd.randrange(start, len(number) - last_fixed)
    d = rnd.choice([c for c in DIGITS if c != number[i]])
    return number[:i] + d + number[i + 1:]


def emit(kind, number, verdict, check):
    print('%s %s %d %s' % (kind, number, 1 if verdict else 0, check))


def series(kind, make_body, calc, verdict, count, tails=DIGITS, prefix_len=0):
    for _ in range(count):
        b = make_body()
        c = calc(b) if calc else '-'
        for t in tails:
            emit(kind, b + t, verdict(b + t), c)
        # stdnum's SI check can be "11" (no valid number for this body): no mutation then.
        if calc and len(calc(b)) == 1:
            valid = b + calc(b)
            m = mutate(valid, start=prefix_len)
            emit(kind, m, verdict(m), calc(m[:-1]))


for length in (8, 12, 13, 14):
    series('EAN', lambda length=length: body(length - 1), ean.calc_check_digit, ean.is_valid, 60)
series('ISBN10', lambda: body(9), isbn._calc_isbn10_check_digit, isbn.is_valid, 80, tails=DIGITS + 'Xx')
# German numbers never begin with 0 (a rule of its own, before the check digit).
series('DE', lambda: body(8, '123456789'), mod_11_10.calc_check_digit, mod_11_10.is_valid, 80, prefix_len=1)
series('AT', lambda: 'U' + body(7), uid.calc_check_digit, uid.is_valid, 80, prefix_len=1)
# stdnum's it.iva also checks an office-code range and refuses seven leading zeros: Luhn only.
series('IT', lambda: body(10), luhn.calc_check_digit, luhn.is_valid, 80)
# stdnum's dk.cvr also refuses a first digit 0: the weighted sum only.
series('DK', lambda: body(7), None, lambda n: cvr.checksum(n) == 0, 80)
series('FI', lambda: body(7), None, alv.is_valid, 80)
series('PL', lambda: body(9), None, nip.is_valid, 80)
# stdnum's si.ddv also refuses a first digit 0: its check digit only.
series('SI', lambda: body(7), ddv.calc_check_digit, lambda n: ddv.calc_check_digit(n[:-1]) == n[-1], 120)
