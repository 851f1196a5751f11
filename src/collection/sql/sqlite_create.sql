-- The internal database at schema 20200. Run as one transaction right after the file is made.
CREATE TABLE IF NOT EXISTS [svlConfig] (
  [DBSchemaVersion] INTEGER NOT NULL
);
INSERT INTO [svlConfig] ([DBSchemaVersion]) VALUES (20200);

CREATE TABLE IF NOT EXISTS [svlSrvLists] (
  [LstID] INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  [ListName] VARCHAR(64),
  [ListComment] VARCHAR(256),
  [DefCrdID] INTEGER DEFAULT 0,
  [IsDefault] BOOLEAN
);

CREATE TABLE IF NOT EXISTS [svlSrvGroups] (
  [LstID] INTEGER NOT NULL,
  [GrpID] INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  [CrdID] INTEGER DEFAULT 0,
  [GroupName] VARCHAR(128),
  [FQDN] VARCHAR(256),
  [IsFolder] BOOLEAN DEFAULT 0,
  [ParId] INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS [svlServers] (
  [LstID] INTEGER NOT NULL,
  [SrvID] INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  [GrpID] INTEGER NOT NULL,
  [CrdID] INTEGER DEFAULT 0,
  [ServerName] VARCHAR(128),
  [FQDN] VARCHAR(256),
  [IPAddress] VARCHAR(128),
  [Selected] BOOLEAN,
  [OSVerMajor] INTEGER,
  [OSVerMinor] INTEGER,
  [OSVerBuild] INTEGER,
  [OSEditionStr] VARCHAR(256),
  [OSType] INTEGER DEFAULT 0,
  [LastSeen] DATETIME DEFAULT 0
);

CREATE TABLE IF NOT EXISTS [svlSrvBooks] (
  [LstID] INTEGER NOT NULL,
  [EvbID] INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  [SrvID] INTEGER NOT NULL,
  [EventLog] VARCHAR(128),
  [LastRecord] INTEGER,
  [EventLogCaption] VARCHAR(128)
);

CREATE TABLE IF NOT EXISTS [svlEventLogs] (
  [EvlID] INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  [LstID] INTEGER NOT NULL,
  [SrvID] INTEGER,
  [EventLog] VARCHAR(128),
  [Type] VARCHAR(20),
  [DT] DATETIME,
  [Source] VARCHAR(64),
  [Category] VARCHAR(64),
  [EventID] VARCHAR(8),
  [User] VARCHAR(128),
  [Computer] VARCHAR(128),
  [Message] VARCHAR(4000),
  [RecordNr] INTEGER,
  [Occurred] INTEGER DEFAULT 1,
  [Server] VARCHAR(128),
  [Domain] VARCHAR(128),
  [Reviewed] BOOLEAN DEFAULT 0,
  [ReviewDetail] VARCHAR(128)
);
CREATE INDEX IF NOT EXISTS [svlEventLogs_idx1] ON [svlEventLogs] ([RecordNr], [SrvID]);
CREATE INDEX IF NOT EXISTS [svlEventLogs_idx2] ON [svlEventLogs] ([Type], [DT]);
-- The event view reads one list's log by time: without this index every view is a full scan.
CREATE INDEX IF NOT EXISTS [svlEventLogs_idx3] ON [svlEventLogs] ([LstID], [EventLog], [DT]);

CREATE TABLE IF NOT EXISTS [SrvDiskInfo] (
  [SdiID] INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  [LstID] INTEGER NOT NULL,
  [SrvID] INTEGER,
  [Type] VARCHAR(20),
  [DT] DATETIME,
  [Server] VARCHAR(30),
  [Drive] VARCHAR(2),
  [FreeSpace] FLOAT,
  [Size] FLOAT,
  [FileSystem] VARCHAR(30),
  [MarkedDirty] BOOLEAN,
  [Link] VARCHAR(40),
  [Remarks] VARCHAR(200),
  [FirstSeen_DT] DATETIME,
  [FirstSeen_Size] FLOAT,
  [AVGSize] FLOAT,
  [AVGHour] INTEGER
);
CREATE INDEX IF NOT EXISTS [svlSrvDiskInfo_idx1] ON [SrvDiskInfo] ([Type]);
CREATE INDEX IF NOT EXISTS [svlSrvDiskInfo_idx2] ON [SrvDiskInfo] ([Drive], [SrvID]);

CREATE TABLE IF NOT EXISTS [svlCredentials] (
  [LstID] INTEGER NOT NULL,
  [CrdID] INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  [Description] VARCHAR(128),
  [UserName] VARCHAR(128),
  [Password] VARCHAR(128),
  [Domain] VARCHAR(128),
  [FQDN] VARCHAR(256)
);

CREATE TABLE IF NOT EXISTS [svlFilter] (
  [FltID] INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  [GrpID] INTEGER,
  [fTypeName] VARCHAR(128),
  [fSource] VARCHAR(64),
  [fEventID] VARCHAR(8),
  [fEventLevel] VARCHAR(20),
  [fUser] VARCHAR(128),
  [fComputer] VARCHAR(128),
  [fMessage] VARCHAR(4000),
  [fCategory] VARCHAR(64),
  [fEnabled] BOOLEAN NOT NULL DEFAULT 1
);
