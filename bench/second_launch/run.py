"""A later launch's cost: exec -> exit 0 of the program while another process
holds the single-instance lock, beside a C program that only returns 0.

    bench/second_launch/run.py [--runs N] NAME=PROGRAM ...

Each program runs N times in turn (interleaved, so that the machine's load
falls on all of them alike) with fresh XDG folders and a stand-in running
process (holder.py) serving the hand-over. Prints every run in milliseconds,
then the median and min-max of each, and the load average before and after.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
APP_ID = "com.solvaren.velmoraia"


def build_baseline(folder):
    source = os.path.join(folder, "nothing.c")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    binary = os.path.join(folder, "nothing")
    subprocess.run(["cc", "-O2", source, "-o", binary], check=True)
    return binary


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=101)
    parser.add_argument("--json", help="where to write every run")
    parser.add_argument("programs", nargs="+", help="NAME=PATH")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as root:
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=root,
                   XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_DATA_HOME=os.path.join(root, "data"))
        env.pop("DESKTOP_STARTUP_ID", None)
        env.pop("XDG_ACTIVATION_TOKEN", None)
        programs = [("C program that returns 0", build_baseline(root))]
        programs += [tuple(p.split("=", 1)) for p in options.programs]

        holder = subprocess.Popen([sys.executable, os.path.join(HERE, "holder.py"), runtime,
                                   APP_ID], stdout=subprocess.PIPE, text=True)
        try:
            if holder.stdout.readline().strip() != "ready":
                sys.exit("the stand-in running process did not start")
            load_before = os.getloadavg()
            runs = {name: [] for name, _ in programs}
            for _ in range(options.runs):
                for name, binary in programs:
                    start = time.perf_counter()
                    status = subprocess.run([binary], env=env, cwd=root).returncode
                    elapsed = time.perf_counter() - start
                    if status != 0:
                        sys.exit(f"{name} ended with {status}")
                    runs[name].append(elapsed * 1000)
            load_after = os.getloadavg()
        finally:
            holder.terminate()
            holder.wait()

    print(f"load average before: {load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f}"
          f", after: {load_after[0]:.2f} {load_after[1]:.2f} {load_after[2]:.2f}")
    for name, values in runs.items():
        print(f"{name}: median {statistics.median(values):.1f} ms "
              f"({min(values):.1f}-{max(values):.1f}), {len(values)} runs")
    if options.json:
        with open(options.json, "w") as f:
            json.dump({"load_before": load_before, "load_after": load_after, "runs_ms": runs},
                      f, indent=1)


if __name__ == "__main__":
    main()
