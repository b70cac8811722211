#!/usr/bin/env python3
"""What the whole program costs beside the simulator: the desktop process and every WebKit
process it starts, under Xvfb with a window manager and a compositing manager, as on a desktop.

Builds nothing: it takes an existing build (default build/release). Needs Xvfb, openbox,
xcompmgr, xdotool, xprop, xwininfo and xwd (Debian: xvfb openbox xcompmgr xdotool x11-utils
x11-apps).

  bench/program_cost.py [--build build/release] [--frames DIR] [--wm openbox] [--compositor xcompmgr]
                        [--scale 2]
  bench/program_cost.py --build BEFORE --build AFTER --rounds 3

With several builds (or rounds) it measures them in turn, one after the other in each round, so
that a change of the machine's load falls on all of them alike, and ends with a table of each
figure's median for each build and its ratio to the first build's.

It runs in a /dev/shm of its own where it can (as root, with unshare), since the simulator's pages
have fixed names there that other runs of the program or its tests on the machine would write.

One run gives the five figures:
  start      CPU seconds of the tree over the first 10 s after the start (no simulator)
  painted    seconds from the start until the main window's picture first shows what it
             finally shows (its table and summary), from screenshots of the composited screen
  menus      CPU share of one core over 10 s in the simulator's menus, with a record for its pair
  live       CPU share of one core over 10 s while live, ten new packets a second
  memory     private memory (RssAnon) summed over every process of the tree, after the live phase
  drag       CPU share of one core while the box is dragged in edit mode by real pointer events
             (XTEST, 400 moves over 5 s, past the screen's edges), and where the box ended
             against where the pointer took it, read from the screen
Each CPU phase also has a line for the X server, the window manager and the compositing manager,
and menus and live a total of the program with the X server and the compositor, which draw for it.
The X server's and the others' memory has its own line. The overlay's box, as the live screen
shows it, is saved as a PNG. With --scale 2 the program runs with GDK_SCALE=2 on a screen of
twice the pixels a side, as on a 4K monitor: every place above is then twice as far.
"""

import argparse
import ctypes
import math
import os
import shutil
import sqlite3
import struct
import subprocess
import shlex
import signal
import statistics
import sys
import tempfile
import time
import zlib

TRACK, CAR = "monza", "bmw_m4_gt3"
# The server's pixels for each of the program's (--scale), and the screen in the server's.
SCALE = 1
SCREEN = (1920, 1080)
# Around the overlay's box (279 px wide, left of the centre, at the top), with a margin.
BOX_AREA = (SCREEN[0] // 2 - 300, 0, 320, 200)
# Names for a few window managers that need more than their name to run here.
WINDOW_MANAGERS = {"openbox": ["openbox", "--sm-disable"], "kwin": ["kwin_x11"],
                   "mutter": ["dbus-run-session", "--", "mutter", "--x11"],
                   "xfwm4": ["dbus-run-session", "--", "xfwm4"]}
PRIVATE_PAGES = "CORVANE_BENCH_PRIVATE_PAGES"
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


def tree(root, table=None):
    """The processes of the tree under root: pid -> (name, cpu ticks)."""
    table = processes() if table is None else table
    members, todo = {}, [root]
    while todo:
        pid = todo.pop()
        if pid in table and pid not in members:
            members[pid] = (table[pid][1], table[pid][2])
            todo.extend(p for p, (ppid, _, _) in table.items() if ppid == pid)
    return members


class CpuMeter:
    """CPU of each tree between start() and stop(), counting processes that appear meanwhile.

    roots: label -> pid; every tree is read from the same look at /proc."""

    def __init__(self, roots):
        self.roots = roots

    def start(self):
        table = processes()
        self.begin = {label: tree(pid, table) for label, pid in self.roots.items()}
        self.t0 = time.monotonic()

    def stop(self):
        table, t1 = processes(), time.monotonic()
        result = {}
        for label, pid in self.roots.items():
            per = {}
            for p, (name, ticks) in tree(pid, table).items():
                before = self.begin[label].get(p, (name, 0))[1]
                per[f"{name}[{p}]"] = (ticks - before) / CLK_TCK
            result[label] = (sum(per.values()), per)
        return t1 - self.t0, result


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
    """A Z-format xwd dump of 24 or 32 bits a pixel: (width, height, bytes per line, bytes per
    pixel, (red, green, blue) byte offsets in a pixel, pixel bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 100:
        raise RuntimeError(f"{path}: too short for an xwd header")
    h = struct.unpack(">25I", data[:100])
    header_size, version, form, depth, width, height = h[:6]
    byte_order, unit, bpp, bpl, masks, ncolors = h[7], h[8], h[11], h[12], h[14:17], h[19]
    if version != 7:
        raise RuntimeError(f"{path}: xwd version {version}, not 7")
    # The bitmap unit orders XY-format data and pixels under a byte, neither of which is read:
    # a Z-format pixel of whole bytes is in the image byte order alone.
    if form != 2 or bpp not in (24, 32):
        kind = {0: "XY bitmap", 1: "XY pixmap", 2: "Z pixmap"}.get(form, f"format {form}")
        raise RuntimeError(f"{path}: {bpp} bits per pixel, depth {depth}, {kind}, bitmap unit "
                           f"{unit}; only Z pixmaps of 24 or 32 bits per pixel are read")
    size = bpp // 8
    offsets = []
    for mask in masks:
        shift = (mask & -mask).bit_length() - 1
        if mask == 0 or shift % 8 or mask >> shift != 0xFF or shift // 8 >= size:
            raise RuntimeError(f"{path}: colour masks {', '.join(f'{m:#x}' for m in masks)} "
                               f"are not one byte each of a {bpp}-bit pixel")
        offsets.append(shift // 8 if byte_order == 0 else size - 1 - shift // 8)
    start = header_size + ncolors * 12
    pixels = data[start : start + bpl * height]
    if len(pixels) < bpl * height:
        raise RuntimeError(f"{path}: {len(pixels)} bytes of pixels, the header says {bpl * height}")
    return width, height, bpl, size, tuple(offsets), pixels


def crop(image, box):
    """The rows of box, clipped to the image, as RGB, three bytes a pixel, whatever the layout."""
    width, height, bpl, size, (red, green, blue), pixels = image
    x, y, w, h = box
    x0, x1 = max(x, 0), min(x + w, width)
    rows = []
    for row in range(max(y, 0), min(y + h, height)):
        line = pixels[row * bpl + x0 * size : row * bpl + x1 * size]
        rgb = bytearray(3 * (x1 - x0))
        rgb[0::3], rgb[1::3], rgb[2::3] = line[red::size], line[green::size], line[blue::size]
        rows.append(bytes(rgb))
    return rows


def differing(rows_a, rows_b):
    count = 0
    for a, b in zip(rows_a, rows_b):
        if a == b:
            continue
        for i in range(0, len(a), 3):
            if a[i : i + 3] != b[i : i + 3]:
                count += 1
    return count


def write_png(path, rows):
    """RGB rows as an 8-bit PNG."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", len(rows[0]) // 3, len(rows), 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"".join(b"\0" + row for row in rows))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b""))


def run(cmd, env, **kw):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, **kw)


class Pointer:
    """The X server's pointer, moved and pressed through XTEST as a real mouse is."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.x11.XFlush(self.display)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def is_red(pixel):
    red, green, blue = pixel
    return red >= 200 and green <= 60 and blue <= 60


def red_frame(image, near, reach):
    """The top-left corner of the box's red frame within reach of near: the first row with a run
    of red pixels as wide as the box, and the first red column in it."""
    x0, y0 = near
    rows = crop(image, (x0 - reach, y0 - reach, 2 * reach + 279 * SCALE, 2 * reach + 40 * SCALE))
    left, top = max(x0 - reach, 0), max(y0 - reach, 0)
    for dy, row in enumerate(rows):
        pixels = [tuple(row[i : i + 3]) for i in range(0, len(row), 3)]
        run_start, run = None, 0
        for dx, pixel in enumerate(pixels):
            if is_red(pixel):
                if run == 0:
                    run_start = dx
                run += 1
                if run >= 200 * SCALE:
                    return left + run_start, top + dy
            else:
                run = 0
    return None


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


def screen_image(env, path):
    """The screen as xwd reads it from the root, or None."""
    for _ in range(5):
        if run(["xwd", "-root", "-silent", "-out", path], env).returncode == 0:
            try:
                return read_xwd(path)
            except RuntimeError:
                return None
        time.sleep(0.1)
    return None


DRAG_MOVES, DRAG_SECONDS = 400, 5.0
# The box's first place: left of the centre, at the top; and where the drag takes the pointer last.
BOX_FIRST = (SCREEN[0] // 2 - 279, 0)
DRAG_END = (1400, 760)


def set_scale(scale):
    """Every place above for a program scaled by scale, on a screen as many times larger."""
    global SCALE, SCREEN, BOX_AREA, BOX_FIRST, DRAG_END
    SCALE = scale
    SCREEN = (1920 * scale, 1080 * scale)
    BOX_AREA = (SCREEN[0] // 2 - 300 * scale, 0, 320 * scale, 200 * scale)
    BOX_FIRST = (SCREEN[0] // 2 - 279 * scale, 0)
    DRAG_END = (1400 * scale, 760 * scale)


def drag_phase(env, frames, main_box, meter):
    """Edit mode from the main window's settings button, then the box dragged by real pointer
    events; (wall, cpu, moves, where the box ended, where the pointer took it) or why not."""
    if main_box is None:
        return "no main window"
    pointer = Pointer(env["DISPLAY"])
    try:
        x, y, width, _ = main_box
        # The settings button, at the header's right end.
        pointer.move(x + width - 48 * SCALE, y + 37 * SCALE)
        time.sleep(0.2)
        pointer.button(True)
        pointer.button(False)
        shot = os.path.join(frames, "drag.xwd")
        first = wait_for(lambda: (lambda image: image and red_frame(image, BOX_FIRST, 24 * SCALE))(
            screen_image(env, shot)), 10)
        if not first:
            return "the box's red frame did not show after a click on the settings button"
        grab = (first[0] + 140 * SCALE, first[1] + 90 * SCALE)
        pointer.move(*grab)
        time.sleep(0.3)
        pointer.button(True)
        time.sleep(0.2)
        meter.start()
        t0 = time.monotonic()
        for i in range(1, DRAG_MOVES + 1):
            if i == DRAG_MOVES:
                at = DRAG_END
            else:
                # Across the whole screen and up to its edges, where the box goes past them.
                t = i / DRAG_MOVES
                at = (min(SCREEN[0] - 1, max(0, SCALE * (960 + 1000 * math.sin(2 * math.pi * t)))),
                      min(SCREEN[1] - 1, max(0, SCALE * (540 - 600 * math.cos(3 * math.pi * t)))))
            pointer.move(*at)
            time.sleep(max(0.0, t0 + i * DRAG_SECONDS / DRAG_MOVES - time.monotonic()))
        wall, cpu = meter.stop()
        expected = (first[0] + DRAG_END[0] - grab[0], first[1] + DRAG_END[1] - grab[1])
        time.sleep(0.5)
        image = screen_image(env, shot)
        ended = red_frame(image, expected, 60 * SCALE) if image else None
        pointer.button(False)
        return wall, cpu, DRAG_MOVES, ended, expected
    finally:
        pointer.close()


def private_pages():
    """Runs this script again with a /dev/shm of its own, where it can have one.

    The simulator's pages have fixed names in /dev/shm, so another run of the program or of its
    tests on the machine would write them under this one and hide or change the box."""
    if os.environ.get(PRIVATE_PAGES) == "1":
        return
    mount = "mount -t tmpfs -o mode=1777 tmpfs /dev/shm"
    probe = ["unshare", "--mount", "--propagation", "private", "sh", "-c", mount]
    if shutil.which("unshare") is None or run(probe, os.environ).returncode != 0:
        print("warning: no /dev/shm of its own here (needs root and unshare); another run of the "
              "program on the machine can write the simulator's pages meanwhile", file=sys.stderr)
        return
    env = dict(os.environ, **{PRIVATE_PAGES: "1"})
    cmd = probe[:-1] + [f'{mount} && exec "$0" "$@"', sys.executable, os.path.abspath(__file__),
                        *sys.argv[1:]]
    os.execvpe(cmd[0], cmd, env)


def helper_command(value, known):
    """The command line for a helper named on the command line; None for "none"."""
    if value == "none":
        return None
    return known.get(value) or shlex.split(value)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", action="append",
                        help="a build folder (default build/release); again for another build")
    parser.add_argument("--rounds", type=int, default=1, help="runs of each build, in turn")
    parser.add_argument("--frames", help="keep the screenshots and the box's picture in this folder")
    parser.add_argument("--phase", type=float, default=10.0, help="seconds per phase")
    parser.add_argument("--wm", default="openbox",
                        help="window manager: openbox (default), kwin, mutter, xfwm4, another "
                             "command line, or none")
    parser.add_argument("--compositor", default="xcompmgr",
                        help="compositing manager: xcompmgr (default), a command line such as picom, "
                             "or none (for a window manager that composites, or none at all)")
    parser.add_argument("--shared-pages", action="store_true",
                        help="use the machine's /dev/shm for the simulator's pages, not one of its own")
    parser.add_argument("--scale", type=int, default=1, choices=(1, 2, 3),
                        help="GDK_SCALE of the program, on a screen as many times larger a side")
    args = parser.parse_args()
    set_scale(args.scale)
    builds = args.build or ["build/release"]
    for build in builds:
        for path in (os.path.join(build, "src/corvane"), os.path.join(build, "tools/sim-pages/sim-pages")):
            if not os.access(path, os.X_OK):
                sys.exit(f"{path} is missing: build the release preset first")
    wm_cmd = helper_command(args.wm, WINDOW_MANAGERS)
    compositor_cmd = helper_command(args.compositor, {})
    for cmd in (wm_cmd, compositor_cmd):
        if cmd and shutil.which(cmd[0]) is None:
            sys.exit(f"{cmd[0]} is not installed")
    if not args.shared_pages:
        private_pages()

    several = len(builds) > 1 or args.rounds > 1
    figures = {build: [] for build in builds}
    for round_number in range(1, args.rounds + 1):
        for index, build in enumerate(builds):
            if several:
                print(f"=== {build}, round {round_number} ===", flush=True)
            frames = args.frames
            if frames and several:
                frames = os.path.join(frames, f"build{index + 1}-round{round_number}")
            figures[build].append(measure(args, build, frames, wm_cmd, compositor_cmd))
            sys.stdout.flush()
    if several:
        compare(builds, figures)


def compare(builds, figures):
    """Each figure's median over the rounds for each build, and its ratio to the first build's."""
    first = builds[0]
    print(f"=== medians over {len(figures[first])} round(s); ratio against {first} ===")
    for name, unit in FIGURES:
        cells = []
        base = None
        for build in builds:
            values = [f[name] for f in figures[build] if f.get(name) is not None]
            if not values:
                cells.append(f"{build}: none")
                continue
            median = statistics.median(values)
            if build == first:
                base = median
                cells.append(f"{build}: {median:.2f} {unit}")
            else:
                ratio = f"{median / base:.2f}" if base else "-"
                cells.append(f"{build}: {median:.2f} {unit} (x{ratio})")
        print(f"{name:8} " + "   ".join(cells))


# The figures that compare() tabulates, with their units.
FIGURES = [("start", "CPU s"), ("painted", "s"), ("menus", "% core"), ("live", "% core"),
           ("memory", "MiB"), ("drag", "% core")]


def measure(args, build, frames_dir, wm_cmd, compositor_cmd):
    """One run of the program of `build`: prints its figures and gives them."""
    program = os.path.abspath(os.path.join(build, "src/corvane"))
    sim = os.path.abspath(os.path.join(build, "tools/sim-pages/sim-pages"))
    work = tempfile.mkdtemp(prefix="corvane-bench-")
    frames = frames_dir or os.path.join(work, "frames")
    os.makedirs(frames, exist_ok=True)
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    env.pop("WAYLAND_DISPLAY", None)
    env.pop(PRIVATE_PAGES, None)
    env.pop("GDK_SCALE", None)

    def program_env():
        """The environment of the program alone: the desktop's helpers run unscaled."""
        return dict(env, GDK_SCALE=str(args.scale)) if args.scale != 1 else env

    helpers = []

    def start(cmd, **kw):
        p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        helpers.append(p)
        return p

    def sim_pages(*fields):
        subprocess.run([sim, *fields], check=True, stdout=subprocess.DEVNULL)

    try:
        r, w = os.pipe()
        xserver = start(["Xvfb", "-displayfd", str(w), "-screen", "0",
                         f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"], pass_fds=(w,))
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                sys.exit("Xvfb did not start")
            number += chunk
        os.close(r)
        env["DISPLAY"] = ":" + number.decode().strip()
        roots = {"X server": xserver.pid}
        if wm_cmd:
            wm = start(wm_cmd)
            managed = wait_for(lambda: wm.poll() is not None or "window id" in
                               run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env).stdout, 15)
            if wm.poll() is not None:
                sys.exit(f"{shlex.join(wm_cmd)} ended at once")
            if not managed:
                print(f"warning: {shlex.join(wm_cmd)} names no window manager on the root window",
                      file=sys.stderr)
            roots["window manager"] = wm.pid
        if compositor_cmd:
            compositor = start(compositor_cmd)
            roots["compositor"] = compositor.pid
        time.sleep(0.5)
        if compositor_cmd and compositor.poll() is not None:
            sys.exit(f"{shlex.join(compositor_cmd)} ended at once")

        # A first start creates the record file; then the record for the simulator's pair.
        sim_pages("remove")
        first = subprocess.Popen([program], env=program_env(), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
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
        proc = subprocess.Popen([program], env=program_env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        meter = CpuMeter({"program": proc.pid, **roots})
        meter.start()
        shots = []
        while time.monotonic() - t_start < args.phase:
            t = time.monotonic() - t_start
            path = os.path.join(frames, f"{len(shots):04d}.xwd")
            if run(["xwd", "-root", "-silent", "-out", path], env).returncode == 0:
                shots.append((t, path))
            time.sleep(0.05)
        start_wall, start_cpu = meter.stop()

        # In the menus: a record for the pair, not live.
        sim_pages("set", "track", TRACK, "car", CAR, "status", "0")
        time.sleep(1)
        meter.start()
        time.sleep(args.phase)
        menus_wall, menus_cpu = meter.stop()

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
        live_wall, live_cpu = meter.stop()
        memory, memory_per = rss_anon(tree(proc.pid))
        beside = {label: rss_anon(tree(pid)) for label, pid in roots.items()}
        live_shot = os.path.join(frames, "live.xwd")
        # xwd fails with BadWindow when a window goes while it walks the tree: try again.
        for _ in range(5):
            shot_taken = run(["xwd", "-root", "-silent", "-out", live_shot], env)
            if shot_taken.returncode == 0:
                break
            time.sleep(0.1)

        box = window_box(env, "Tarnel Corvane")
        drag = drag_phase(env, frames, box, meter)
        proc.kill()
        proc.wait()
        sim_pages("remove")

        # The overlay's box as the live screen showed it, kept beyond a run without --frames.
        if shot_taken.returncode != 0:
            box_picture = f"not saved: xwd failed: {shot_taken.stderr.strip()}"
        else:
            if frames_dir:
                box_picture = os.path.join(frames, "live-box.png")
            else:
                fd, box_picture = tempfile.mkstemp(prefix="corvane-live-box-", suffix=".png")
                os.close(fd)
            try:
                write_png(box_picture, crop(read_xwd(live_shot), BOX_AREA))
            except RuntimeError as e:
                box_picture = f"not saved: {e}"

        # When the main window first showed what it shows at the end of the start phase.
        painted, final, unread = None, None, ""
        if box and shots:
            try:
                final = crop(read_xwd(shots[-1][1]), box)
            except RuntimeError as e:
                unread = f" (the last screenshot: {e})"
        if final is not None:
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

        def beside_lines(cpu, show, note=""):
            for label in ("X server", "window manager", "compositor"):
                if label in cpu:
                    total, per = cpu[label]
                    busiest = f"   ({top(per)})" if top(per) else ""
                    print(f"  {label:15}{show(total)}{note if label == 'X server' else ''}{busiest}")
                else:
                    print(f"  {label:15}none")

        with_label = "with X server and compositor" if compositor_cmd else "with X server, no compositor"

        def with_total(cpu, wall):
            total = sum(cpu[label][0] for label in ("program", "X server", "compositor") if label in cpu)
            print(f"  {with_label}  {share(total, wall):6.2f} % of a core")

        def show_share(wall):
            return lambda cpu: f"{share(cpu, wall):6.2f} % of a core"

        print(f"start    {start_cpu['program'][0]:6.2f} CPU s over the first {start_wall:.1f} s   "
              f"({top(start_cpu['program'][1])})")
        beside_lines(start_cpu, lambda cpu: f"{cpu:6.2f} CPU s", ", with the screenshots")
        print(f"painted  {painted:6.2f} s" if painted is not None else f"painted  not found{unread}")
        print(f"menus    {share(menus_cpu['program'][0], menus_wall):6.2f} % of a core   "
              f"({top(menus_cpu['program'][1])})")
        beside_lines(menus_cpu, show_share(menus_wall))
        with_total(menus_cpu, menus_wall)
        print(f"live     {share(live_cpu['program'][0], live_wall):6.2f} % of a core   "
              f"({top(live_cpu['program'][1])})")
        beside_lines(live_cpu, show_share(live_wall))
        with_total(live_cpu, live_wall)
        print(f"memory   {memory / 1024:6.1f} MiB RssAnon   (" +
              ", ".join(f"{k} {v // 1024}" for k, v in sorted(memory_per.items(), key=lambda kv: -kv[1])) + ")")
        print("  beside it      " + ", ".join(f"{label} {total / 1024:.1f}" for label, (total, _) in beside.items())
              + " MiB RssAnon")
        print(f"box      {box_picture}")
        if isinstance(drag, str):
            print(f"drag     not measured: {drag}")
        else:
            drag_wall, drag_cpu, moves, ended, expected = drag
            print(f"drag     {share(drag_cpu['program'][0], drag_wall):6.2f} % of a core over {moves} "
                  f"moves in {drag_wall:.1f} s   ({top(drag_cpu['program'][1])})")
            beside_lines(drag_cpu, show_share(drag_wall))
            with_total(drag_cpu, drag_wall)
            where = f"{ended[0]},{ended[1]}" if ended else "not found on the screen"
            print(f"  the box ended at {where}, the pointer took it to {expected[0]},{expected[1]}")
        print(f"processes {len(memory_per)}; screenshots {len(shots)} in {frames}; main window {box}; "
              f"window manager {args.wm}, compositor {args.compositor}, scale {args.scale}; "
              f"simulator's pages in "
              f"{'a /dev/shm of its own' if os.environ.get(PRIVATE_PAGES) == '1' else 'the shared /dev/shm'}")
    finally:
        for p in reversed(helpers):
            # A helper's own children (dbus-run-session's bus) would outlive it.
            children = [pid for pid in tree(p.pid) if pid != p.pid]
            p.terminate()
            for pid in children:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        if not frames_dir:
            shutil.rmtree(work, ignore_errors=True)
    return {"start": start_cpu["program"][0], "painted": painted,
            "menus": share(menus_cpu["program"][0], menus_wall),
            "live": share(live_cpu["program"][0], live_wall), "memory": memory / 1024,
            "drag": None if isinstance(drag, str) else share(drag[1]["program"][0], drag[0])}


if __name__ == "__main__":
    main()
