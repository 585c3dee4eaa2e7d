"""The log file as a reader checks it: every line in the one format, times in UTC, the same
lines on standard output, and no warning or error beyond those the test expects."""

import re
from collections import Counter
from dataclasses import dataclass
from datetime import datetime, timedelta, timezone

from harness.roads import check, fail

LINE = re.compile(r"^\[(\d{4})-(\d{2})-(\d{2})\]\[(\d{2}):(\d{2}):(\d{2})\]\[([^\]]+)\]\[(ERROR|WARN|INFO)\] (.*)$")


@dataclass(frozen=True)
class Record:
    time: datetime
    target: str
    level: str
    message: str


def parse(lines, road="log format"):
    records = []
    for number, line in enumerate(lines, 1):
        match = LINE.match(line)
        if not match:
            fail(road, f"log line {number} is not in the line format: {line!r}")
        year, month, day, hour, minute, second = map(int, match.groups()[:6])
        records.append(Record(datetime(year, month, day, hour, minute, second, tzinfo=timezone.utc),
                              match[7], match[8], match[9]))
    return records


def check_log(sandbox, program, started, expected_warnings=(), expected_errors=(), required_info=()):
    """The whole log of one run. `started` is the UTC time before the program was started; the
    program runs with a local time zone far from UTC, so a local time stamp would show."""
    road = "log file"
    check(sandbox.log_file.exists(), road, f"the log file {sandbox.log_file} is missing")
    lines = sandbox.log_lines()
    records = parse(lines)
    ended = datetime.now(timezone.utc)
    for record in records:
        check(started - timedelta(seconds=1) <= record.time <= ended + timedelta(seconds=1), road,
              f"time stamp {record.time:%Y-%m-%d %H:%M:%S} is not the UTC time of the run "
              f"({started:%H:%M:%S}..{ended:%H:%M:%S}): {record}")
    for level, expected in (("WARN", expected_warnings), ("ERROR", expected_errors)):
        found = Counter((r.target, r.message) for r in records if r.level == level)
        if found != Counter(expected):
            fail(road, f"{level} lines differ from those expected: expected {sorted(Counter(expected).items())}, "
                       f"found {sorted(found.items())}")
    infos = Counter((r.target, r.message) for r in records if r.level == "INFO")
    for entry, count in Counter(required_info).items():
        check(infos[entry] == count, road,
              f"INFO line {entry} expected {count} time(s), found {infos[entry]}")
    if program is not None:
        # Both targets get the same lines (standard output first, then the file).
        check(Counter(program.stdout_lines()) == Counter(lines), "log targets",
              "standard output and the log file do not hold the same lines")
    return records
