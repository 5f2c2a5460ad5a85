#!/usr/bin/env python3
"""The tables of a side-by-side run, in Markdown, from its results file.

  summary.py RESULTS.tsv [MORE.tsv...]

Several files (runs of the command) are read as one: every figure is then
over all their runs. Each file holds "# ..." lines (machine, settings, "# FAILED: ..." for a run
that exited non-zero) and the runs' lines: "R<TAB>key<TAB>metric=value..."
from vrn_e2e_bench and the anchors, "T<TAB>key<TAB>thread=...<TAB>cores=..."
per server thread. Every figure is the median over the runs, with the
range (min-max) beside it. The last table puts each target of the trace
call's work beside its figure: met or not met. Exit status 1 when a run
failed or lost, doubled or reordered a line.
"""
import statistics
import sys
from collections import OrderedDict, defaultdict

CHECKS = ("lost", "twice", "out_of_order", "unexpected", "failed_sends")


def faulty_runs(v):
    """Runs of a key whose read-back found a fault."""
    return sum(1 for i in range(len(v["_runs"]))
               if any(i < len(v.get(c, [])) and v[c][i] for c in CHECKS))


def fmt(v):
    if v is None:
        return "-"
    if abs(v) >= 1e6:
        return f"{v / 1e6:.2f}M"
    if abs(v) >= 1e5:
        return f"{v / 1e3:.0f}k"
    if abs(v) >= 1e3:
        return f"{v / 1e3:.1f}k"
    if abs(v) >= 10:
        return f"{v:.0f}"
    return f"{v:.2f}"


def fmt_time(v, unit):
    """A duration given in `unit` ("ns" or "us") in the unit that suits it."""
    if v is None:
        return "-"
    ns = v * (1000 if unit == "us" else 1)
    for limit, name, div in ((1e3, "ns", 1), (1e6, "µs", 1e3), (1e9, "ms", 1e6)):
        if ns < limit:
            return f"{ns / div:.0f} {name}" if ns / div >= 10 else f"{ns / div:.1f} {name}"
    return f"{ns / 1e9:.2f} s"


def time_cell(vals, unit):
    if not vals:
        return "-"
    if len(vals) == 1:
        return fmt_time(vals[0], unit)
    return f"{fmt_time(med(vals), unit)} [{fmt_time(min(vals), unit)}–{fmt_time(max(vals), unit)}]"


def med(vals):
    return statistics.median(vals) if vals else None


def cell(vals):
    """median [min–max] of the runs, or the one figure."""
    if not vals:
        return "-"
    if len(vals) == 1:
        return fmt(vals[0])
    return f"{fmt(med(vals))} [{fmt(min(vals))}–{fmt(max(vals))}]"


def ratio(a, b):
    return f"{a / b:.2f}" if a and b else "-"


def load(paths):
    runs = defaultdict(lambda: defaultdict(list))  # key -> metric -> values
    # key -> thread name -> run index -> [cores summed over the threads of that name, count]
    threads = defaultdict(lambda: defaultdict(lambda: defaultdict(lambda: [0.0, 0])))
    notes, failed = [], []
    lines = (line for path in paths for line in open(path))
    for line in lines:
        line = line.rstrip("\n")
        if line.startswith("# FAILED"):
            failed.append(line[2:])
        elif line.startswith("# ") and (line[2:] not in notes or line.startswith("# load")):
            notes.append(line[2:])
        parts = line.split("\t")
        if len(parts) < 3 or parts[0] not in ("R", "T"):
            continue
        fields = dict(kv.split("=", 1) for kv in parts[2:] if "=" in kv)
        if parts[0] == "R":
            for k, v in fields.items():
                try:
                    runs[parts[1]][k].append(float(v))
                except ValueError:
                    pass
            runs[parts[1]]["_runs"].append(1)
        else:  # after the R line of its run
            run = len(runs[parts[1]]["_runs"]) - 1
            slot = threads[parts[1]][fields["thread"]][run]
            slot[0] += float(fields["cores"])
            slot[1] += 1
    return runs, threads, notes, failed

CALL_CASES = (
    ("burst", "in bursts of 2,000 (each fits a lane)"),
    ("stopped", "a burst with the server stopped (SIGSTOP)"),
    ("paced", "paced, one each 100 µs, idle server"),
    ("beside8", "paced, beside 8 flooding threads"),
    ("flood", "in a sustained flood (waits for room)"),
)


def call_tables(runs, out):
    """The cost of one call, this system's on both transports and LTTng's; the
    number of runs whose lines were not all read back."""
    rows = []
    for prefix, who in (("vrn-call", "VrnWriteTrace"), ("vrn-socket-call", "VrnWriteTrace, socket")):
        for case, label in CALL_CASES:
            if f"{prefix}/{case}" in runs:
                rows.append((f"{who}, {label}", runs[f"{prefix}/{case}"]))
    if "libc-call/snprintf" in runs:
        rows.append(("snprintf of the same text alone (part of VrnWriteTrace)", runs["libc-call/snprintf"]))
    for kind, who in (("typed", "LTTng-UST typed tracepoint"), ("tracef", "LTTng-UST tracef")):
        for case, label in (("burst", "in bursts of 2,000"), ("paced", "paced, one each 100 µs")):
            if f"lttng-call/{kind}/{case}" in runs:
                rows.append((f"{who}, {label}", runs[f"lttng-call/{kind}/{case}"]))
    if not rows:
        return 0
    bad = sum(faulty_runs(runs[k]) for k in ("vrn-call/check", "vrn-socket-call/check") if k in runs)
    timer = sorted({v for _, r in rows for v in r.get("timer_ns", [])})
    out.append("")
    out.append("Cost of one call with a short format (\"%s %010ld a typical trace line of about sixty chars\"; "
               "LTTng's typed tracepoint takes the same text as a string field): median [min–max] over "
               f"the runs of each quantile; each call timed by two CLOCK_MONOTONIC readings, less their "
               f"own median cost ({', '.join(f'{t:.0f}' for t in timer)} ns); page faults: minor faults of the "
               "calling thread during the case (a call that first touches a page of its lane takes one)")
    out.append("")
    out.append("| call | median | p99 | p99.9 | mean | calls | page faults |")
    out.append("|---|---:|---:|---:|---:|---:|---:|")
    for label, r in rows:
        faults = fmt(med(r["page_faults"])) if r.get("page_faults") else "-"
        out.append(f"| {label} | {time_cell(r['p50_ns'], 'ns')} | {time_cell(r['p99_ns'], 'ns')} | "
                   f"{time_cell(r['p999_ns'], 'ns')} | {time_cell(r['mean_ns'], 'ns')} | "
                   f"{fmt(med(r['calls']))} | {faults} |")
    fl = runs.get("vrn-call/flood")
    if fl:
        out.append("")
        out.append(f"In a sustained flood the call waits for room in its lane: its mean, "
                   f"{fmt_time(med(fl['mean_ns']), 'ns')}, is the server's time per line for one sender "
                   f"({fmt(1e9 / med(fl['mean_ns']))} lines/s), not the cost of the call.")
    if bad:
        out.append(f"Call-cost runs whose lines were not all read back: {bad}")
    return bad


def targets(runs, threads, out):
    """Each target of the trace call's work beside the command's figure (medians)."""
    rows = []

    def add(target, figure, met):
        rows.append((target, figure, "-" if met is None else ("met" if met else "NOT MET")))

    def q(key, metric):
        return med(runs.get(key, {}).get(metric, []))

    lt = q("lttng-call/tracef/burst", "p50_ns")
    for case, label in (("burst", "in bursts"), ("beside8", "paced beside 8 flooders")):
        p50, p99 = q(f"vrn-call/{case}", "p50_ns"), q(f"vrn-call/{case}", "p99_ns")
        if p50 is None:
            continue
        add(f"VrnWriteTrace {label}: median ≤ 0.3 µs", fmt_time(p50, "ns"), p50 <= 300)
        if lt is not None:
            add(f"VrnWriteTrace {label}: median at or below tracef's ({fmt_time(lt, 'ns')} in bursts)",
                fmt_time(p50, "ns"), p50 <= lt)
        add(f"VrnWriteTrace {label}: p99 ≤ 2 µs", fmt_time(p99, "ns"), p99 <= 2000)
    p50 = q("vrn-call/paced", "p50_ns")
    if p50 is not None:
        add("VrnWriteTrace paced alone (one each 100 µs): median ≤ 1 µs", fmt_time(p50, "ns"), p50 <= 1000)
    for n in (1, 4, 8, 16):
        rs = q(f"rsyslog/direct/{n}", "e2e_lines_s")
        for mode in ("threads", "procs"):
            v = q(f"vrn/{mode}/{n}", "lines_s")
            if v is None or rs is None:
                continue
            add(f"end to end ≥ 5× rsyslog direct, {n} {mode}", f"{fmt(v)} lines/s = {v / rs:.2f}×", v >= 5 * rs)
    for mode in ("threads", "procs"):
        v = q(f"vrn/{mode}/8", "lines_s")
        ipc = next((med(runs[k]["rx_msgs_s"]) for k in runs if k.startswith(f"ipc/dgram/{mode}/8/cred1/")), None)
        if v is not None and ipc:
            add(f"end to end ≥ 3× the raw datagram loop, 8 {mode}", f"{fmt(v)} / {fmt(ipc)} = {v / ipc:.2f}×",
                v >= 3 * ipc)
        if v is not None:
            add(f"end to end ≥ 1,000,000 lines/s at 8 {mode} (the mark to beat)", f"{fmt(v)} lines/s", v >= 1e6)
        more = sorted(int(k.split("/")[2]) for k in runs if k.startswith(f"vrn/{mode}/") and int(k.split("/")[2]) > 8)
        if v and more:
            low = min(q(f"vrn/{mode}/{n}", "lines_s") for n in more)
            add(f"rate holds from 8 senders up (≥ 90 % of 8's), {mode}, measured to {more[-1]} (target: 256)",
                f"lowest {fmt(low)} = {low / v:.0%} of 8's", low >= 0.9 * v)
    for k, label in (("vrn-paced/idle", "idle"), ("vrn-paced/beside8", "beside 8 flooders")):
        p99 = q(k, "lat_p99_us")
        if p99 is not None:
            add(f"send → line in its file, p99 ≤ 1 ms, {label}", fmt_time(p99, "us"), p99 <= 1000)
    win = []
    for k in runs:
        if k.startswith(("vrn/", "vrn-paced/")) and "window" in threads.get(k, {}):
            win.append((med([c for c, _ in threads[k]["window"].values()]), k))
    if win:
        most, where = max(win)
        add("window thread ≤ 0.25 core", f"at most {most:.2f} ({where})", most <= 0.25)
    for k in [k for k in runs if k.startswith("vrn-memory/")]:
        a, b = q(k, "rss_25_mb"), q(k, "rss_end_mb")
        lines = q(k, "lines")
        add(f"server RSS flat (growth from 25 % to the end ≤ 5 %), over {fmt(lines)} lines (target: 100M)",
            f"{fmt(a)} → {fmt(b)} MB", b <= a * 1.05)
    if not rows:
        return
    out.append("")
    out.append("Targets (medians of this command's runs)")
    out.append("")
    out.append("| target | figure | |")
    out.append("|---|---:|---|")
    for target, figure, verdict in rows:
        out.append(f"| {target} | {figure} | {verdict} |")


def main(paths):
    runs, threads, notes, failed = load(paths)
    out = []
    for n in notes:
        out.append(f"    {n}")
    senders = sorted({int(k.split("/")[2]) for k in runs if k.startswith("vrn/")})
    first = next((runs[k] for k in runs if k.startswith("vrn/")), None)
    reps = len(first["_runs"]) if first else 0
    lines = int(med(first["lines"])) if first else 0

    out.append("")
    out.append(f"Lines/s end to end: median [min–max] of {reps} run{'s' if reps > 1 else ''}, {lines} lines per run; "
               "ratio = this system / yardstick (medians); socket: VRN_TRANSPORT=socket")
    out.append("")
    out.append("| senders | mode | this system | rsyslog direct | ratio | raw datagram (ipc) | ratio | socket | lines checked |")
    out.append("|---:|---|---:|---:|---:|---:|---:|---:|---|")
    bad_runs = 0
    for n in senders:
        rs = runs.get(f"rsyslog/direct/{n}", {})
        for mode in ("threads", "procs"):
            v = runs.get(f"vrn/{mode}/{n}")
            if not v:
                continue
            ipc = next((runs[k] for k in runs if k.startswith(f"ipc/dgram/{mode}/{n}/cred1/")), {})
            sock = runs.get(f"vrn-socket/{mode}/{n}", {})
            bad = faulty_runs(v) + (faulty_runs(sock) if sock else 0)
            bad_runs += bad
            lost_rs = max(rs.get("lost_pct", [0]) or [0])
            nrun = len(v["_runs"]) + len(sock.get("_runs", []))
            checked = (f"all there, in order ({nrun} run{'s' if nrun > 1 else ''})" if not bad
                       else f"FAULTS in {bad} run(s): " + ", ".join(
                           f"{c} {int(sum(v.get(c, []) + sock.get(c, [])))}" for c in CHECKS
                           if sum(v.get(c, []) + sock.get(c, []))))
            rs_cell = cell(rs.get("e2e_lines_s", []))
            if lost_rs:
                rs_cell += f" (lost {lost_rs:.2f}%)"
            out.append(f"| {n} | {mode} | {cell(v['lines_s'])} | {rs_cell} | "
                       f"{ratio(med(v['lines_s']), med(rs.get('e2e_lines_s', [])))} | "
                       f"{cell(ipc.get('rx_msgs_s', []))} | "
                       f"{ratio(med(v['lines_s']), med(ipc.get('rx_msgs_s', [])))} | "
                       f"{cell(sock.get('lines_s', []))} | {checked} |")
    out.append("")
    out.append("rsyslog's client (syslog(3)) runs threads only: the processes rows are compared "
               "with the same figure.")

    paced = [(k, runs[k]) for k in ("vrn-paced/idle", "vrn-paced/beside8") if k in runs]
    if paced:
        out.append("")
        out.append("Paced sender, one line each 100 us: latency from the send to the whole line "
                   "in its trace file, and the send call itself")
        out.append("")
        out.append("| paced sender | visible p50 | visible p99 | visible max | call p50 | call p99 | flood beside it |")
        out.append("|---|---:|---:|---:|---:|---:|---:|")
        for k, v in paced:
            faults = faulty_runs(v)
            bad_runs += faults
            label = "idle server" if k.endswith("idle") else "beside 8 flooding threads"
            flood = cell(v["flood_lines_s"]) + " lines/s" if med(v["flood_lines_s"]) else "-"
            out.append(f"| {label}{' (FAULTS)' if faults else ''} | {time_cell(v['lat_p50_us'], 'us')} | "
                       f"{time_cell(v['lat_p99_us'], 'us')} | {time_cell(v['lat_max_us'], 'us')} | "
                       f"{time_cell(v['call_p50_ns'], 'ns')} | {time_cell(v['call_p99_ns'], 'ns')} | {flood} |")
        rp = runs.get("rsyslog/direct/1/paced")
        if rp:
            out.append(f"| rsyslog direct, syslog(3), idle | - | - | - | {time_cell(rp['call_p50_ns'], 'ns')} | "
                       f"{time_cell(rp['call_p99_ns'], 'ns')} | - |")

    bad_runs += call_tables(runs, out)

    keys = [k for k in runs if k.startswith(("vrn/", "vrn-socket/", "vrn-paced/"))]
    most = defaultdict(int)  # threads of one name in a run, at most
    for k in keys:
        for name, per_run in threads.get(k, {}).items():
            most[name] = max([most[name]] + [c for _, c in per_run.values()])
    cols = OrderedDict()
    table = {}
    for k in keys:
        per_name = {}
        for name, per_run in threads.get(k, {}).items():
            label = name if most[name] == 1 else f"{name} x{most[name]}"
            per_name[label] = [c for c, _ in per_run.values()]
            cols.setdefault(label, None)
        table[k] = per_name
    if cols:
        out.append("")
        out.append("Server CPU per thread (cores = CPU time / wall time of the flood; median "
                   "[min–max]), by thread name (window: the main thread; * marks a name found by "
                   "reading, for a server that does not name its threads); xN: N threads of one "
                   "name, summed")
        out.append("")
        out.append("| case | " + " | ".join(cols) + " | whole server |")
        out.append("|---|" + "---:|" * (len(cols) + 1))
        for k in keys:
            row = [cell(table[k].get(c, [])) for c in cols]
            case = (k.replace("vrn-socket/", "socket ").replace("vrn/", "")
                    .replace("vrn-paced/", "paced ").replace("beside", "beside "))
            out.append(f"| {case} | " + " | ".join(row) +
                       f" | {cell(runs[k].get('server_cores', [])) if 'server_cores' in runs[k] else '-'} |")

    for k in [k for k in runs if k.startswith("vrn-memory/")]:
        v = runs[k]
        bad_runs += faulty_runs(v)
        out.append("")
        out.append(f"Server RSS over a flood of {int(med(v['lines']))} lines from "
                   f"{k.split('/')[-1]} threads ({fmt(med(v['lines_s']))} lines/s): "
                   f"{fmt(med(v['rss_start_mb']))} MB before, {fmt(med(v['rss_25_mb']))} at 25 %, "
                   f"{fmt(med(v['rss_50_mb']))} at 50 %, {fmt(med(v['rss_75_mb']))} at 75 %, "
                   f"{fmt(med(v['rss_end_mb']))} at the end, peak {fmt(med(v['rss_peak_mb']))} MB")

    targets(runs, threads, out)

    out.append("")
    if failed:
        out.append(f"FAILED runs ({len(failed)}):")
        out.extend(f"  {f}" for f in failed)
    if bad_runs:
        out.append(f"{bad_runs} run(s) lost, doubled or reordered lines")
    if not failed and not bad_runs:
        out.append("Every run of this system: every line in place, in order.")
    print("\n".join(out))
    return 1 if failed or bad_runs else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
