#!/usr/bin/env python3
"""What the whole program costs beside the simulator: the desktop process and every WebKit
process it starts, under Xvfb with a window manager and a compositing manager, as on a desktop.

Builds nothing: it takes an existing build (default build/release). Needs Xvfb, openbox,
xcompmgr, xdotool and xwd (Debian: xvfb openbox xcompmgr xdotool x11-apps).

  bench/program_cost.py [--build build/release] [--frames DIR]

One run gives the five figures:
  start      CPU seconds of the tree over the first 10 s after the start (no simulator)
  painted    seconds from the start until the main window's picture first shows what it
             finally shows (its table and summary), from screenshots of the composited screen
  menus      CPU share of one core over 10 s in the simulator's menus, with a record for its pair
  live       CPU share of one core over 10 s while live, ten new packets a second
  memory     private memory (RssAnon) summed over every process of the tree, after the live phase
"""

import argparse
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

TRACK, CAR = "monza", "bmw_m4_gt3"
SCREEN = (1920, 1080)
CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")


def processes():
    """pid -> (ppid, name, cpu ticks) of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1 : stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2 :].split()
        table[int(entry)] = (int(fields[1]), name, int(fields[11]) + int(fields[12]))
    return table


def tree(root):
    """The processes of the tree under root: pid -> (name, cpu ticks)."""
    table = processes()
    members, todo = {}, [root]
    while todo:
        pid = todo.pop()
        if pid in table and pid not in members:
            members[pid] = (table[pid][1], table[pid][2])
            todo.extend(p for p, (ppid, _, _) in table.items() if ppid == pid)
    return members


class CpuMeter:
    """CPU of the tree between start() and stop(), counting processes that appear meanwhile."""

    def __init__(self, root):
        self.root = root

    def start(self):
        self.begin, self.t0 = tree(self.root), time.monotonic()

    def stop(self):
        end, t1 = tree(self.root), time.monotonic()
        per = {}
        for pid, (name, ticks) in end.items():
            before = self.begin.get(pid, (name, 0))[1]
            per[f"{name}[{pid}]"] = (ticks - before) / CLK_TCK
        return sum(per.values()), t1 - self.t0, per


def rss_anon(pids):
    total, per = 0, {}
    for pid, (name, _) in pids.items():
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("RssAnon:"):
                        kib = int(line.split()[1])
                        per[f"{name}[{pid}]"] = kib
                        total += kib
        except OSError:
            pass
    return total, per


def read_xwd(path):
    """(width, height, bytes per line, pixel bytes) of a 32-bit xwd dump."""
    with open(path, "rb") as f:
        data = f.read()
    h = struct.unpack(">25I", data[:100])
    header_size, width, height, bpp, bpl, ncolors = h[0], h[4], h[5], h[11], h[12], h[19]
    if bpp != 32:
        raise RuntimeError(f"expected 32 bits per pixel, got {bpp}")
    start = header_size + ncolors * 12
    return width, height, bpl, data[start : start + bpl * height]


def crop(image, box):
    _, _, bpl, pixels = image
    x, y, w, h = box
    return [pixels[(y + r) * bpl + x * 4 : (y + r) * bpl + (x + w) * 4] for r in range(h)]


def differing(rows_a, rows_b):
    count = 0
    for a, b in zip(rows_a, rows_b):
        if a == b:
            continue
        for i in range(0, len(a), 4):
            # Ignore the unused fourth byte of each pixel.
            if a[i : i + 3] != b[i : i + 3]:
                count += 1
    return count


def run(cmd, env, **kw):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, **kw)


def window_box(env, title):
    ids = run(["xdotool", "search", "--name", f"^{title}$"], env).stdout.split()
    if not ids:
        return None
    out = run(["xwininfo", "-id", ids[0]], env).stdout
    values = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    if len(values) < 4:
        return None
    return (
        values["Absolute upper-left X"],
        values["Absolute upper-left Y"],
        values["Width"],
        values["Height"],
    )


def wait_for(check, timeout):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--frames", help="keep the screenshots in this folder")
    parser.add_argument("--phase", type=float, default=10.0, help="seconds per phase")
    args = parser.parse_args()

    program = os.path.abspath(os.path.join(args.build, "src/corvane"))
    sim = os.path.abspath(os.path.join(args.build, "tools/sim-pages/sim-pages"))
    for path in (program, sim):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build the release preset first")

    work = tempfile.mkdtemp(prefix="corvane-bench-")
    frames = args.frames or os.path.join(work, "frames")
    os.makedirs(frames, exist_ok=True)
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    env.pop("WAYLAND_DISPLAY", None)

    helpers = []

    def start(cmd, **kw):
        p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        helpers.append(p)
        return p

    def sim_pages(*fields):
        subprocess.run([sim, *fields], check=True, stdout=subprocess.DEVNULL)

    try:
        r, w = os.pipe()
        start(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
               "-nolisten", "tcp"], pass_fds=(w,))
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                sys.exit("Xvfb did not start")
            number += chunk
        os.close(r)
        env["DISPLAY"] = ":" + number.decode().strip()
        start(["openbox", "--sm-disable"])
        wait_for(lambda: "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env).stdout, 15)
        start(["xcompmgr"])
        time.sleep(0.5)

        # A first start creates the record file; then the record for the simulator's pair.
        sim_pages("remove")
        first = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        db = os.path.join(home, ".config/corvane/database.sqlite")
        wait_for(lambda: os.path.exists(db) and window_box(env, "Overlay - Tarnel Corvane"), 30)
        time.sleep(1)
        first.kill()
        first.wait()
        with sqlite3.connect(db) as c:
            c.execute("INSERT INTO record (track, target_time, best_time, car) VALUES (?, ?, ?, ?)",
                      (TRACK, 107000, 108123, CAR))

        # The measured start: CPU and screenshots over the first phase, no simulator.
        t_start = time.monotonic()
        proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        meter = CpuMeter(proc.pid)
        meter.start()
        shots = []
        while time.monotonic() - t_start < args.phase:
            t = time.monotonic() - t_start
            path = os.path.join(frames, f"{len(shots):04d}.xwd")
            if run(["xwd", "-root", "-silent", "-out", path], env).returncode == 0:
                shots.append((t, path))
            time.sleep(0.05)
        start_cpu, start_wall, start_per = meter.stop()

        # In the menus: a record for the pair, not live.
        sim_pages("set", "track", TRACK, "car", CAR, "status", "0")
        time.sleep(1)
        meter.start()
        time.sleep(args.phase)
        menus_cpu, menus_wall, menus_per = meter.stop()

        # Live: ten new packets a second.
        sim_pages("set", "status", "2", "valid", "1", "packet", "1", "estimated", "107500")
        time.sleep(1)
        meter.start()
        packet, t0 = 2, time.monotonic()
        while time.monotonic() - t0 < args.phase:
            sim_pages("set", "packet", str(packet), "estimated", str(107000 + (packet * 37) % 3000))
            packet += 1
            next_at = t0 + (packet - 2) * 0.1
            time.sleep(max(0.0, next_at - time.monotonic()))
        live_cpu, live_wall, live_per = meter.stop()
        memory, memory_per = rss_anon(tree(proc.pid))
        live_shot = os.path.join(frames, "live.xwd")
        run(["xwd", "-root", "-silent", "-out", live_shot], env)

        box = window_box(env, "Tarnel Corvane")
        proc.kill()
        proc.wait()
        sim_pages("remove")

        # When the main window first showed what it shows at the end of the start phase.
        painted = None
        if box and shots:
            final = crop(read_xwd(shots[-1][1]), box)
            tolerance = box[2] * box[3] // 500  # a caret or an antialiasing seam
            for t, path in shots:
                try:
                    if differing(crop(read_xwd(path), box), final) <= tolerance:
                        painted = t
                        break
                except (RuntimeError, struct.error):
                    continue

        def share(cpu, wall):
            return 100.0 * cpu / wall

        def top(per):
            items = sorted(per.items(), key=lambda kv: -kv[1])[:4]
            return ", ".join(f"{k} {v:.2f}" for k, v in items if v > 0)

        print(f"start    {start_cpu:6.2f} CPU s over the first {start_wall:.1f} s   ({top(start_per)})")
        print(f"painted  {painted:6.2f} s" if painted is not None else "painted  not found")
        print(f"menus    {share(menus_cpu, menus_wall):6.2f} % of a core   ({top(menus_per)})")
        print(f"live     {share(live_cpu, live_wall):6.2f} % of a core   ({top(live_per)})")
        print(f"memory   {memory / 1024:6.1f} MiB RssAnon   (" +
              ", ".join(f"{k} {v // 1024}" for k, v in sorted(memory_per.items(), key=lambda kv: -kv[1])) + ")")
        print(f"processes {len(memory_per)}; screenshots {len(shots)} in {frames}; main window {box}")
    finally:
        for p in reversed(helpers):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        if not args.frames:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
