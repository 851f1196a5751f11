#!/usr/bin/python3
"""A directory in the manner of Active Directory on a loopback port, served by slapd.

Used by the tests (as a CTest fixture), by scripts/run (the demo network's domain) and by the
benchmark. One instance lives in one folder:

  directory.py prepare DIR --data fixture|demo|bench [--computers N] [--containers M]
  directory.py start DIR [--port P]      # prints "PORT <n>" once it answers; writes DIR/port, DIR/pid
  directory.py stop DIR                  # stops the instance of DIR by its pid
  directory.py fixture DIR               # stop, prepare --data fixture and start (CTest set-up)

Each instance has a root domain and a child domain (two naming contexts, plus the configuration
one), referral objects for the child and the configuration, subRefs and masteredBy on the domain
heads, a self-signed TLS certificate for 127.0.0.1 (DIR/server.crt) made by openssl, and paging
like AD's: a search without the paged-results control stops at 100 entries.
"""
import argparse, json, os, shutil, signal, socket, subprocess, sys, time

HERE = os.path.dirname(os.path.abspath(__file__))
SLAPD = "/usr/sbin/slapd"
PASSWORD = "Passw0rd!"

SRV_OS = [("Windows Server 2016 Standard", "10.0 (14393)"), ("Windows Server 2019 Standard", "10.0 (17763)"),
          ("Windows Server 2022 Datacenter", "10.0 (20348)"), ("Windows Server 2012 R2 Standard", "6.3 (9600)")]
WS_OS = [("Windows 10 Enterprise", "10.0 (19045)"), ("Windows 11 Pro", "10.0 (22631)")]


def dn_of(domain):
    return ",".join("DC=" + label for label in domain.split("."))


class Ldif:
    def __init__(self, path):
        self.f = open(path, "w")

    def entry(self, dn, *pairs):
        self.f.write(f"dn: {dn}\n")
        for k, v in pairs:
            self.f.write(f"{k}: {v}\n")
        self.f.write("\n")

    def close(self):
        self.f.close()


class Forest:
    """Root domain, child domain and configuration naming context, with what each holds."""

    def __init__(self, root, child, anonymous_read, child_anonymous_read):
        self.root, self.child = root, child
        self.root_dn, self.child_dn = dn_of(root), dn_of(child)
        self.conf = "CN=Configuration," + self.root_dn
        self.schema = "CN=Schema," + self.conf
        self.site = "CN=Servers,CN=Default-First-Site-Name,CN=Sites," + self.conf
        self.anonymous_read = anonymous_read
        self.child_anonymous_read = child_anonymous_read
        self.computers = {root: [], child: []}  # (container path below the domain, name, os, version, extra)
        self.containers = {root: [], child: []}  # ("OU=x" or "CN=x" paths below the domain, parents first)
        self.dcs = {root: [], child: []}
        self.child_subrefs = []
        # an account whose searches the directory cuts after 60 entries, paged or not
        self.limited_user = False

    def cat(self, short, cn):
        # AD stores the category's DN and expands the short name of a filter; here both are stored
        # (a domain head also answers to "domain", as AD expands that name too)
        return [("objectCategory", short), ("objectCategory", f"CN={cn},{self.schema}")]

    def write(self, out):
        for dom, name, dn in [(self.root, "root", self.root_dn), (self.child, "child", self.child_dn)]:
            f = Ldif(os.path.join(out, f"{name}.ldif"))
            subrefs = [self.child_dn, self.conf] if dom == self.root else self.child_subrefs
            f.entry(dn, ("objectClass", "top"), ("objectClass", "domain"), ("objectClass", "domainDNS"),
                    ("dc", dom.split(".")[0]), ("objectCategory", "domain"), *self.cat("domainDNS", "Domain-DNS"),
                    *[("subRefs", s) for s in subrefs],
                    *[("masteredBy", f"CN=NTDS Settings,CN={d},{self.site}") for d in self.dcs[dom]])
            for path in self.containers[dom]:
                rdn = path.split(",")[0]
                value = rdn[3:]
                if rdn.startswith("OU="):
                    f.entry(f"{path},{dn}", ("objectClass", "top"), ("objectClass", "organizationalUnit"), ("objectClass", "adLiteObject"),
                            ("ou", value), *self.cat("organizationalUnit", "Organizational-Unit"))
                else:
                    f.entry(f"{path},{dn}", ("objectClass", "top"), ("objectClass", "container"),
                            ("cn", value), *self.cat("container", "Container"))
            users = ["svc-scan"] if dom == self.root else ["svc-sub"]
            if dom == self.root and self.limited_user:
                users.append("svc-limited")
            for user in users:
                f.entry(f"CN={user},CN=Users,{dn}", ("objectClass", "top"), ("objectClass", "user"), ("cn", user),
                        ("sAMAccountName", user), ("userPrincipalName", f"{user}@{dom}"), ("userPassword", PASSWORD),
                        ("userAccountControl", "512"), *self.cat("person", "Person"))
            for parent, cname, os_, ver, extra in self.computers[dom]:
                p = [("objectClass", "top"), ("objectClass", "user"), ("objectClass", "computer"), ("cn", cname),
                     ("sAMAccountName", cname + "$"), ("userAccountControl", "4096"),
                     *self.cat("computer", "Computer")]
                if os_:
                    p += [("dNSHostName", f"{cname.lower()}.{dom}"), ("operatingSystem", os_),
                          ("operatingSystemVersion", ver)]
                p += extra
                f.entry(f"CN={cname},{parent},{dn}", *p)
            f.close()
        f = Ldif(os.path.join(out, "refs.ldif"))
        f.entry(self.child_dn, ("objectClass", "referral"), ("objectClass", "extensibleObject"),
                ("dc", self.child.split(".")[0]), ("ref", f"ldap://{self.child}/{self.child_dn}"))
        f.entry(self.conf, ("objectClass", "referral"), ("objectClass", "extensibleObject"), ("cn", "Configuration"),
                ("ref", f"ldap://{self.root}/{self.conf}"))
        f.close()
        f = Ldif(os.path.join(out, "config.ldif"))
        f.entry(self.conf, ("objectClass", "top"), ("objectClass", "configuration"), ("cn", "Configuration"),
                *self.cat("configuration", "Configuration"))
        f.entry(f"CN=Partitions,{self.conf}", ("objectClass", "top"), ("objectClass", "crossRefContainer"),
                ("cn", "Partitions"), *self.cat("crossRefContainer", "Cross-Ref-Container"))
        for dom, dn in [(self.root, self.root_dn), (self.child, self.child_dn)]:
            nb = dom.split(".")[0].upper()
            f.entry(f"CN={nb},CN=Partitions,{self.conf}", ("objectClass", "top"), ("objectClass", "crossRef"),
                    ("cn", nb), ("nCName", dn), ("dnsRoot", dom), ("systemFlags", "3"), ("nETBIOSName", nb),
                    *self.cat("crossRef", "Cross-Ref"))
        for c in ["Sites", "Default-First-Site-Name,CN=Sites", "Servers,CN=Default-First-Site-Name,CN=Sites"]:
            f.entry(f"CN={c},{self.conf}", ("objectClass", "top"), ("objectClass", "container"),
                    ("cn", c.split(",")[0]), *self.cat("container", "Container"))
        for dom in (self.root, self.child):
            for d in self.dcs[dom]:
                f.entry(f"CN={d},{self.site}", ("objectClass", "top"), ("objectClass", "server"), ("cn", d),
                        ("dNSHostName", f"{d.lower()}.{dom}"), *self.cat("server", "Server"))
                f.entry(f"CN=NTDS Settings,CN={d},{self.site}", ("objectClass", "top"), ("objectClass", "nTDSDSA"),
                        ("cn", "NTDS Settings"), *self.cat("nTDSDSA", "NTDS-DSA"))
        f.close()
        f = Ldif(os.path.join(out, "rootdse.ldif"))
        f.entry("", ("defaultNamingContext", self.root_dn), ("rootDomainNamingContext", self.root_dn),
                ("configurationNamingContext", self.conf), ("schemaNamingContext", self.schema),
                ("dNSHostName", f"dc01.{self.root}"))
        f.close()

    def slapd_conf(self, out):
        child_read = f'access to dn.subtree="{self.child_dn}" by * read\n' if self.child_anonymous_read else ""
        everything = "access to * by * read\n" if self.anonymous_read else "access to * by users read by anonymous auth\n"
        dbs = ""
        # children before the parent (nested suffixes, no glue): one database per naming context
        for suffix, sub in [(self.child_dn, "db-child"), (self.conf, "db-config"), (self.root_dn, "db-root")]:
            dbs += f"""
database mdb
suffix   "{suffix}"
directory {out}/{sub}
maxsize  268435456
index    objectClass,objectCategory eq
index    cn,sAMAccountName,dNSHostName eq,sub
"""
            if sub == "db-root":
                dbs += f'rootdn   "CN=admin,{self.root_dn}"\nrootpw   secret\n'
                if self.limited_user:
                    dbs += (f'limits dn.exact="CN=svc-limited,CN=Users,{self.root_dn}" '
                            "size.soft=60 size.hard=60 size.pr=1000 size.prtotal=hard\n")
        return f"""include         /etc/ldap/schema/core.schema
include         /etc/ldap/schema/cosine.schema
include         {out}/ad-lite.schema
pidfile         {out}/slapd.pid
argsfile        {out}/slapd.args
modulepath      /usr/lib/ldap
moduleload      back_mdb.so
rootDSE         {out}/rootdse.ldif
TLSCertificateFile    {out}/server.crt
TLSCertificateKeyFile {out}/server.key
# paging like AD's: pages up to 1000 entries; a search without paging stops at 100 (rc 4)
sizelimit size.soft=100 size.hard=100 size.pr=1000 size.prtotal=unlimited

access to dn.base="" by * read
access to dn.base="cn=Subschema" by * read
access to attrs=userPassword by anonymous auth by self write by * none
{child_read}{everything}{dbs}"""


def fixture_forest():
    """The tests' directory: corp.lan with 250 computers, sub.corp.lan with 30; sub.corp.lan's head
    names corp.lan again among its subRefs (a loop a walker must survive). Only sub.corp.lan may be
    read anonymously. CN=svc-limited in corp.lan gets at most 60 entries of any search."""
    fo = Forest("corp.lan", "sub.corp.lan", anonymous_read=False, child_anonymous_read=True)
    r, c = fo.root, fo.child
    fo.containers[r] = ["OU=Domain Controllers", "OU=Servers", "OU=Workstations", "OU=Berlin,OU=Workstations",
                        "CN=Computers", "CN=Users"]
    fo.containers[c] = ["OU=Domain Controllers", "OU=Workstations", "CN=Users"]
    fo.dcs[r], fo.dcs[c] = ["DC01", "DC02"], ["SUBDC01"]
    fo.child_subrefs = [fo.root_dn]
    fo.limited_user = True
    for d in fo.dcs[r]:
        fo.computers[r].append(("OU=Domain Controllers", d, "Windows Server 2022 Standard", "10.0 (20348)", []))
    for i in range(1, 49):
        o, v = SRV_OS[i % 4]
        extra = []
        if i == 1:  # three values of one attribute, and a time
            extra = [("description", "web"), ("description", "sql"), ("description", "backup"),
                     ("whenCreated", "20240131120000.0Z")]
        fo.computers[r].append(("OU=Servers", f"SRV{i:03d}", o, v, extra))
    for i in range(1, 151):
        o, v = WS_OS[i % 2]
        fo.computers[r].append(("OU=Workstations", f"WS{i:04d}", o, v, []))
    for i in range(1, 46):
        fo.computers[r].append(("OU=Berlin,OU=Workstations", f"BER{i:03d}", "Windows 11 Enterprise", "10.0 (22631)", []))
    for i in range(1, 6):  # pre-staged, never joined: no OS
        fo.computers[r].append(("CN=Computers", f"NEW{i:02d}", None, None, []))
    fo.computers[c].append(("OU=Domain Controllers", "SUBDC01", "Windows Server 2022 Standard", "10.0 (20348)", []))
    for i in range(1, 30):
        fo.computers[c].append(("OU=Workstations", f"SUBWS{i:03d}", WS_OS[0][0], WS_OS[0][1], []))
    return fo


def demo_forest():
    """The demo network's domain (corp.lan and its child emea.corp.lan) with the demo's computers;
    anyone may read it, so that the current user can browse it without Kerberos."""
    with open(os.path.join(HERE, "..", "..", "data", "demo-network", "network.json")) as f:
        net = json.load(f)
    root = net["local"]["domain"].lower()
    hosts = net["hosts"]
    child = next(h["domain"].lower() for h in hosts if h.get("domain", root).lower() != root)
    fo = Forest(root, child, anonymous_read=True, child_anonymous_read=True)
    for dom in (root, child):
        fo.containers[dom] = ["OU=Domain Controllers", "OU=Servers", "OU=Workstations", "CN=Users"]
    for h in hosts:
        dom = h.get("domain", root).lower()
        caption = h.get("os", {}).get("caption", "").replace("(R)", "").replace("®", "").replace("™", "")
        caption = " ".join(caption.replace("Microsoft", "").split())
        name = h["name"].upper()
        if name.startswith(("DC", "EMEA-DC")):
            parent = "OU=Domain Controllers"
            fo.dcs[dom].append(name)
        elif "Server" in caption:
            parent = "OU=Servers"
        else:
            parent = "OU=Workstations"
        fo.computers[dom].append((parent, name, caption or "Windows", h.get("os", {}).get("version", ""), []))
    return fo


def bench_forest(computers, containers):
    """A large domain: computers spread over containers, each with a server operating system."""
    fo = Forest("corp.lan", "sub.corp.lan", anonymous_read=False, child_anonymous_read=False)
    r = fo.root
    fo.containers[r] = ["CN=Users"] + [f"OU=Site{j:03d}" for j in range(containers)]
    fo.containers[fo.child] = ["CN=Users"]
    fo.dcs[r], fo.dcs[fo.child] = ["DC01"], ["SUBDC01"]
    for i in range(computers):
        o, v = SRV_OS[i % 4]
        fo.computers[r].append((f"OU=Site{i % containers:03d}", f"PC{i:05d}", o, v, []))
    return fo


def prepare(out, data, computers=20000, containers=200):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for sub in ("db-root", "db-child", "db-config"):
        os.makedirs(os.path.join(out, sub))
    fo = {"fixture": fixture_forest, "demo": demo_forest}.get(data, lambda: bench_forest(computers, containers))()
    shutil.copy(os.path.join(HERE, "ad-lite.schema"), out)
    fo.write(out)
    with open(os.path.join(out, "slapd.conf"), "w") as f:
        f.write(fo.slapd_conf(out))
    # the referral objects at the child's and the configuration's DN belong to the root database,
    # which slapadd reaches only through a configuration that has no other database
    conf = fo.slapd_conf(out)
    head, _, rest = conf.partition("\ndatabase mdb")
    root_db = "\ndatabase mdb" + rest.split("\ndatabase mdb")[-1]
    with open(os.path.join(out, "slapd-refs.conf"), "w") as f:
        f.write(head + root_db)
    for cert in ("server", "other"):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
                        "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                        "-keyout", os.path.join(out, cert + ".key"), "-out", os.path.join(out, cert + ".crt")],
                       check=True, capture_output=True)
    conf_file = os.path.join(out, "slapd.conf")
    for suffix, ldif in [(fo.root_dn, "root"), (fo.child_dn, "child"), (fo.conf, "config")]:
        subprocess.run(["/usr/sbin/slapadd", "-q", "-f", conf_file, "-b", suffix, "-l",
                        os.path.join(out, ldif + ".ldif")], check=True)
    subprocess.run(["/usr/sbin/slapadd", "-q", "-f", os.path.join(out, "slapd-refs.conf"), "-l",
                    os.path.join(out, "refs.ldif")], check=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def answers(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
        return True
    except OSError:
        return False


def start(out, port=0):
    for attempt in range(10):
        p = port or free_port()
        log = open(os.path.join(out, "slapd.log"), "ab")
        proc = subprocess.Popen([SLAPD, "-d", "stats", "-f", os.path.join(out, "slapd.conf"),
                                 "-h", f"ldap://127.0.0.1:{p}/"], stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log, start_new_session=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                break
            if answers(p):
                with open(os.path.join(out, "pid"), "w") as f:
                    f.write(str(proc.pid))
                with open(os.path.join(out, "port"), "w") as f:
                    f.write(str(p))
                print(f"PORT {p}", flush=True)
                return p
            time.sleep(0.02)
        if proc.poll() is None:
            proc.kill()
        if port:  # a fixed port that is taken: say so
            break
    sys.exit(f"slapd did not start; see {out}/slapd.log")


def stop(out):
    try:
        pid = int(open(os.path.join(out, "pid")).read())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().split(")")[-1].split()[0] == "Z":
                    break
        except OSError:
            break
        time.sleep(0.02)
    else:
        os.kill(pid, signal.SIGKILL)
    os.remove(os.path.join(out, "pid"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("command", choices=["prepare", "start", "stop", "fixture"])
    ap.add_argument("dir")
    ap.add_argument("--data", default="fixture", choices=["fixture", "demo", "bench"])
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--computers", type=int, default=20000)
    ap.add_argument("--containers", type=int, default=200)
    a = ap.parse_args()
    out = os.path.abspath(a.dir)
    if a.command in ("stop", "fixture"):
        stop(out)
    if a.command in ("prepare", "fixture"):
        prepare(out, "fixture" if a.command == "fixture" else a.data, a.computers, a.containers)
    if a.command in ("start", "fixture"):
        start(out, a.port)


if __name__ == "__main__":
    main()
