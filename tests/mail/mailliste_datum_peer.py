#!/usr/bin/env python3
# Date groups and date texts of the mail list, computed independently with zoneinfo: for each
# fixed "today" in Europe/Berlin, random receive times around it. One line per case:
# <today unix> <receive unix> <group>|<date text>
import random
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

BERLIN = ZoneInfo("Europe/Berlin")
WEEKDAYS = ["Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"]
SHORT = ["Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"]  # index = date.weekday()

TODAYS = [
    datetime(2026, 12, 14, 9, 0, tzinfo=BERLIN),    # a Monday
    datetime(2026, 12, 20, 23, 30, tzinfo=BERLIN),  # a Sunday
    datetime(2027, 1, 1, 0, 15, tzinfo=BERLIN),     # 1 January
    datetime(2026, 3, 29, 12, 0, tzinfo=BERLIN),    # last Sunday of March (clocks go forward)
    datetime(2026, 10, 25, 12, 0, tzinfo=BERLIN),   # last Sunday of October (clocks go back)
]


def group(d, t):
    if d == t:
        return "Heute"
    if d == t - timedelta(days=1):
        return "Gestern"
    w = t - timedelta(days=t.weekday())
    if d >= w:
        return WEEKDAYS[d.weekday()]
    if d >= w - timedelta(days=7):
        return "Letzte Woche"
    if d >= w - timedelta(days=14):
        return "Vor zwei Wochen"
    if d >= w - timedelta(days=21):
        return "Vor drei Wochen"
    if (d.year, d.month) == (t.year, t.month):
        return "Früher in diesem Monat"
    first = t.replace(day=1)
    prev = first - timedelta(days=1)
    if (d.year, d.month) == (prev.year, prev.month):
        return "Letzter Monat"
    return "Älter"


def text(local, t):
    d = local.date()
    if d == t:
        return local.strftime("%H:%M")
    if 1 <= (t - d).days <= 6:
        return SHORT[d.weekday()] + local.strftime(" %H:%M")
    return local.strftime("%d.%m.%Y")


rng = random.Random(4711)
for today in TODAYS:
    t = today.date()
    for _ in range(200):
        # Mostly the last ten weeks, some hours around midnight and the clock change, a few ahead.
        r = rng.random()
        if r < 0.8:
            delta = timedelta(seconds=rng.randint(-70 * 86400, 0))
        elif r < 0.95:
            delta = timedelta(seconds=rng.randint(-3 * 86400, 3600))
        else:
            delta = timedelta(seconds=rng.randint(0, 3 * 86400))
        utc = today.astimezone(timezone.utc) + delta
        local = utc.astimezone(BERLIN)
        print(int(today.timestamp()), int(utc.timestamp()), group(local.date(), t) + "|" + text(local, t))
