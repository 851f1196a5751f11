#pragma once
// The plain records that the views, the worker threads and the windows share. They are value
// types: a view's model owns its rows, and a record handed to a worker or posted back to the
// main thread travels as a copy, so nobody frees anything by hand.
//
// Records that carry a password have no printing helper on purpose: nothing may write one into
// a log or journal line.

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace svl {

// Kind of a node of the server tree.
enum : std::uint8_t { NodeGroup = 0, NodeFolder = 1, NodeServer = 2 };

// One node of the server tree (group, folder or server) and, as a copy, the work item of the
// status, prepare, disk and server-information threads.
struct TServerRec {
    std::int32_t Id = 0;          // GrpID of a group or folder, SrvID of a server
    QString Name;
    std::int32_t CrdID = 0;       // 0: the current logged-on user
    std::uint8_t UsesGroupCredentials = 0; // server: CrdID equals its container's; group/folder: 1 for a folder
    QString User;                 // "DOMAIN\user", empty for CrdID 0
    QString Password;             // plain text, decoded from the credentials table
    QString FQDN;                 // server's DNS name, or a group's DNS domain
    QString Domain;               // server: DNS domain part of FQDN
    std::uint8_t Status = 0;      // server status code 0..5
    std::uint8_t Selected = 0;    // checked in the tree
    std::uint8_t Kind = NodeGroup;
    std::int32_t OSVerMajor = 0;
    std::int32_t OSVerMinor = 0;
    std::int32_t OSVerBuild = 0;
    std::uint8_t OSType = 0;      // OS type code 0..11
    QString OSEditionStr;
    std::uint8_t NewlyAdded = 0;  // added during this run
};

// One row of the event list.
struct TEventRec {
    QString Type;
    QString Source;
    QString Category;
    QString EventID;
    QString User;
    QString Computer;
    QString Server;
    QString Domain;
    QString Message;              // empty when descriptions are not loaded
    std::int32_t Occurred = 0;    // equal events the row stands for
    double DT = 0;                // time written (OLE date), the latest in the consolidated view
    std::uint32_t RecordNr = 0;   // record number in the server's log (highest when consolidated)
    std::uint8_t Reviewed = 0;
    QString ReviewDetail;
};

// One row of the disk-capacity view.
struct TLDriveInfRec {
    QString Type;
    QString Server;
    QString Drive;                // "C:"
    QString FreeText;             // "%0.2n%% (%0.2n GB)" of FreePercent and FreeSpace
    QString SizeText;             // "%0.2n GB" of Size
    QString FileSystem;
    QString Link;
    QString Remarks;
    std::uint8_t MarkedDirty = 0;
    double Size = 0;              // GB
    double FreeSpace = 0;         // GB
    double FreePercent = 0;       // FreeSpace * 100 / Size, 0 when Size is 0
};

// Levels of the application log.
enum : std::uint8_t { LevelWarning = 0, LevelError = 1, LevelInformation = 2, LevelDebug = 3 };

// One entry of the application log.
struct TAppEventRec {
    std::int32_t Id = 0;          // rising across runs
    std::uint8_t Level = 0;
    double Time = 0;              // OLE date of the local time the entry was made
    QString Category;
    QString Message;
};

// Kind of a node of the Active Directory browser.
enum : std::uint8_t { AdsiDomainComponent = 0, AdsiContainer = 1, AdsiComputer = 2 };

// One node of the Active Directory browser tree.
struct TADSITreeRec {
    std::uint8_t Kind = AdsiDomainComponent;
    QString Name;                 // value of one path part, without its "xx=" prefix
    QString CredentialText;
    QString Domain;               // value of the first "dc=" part of the node's path
    std::int32_t CrdID = 0;
    std::uint8_t NotManaged = 0;  // computer not yet in the database
};

// One row of the saved-report list and of the list manager.
struct TDBRecord {
    std::int32_t Id = 0;          // report ID, LstID or CrdID
    QString Name;
    std::int32_t ImageIndex = 0;  // report type + 37, 43 for a server list, 35 for credentials
};

} // namespace svl
