#!/usr/bin/env python3
"""Writes the bundled demo network: data/demo-network/network.json and its message files.

Run from the repository root: python3 src/platform/tools/make_demo_network.py
The output is committed; run it again only after changing this file.
"""
import hashlib
import json
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
OUT = os.path.normpath(os.path.join(ROOT, "data", "demo-network"))

# --- message files ---------------------------------------------------------------------------
# path below the C: drive -> {id: text}
FILES = {
    "Windows/System32/services.exe": {
        0x40001B7C: "The %1 service entered the %2 state.",
        0x40001B80: "The start type of the %1 service was changed from %2 to %3.",
        0xC0001B58: "The %1 service failed to start due to the following error: %n%2",
        0xC0001B77: "The %1 service terminated unexpectedly.  It has done this %2 time(s).  The following corrective action will be taken in %3 milliseconds: %5.",
        0xC0001B61: "A timeout was reached (%1 milliseconds) while waiting for the %2 service to connect.",
    },
    "Windows/System32/netevent.dll": {
        0x80001775: "The Event log service was started.",
        0x80001776: "The Event log service was stopped.",
        0x80001778: "The previous system shutdown at %1 on %2 was unexpected.",
        0x80001779: "Microsoft (R) Windows (R) %1. %2 %3 %4.",
        0x8000177D: "The system uptime is %5 seconds.",
        0xC0001067: "The system detected an address conflict for IP address %2 with the system having network hardware address %3. Network operations on this system may be disrupted as a result.",
    },
    "Windows/System32/IoLogMsg.dll": {
        0xC0040007: "The device, %1, has a bad block.",
        0xC004000B: "The driver detected a controller error on %1.",
        0x80040033: "An error was detected on device %1 during a paging operation.",
    },
    "Windows/System32/w32time.dll": {
        0x80000024: "The time service has not synchronized the system time for %1 seconds because none of the time service providers provided a usable time stamp. The time service will not update the local system time until it is able to synchronize with a time source.",
        0x40000023: "The time service is now synchronizing the system time with the time source %1.",
    },
    "Windows/System32/ntoskrnl.exe": {
        12: "The operating system started at system time %1.",
        13: "The operating system is shutting down at system time %1.",
    },
    "Windows/System32/microsoft-windows-kernel-power-events.dll": {
        41: "The system has rebooted without cleanly shutting down first. This error could be caused if the system stopped responding, crashed, or lost power unexpectedly.",
        42: "The system is entering sleep.%n%nSleep Reason: %1",
    },
    "Windows/System32/wer.dll": {
        1000: "Faulting application name: %1, version: %2, time stamp: 0x%3%nFaulting module name: %4, version: %5, time stamp: 0x%6%nException code: 0x%7%nFault offset: 0x%8",
        1001: "Fault bucket %1, type %2%nEvent Name: %3%nResponse: %4%nCab Id: %5",
    },
    "Windows/System32/msimsg.dll": {
        11707: "Product: %1 -- Installation completed successfully.",
        11708: "Product: %1 -- Installation failed.",
        1033: "Windows Installer installed the product. Product Name: %1. Product Version: %2. Product Language: %3. Manufacturer: %4. Installation success or error status: %5.",
    },
    # The first file of Userenv's list lacks the message, so that the second one is tried.
    "Windows/System32/userenv.dll": {
        0x40000001: "Windows was unable to load the registry. This problem is often caused by insufficient memory or insufficient security rights.",
    },
    "Windows/System32/profsvc.dll": {
        0x800005FA: "Windows detected your registry file is still in use by other applications or services. The file will be unloaded now. The applications or services that hold your registry file may not function properly afterwards. %n%n DETAIL - %n %1 user registry handles leaked from %2:",
    },
    "Windows/System32/vssapi.dll": {
        0x40002020: "The VSS service is shutting down due to idle timeout. %1",
        0xC0002005: "Volume Shadow Copy Service error: Unexpected error %1.  hr = %2.",
    },
    "Windows/System32/adtschema.dll": {
        4624: "An account was successfully logged on.%n%nSubject:%n%tSecurity ID:%t%t%1%n%tAccount Name:%t%t%2%n%tAccount Domain:%t%t%3%n%tLogon ID:%t%t%4%n%nLogon Type:%t%t%t%9%n%nNew Logon:%n%tSecurity ID:%t%t%5%n%tAccount Name:%t%t%6%n%tAccount Domain:%t%t%7%n%tLogon ID:%t%t%8",
        4625: "An account failed to log on.%n%nAccount For Which Logon Failed:%n%tAccount Name:%t%t%1%n%tAccount Domain:%t%t%2%n%nFailure Information:%n%tFailure Reason:%t%t%3%n%tStatus:%t%t%t%4%n%nNetwork Information:%n%tSource Network Address:%t%5",
        4634: "An account was logged off.%n%nSubject:%n%tSecurity ID:%t%t%1%n%tAccount Name:%t%t%2%n%tAccount Domain:%t%t%3%n%tLogon ID:%t%t%4%n%nLogon Type:%t%t%t%5",
        4672: "Special privileges assigned to new logon.%n%nSubject:%n%tSecurity ID:%t%t%1%n%tAccount Name:%t%t%2%n%tAccount Domain:%t%t%3%n%tLogon ID:%t%t%4%n%nPrivileges:%t%t%5",
        4720: "A user account was created.%n%nNew Account:%n%tAccount Name:%t%t%1%n%tAccount Domain:%t%t%2",
        4740: "A user account was locked out.%n%nAccount That Was Locked Out:%n%tAccount Name:%t%t%1%n%nAdditional Information:%n%tCaller Computer Name:%t%2",
    },
    "Windows/System32/msobjs.dll": {
        2313: "Unknown user name or bad password.",
        2310: "Account currently disabled.",
        12544: "Logon",
        12545: "Logoff",
        12548: "Special Logon",
        13824: "User Account Management",
    },
    "Windows/System32/msaudite.dll": {
        528: "Successful Logon:%n%tUser Name:%t%1%n%tDomain:%t%t%2%n%tLogon ID:%t%t%3%n%tLogon Type:%t%4%n%tLogon Process:%t%5%n%tWorkstation Name:%t%7",
        529: "Logon Failure:%n%tReason:%t%tUnknown user name or bad password%n%tUser Name:%t%1%n%tDomain:%t%t%2%n%tLogon Type:%t%3%n%tWorkstation Name:%t%6",
        538: "User Logoff:%n%tUser Name:%t%1%n%tDomain:%t%t%2%n%tLogon ID:%t%t%3%n%tLogon Type:%t%4",
        680: "Logon attempt by:%t%1%n%nLogon account:%t%2%n%nSource Workstation:%t%3%n%nError Code:%t%4",
        1: "System Event",
        2: "Logon/Logoff",
        9: "Account Logon",
    },
    "Windows/System32/WindowsPowerShell/v1.0/pwrshmsg.dll": {
        400: "Engine state is changed from %1 to %2. %n%nDetails: %n%t%3",
        403: "Engine state is changed from %1 to %2. %n%nDetails: %n%t%3",
        600: "Provider \"%1\" is %2. %n%nDetails: %n%t%3",
    },
    "Windows/System32/dns.exe": {
        0x40000002: "The DNS server has started.",
        0x80000FAD: "The DNS server is waiting for Active Directory Domain Services (AD DS) to signal that the initial synchronization of the directory has been completed. The DNS server service cannot start until the initial synchronization is complete because critical DNS data might not yet be replicated onto this domain controller.",
        0xC0000FA0: "The DNS server was unable to open Active Directory.  This DNS server is configured to obtain and use information from the directory for this zone and is unable to load the zone without it.",
    },
    "Windows/System32/ntdsmsg.dll": {
        0x40000572: "All problems preventing updates to the Active Directory Domain Services database have been cleared. New updates to the Active Directory Domain Services database are succeeding. The Net Logon service has restarted.",
        0x80000748: "This is the replication status for the following directory partition on this directory server.%n%nDirectory partition:%n%1%n%nThis directory server has not received replication information from a number of directory servers within the configured latency interval.",
    },
    "Windows/System32/ntfrsres.dll": {
        0x400034CC: "The File Replication Service is no longer preventing the computer %1 from becoming a domain controller. The system volume has been successfully initialized and the Netlogon service has been notified that the system volume is now ready to be shared as SYSVOL.",
        0x800034C4: "The File Replication Service is having trouble enabling replication from %1 to %2 for %3 using the DNS name %4. FRS will keep retrying.",
    },
    "Program Files/Microsoft SQL Server/MSSQL10_50.MSSQLSERVER/MSSQL/Binn/sqlevn70.rll": {
        0x400042F1: "Starting up database '%1'.",
        0xC0004818: "Login failed for user '%1'. %2 [CLIENT: %3]",
        0x40000341: "SQL Server has encountered %1 occurrence(s) of I/O requests taking longer than %2 seconds to complete on file [%3] in database [%4] (%5).",
        0xC0000BE1: "BACKUP failed to complete the command %1. Check the backup application log for detailed messages.",
        2: "Server",
        4: "Logon",
    },
}

# The Windows 2000 server keeps its system files under WINNT.
W2K_FILES = ["Windows/System32/services.exe", "Windows/System32/netevent.dll", "Windows/System32/IoLogMsg.dll",
             "Windows/System32/msaudite.dll", "Windows/System32/wer.dll", "Windows/System32/msimsg.dll",
             "Windows/System32/userenv.dll", "Windows/System32/profsvc.dll", "Windows/System32/vssapi.dll",
             "Windows/System32/w32time.dll"]


def write_message_file(path, messages):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write("; Message table (text form). MessageId is the full 32-bit identifier.\n")
        for mid in sorted(messages):
            f.write("MessageId=0x%08X\nLanguage=English\n%s\n.\n" % (mid, messages[mid]))


# --- sources ---------------------------------------------------------------------------------
def ev(eid, etype, weight, strings, sid=None, category=0):
    e = {"id": eid, "type": etype, "weight": weight, "strings": strings}
    if sid:
        e["sid"] = sid
    if category:
        e["category"] = category
    return e


SERVICES = "{pick:Windows Update|Print Spooler|Background Intelligent Transfer Service|WinHTTP Web Proxy Auto-Discovery Service|Application Experience|Windows Modules Installer}"
SOURCES = {
    "Service Control Manager": {
        "messageFile": "%SystemRoot%\\system32\\services.exe",
        "events": [ev(0x40001B7C, 4, 40, [SERVICES, "{pick:running|stopped}"]),
                   ev(0x40001B80, 4, 4, [SERVICES, "demand start", "auto start"], "{user}"),
                   ev(0xC0001B58, 1, 1, ["{pick:Backup Exec Agent|SNMP Trap}", "%%1053"]),
                   ev(0xC0001B77, 1, 2, ["{pick:Print Spooler|SQL Server Agent (MSSQLSERVER)}", "{int:1-3}", "60000", "1", "Restart the service"]),
                   ev(0xC0001B61, 1, 1, ["30000", "{pick:Windows Search|Net.Tcp Port Sharing Service}"])],
    },
    "EventLog": {
        "messageFile": "%SystemRoot%\\System32\\netevent.dll",
        "events": [ev(0x80001775, 4, 3, []), ev(0x80001776, 4, 3, []),
                   ev(0x80001778, 1, 1, ["{int:1-12}:{int:10-59}:{int:10-59} {pick:AM|PM}", "{int:1-12}/{int:1-28}/2026"]),
                   ev(0x80001779, 4, 3, ["6.01.", "7601", "Service Pack 1", "Multiprocessor Free"]),
                   ev(0x8000177D, 4, 3, ["", "", "", "", "{int:3600-9000000}"])],
    },
    "Tcpip": {
        "messageFile": "%SystemRoot%\\System32\\netevent.dll",
        "events": [ev(0xC0001067, 1, 1, ["", "{ip}", "00-15-5D-{int:10-99}-{int:10-99}-{int:10-99}"])],
    },
    "disk": {
        "messageFile": "%SystemRoot%\\System32\\IoLogMsg.dll",
        "events": [ev(0xC0040007, 1, 1, ["\\Device\\Harddisk{int:0-1}\\DR{int:0-1}"]),
                   ev(0xC004000B, 1, 1, ["\\Device\\Harddisk0\\DR0"]),
                   ev(0x80040033, 2, 2, ["\\Device\\Harddisk{int:0-1}\\DR{int:0-1}"])],
    },
    "W32Time": {
        "messageFile": "%SystemRoot%\\system32\\w32time.dll",
        "events": [ev(0x80000024, 2, 3, ["{int:86400-200000}"]),
                   ev(0x40000023, 4, 4, ["dc01.corp.lan (ntp.d|0.0.0.0:123->10.0.0.10:123)"])],
    },
    "Microsoft-Windows-Kernel-General": {
        "messageFile": "%SystemRoot%\\system32\\ntoskrnl.exe",
        "providerGuid": "{A68CA8B7-004F-D7B6-A698-07E2DE0F1F5D}",
        "newApiOnly": True,
        "events": [ev(12, 4, 2, ["2026-11-{int:10-28}T0{int:1-9}:{int:10-59}:{int:10-59}.500000000Z"]),
                   ev(13, 4, 2, ["2026-11-{int:10-28}T2{int:0-3}:{int:10-59}:{int:10-59}.125000000Z"])],
    },
    "Microsoft-Windows-Kernel-Power": {
        "providerGuid": "{331C3B3A-2005-44C2-AC5E-77220C37D6B4}",
        "messageFile": "%SystemRoot%\\system32\\microsoft-windows-kernel-power-events.dll",
        # Registered in the classic key through its provider only.
        "manifest": True,
        "events": [ev(41, 32, 1, ["0", "0x0", "0x0", "0x0", "0x0"], "S-1-5-18"),
                   ev(42, 4, 2, ["7"], "S-1-5-18")],
    },
    "Application Error": {
        "messageFile": "%SystemRoot%\\System32\\wer.dll",
        "events": [ev(1000, 1, 5, ["{pick:w3wp.exe|explorer.exe|outlook.exe|java.exe}", "{pick:7.5.7601.17514|6.1.7601.17567|14.0.6025.1000}", "{hex:8}", "{pick:ntdll.dll|kernelbase.dll|clr.dll|msvcr90.dll}", "6.1.7601.17725", "{hex:8}", "{pick:c0000005|e0434352|c0000374}", "{hex:8}"]),
                   ev(1001, 4, 3, ["{int:100000000-999999999}", "{int:1-5}", "APPCRASH", "Not available", "0"])],
    },
    "MsiInstaller": {
        "messageFile": "%SystemRoot%\\system32\\msimsg.dll",
        "events": [ev(11707, 4, 3, ["{pick:Microsoft Visual C++ 2010  x64 Redistributable - 10.0.40219|7-Zip 9.20 (x64 edition)|Adobe Reader X (10.1.4)|Microsoft Silverlight}"], "{user}"),
                   ev(11708, 2, 1, ["{pick:Java(TM) 6 Update 31|Microsoft Report Viewer 2010}"], "{user}"),
                   ev(1033, 4, 3, ["{pick:7-Zip 9.20 (x64 edition)|Microsoft Silverlight}", "{pick:9.20.00.0|5.1.10411.0}", "1033", "{pick:Igor Pavlov|Microsoft Corporation}", "0"], "{user}")],
    },
    "Userenv": {
        "messageFile": "%SystemRoot%\\System32\\userenv.dll;%SystemRoot%\\System32\\profsvc.dll",
        "events": [ev(0x800005FA, 2, 2, ["{int:1-6}", "\\Registry\\User\\S-1-5-21-1004336348-1177238915-682003330-{int:1100-1200}"], "S-1-5-18")],
    },
    "VSS": {
        "messageFile": "%SystemRoot%\\system32\\vssapi.dll",
        "events": [ev(0x40002020, 4, 4, [""]),
                   ev(0xC0002005, 1, 1, ["Querying COM Server", "0x80070005, Access is denied. "])],
    },
    "MSSQLSERVER": {
        "messageFile": "C:\\Program Files\\Microsoft SQL Server\\MSSQL10_50.MSSQLSERVER\\MSSQL\\Binn\\sqlevn70.rll",
        "categoryFile": "C:\\Program Files\\Microsoft SQL Server\\MSSQL10_50.MSSQLSERVER\\MSSQL\\Binn\\sqlevn70.rll",
        "categoryCount": 8,
        "events": [ev(0x400042F1, 4, 8, ["{pick:master|model|msdb|tempdb|Sarnivel|ReportServer}"], category=2),
                   ev(0xC0004818, 16, 4, ["{pick:sa|CORP\\svc_backup|reportuser}", "Reason: Password did not match that for the login provided.", "{ip}"], category=4),
                   ev(0x40000341, 2, 1, ["{int:1-40}", "15", "D:\\Data\\{pick:Sarnivel|ReportServer}.mdf", "{int:5-9}", "0x{hex:8}"], category=2),
                   ev(0xC0000BE1, 1, 1, ["BACKUP DATABASE {pick:Sarnivel|ReportServer}"], category=6)],
    },
    "Microsoft-Windows-Security-Auditing": {
        "messageFile": "%SystemRoot%\\system32\\adtschema.dll",
        "parameterFile": "%SystemRoot%\\system32\\msobjs.dll",
        "categoryFile": "%SystemRoot%\\system32\\msobjs.dll",
        "providerGuid": "{54849625-5478-4994-A5BA-3E3B0328C30D}",
        "events": [ev(4624, 8, 40, ["S-1-5-18", "{computer}$", "{domain}", "0x3e7", "S-1-5-21-1004336348-1177238915-682003330-{int:1100-1110}", "{user}", "{domain}", "0x{hex:6}", "{pick:2|3|3|3|10}"], category=12544),
                   ev(4634, 8, 25, ["S-1-5-21-1004336348-1177238915-682003330-{int:1100-1110}", "{user}", "{domain}", "0x{hex:6}", "3"], category=12545),
                   ev(4672, 8, 12, ["S-1-5-18", "SYSTEM", "NT AUTHORITY", "0x3e7", "SeAssignPrimaryTokenPrivilege%n%t%t%tSeBackupPrivilege"], category=12548),
                   ev(4625, 16, 4, ["{pick:administrator|admin|jdoe|backup}", "{domain}", "%%2313", "0xc000006d", "{ip}"], category=12544),
                   ev(4720, 8, 1, ["{pick:tmpuser01|svc_test|contractor7}", "{domain}"], category=13824),
                   ev(4740, 8, 1, ["{user}", "{host}"], category=13824)],
    },
    "Security": {
        "messageFile": "%SystemRoot%\\system32\\msaudite.dll",
        "parameterFile": "%SystemRoot%\\system32\\msobjs.dll",
        "categoryFile": "%SystemRoot%\\system32\\msaudite.dll",
        "categoryCount": 9,
        "events": [ev(528, 8, 30, ["{user}", "{domain}", "(0x0,0x{hex:5})", "{pick:2|3|3|10}", "Kerberos", "Kerberos", "{host}"], "{user}", 2),
                   ev(538, 8, 20, ["{user}", "{domain}", "(0x0,0x{hex:5})", "3"], "{user}", 2),
                   ev(529, 16, 4, ["{pick:administrator|admin|guest}", "{domain}", "3", "NtLmSsp", "MICROSOFT_AUTHENTICATION_PACKAGE_V1_0", "{host}"], "S-1-5-18", 2),
                   ev(680, 8, 6, ["MICROSOFT_AUTHENTICATION_PACKAGE_V1_0", "{user}", "{host}", "0x0"], "S-1-5-18", 9)],
    },
    "PowerShell": {
        "messageFile": "%SystemRoot%\\system32\\WindowsPowerShell\\v1.0\\pwrshmsg.dll",
        "events": [ev(400, 4, 5, ["None", "Available", "NewEngineState=Available PreviousEngineState=None SequenceNumber=13 HostName=ConsoleHost HostVersion=4.0"]),
                   ev(403, 4, 5, ["Available", "Stopped", "NewEngineState=Stopped PreviousEngineState=Available SequenceNumber={int:20-90} HostName=ConsoleHost"]),
                   ev(600, 4, 10, ["{pick:Registry|Alias|Environment|FileSystem|Function|Variable}", "Started", "NewProviderState=Started SequenceNumber=1"])],
    },
    "DNS": {
        "messageFile": "%SystemRoot%\\system32\\dns.exe",
        "events": [ev(0x40000002, 4, 4, []), ev(0x80000FAD, 2, 2, []), ev(0xC0000FA0, 1, 1, ["", "", "", "", "corp.lan"])],
    },
    "NTDS General": {
        "messageFile": "%SystemRoot%\\system32\\ntdsmsg.dll",
        "events": [ev(0x40000572, 4, 4, [], "S-1-5-7")],
    },
    "NTDS Replication": {
        "messageFile": "%SystemRoot%\\system32\\ntdsmsg.dll",
        "events": [ev(0x80000748, 2, 2, ["DC=corp,DC=lan"], "S-1-5-7")],
    },
    "NtFrs": {
        "messageFile": "%SystemRoot%\\system32\\ntfrsres.dll",
        "events": [ev(0x400034CC, 4, 3, ["{host}"]),
                   ev(0x800034C4, 2, 2, ["DC02", "{host}", "DOMAIN SYSTEM VOLUME (SYSVOL SHARE)", "{host}.corp.lan"])],
    },
}

# An in-house agent that registered its source without any message file: its records read with
# the fixed fallback text.
SOURCES["LabAgent"] = {
    "events": [ev(1001, 4, 10, ["{pick:inventory|patch scan|backup check}", "{int:1-500} items"]),
               ev(1002, 2, 3, ["{pick:inventory|patch scan}", "timeout after {int:30-120} s"]),
               ev(1003, 1, 1, ["{pick:C:|D:}", "0x{hex:8}"])],
}

SYSTEM_NEW = ["Service Control Manager", "EventLog", "Tcpip", "disk", "W32Time", "Microsoft-Windows-Kernel-General", "Microsoft-Windows-Kernel-Power"]
SYSTEM_OLD = ["Service Control Manager", "EventLog", "Tcpip", "disk", "W32Time"]
APP = ["Application Error", "MsiInstaller", "Userenv", "VSS"]


def log(name, sources, count, rate, capacity=0, seed=None, days=45, first=None):
    l = {"name": name, "sources": sources, "generate": {"count": count, "days": days, "ratePerHour": rate}}
    if capacity:
        l["capacity"] = capacity
    if first is not None:
        l["firstRecordNumber"] = first
    if seed is not None:
        l["generate"]["seed"] = seed
    return l


def host(name, caption, version, sp, product, logs, disks, address, **extra):
    h = {"name": name, "address": address,
         "os": {"caption": caption, "version": version, "servicePack": sp, "productType": product},
         "disks": disks, "logs": logs, "drives": {"C": "system-c"}}
    h.update(extra)
    # Every fixed disk has a folder behind its administrative share, so exploring a drive or
    # measuring its folder tree finds files; the data disks share one small folder.
    for d in disks:
        h["drives"].setdefault(d["drive"][0], "data-drive")
    return h


def disk(drive, size, free, dirty=False):
    return {"drive": drive, "sizeGB": size, "freeGB": free, "fileSystem": "NTFS", "dirty": dirty}


def new_server_logs(count_sec=2000, extra=(), sql=False):
    app = APP + (["MSSQLSERVER"] if sql else [])
    return [log("Application", app, 1500, 6), log("System", SYSTEM_NEW, 2000, 4),
            log("Security", ["Microsoft-Windows-Security-Auditing"], count_sec, 20)] + list(extra)


def old_server_logs(count_sec=2000, extra=()):
    return [log("Application", APP, 1500, 3), log("System", SYSTEM_OLD, 2000, 2),
            log("Security", ["Security"], count_sec, 10)] + list(extra)


W2008R2 = ("Microsoft Windows Server 2008 R2 Enterprise ", "6.1.7601", "Service Pack 1")
HOSTS = [
    host("ADMIN-WS01", "Microsoft Windows 7 Professional ", "6.1.7601", "Service Pack 1", 1,
         [log("Application", APP, 800, 2), log("System", SYSTEM_NEW, 900, 2),
          log("Security", ["Microsoft-Windows-Security-Auditing"], 600, 4)],
         [disk("C:", 232.8, 118.4)], "10.0.1.21",
         hardware={"manufacturer": "Dell Inc.", "model": "OptiPlex 790", "memoryMB": 8192,
                   "processors": [{"name": "Intel(R) Core(TM) i5-2400 CPU @ 3.10GHz", "cores": 4, "logical": 4}]}),
    host("DC01", *W2008R2, 2,
         new_server_logs(5000, [log("Directory Service", ["NTDS General", "NTDS Replication"], 1200, 1),
                                log("DNS Server", ["DNS"], 600, 1)]),
         [disk("C:", 80, 34.2)], "10.0.0.10", sqlServer=False,
         hardware={"manufacturer": "Dell Inc.", "model": "PowerEdge R710", "memoryMB": 16384,
                   "processors": [{"name": "Intel(R) Xeon(R) CPU           E5620  @ 2.40GHz", "cores": 4, "logical": 8},
                                  {"name": "Intel(R) Xeon(R) CPU           E5620  @ 2.40GHz", "cores": 4, "logical": 8}]}),
    host("DC02", "Microsoft(R) Windows(R) Server 2003 Enterprise x64 Edition", "5.2.3790", "Service Pack 2", 2,
         old_server_logs(3000, [log("Directory Service", ["NTDS General", "NTDS Replication"], 800, 1),
                                log("DNS Server", ["DNS"], 400, 1),
                                log("File Replication Service", ["NtFrs"], 300, 0.5)]),
         [disk("C:", 40, 9.5)], "10.0.0.11",
         hardware={"manufacturer": "HP", "model": "ProLiant DL380 G5", "memoryMB": 4096,
                   "processors": [{"name": "Intel(R) Xeon(R) CPU            5160  @ 3.00GHz"}]}),
    host("SQL01", "Microsoft Windows Server 2008 R2 Standard ", "6.1.7601", "Service Pack 1", 3,
         new_server_logs(2500, sql=True), [disk("C:", 80, 22.1), disk("D:", 200, 6.3)], "10.0.0.20",
         sqlInstances=["MSSQLSERVER"],
         hardware={"manufacturer": "VMware, Inc.", "model": "VMware Virtual Platform", "memoryMB": 32768,
                   "processors": [{"name": "Intel(R) Xeon(R) CPU           X5670  @ 2.93GHz", "cores": 2, "logical": 2}]}),
    host("SQL02", "Microsoft Windows Server 2012 Standard", "6.2.9200", "", 3,
         new_server_logs(2500, sql=True), [disk("C:", 100, 41), disk("E:", 500, 47.5)], "10.0.0.21",
         sqlInstances=["MSSQLSERVER", "REPORTING"], access={"wmi": {"current": "denied"}}),
    host("FILE01", "Microsoft® Windows Server® 2008 Standard ", "6.0.6002", "Service Pack 2", 3,
         new_server_logs(2000), [disk("C:", 60, 4.1), disk("F:", 2000, 180.0, dirty=True), disk("G:", 1000, 870.5)],
         "10.0.0.30", access={"registry": {"current": "denied"}}),
    host("WEB01", "Microsoft Windows Server 2012 R2 Standard", "6.3.9600", "", 3,
         [log("Application", APP, 2000, 8), log("System", SYSTEM_NEW, 2000, 30, capacity=2000),
          log("Security", ["Microsoft-Windows-Security-Auditing"], 3000, 25),
          log("Windows PowerShell", ["PowerShell"], 700, 2)],
         [disk("C:", 60, 11.0), disk("D:", 120, 95.0)], "10.0.0.40"),
    host("EXCH01", *W2008R2, 3, new_server_logs(2000), [disk("C:", 120, 30)], "10.0.0.50",
         accounts=[{"user": "exchadmin", "passwordSha256": hashlib.sha256(b"Demo-Exch-2026").hexdigest()}],
         access={"registry": {"current": "denied", "exch01\\exchadmin": "allowed", "corp\\svc_sarnivel": "allowed"},
                 "wmi": {"current": "denied", "exch01\\exchadmin": "allowed", "corp\\svc_sarnivel": "allowed"},
                 "ipc": {"*": "allowed"}}),
    host("APP01", "Microsoft(R) Windows(R) Server 2003, Standard Edition", "5.2.3790", "Service Pack 2", 3,
         old_server_logs(1500), [disk("C:", 30, 2.2), disk("D:", 100, 55)], "10.0.0.60",
         ports=[135, 445, 3389]),  # NetBIOS over TCP/IP turned off: no session service on 139
    host("OLDNT01", "Microsoft Windows 2000 Server", "5.0.2195", "Service Pack 4", 3,
         [log("Application", APP, 600, 1), log("System", SYSTEM_OLD, 800, 1), log("Security", ["Security"], 700, 2)],
         [disk("C:", 18, 3.5), disk("D:", 36, 20)], "10.0.0.70", drives={"C": "w2k-c"},
         os={"caption": "Microsoft Windows 2000 Server", "version": "5.0.2195", "servicePack": "Service Pack 4",
             "productType": 3, "windowsDirectory": "C:\\WINNT"}),
    host("WS-XP01", "Microsoft Windows XP Professional", "5.1.2600", "Service Pack 3", 1,
         old_server_logs(500), [disk("C:", 74.5, 12)], "10.0.1.30", online=False),
    host("WS-VISTA01", "Microsoft® Windows Vista™ Business ", "6.0.6002", "Service Pack 2", 1,
         [log("Application", APP, 700, 1), log("System", SYSTEM_NEW, 800, 1),
          log("Security", ["Microsoft-Windows-Security-Auditing"], 600, 2)],
         [disk("C:", 149, 61)], "10.0.1.31"),
    host("WS-W10-01", "Microsoft Windows 10 Enterprise", "10.0.19045", "", 1,
         [log("Application", APP, 900, 2), log("System", SYSTEM_NEW, 900, 2),
          log("Security", ["Microsoft-Windows-Security-Auditing"], 1200, 5),
          log("Windows PowerShell", ["PowerShell"], 300, 1)],
         [disk("C:", 476, 301)], "10.0.1.32"),
    host("BACKUP01", *W2008R2, 3, new_server_logs(1000), [disk("C:", 80, 50), disk("E:", 4000, 300)], "10.0.0.80",
         pingStatus=11010),
    host("EMEA-DC01", *W2008R2, 2,
         new_server_logs(2500, [log("Directory Service", ["NTDS General", "NTDS Replication"], 400, 1)]),
         [disk("C:", 80, 50)], "10.1.0.10", domain="emea.corp.lan"),
    host("EMEA-FS01", "Microsoft Windows Server 2008 R2 Standard ", "6.1.7601", "Service Pack 1", 3,
         new_server_logs(1000), [disk("C:", 80, 7.9), disk("S:", 1500, 101)], "10.1.0.20", domain="emea.corp.lan"),
]
# A retired name still in DNS records of nobody: it resolves nowhere.
HOSTS.append(host("LEGACY01", "Microsoft Windows NT Server", "4.0.1381", "Service Pack 6", 3,
                  [log("System", SYSTEM_OLD, 100, 0)], [disk("C:", 4, 1)], "10.0.0.99", dns=False))

# Computers for trying the harder cases by hand (their status is "Online"):
# - APP02: a source without message files (LabAgent, fixed fallback text), a source whose
#   registration is missing on this computer (VSS), a System log whose numbers are about to wrap
#   past 4294967295 (the clock adds a record a minute, so it wraps within the first hour), and a
#   PowerShell log of 200 records at most that overwrites its oldest.
# - FLAKY01: stops answering after 8 event-log reads (a retrieval meets it going away).
# - BIGLOG01: 300,000 records in its Security log, generated from the seed, for the event list
#   at size.
HOSTS.append(host("APP02", *W2008R2, 3,
                  [log("Application", APP + ["LabAgent"], 1200, 6),
                   log("System", SYSTEM_NEW, 250, 60, first=2**32 - 300),
                   log("Security", ["Microsoft-Windows-Security-Auditing"], 800, 10),
                   log("Windows PowerShell", ["PowerShell"], 200, 120, capacity=200)],
                  [disk("C:", 80, 40)], "10.0.0.61", missingSources=["VSS"]))
HOSTS.append(host("FLAKY01", *W2008R2, 3, new_server_logs(1500), [disk("C:", 80, 35)], "10.0.0.62",
                  faults={"offlineAfterReads": 8}))
HOSTS.append(host("BIGLOG01", *W2008R2, 3,
                  [log("Application", APP, 1500, 6), log("System", SYSTEM_NEW, 2000, 4),
                   log("Security", ["Microsoft-Windows-Security-Auditing"], 300000, 60, days=90)],
                  [disk("C:", 250, 120)], "10.0.0.63"))


DATA_DRIVE = {
    "Shares/Public/readme.txt": 2048,
    "Shares/Projects/plan.docx": 12000,
    "Shares/Projects/budget.xlsx": 8000,
    "Backups/system-state.bkf": 40000,
    "Backups/logs/backup.log": 3000,
    "Databases/sales.mdf": 30000,
    "Databases/sales_log.ldf": 9000,
}


def main():
    for rel, size in DATA_DRIVE.items():
        path = os.path.join(OUT, "data-drive", rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(bytes((i * 31) % 251 for i in range(size)))
    for rel, messages in FILES.items():
        write_message_file(os.path.join(OUT, "system-c", rel), messages)
    for rel in W2K_FILES:
        write_message_file(os.path.join(OUT, "w2k-c", rel.replace("Windows/System32", "WINNT/system32")), FILES[rel])
    net = {
        "format": 1,
        "description": "Sarnivel demo network: the corp.lan domain with a child domain emea.corp.lan.",
        "seed": 2026,
        "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin",
                  "os": {"major": 6, "minor": 1, "build": 7601, "servicePack": "Service Pack 1", "productType": 1,
                         "suiteMask": 256, "productInfo": 48},
                  "drives": {"C": "system-c"}},
        "accounts": [
            {"user": "CORP\\svladmin", "passwordSha256": hashlib.sha256(b"Demo-Admin-2026").hexdigest()},
            {"user": "CORP\\svc_sarnivel", "passwordSha256": hashlib.sha256(b"Demo-Service-2026").hexdigest()},
        ],
        "users": [
            {"sid": "S-1-5-21-1004336348-1177238915-682003330-1105", "account": "CORP\\jdoe"},
            {"sid": "S-1-5-21-1004336348-1177238915-682003330-1106", "account": "CORP\\asmith"},
            {"sid": "S-1-5-21-1004336348-1177238915-682003330-1107", "account": "CORP\\mmueller"},
            {"sid": "S-1-5-21-1004336348-1177238915-682003330-1108", "account": "CORP\\svc_backup"},
            {"sid": "S-1-5-21-1004336348-1177238915-682003330-1500", "account": "CORP\\leaver01", "unresolvable": True},
        ],
        "directory": {"corp.lan": "ldap://127.0.0.1:3890"},
        "sources": SOURCES,
        "hosts": HOSTS,
    }
    with open(os.path.join(OUT, "network.json"), "w") as f:
        json.dump(net, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
