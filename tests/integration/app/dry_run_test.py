"""`obnovnik --headless --dry-run /A` on the demo site: it changes nothing and says what the real
run then does.

usage: /usr/bin/python3 tests/integration/app/dry_run_test.py   (OBNOVNIK_BUILD: the build folder)

Each case sets up a fresh demo site in a temporary folder, with the SQL Server stand-in and the
maker's servers stand-in, and stops both on every way out.
"""
import fcntl
import hashlib
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__))))), "tools", "demo"))
import demo  # noqa: E402

RUN_SECONDS = 300


class Failure(Exception):
    pass


def check(condition, what, *details):
    if not condition:
        raise Failure(what + "".join("\n--- " + str(d) for d in details))


def run(site, *args):
    result = subprocess.run([os.path.join(demo.BUILD, "obnovnik"), "--headless", *args],
                            env=site["env"], stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=RUN_SECONDS)
    out = result.stdout.decode("utf-8", "replace")
    err = result.stderr.decode("utf-8", "replace")
    return result.returncode, out.splitlines(), out + err


def files_state(folders):
    """Every file and folder under the site's folders with its content's hash and mode; the run's
    log file, which every run writes, is left out."""
    state = {}
    for name, top in folders.items():
        for root, dirs, files in os.walk(top):
            for d in dirs:
                path = os.path.join(root, d)
                state[os.path.relpath(path, demo.SITE)] = ("dir", os.stat(path).st_mode)
            for f in files:
                if re.fullmatch(r"Obnovnik_\d{14}\.log", f):
                    continue
                path = os.path.join(root, f)
                with open(path, "rb") as data:
                    digest = hashlib.sha256(data.read()).hexdigest()
                state[os.path.relpath(path, demo.SITE)] = (digest, os.stat(path).st_mode)
    return state


def database_state(data):
    """Every table of every database of the SQL Server stand-in, row by row."""
    state = {}
    for f in sorted(os.listdir(data)):
        path = os.path.join(data, f)
        if not os.path.isfile(path) or f.endswith(("-journal", "-wal", "-shm")):
            continue
        try:
            with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as db:
                for (table,) in db.execute("select name from sqlite_master where type='table' "
                                           "order by name"):
                    state[(f, table)] = sorted(map(repr, db.execute('select * from "%s"' % table)))
        except sqlite3.DatabaseError:
            with open(path, "rb") as raw:
                state[(f, "")] = hashlib.sha256(raw.read()).hexdigest()
    return state


def update_queries(site):
    path = os.path.join(demo.SITE, "stanje", "requests.jsonl")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def with_site(body):
    stopping = []
    with tempfile.TemporaryDirectory(prefix="obnovnik-dry-run-") as root:
        demo.SITE = os.path.join(root, "site")
        try:
            return body(demo.build_site(stopping))
        finally:
            for process in reversed(stopping):
                process.stop()


def planned(lines, pattern):
    return sorted(m.group(1) for m in map(re.compile(pattern).fullmatch, lines) if m)


def dry_run_changes_nothing_and_foretells_the_run(site):
    folders, data = site["folders"], site["data"]
    files_before, db_before = files_state(folders), database_state(data)
    report = os.path.join(os.path.dirname(demo.SITE), "porocilo.json")

    code, dry, text = run(site, "--dry-run", "--report", report, "/A")
    check(code == 0, "the dry run of a site that can be upgraded exits 0", text)
    check(files_state(folders) == files_before, "the dry run changed the site's files", text)
    check(database_state(data) == db_before, "the dry run changed the database", text)
    check(not os.path.exists(os.path.join(folders["novosti"], ".obnovnik")),
          "the dry run made the site's lock folder", text)
    with open(report, encoding="utf-8") as f:
        json_report = json.load(f)
    check(json_report.get("dryRun") is True and json_report["exitCode"] == 0 and
          json_report["switch"] == "/A", "the report says it was a dry run", json_report)
    check(any(line.startswith("Obvestilo: Varnostna kopija bi potrebovala do ") and
              "prostih" in line for line in dry), "the backup's size beside the free space", text)
    check("Obvestilo: Ali bi tekla nadgradnja podatkovne baze, bo znano šele po prenosu "
          "novosti." in dry, "the database tool is unknown until downloaded", text)
    dry_queries = update_queries(site)
    check(len(dry_queries) == 1, "the dry run asks the update server once", dry_queries)

    code, real, text = run(site, "/A")
    check(code == 0, "the real run after the dry run succeeds", text)
    # The server saw the dry run's query as an ordinary one.
    queries = update_queries(site)
    check(len(queries) == 2 and queries[0]["keys"] == queries[1]["keys"],
          "the dry run's query is the run's", queries)
    # What the dry run said the run would download and copy is what it did.
    due = planned(dry, r"Obvestilo: Novost bi bila prenesena s strežnika FTP '[^']*': '([^']*)'.*")
    fetched = planned(real, r"Nova verzija: '([^']*)'\.")
    check(due and due == fetched, "downloads foretold", due, fetched, "\n".join(dry))
    copies = planned(dry, r"Obvestilo: Program bi bil nadgrajen: (.*)")
    copied = planned(real, r"Nova verzija: ([^'].*)")
    check(copies and copies == copied, "program copies foretold", copies, copied, "\n".join(dry))
    kept = planned(dry, r"Obvestilo: Program ne bi bil nadgrajen, ker ni novejši: (.*)")
    check(kept == ["Blagajna (946->900)"], "the older program is kept", kept, "\n".join(dry))

    # After the run no program is newer; the database tool, which carries no build, is fetched
    # by every run, as the run itself does.
    code, again, text = run(site, "--dry-run", "/A")
    check(code == 0, "a dry run of an upgraded site exits 0", text)
    check(planned(again, r"Obvestilo: Novost bi bila prenesena.*: '([^']*)'.*") == ["Bazovnik"],
          "only the database tool is due after the run", text)
    check(not planned(again, r"Obvestilo: Program bi bil nadgrajen: (.*)"),
          "no program would be copied after the run", text)


def stopping_causes_exit_one(site):
    folders = site["folders"]
    lock_folder = os.path.join(folders["novosti"], ".obnovnik")
    os.mkdir(lock_folder)
    open(os.path.join(lock_folder, "lock"), "w").close()
    cases = [
        ("another run holds the site",
         "Napaka: 'Na tem računalniku že dela drug Obnovnik z mapo '%s'." % folders["novosti"]),
        ("the update server is down", "Napaka: 'HTTP prenos: "),
        ("the backup folder is too small",
         "Napaka: 'Za varnostno kopijo bo potrebnih do "),
    ]
    settings = site["settings"]
    with open(settings, encoding="utf-8") as f:
        original = f.read()
    for what, expected in cases:
        files_before, db_before = files_state(folders), database_state(site["data"])
        held = None
        mounted = False
        try:
            if what == "another run holds the site":
                held = open(os.path.join(lock_folder, "lock"), "r")
                fcntl.flock(held, fcntl.LOCK_EX)
            elif what == "the update server is down":
                with open(settings, "w", encoding="utf-8") as f:
                    f.write(re.sub(r'"UpdateServer"="[^"]*"', '"UpdateServer"="127.0.0.1:1"',
                                   original))
            elif os.geteuid() == 0:
                # A file system too small for the backup set, over the backup folder.
                subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs",
                                folders["backup"]], check=True)
                mounted = True
            else:
                print("skip %s: mounting a small file system needs root" % what)
                continue
            code, lines, text = run(site, "--dry-run", "/A")
        finally:
            if held:
                held.close()
            if mounted:
                subprocess.run(["umount", "-l", folders["backup"]], check=False)
            with open(settings, "w", encoding="utf-8") as f:
                f.write(original)
        check(code == 1, what + ": the dry run exits 1", text)
        check(any(line.startswith(expected) for line in lines), what + ": said why", text)
        check("Konec: Preizkus nadgradnje: nadgradnja bi se ustavila" in lines,
              what + ": the end line", text)
        check(files_state(folders) == files_before, what + ": files changed", text)
        check(database_state(site["data"]) == db_before, what + ": database changed", text)


def usage_errors(site):
    for args in (["--dry-run", "/B"], ["--dry-run"], ["--dry-run", "/L"]):
        code, _, text = run(site, *args)
        check(code == 2 and "'--dry-run' works only with the switch /A" in text,
              " ".join(args) + ": a usage error", text)


CASES = [dry_run_changes_nothing_and_foretells_the_run, stopping_causes_exit_one, usage_errors]


def main():
    failed = 0
    for case in CASES:
        try:
            with_site(case)
            print("ok   " + case.__name__, flush=True)
        except (Failure, demo.DemoError, subprocess.TimeoutExpired) as e:
            failed += 1
            print("FAIL %s: %s" % (case.__name__, e), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
