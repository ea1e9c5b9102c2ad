"""Clock texts as ICU (through PyICU) gives them, for the clock format tests.

Each line of standard input is "locale|zone|part|style|military[|seconds]": locale empty means the user's
locale, given as the LC_TIME of the process; part is "date" or "time"; seconds are added to the instant.
Each answer line is the text.
"""
import os
import sys

import icu

INSTANT = 1773570598.0  # 2026-03-15 10:29:58 UTC, in seconds as PyICU takes dates

FIXED_DATES = {1: "M/d/yy", 2: "MMM d, yyyy", 3: "MMMM d, yyyy", 4: "EEEE, MMMM d, yyyy"}


def wall(zone, instant):
    tz = icu.TimeZone.createTimeZone(zone)
    raw, dst = tz.getOffset(instant, False)
    return instant + (raw + dst) / 1000.0


def gmt_format(pattern, locale, seconds):
    formatter = icu.SimpleDateFormat(pattern, locale)
    formatter.setTimeZone(icu.TimeZone.createTimeZone("GMT"))
    return formatter.format(seconds)


def zone_text(style, locale, zone, instant):
    # What a formatter made for the skeleton uses: the generator's best pattern for it.
    generator = icu.DateTimePatternGenerator.createInstance(locale)
    formatter = icu.SimpleDateFormat(generator.getBestPattern("z" if style == 3 else "zzzz"), locale)
    formatter.setTimeZone(icu.TimeZone.createTimeZone(zone))
    return formatter.format(instant)


def user_time_pattern(locale, seconds, military):
    source = icu.DateFormat.createTimeInstance(
        icu.DateFormat.kMedium if seconds else icu.DateFormat.kShort, locale).toPattern()
    if military and "H" not in source:
        source = source.replace("h", "H").replace("a", "")
    elif not military and "h" not in source:
        source = source.replace("H", "h")
        if "a" not in source:
            source += " a"
    return source.replace(" ", "\u202f")


def answer(line):
    fields = line.split("|")
    name, zone, part, style, military = fields[:5]
    instant = INSTANT + (float(fields[5]) if len(fields) > 5 else 0.0)
    style, military = int(style), military == "1"
    given = bool(name)
    locale = icu.Locale(name if given else os.environ["LC_TIME"].split(".")[0])
    seconds = wall(zone, instant)
    if part == "date":
        if given:
            pattern = FIXED_DATES[style]
        elif style == 1:
            pattern = icu.DateFormat.createDateInstance(icu.DateFormat.kShort, locale).toPattern()
        elif style == 4:
            pattern = icu.DateFormat.createDateInstance(icu.DateFormat.kFull, locale).toPattern()
        else:
            pattern = icu.DateFormat.createDateInstance(icu.DateFormat.kLong, locale).toPattern()
            if style == 2:
                pattern = pattern.replace("MMMM", "MMM")
        return gmt_format(pattern, locale, seconds)
    with_seconds = style != 1
    if given:
        pattern = ("H:mm:ss" if with_seconds else "H:mm") if military else (
            "h:mm:ss\u202fa" if with_seconds else "h:mm\u202fa")
    else:
        pattern = user_time_pattern(locale, with_seconds, military)
    if style in (3, 4):
        pattern += " '" + zone_text(style, locale, zone, instant) + "'"
    return gmt_format(pattern, locale, seconds)


for request in sys.stdin.read().splitlines():
    print(answer(request))
