#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, lowest first, are the folders of the table below. A file may
include headers of its own folder and of lower layers only; features of the
same rank stay out of each other's way, and nothing includes the composition
root (app/). The portable layers also include no header of one operating
system or toolkit, so that the same core builds for every platform.
"""

import pathlib
import re
import sys

RANKS = {
    "base": 0,
    "platform": 1,  # the interfaces: platform/*.h
    "config": 2,
    "lifecycle": 3,
    "window": 4,
    "web": 5,
    "update": 5,
    "window_state": 5,
    "single_instance": 5,
    "tray": 6,
    "platform/gtk": 7,
    "platform/posix": 7,
    "platform/win": 7,
    "app": 8,
}
PORTABLE_RANK_LIMIT = 6  # base … tray

# Headers that tie code to one operating system, toolkit or library that the
# platform layer wraps.
SYSTEM_ONLY = re.compile(
    r"^(unistd\.h|fcntl\.h|pwd\.h|dlfcn\.h|poll\.h|signal\.h|sys/.*|netinet/.*|"
    r"windows\.h|winhttp\.h|shlobj\.h|shellapi\.h|commctrl\.h|objbase\.h|"
    r"gtk/.*|gdk/.*|glib.*|gio/.*|webkit2/.*|libsoup/.*|curl/.*)$",
    re.IGNORECASE,
)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_of(relative: str):
    parts = relative.split("/")
    if parts[0] == "platform":
        if len(parts) >= 3:
            return "platform/" + parts[1]
        return "platform"
    return parts[0] if parts[0] in RANKS else None


def check(root: pathlib.Path):
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c") or not path.is_file():
            continue
        relative = path.relative_to(root).as_posix()
        if relative.startswith(("build", "tests/", "fuzz/", "bench/", "tools/")):
            continue
        own = layer_of(relative)
        if own is None:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, target = match.groups()
            where = f"{relative}:{number}: {line.strip()}"
            if quote == "<":
                if RANKS[own] <= PORTABLE_RANK_LIMIT and SYSTEM_ONLY.match(target):
                    problems.append(f"{where}: a portable layer includes a system header")
                continue
            other = layer_of(target)
            if other is None or other == own:
                continue
            if other == "app":
                problems.append(f"{where}: nothing includes the composition root")
            elif RANKS[other] >= RANKS[own]:
                problems.append(f"{where}: {own}/ may not include {other}/ (not below it)")
    return problems


def self_test():
    """The check must see each kind of fault in a small tree of its own."""
    import tempfile

    tree = {
        "base/ok.h": '#include "base/result.h"\n#include <vector>\n',
        "config/up.cpp": '#include "web/navigation_policy.h"\n',
        "web/side.cpp": '#include "update/manifest.h"\n',
        "tray/root.cpp": '#include "app/setup.h"\n',
        "update/posix.cpp": "#include <unistd.h>\n",
        "platform/gtk/fine.cpp": '#include "tray/tray_menu.h"\n#include <gtk/gtk.h>\n',
        "platform/web_window.h": '#include "platform/gtk/x.h"\n',
    }
    expected = {"config/up.cpp", "web/side.cpp", "tray/root.cpp", "update/posix.cpp",
                "platform/web_window.h"}
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for name, text in tree.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        found = {problem.split(":", 1)[0] for problem in check(root)}
    if found != expected:
        print(f"self-test: flagged {sorted(found)}, expected {sorted(expected)}")
        return False
    return True


def main():
    if not self_test():
        return 1
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = check(root)
    for problem in problems:
        print(problem)
    print(f"{len(problems)} include(s) against the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
