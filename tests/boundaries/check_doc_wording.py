#!/usr/bin/env python3
"""Fails when a Markdown file of the project tells how it was developed.

The project's documents say what the system is and does now; how it came
about belongs in commit messages. This check looks in every *.md file under
the given root (build folders and hidden folders left out) for wording about
periods of work ("this session", "the last stop", "at the next stop"),
dates of work ("14 Dec", "December 14", "2026-12-14"), and the history of
a change ("since fixed", "before the fix", "tried and dropped").

Domain words stay allowed: writer-history sessions, a capture's stop, the
stop of a thread.

Usage: check_doc_wording.py <root>     scan the tree
       check_doc_wording.py --self-test check the patterns against samples
"""
import pathlib
import re
import sys

MONTH = (r"(?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|"
         r"Aug(?:ust)?|Sep(?:t(?:ember)?)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)")

# (what the phrase is about, pattern); patterns are matched case-insensitively
# except the dates, whose month names are capitalised.
PHRASES = [
    ("a period of work",
     re.compile(r"\b(?:this|that|last|previous|next|earlier|later|current|whole|same|"
                r"each|every|one|work(?:ing)?)\s+(?:work\s+)?(?:session|sitting)s?\b", re.I)),
    ("a period of work", re.compile(r"\bsession'?s\s+(?:code|work|run|figures?)\b", re.I)),
    ("a period of work", re.compile(r"\bin one sitting\b", re.I)),
    ("a period of work",
     re.compile(r"\b(?:this|that|last|previous|next|earlier|later|each|every|the)\s+"
                r"stop(?:'s)?\s+(?:code|before|figures?|run|result)\b", re.I)),
    ("a period of work",
     re.compile(r"\b(?:this|that|last|previous|next|earlier|later)\s+stop(?:'s)?\b", re.I)),
    ("a period of work", re.compile(r"\bat (?:the|this|a) (?:next |last )?stop\b", re.I)),
    ("a date", re.compile(r"\b\d{1,2}(?:st|nd|rd|th)?\s+" + MONTH + r"\b(?:\s+\d{4})?")),
    ("a date", re.compile(r"\b" + MONTH + r"\s+\d{1,2}(?:st|nd|rd|th)?\b(?:,?\s+\d{4})?")),
    ("a date", re.compile(r"\b(?:19|20)\d\d-\d\d-\d\d\b")),
    ("the history of a change",
     re.compile(r"\b(?:since fixed|before the fix|after the fix|tried and (?:dropped|lost)|"
                r"was tried|were tried|no longer|used to be|at a quieter moment)\b", re.I)),
]

SELF_TEST_FLAGGED = [
    "the code of this session against the code of the last stop",
    "the last stop's code reaches 0.43",
    "Checked again at the next stop",
    "measured in one sitting of the script",
    "one run on 14 Dec",
    "on December 14, 2026",
    "results of 2026-12-14",
    "a race between scheduling and job release, since fixed",
    "1.2 µs per sample before the fix",
    "spinning was tried and lost",
    "the whole session's code",
    "Quiet machine, this session's code",
]
SELF_TEST_ALLOWED = [
    "writer-history sessions, instance-state data types",
    "a session sample with its 64-byte buffer",
    "the capture manager: start, pause, resume, stop",
    "eventfd to stop; polling mode unchanged",
    "joinable threads are joined in stopAndDelete",
    "## Decision",
    "the stop request wakes the thread",
    "Mark threaded test programs",
]


def findings(text: str):
    for number, line in enumerate(text.splitlines(), 1):
        for about, pattern in PHRASES:
            match = pattern.search(line)
            if match:
                yield number, about, match.group(0)


def self_test() -> int:
    failed = 0
    for sample in SELF_TEST_FLAGGED:
        if not list(findings(sample)):
            print(f"not flagged: {sample!r}")
            failed = 1
    for sample in SELF_TEST_ALLOWED:
        for _, about, phrase in findings(sample):
            print(f"flagged as {about} ({phrase!r}): {sample!r}")
            failed = 1
    return failed


def scan(root: pathlib.Path) -> int:
    found = []
    for path in sorted(root.rglob("*.md")):
        parts = path.relative_to(root).parts
        if any(p.startswith(".") or p.startswith("build") for p in parts[:-1]):
            continue
        for number, about, phrase in findings(path.read_text(errors="replace")):
            found.append(f"{path.relative_to(root)}:{number}: {about}: {phrase!r}")
    for entry in found:
        print(entry)
    return 1 if found else 0


def main() -> int:
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    return scan(pathlib.Path(sys.argv[1]))


if __name__ == "__main__":
    sys.exit(main())
