#!/usr/bin/python3
"""Turns a results.json of compare.py into a Markdown table and a plot.

    report.py RESULTS_JSON [--plot PNG] [--table MD]
"""

import argparse
import json

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

OURS_COLOUR = "#6d5dfc"
THEIRS_COLOUR = "#9a9a9a"


def fmt(entry, scale=1.0, digits=2, unit=""):
    if not entry:
        return "—"
    median, low, high = (entry[k] * scale for k in ("median", "min", "max"))
    return f"{median:.{digits}f}{unit} ({low:.{digits}f}–{high:.{digits}f})"


NAMES = {
    "ours": "velmora-ia",
    "ours_variant": "velmora-ia, variant",
    "ours_no_compositing": "velmora-ia, compositing off",
    "bare": "bare web view",
    "bare_document_viewer": "bare, document-viewer cache",
    "chromium": "Chromium `--app`",
}


def table(document):
    summary = document["summary"]
    who = [name for name in NAMES if name in summary]
    # Each of our subjects over the references measured in the same run.
    ratios = [(f"{mine}_over_{reference}", f"{NAMES[mine]} / {NAMES[reference]}")
              for reference in ("chromium", "bare") for mine in who
              if f"{mine}_over_{reference}" in summary]
    # Idle figures are stored per measurement and shown per minute.
    per_minute = 60 / (document["settings"]["idle_seconds"] or 60)
    rows = [
        ("Cold start: exec → window mapped (s)", "window_shown_s", 1, 2),
        ("Cold start: exec → first request to the Workspace (s)", "first_request_s", 1, 2),
        ("Cold start: exec → `/workspace` requested (s)", "workspace_request_s", 1, 2),
        ("Cold start: exec → `/workspace` loaded (s)", "workspace_loaded_s", 1, 2),
        ("Memory: PSS of all processes, loaded and idle (MiB)", "pss_kib", 1 / 1024, 0),
        ("Memory: USS (private pages only) of all processes (MiB)", "uss_kib", 1 / 1024, 0),
        ("Memory: private dirty pages of all processes (MiB)", "dirty_kib", 1 / 1024, 0),
        ("Other processes of the engine on the machine while memory was measured",
         "engine_users_outside", 1, 0),
        ("Processes", "processes", 1, 0),
        ("CPU time from exec to loaded + settle time (s)", "cpu_to_settled_s", 1, 2),
        ("Idle CPU, window shown (CPU s per minute)", "idle_shown_cpu_s", per_minute, 2),
        ("Idle CPU, window hidden (CPU s per minute)", "idle_hidden_cpu_s", per_minute, 2),
        ("Idle CPU, window shown, by the scheduler (CPU ms per minute)",
         "idle_shown_cpu_s_exact", per_minute * 1000, 1),
        ("Idle CPU, window hidden, by the scheduler (CPU ms per minute)",
         "idle_hidden_cpu_s_exact", per_minute * 1000, 1),
        ("Memory after a long time hidden: PSS (MiB)", "long_hidden_pss_kib", 1 / 1024, 0),
        ("Memory after a long time hidden: private dirty pages (MiB)", "long_hidden_dirty_kib",
         1 / 1024, 0),
    ]
    header = ["What"] + [NAMES[w] for w in who] + [label for _, label in ratios]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for label, key, scale, digits in rows:
        cells = [label] + [fmt(summary[w].get(key), scale, digits) for w in who]
        for ratio_key, _ in ratios:
            r = summary[ratio_key].get(key)
            cells.append("**%.2f**" % r if r is not None else "")
        lines.append("| " + " | ".join(cells) + " |")
    second = summary["second_launch"]
    if second["exit_s"]:
        blank = " |" * (len(header) - 2)
        lines.append(f"| Second launch: exec → exit 0 (s) | {fmt(second['exit_s'], 1, 3)} |"
                     + blank)
        lines.append(f"| Second launch: exec → running window mapped (s) | "
                     f"{fmt(second['shown_s'], 1, 3)} |" + blank)
    return "\n".join(lines) + "\n"


def breakdown_table(document):
    b = document["second_launch_breakdown"]
    if not b:
        return ""
    t, loader = b["trace"], b["loader"]
    lines = ["| Later launch, where the time goes | Figure |", "|---|---|"]
    lines.append(f"| shared libraries it links (ldd) | {b['libraries']} |")
    if "loader_s" in loader:
        lines.append(f"| dynamic loader, start-up total (`LD_DEBUG=statistics`) | "
                     f"{loader['loader_s'] * 1000:.1f} ms |")
    for key in ("load_share", "relocation_share"):
        if key in loader:
            lines.append(f"| … of which {key.split('_')[0]}ing | {loader[key]} |")
    if "relocations" in loader:
        lines.append(f"| symbol relocations at start-up | {loader['relocations']} "
                     f"(+{loader.get('relative_relocations', 0)} relative) |")
    lines += [
        f"| under strace (median of 5): exec → last shared library opened | "
        f"{t['exec_to_libraries_opened_s'] * 1000:.1f} ms |",
        f"| under strace: → the guard's first step (relocation, library constructors, "
        f"`main`) | {t['libraries_opened_to_guard_s'] * 1000:.1f} ms |",
        f"| under strace: guard → exit (hand-over to the running copy) | "
        f"{t['guard_to_exit_s'] * 1000:.1f} ms |",
        f"| under strace: exit → reaped by the parent | {t['exit_to_reaped_s'] * 1000:.1f} ms |",
        f"| sockets it connects to | {', '.join('`%s`' % c for c in t['connections'])} |",
        f"| for scale: exec → exit of `/bin/true` | {b['exec_true_s'] * 1000:.1f} ms |",
    ]
    return "\n".join(lines) + "\n"


SERIES = (("velmora-ia", OURS_COLOUR), ("Chromium --app", THEIRS_COLOUR),
          ("velmora-ia, compositing off", "#b9b0ff"))


def bars(axis, title, unit, values, labels):
    """values: one (ours, theirs, ours without compositing) triple of summary
    entries per group; an entry may be None."""
    width = 0.27
    for index, (name, colour) in enumerate(SERIES):
        offset = (index - 1) * width
        medians, lows, highs, xs = [], [], [], []
        for i, group in enumerate(values):
            entry = group[index] if index < len(group) else None
            if not entry:
                continue
            xs.append(i + offset)
            medians.append(entry["median"])
            lows.append(entry["median"] - entry["min"])
            highs.append(entry["max"] - entry["median"])
        if not xs:
            continue
        axis.bar(xs, medians, width, color=colour, label=name,
                 yerr=[lows, highs], capsize=3, ecolor="#333")
        for x, m in zip(xs, medians):
            axis.annotate(f"{m:.2f}" if m < 10 else f"{m:.0f}", (x, m), ha="center",
                          va="bottom", fontsize=7, xytext=(0, 3), textcoords="offset points")
    axis.set_xticks(list(range(len(values))))
    axis.set_xticklabels(labels, fontsize=9)
    axis.set_title(title, fontsize=10)
    axis.set_ylabel(unit)
    axis.spines[["top", "right"]].set_visible(False)


def scaled(entry, factor):
    if not entry:
        return None
    return {k: (v * factor if k != "n" else v) for k, v in entry.items()}


def plot(document, path):
    s = document["summary"]
    who = [s.get("ours"), s.get("chromium"), s.get("ours_no_compositing")]
    per_minute = 60 / (document["settings"]["idle_seconds"] or 60)

    def group(key, factor=1.0):
        return tuple(scaled(w.get(key), factor) if w else None for w in who)

    figure, axes = plt.subplots(1, 3, figsize=(14, 4.4))
    bars(axes[0], "Cold start (median, min–max)", "seconds from exec",
         [group("window_shown_s"), group("workspace_loaded_s")],
         ["window mapped", "/workspace loaded"])
    bars(axes[1], "Memory, Workspace loaded and idle", "PSS, MiB (all processes)",
         [group("pss_kib", 1 / 1024)], ["sum of PSS"])
    bars(axes[2], "Idle CPU", "CPU seconds per minute",
         [group("idle_shown_cpu_s", per_minute), group("idle_hidden_cpu_s", per_minute)],
         ["window shown", "window hidden"])
    axes[0].legend(fontsize=8, frameon=False)
    m = document["machine"]
    figure.suptitle(f"velmora-ia vs {m['chromium'].split(' built')[0]} app window — "
                    f"{m['date']}, {m['cores']} shared cores, Xvfb", fontsize=11)
    figure.tight_layout()
    figure.savefig(path, dpi=110)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("--plot")
    parser.add_argument("--table")
    args = parser.parse_args()
    with open(args.results) as f:
        document = json.load(f)
    text = table(document) + "\n" + breakdown_table(document)
    if args.table:
        with open(args.table, "w") as f:
            f.write(text)
    print(text)
    if args.plot:
        plot(document, args.plot)


if __name__ == "__main__":
    main()
