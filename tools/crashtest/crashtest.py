"""Kills and stops of the upgrade run at moments spread over it, each on a fresh demo site.

usage: /usr/bin/python3 tools/crashtest/crashtest.py [N] [--seed S] [--stop]

Each of N runs builds the demo site (tools/demo/demo.py), starts `obnovnik --headless --yes /A`
and, at one moment of the run (reached by waiting for its log line, or for the database tool's
start), ends it: with SIGKILL, or with --stop with SIGTERM. The moments are drawn from a seed,
printed first, so that `--seed S` replays a failure.

After a kill: every program file is byte for byte the old or the new version, every archive in
the backup folder passes its test, every line of the backup record parses, the settings file
parses and nothing is left locked. A database tool the kill orphaned keeps the site: a run
started meanwhile is refused and starts no second tool. After a stop: the run fails with the
stop's "Napaka" line, rolls back and exits 1, and its log file is saved; --stop also checks
that a stop cancels a wait on a silent server and that a second signal ends the program at once.
Then `/A` runs again
and must succeed, leaving the site upgraded and none of the program's temporary files behind.
Exit status 0 when every run passed.
"""
import fcntl
import os
import random
import selectors
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "demo"))
import demo  # noqa: E402

RUN_SECONDS = 120
# The moments: a name, and the event that reaches it (a log line's beginning and which of the
# lines that begin so, or the database tool's start).
MOMENTS = [
    ("backup of the programs", ("line", "Začetek: Shranjevanje varnostne kopije", 1)),
    ("backup of the update files", ("line", "Programi: OK", 1)),
    ("backup of the database", ("line", "Novosti: OK", 1)),
    ("download", ("line", "Začetek: Prenos novosti iz strežnika", 1)),
    ("unpacking", ("line", "Nova verzija: '", 1)),
    ("unpacking, later archives", ("line", "Nova verzija: '", 2)),
    ("moving the downloaded files", ("line", "Nova verzija: 'Bazovnik'", 1)),
    ("program copy", ("line", "Začetek: Nadgradnja programov", 1)),
    ("program copy, second program", ("line", "Nova verzija: Računi (", 1)),
    ("database tool starting", ("line", "Začetek: Nadgradnja podatkovne baze", 1)),
    ("database tool running", ("tool",)),
    ("closing", ("line", "Konec: Nadgradnja uspešna", 1)),
]
NEW_BUILDS = {program: build for _, program, _, build in demo.PROGRAMS}
# Programs the update must replace (the third one carries an older build).
REPLACED = {p for p, b in NEW_BUILDS.items() if b > demo.OWN_BUILD}


class Failure(Exception):
    pass


def wait_for(condition, what, seconds=RUN_SECONDS):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.01)


class Run:
    """obnovnik --headless --yes /A on the site, its output read line by line."""

    def __init__(self, env):
        self.lines = []
        self.pending = b""
        self.process = subprocess.Popen(
            [os.path.join(demo.BUILD, "obnovnik"), "--headless", "--yes", "/A"], env=env,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.process.stdout, selectors.EVENT_READ)

    def next_line(self, deadline):
        # Lines are cut from raw reads: a buffered reader could hold lines that select() on the
        # pipe no longer sees.
        while b"\n" not in self.pending:
            if not self.selector.select(max(0.0, deadline - time.monotonic())):
                raise Failure("no output in time; so far:\n" + self.text())
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                if not self.pending:
                    return None
                self.pending += b"\n"
            self.pending += chunk
        raw, self.pending = self.pending.split(b"\n", 1)
        self.lines.append(raw.decode("utf-8", "replace"))
        return self.lines[-1]

    def wait_line(self, prefix, count):
        deadline = time.monotonic() + RUN_SECONDS
        seen = 0
        while True:
            line = self.next_line(deadline)
            if line is None:
                raise Failure("the run ended before '%s':\n%s" % (prefix, self.text()))
            seen += line.startswith(prefix)
            if seen == count:
                return

    def finish(self):
        deadline = time.monotonic() + RUN_SECONDS
        while self.next_line(deadline) is not None:
            pass
        self.selector.close()
        self.process.stdout.close()
        return self.process.wait(RUN_SECONDS)

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.selector.close()
        self.process.stdout.close()

    def text(self):
        return "\n".join("    " + line for line in self.lines)


def old_bytes():
    with open(os.path.join(demo.BUILD, "zamudnik"), "rb") as f:
        return f.read()


def own_temporary(name):
    # The program's temporary names: installs, restore staging, archives being written.
    return name.startswith(".obnovnik-") or ".ZIP." in name.upper()


def check_consistent(site, old):
    """What a kill may never leave: torn programs, archives, records, settings, or a lock."""
    folders = site["folders"]
    leftovers = []
    for name in sorted(os.listdir(folders["programi"])):
        path = os.path.join(folders["programi"], name)
        if name in NEW_BUILDS:
            with open(path, "rb") as f:
                data = f.read()
            if data != old and data != demo.program_with_build(NEW_BUILDS[name]):
                raise Failure("torn program file: " + path)
        elif own_temporary(name):
            leftovers.append(path)
        else:
            raise Failure("unexpected file in the program folder: " + path)
    for name in sorted(os.listdir(folders["backup"])):
        path = os.path.join(folders["backup"], name)
        if name.upper().endswith(".ZIP"):
            try:
                with zipfile.ZipFile(path) as z:
                    bad = z.testzip()
            except zipfile.BadZipFile as e:
                raise Failure("archive does not open: %s (%s)" % (path, e))
            if bad is not None:
                raise Failure("archive fails its test: %s (member %s)" % (path, bad))
        elif name.upper().endswith(".TXT"):
            with open(path, "rb") as f:
                for line in f.read().decode("utf-8").splitlines():
                    if line and not (line.startswith("DB;") and line.count(";") == 5):
                        raise Failure("record line does not parse: %s: %r" % (path, line))
        elif not name.endswith(".lock"):
            leftovers.append(path)
    check_settings(site["settings"])
    for lock in (os.path.join(folders["novosti"], ".obnovnik", "lock"),
                 site["settings"] + ".lock"):
        if os.path.exists(lock):
            with open(lock, "rb") as f:
                try:
                    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except BlockingIOError:
                    raise Failure("left locked: " + lock)
    return leftovers


def check_settings(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    lines = text.splitlines()
    if not lines or lines[0] != "Windows Registry Editor Version 5.00":
        raise Failure("settings file does not parse: " + path)
    for line in lines[1:]:
        if line and not (line.startswith("[") and line.endswith("]")) and not (
                line.startswith('"') and '"=' in line):
            raise Failure("settings line does not parse: %r" % line)


def check_upgraded(site, old):
    folders = site["folders"]
    for program, build in NEW_BUILDS.items():
        with open(os.path.join(folders["programi"], program), "rb") as f:
            data = f.read()
        want = demo.program_with_build(build) if program in REPLACED else old
        if data != want:
            raise Failure("%s is not as the upgrade leaves it" % program)
    if demo.database_build(site["data"]) != demo.NEW_DATABASE_BUILD:
        raise Failure("the database is not upgraded")
    for key in ("programi", "backup", "novosti"):
        for name in os.listdir(folders[key]):
            if own_temporary(name) or name.lower().endswith(".bak"):
                raise Failure("left behind: " + os.path.join(folders[key], name))


def tool_pids(hold):
    try:
        with open(os.path.join(hold, "started")) as f:
            return [int(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is gone for our purpose; the tool is no child of ours, so it is reaped by init.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except FileNotFoundError:
        return False


def one_run(root, index, moment, stop):
    name, event = moment
    demo.SITE = os.path.join(root, "site-%d" % index)
    hold = os.path.join(root, "hold-%d" % index)
    os.makedirs(hold)
    if event[0] != "tool":
        open(os.path.join(hold, "go"), "w").close()
    stopping = []
    old = old_bytes()
    try:
        site = demo.build_site(stopping, hold)
        run = Run(site["env"])
        try:
            if event[0] == "line":
                run.wait_line(event[1], event[2])
            else:
                wait_for(lambda: tool_pids(hold), "the database tool to start")
            run.process.send_signal(signal.SIGTERM if stop else signal.SIGKILL)
            if stop:
                open(os.path.join(hold, "go"), "w").close()
                code = run.finish()
            else:
                code = run.process.wait(RUN_SECONDS)
        finally:
            run.end()
        if stop:
            check_stopped(site, run, code, name)
        elif event[0] == "tool":
            check_orphan(site, hold)
        leftovers = check_consistent(site, old)
        if leftovers:
            print("    left by the %s: %s" % ("stop" if stop else "kill", ", ".join(
                os.path.relpath(p, demo.SITE) for p in leftovers)))
        again = Run(site["env"])
        try:
            code = again.finish()
        finally:
            again.end()
        if code != 0 or "Konec: Nadgradnja uspešna" not in again.lines:
            raise Failure("the next run did not succeed (exit %d):\n%s" % (code, again.text()))
        check_upgraded(site, old)
        if len(tool_pids(hold)) > 2:
            raise Failure("the database tool was started beside another")
    finally:
        open(os.path.join(hold, "go"), "w").close()
        for pid in tool_pids(hold):
            wait_for(lambda: not alive(pid), "the database tool to end")
        for process in reversed(stopping):
            process.stop()


def check_stopped(site, run, code, name):
    if name == "closing" and code in (0, -signal.SIGTERM):
        # The run had saved everything; the signal came as it ended, or after its handler.
        return
    if code != 1:
        raise Failure("a stopped run must exit 1, not %s:\n%s" % (code, run.text()))
    if name != "closing":
        wanted = "Napaka: 'Delo je prekinjeno na zahtevo za ustavitev programa (SIGTERM).'"
        if not any(wanted in line for line in run.lines) or \
                "Konec: Nadgradnja ni bila uspešna" not in run.lines:
            raise Failure("the stop did not fail the run:\n" + run.text())
        if demo.database_build(site["data"]) != demo.DATABASE_BUILD:
            raise Failure("the stopped run left the database upgraded:\n" + run.text())
    logs = [n for n in os.listdir(site["folders"]["novosti"]) if n.startswith("Obnovnik_")]
    if not logs:
        raise Failure("the stopped run saved no log file")


def check_orphan(site, hold):
    """The killed run's tool still runs: the next run must not start a second one beside it."""
    pids = tool_pids(hold)
    if len(pids) != 1 or not alive(pids[0]):
        raise Failure("the orphaned database tool is not running")
    meanwhile = Run(site["env"])
    try:
        # It ends, or starts a second tool, which would wait for the gate as the first does.
        wait_for(lambda: meanwhile.process.poll() is not None or len(tool_pids(hold)) > 1,
                 "the run beside the orphaned tool")
        if len(tool_pids(hold)) > 1:
            raise Failure("a run started a second database tool beside the orphan")
        code = meanwhile.finish()
    finally:
        meanwhile.end()
    if code != 1:
        raise Failure("a run beside the orphaned tool did not fail:\n" + meanwhile.text())
    open(os.path.join(hold, "go"), "w").close()
    wait_for(lambda: not alive(pids[0]), "the orphaned database tool to end")


def stop_cancels_a_wait(root):
    """A stop while the update server keeps silent cancels the wait: the run does not sit out the
    server's time-out."""
    demo.SITE = os.path.join(root, "site-wait")
    stopping = []
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        try:
            site = demo.build_site(stopping)
            quiet = dict(site["ports"], http=silent.getsockname()[1])
            demo.write_settings(site["settings"], site["folders"], site["host"],
                                site["sql_port"], quiet)
            run = Run(site["env"])
            try:
                with selectors.DefaultSelector() as sel:
                    sel.register(silent, selectors.EVENT_READ)
                    if not sel.select(RUN_SECONDS):
                        raise Failure("the run never asked the update server:\n" + run.text())
                connection, _ = silent.accept()
                run.process.send_signal(signal.SIGTERM)
                started = time.monotonic()
                code = run.finish()
                connection.close()
            finally:
                run.end()
            if time.monotonic() - started > 10:
                raise Failure("the stop did not cancel the wait:\n" + run.text())
            check_stopped(site, run, code, "download")
            demo.write_settings(site["settings"], site["folders"], site["host"],
                                site["sql_port"], site["ports"])
            check_consistent(site, old_bytes())
        finally:
            for process in reversed(stopping):
                process.stop()


def second_stop_ends_at_once(root):
    """A second signal ends the program at once, while a database tool still runs."""
    demo.SITE = os.path.join(root, "site-twice")
    hold = os.path.join(root, "hold-twice")
    os.makedirs(hold)
    stopping = []
    old = old_bytes()
    try:
        site = demo.build_site(stopping, hold)
        run = Run(site["env"])
        try:
            wait_for(lambda: tool_pids(hold), "the database tool to start")
            run.process.send_signal(signal.SIGTERM)
            run.wait_line("Obvestilo: Zahteva za ustavitev programa (SIGTERM).", 1)
            run.process.send_signal(signal.SIGTERM)
            code = run.process.wait(RUN_SECONDS)
        finally:
            run.end()
        if code != -signal.SIGTERM or not alive(tool_pids(hold)[0]):
            raise Failure("a second stop did not end the program at once (exit %s)" % code)
        check_orphan(site, hold)
        check_consistent(site, old)
        again = Run(site["env"])
        try:
            code = again.finish()
        finally:
            again.end()
        if code != 0:
            raise Failure("the next run did not succeed (exit %d):\n%s" % (code, again.text()))
        check_upgraded(site, old)
    finally:
        open(os.path.join(hold, "go"), "w").close()
        for pid in tool_pids(hold):
            wait_for(lambda: not alive(pid), "the database tool to end")
        for process in reversed(stopping):
            process.stop()


def main(argv):
    count, seed, stop = 4, None, False
    args = list(argv)
    while args:
        arg = args.pop(0)
        if arg == "--seed" and args:
            seed = int(args.pop(0))
        elif arg == "--stop":
            stop = True
        elif arg.isdigit() and int(arg) > 0:
            count = int(arg)
        else:
            print(__doc__.split("\n\n")[1], file=sys.stderr)
            return 2
    if seed is None:
        seed = random.SystemRandom().randrange(1 << 31)
    demo.check_build()
    kind = "stop (SIGTERM)" if stop else "kill (SIGKILL)"
    print("crashtest: %d runs, %s, seed %d (replay: --seed %d%s)"
          % (count, kind, seed, seed, " --stop" if stop else ""), flush=True)
    chosen = random.Random(seed).sample(MOMENTS, min(count, len(MOMENTS)))
    chosen += random.Random(seed + 1).choices(MOMENTS, k=max(0, count - len(MOMENTS)))
    failures = 0
    with tempfile.TemporaryDirectory(prefix="obnovnik-crashtest-") as root:
        checks = [("stop while the update server keeps silent", stop_cancels_a_wait),
                  ("second stop while the database tool runs", second_stop_ends_at_once)]
        for name, check in checks if stop else []:
            print("  %s" % name, flush=True)
            try:
                check(root)
            except (Failure, demo.DemoError, subprocess.TimeoutExpired, sqlite3.Error) as e:
                failures += 1
                print("    FAILED: %s" % e, flush=True)
        for index, moment in enumerate(chosen):
            print("  %d: %s at the %s" % (index + 1, kind, moment[0]), flush=True)
            try:
                one_run(root, index, moment, stop)
            except (Failure, demo.DemoError, subprocess.TimeoutExpired, sqlite3.Error) as e:
                failures += 1
                print("    FAILED: %s" % e, flush=True)
    print("crashtest: %s (seed %d)" % ("passed" if failures == 0 else
                                       "%d of %d runs failed" % (failures, count), seed))
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
