"""The program's upgrade run on a demo site on this machine.

usage: /usr/bin/python3 tools/demo/demo.py [--window]

Sets up demo-site/ in the checkout (wiped first, so every run starts alike): the SQL Server
stand-in with the suite's database "Vantor", the maker's servers stand-in with the updates due
to the demo installation, a program folder, and a settings file pointing at all of them. Then
runs `obnovnik --headless /A` on it (or, with --window, opens the window on it) and sums up what
changed. The ODBC configuration lives in the demo folder too (ODBCSYSINI, ODBCINI): nothing
under /etc is touched. Both stand-ins are stopped on every way out.
"""
import json
import os
import selectors
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The build whose programs run; the test run names its own.
BUILD = os.environ.get("OBNOVNIK_BUILD") or os.path.join(TOP, "build")
SITE = os.path.join(TOP, "demo-site")
PYTHON = "/usr/bin/python3"
SA_PASSWORD = "Demo-geslo1"
INSTALLATION_ID = "VANTOR-DEMO-01"
COMPANY = "Čebelarstvo Žužek d.o.o."
OWN_BUILD = 946
DATABASE_BUILD = 946
NEW_DATABASE_BUILD = 1000
PASSWORD_KEY = 27318
BUILD_KEY = 9461
START_SECONDS = 20
STOP_SECONDS = 20

# (entry name, program file, FTP folder, build in the archive): two newer programs and one
# older, which the run must leave as it is.
PROGRAMS = [
    ("Računi", "Racuni.EXE", "/Vantor/Programi", 1000),
    ("Skladišče", "Skladisce.EXE", "/Vantor/Programi", 1001),
    ("Blagajna", "Blagajna.EXE", "/Vantor/Arhiv", 900),
]
TOOL_FOLDER = "/Vantor/Baza"

TDSODBC_PLACES = [
    "/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib64",
    "/usr/lib/odbc", "/usr/local/lib",
]


class DemoError(Exception):
    pass


# --- the Windows program's ciphers and file versions ---------------------------------------

def encrypt_hex(text, key):
    """The suite's cipher of a text (Windows-1250), as hexadecimal digits."""
    out = []
    for byte in text.encode("cp1250"):
        c = byte ^ (key >> 8)
        out.append("%02X" % c)
        key = ((key + c) * 73958 + 84417) & 0xFFFF
    return "".join(out)


def version_note_at(data):
    """Offset of the FileVersion note's four numbers in an ELF file, or None."""
    header = struct.pack("<III", 12, 8, 1) + b"FileVersion\0"
    at = data.find(header)
    return None if at < 0 else at + len(header)


def file_build(path):
    """The build number a program file carries, 0 when it has none (as the program reads it)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return 0
    at = version_note_at(data)
    return 0 if at is None else struct.unpack_from("<H", data, at + 6)[0]


def program_with_build(build):
    """The build's own zamudnik, a real ELF program, carrying another build number."""
    with open(os.path.join(BUILD, "zamudnik"), "rb") as f:
        data = bytearray(f.read())
    at = version_note_at(data)
    if at is None:
        raise DemoError("build/zamudnik carries no FileVersion note")
    struct.pack_into("<H", data, at + 6, build)
    return bytes(data)


# --- the site ------------------------------------------------------------------------------

def folder(*parts):
    path = os.path.join(SITE, *parts)
    os.makedirs(path, exist_ok=True)
    return path


def write(path, text, mode=None):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    if mode is not None:
        os.chmod(path, mode)


def tdsodbc_driver():
    for place in TDSODBC_PLACES:
        path = os.path.join(place, "libtdsodbc.so")
        if os.path.isfile(path):
            return path
    raise DemoError("libtdsodbc.so not found: install Debian's tdsodbc package")


def make_database(data):
    with sqlite3.connect(os.path.join(data, "Vantor.db")) as db:
        db.executescript(
            "create table Paramsys (SerialNo varchar(20), RegUporabnik varchar(40),"
            " BuildNo integer);"
            "create table Param (NasePodjetje varchar(100), DokumentOpombaA varchar(100),"
            " DokumentOpombaB varchar(100));"
            "create table Artikli (Sifra integer, Naziv varchar(40));")
        db.execute("insert into Paramsys values (?, ?, ?)",
                   (INSTALLATION_ID, "Mojca Žužek", DATABASE_BUILD))
        db.execute("insert into Param values (?, ?, ?)",
                   (COMPANY, "Plačilo v 8 dneh na TRR SI56 0201 0001 2345 678. ",
                    "Hvala za zaupanje, čebelarji iz Šentjurja."))
        db.executemany("insert into Artikli values (?, ?)",
                       [(1, "Cvetlični med 1 kg"), (2, "Gozdni med 0,5 kg"),
                        (3, "Čebelji vosek")])
    return database_build(data)


def database_build(data):
    with sqlite3.connect("file:%s?mode=ro" % os.path.join(data, "Vantor.db"), uri=True) as db:
        return db.execute("select BuildNo from Paramsys").fetchone()[0]


def bazovnik_script(hold=None):
    # The database-upgrade tool: raises the database build through the SQL Server with isql,
    # on the data source the program names with /DSN=, and leaves its log beside itself.
    # With `hold` (a folder), it notes each start there and waits for the file "go" first, so
    # that a test can act while it runs.
    held = ""
    if hold is not None:
        held = ("echo $$ >> '%s/started'\n"
                "while [ ! -e '%s/go' ]; do sleep 0.05; done\n" % (hold, hold))
    return ("#!/bin/sh\n" + held +
            "dsn=Vantor\n"
            "for a in \"$@\"; do case \"$a\" in /DSN=*) dsn=${a#/DSN=};; esac; done\n"
            "log=\"$(dirname \"$0\")/Bazovnik.LOG\"\n"
            "out=$(echo 'update Paramsys set BuildNo = %d' | isql -b -e \"$dsn\" sa '%s' 2>&1)"
            " && ! printf '%%s' \"$out\" | grep -q ERROR"
            " && { echo OK > \"$log\"; exit 0; }\n"
            # isql ends with 0 after a failed statement too: its output tells.
            "printf 'NAPAKA %%s\\n' \"$out\" | tr '\\n' ' ' > \"$log\"\nexit 1\n"
            % (NEW_DATABASE_BUILD, SA_PASSWORD))


def build_description(build):
    create, version = "12.12.2026", "7.1"
    check = encrypt_hex(create + str(build).rjust(4) + version, BUILD_KEY)
    return ("Version=%s\r\nBuildNo=%d\r\nCreate=%s\r\nChkNumber=%s\r\n"
            % (version, build, create, check))


def write_archive(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, mode in members:
            info = zipfile.ZipInfo(name, date_time=(2026, 12, 12, 8, 0, 0))
            info.create_system = 3
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


def make_catalogue(hold=None):
    lines = []
    for name, program, ftp_folder, build in PROGRAMS:
        archive = "%s-%d.zip" % (os.path.splitext(program)[0], build)
        where = folder("maker", "arhivi", ftp_folder.lstrip("/"))
        write_archive(os.path.join(where, archive),
                      [(program, program_with_build(build), 0o755)])
        lines.append("%s;%s;%s;%s;2026/12/;" % (name, program, ftp_folder, archive))
    archive = "Bazovnik-%d.zip" % NEW_DATABASE_BUILD
    write_archive(os.path.join(folder("maker", "arhivi", TOOL_FOLDER.lstrip("/")), archive),
                  [("Bazovnik.EXE", bazovnik_script(hold), 0o755),
                   ("Build.TXT", build_description(NEW_DATABASE_BUILD), 0o644)])
    lines.append("Bazovnik;Bazovnik.EXE;%s;%s;2026/12/;" % (TOOL_FOLDER, archive))
    write(os.path.join(folder("maker", "katalog"), INSTALLATION_ID + ".txt"),
          "".join(line + "\n" for line in lines))


def reg_text(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def write_settings(path, folders, host, sql_port, ports):
    upgrade = {
        "PotDoPrograma": folders["programi"], "PotDoTempa": folders["novosti"],
        "PotZaBackup": folders["backup"], "ProgramType": "ADMIN", "AliasName": "Vantor",
        "UpdateServer": "127.0.0.1:%d" % ports["http"],
        "WebServer": "http://127.0.0.1:%d/" % ports["http"],
        "FTPServer": "127.0.0.1:%d" % ports["ftp"], "MailFrom": "demo@zuzek.si",
        "SMTP": "127.0.0.1:%d" % ports["smtp"], "MailTo": "podpora@kestrom.si",
    }
    alias = "DBMSSOCN,127.0.0.1,%d" % sql_port
    lines = ["Windows Registry Editor Version 5.00", "",
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]"]
    lines += ['"%s"="%s"' % (k, reg_text(v)) for k, v in upgrade.items()]
    lines += ["", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\SQL]",
              '"UserName"="sa"', '"Password"="%s"' % encrypt_hex(SA_PASSWORD, PASSWORD_KEY),
              "", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo]",
              '"%s"="%s"' % (reg_text(host), alias), '"(local)"="%s"' % alias, ""]
    write(path, "\n".join(lines))
    os.chmod(path, 0o600)


# --- the stand-ins -------------------------------------------------------------------------

class StandIn:
    """A stand-in process whose first output line tells where it listens; stopped by stop()."""

    def __init__(self, name, args, errors):
        self.name = name
        self.errors_path = errors
        with open(errors, "wb") as err:
            self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=err,
                                            stdin=subprocess.DEVNULL)

    def first_line(self):
        # The stand-ins print that line as soon as they listen; a bounded wait guards a hang.
        with selectors.DefaultSelector() as sel:
            sel.register(self.process.stdout, selectors.EVENT_READ)
            if not sel.select(START_SECONDS):
                raise DemoError("%s did not start within %d s" % (self.name, START_SECONDS))
        line = self.process.stdout.readline().decode("utf-8", "replace").strip()
        self.process.stdout.close()
        if not line:
            raise DemoError("%s ended at start:\n%s" % (self.name, self.errors()))
        return line

    def errors(self):
        with open(self.errors_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def start_sqlserver(data, host, stopping):
    server = StandIn("standin-sqlserver",
                     [os.path.join(BUILD, "standin-sqlserver"), "--port", "0", "--data", data,
                      "--server-name", host, "--sa-password", SA_PASSWORD,
                      "--log", os.path.join(SITE, "stanje", "sqlserver-stavki.log")],
                     os.path.join(SITE, "stanje", "sqlserver.err"))
    stopping.append(server)
    line = server.first_line()
    if not line.startswith("listening on "):
        raise DemoError("standin-sqlserver: unexpected first line: " + line)
    return int(line[len("listening on "):])


def start_makersite(stopping):
    maker = os.path.join(SITE, "maker")
    state = folder("stanje")
    site = StandIn("makersite",
                   [PYTHON, os.path.join(TOP, "standins", "makersite", "makersite.py"),
                    "--ports", os.path.join(state, "makersite-ports.json"),
                    "--catalogue", os.path.join(maker, "katalog"),
                    "--webroot", folder("maker", "splet"),
                    "--archives", os.path.join(maker, "arhivi"),
                    "--support-root", folder("maker", "podpora"),
                    # The support account built into the program.
                    "--support-user", "podpora1", "--support-password", "Skrito-123",
                    "--mail", folder("maker", "posta"), "--state", state],
                   os.path.join(state, "makersite.err"))
    stopping.append(site)
    try:
        return json.loads(site.first_line())
    except ValueError as e:
        raise DemoError("makersite: unexpected first line: %s" % e)


# --- the run -------------------------------------------------------------------------------

def program_builds(programs):
    return {p: file_build(os.path.join(programs, p)) for _, p, _, _ in PROGRAMS}


def run_program(args, env):
    print("$ " + " ".join(args), flush=True)
    process = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL)
    try:
        for raw in process.stdout:
            sys.stdout.write("  " + raw.decode("utf-8", "replace"))
            sys.stdout.flush()
        return process.wait()
    finally:
        if process.poll() is None:
            process.terminate()
            process.wait()


def summary(programs_before, programs_after, db_before, db_after, backup, code):
    print("\nWhat changed on the demo site (%s):" % SITE)
    for name, program, _, offered in PROGRAMS:
        before, after = programs_before[program], programs_after[program]
        what = "replaced" if before != after else "kept"
        print("  %-10s %-14s build %4d -> %4d  (update carried %d: %s)"
              % (name, program, before, after, offered, what))
    print("  database Vantor           build %4d -> %4d" % (db_before, db_after))
    # The ".lock" sidecar only guards the set's list file.
    files = sorted(f for f in os.listdir(backup) if not f.endswith(".lock"))
    print("  backup set in %s: %s" % (backup, ", ".join(files) if files else "none"))
    print("  exit code of obnovnik: %d" % code)


def check_build():
    for program in ("obnovnik", "zamudnik", "standin-sqlserver"):
        if not os.access(os.path.join(BUILD, program), os.X_OK):
            raise DemoError("build/%s is missing: build first (./run demo does)" % program)


def build_site(stopping, hold=None):
    """Sets up the site in SITE (wiped first) and starts its stand-ins, appending them to
    `stopping`. Returns the program's environment, the folders, the SQL data folder and the
    ports. `hold`: see bazovnik_script."""
    shutil.rmtree(SITE, ignore_errors=True)
    folders = {name: folder(name) for name in ("programi", "novosti", "backup")}
    data, odbc = folder("sqlserver"), folder("odbc")
    folder("stanje")
    host = socket.gethostname()
    db_before = make_database(data)
    for _, program, _, _ in PROGRAMS:
        shutil.copy(os.path.join(BUILD, "zamudnik"), os.path.join(folders["programi"], program))
    make_catalogue(hold)
    write(os.path.join(odbc, "odbcinst.ini"),
          "[SQL Server]\nDescription = FreeTDS ODBC driver\nDriver = %s\nUsageCount = 1\n"
          % tdsodbc_driver())
    settings = os.path.join(SITE, "registry.reg")
    env = dict(os.environ, ODBCSYSINI=odbc, ODBCINI=os.path.join(odbc, "odbc.ini"),
               OBNOVNIK_REGISTRY=settings)
    # The tool script started by the program finds isql and the data source through these.
    os.environ.update(ODBCSYSINI=env["ODBCSYSINI"], ODBCINI=env["ODBCINI"])
    sql_port = start_sqlserver(data, host, stopping)
    ports = start_makersite(stopping)
    write(env["ODBCINI"], "[Vantor]\nDriver = SQL Server\nServer = 127.0.0.1\nPort = %d\n"
          "Database = Vantor\nClientCharset = UTF-8\n" % sql_port)
    write_settings(settings, folders, host, sql_port, ports)
    return {"env": env, "folders": folders, "data": data, "ports": ports,
            "sql_port": sql_port, "host": host, "db_before": db_before,
            "settings": settings}


def demo(window):
    check_build()
    if window and not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        print("No DISPLAY: the window cannot open here, so the demo is skipped.")
        return 0
    stopping = []
    try:
        site = build_site(stopping)
        env, folders, data = site["env"], site["folders"], site["data"]
        host, sql_port, ports, db_before = (site["host"], site["sql_port"], site["ports"],
                                            site["db_before"])
        print("Demo site in %s: SQL Server stand-in \"%s\" on 127.0.0.1:%d, maker's servers on "
              "HTTP %d and FTP %d." % (SITE, host, sql_port, ports["http"], ports["ftp"]))
        programs_before = program_builds(folders["programi"])
        if window:
            return run_program([os.path.join(BUILD, "obnovnik")], env)
        code = run_program([os.path.join(BUILD, "obnovnik"), "--headless", "/A"], env)
        summary(programs_before, program_builds(folders["programi"]), db_before,
                database_build(data), folders["backup"], code)
        return code
    finally:
        for process in reversed(stopping):
            process.stop()


def interrupt(signum, frame):
    raise KeyboardInterrupt()


def main(argv):
    if argv not in ([], ["--window"]):
        print("usage: tools/demo/demo.py [--window]", file=sys.stderr)
        return 2
    # A SIGTERM ends the demo as Ctrl-C does: through the clean-up that stops the stand-ins.
    signal.signal(signal.SIGTERM, interrupt)
    try:
        return demo(argv == ["--window"])
    except DemoError as e:
        print("demo: %s" % e, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("\ndemo: interrupted; the stand-ins are stopped.", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
