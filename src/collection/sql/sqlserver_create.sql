-- The SQL Server database SVLDB at schema 20200, run batch by batch on a connection to master.
USE [master]
GO
CREATE DATABASE [SVLDB] COLLATE Latin1_General_CI_AI
GO
ALTER DATABASE [SVLDB] SET RECOVERY SIMPLE
GO
USE [SVLDB]
GO
CREATE TABLE [dbo].[svlConfig] (
  [DBSchemaVersion] int NOT NULL
)
INSERT INTO [dbo].[svlConfig] ([DBSchemaVersion]) VALUES (20200)
GO
CREATE TABLE [dbo].[svlSrvLists] (
  [LstID] int IDENTITY(1, 1) NOT NULL,
  [ListName] varchar(64) NULL,
  [ListComment] varchar(256) NULL,
  [DefCrdID] int NULL DEFAULT 0,
  [IsDefault] bit NULL
)
GO
CREATE TABLE [dbo].[svlSrvGroups] (
  [LstID] int NOT NULL,
  [GrpID] int IDENTITY(1, 1) NOT NULL,
  [CrdID] int NULL DEFAULT 0,
  [GroupName] varchar(128) NULL,
  [FQDN] varchar(256) NULL,
  [IsFolder] bit NULL DEFAULT 0,
  [ParId] int NULL DEFAULT 0
)
GO
CREATE TABLE [dbo].[svlServers] (
  [LstID] int NOT NULL,
  [SrvID] int IDENTITY(1, 1) NOT NULL,
  [GrpID] int NOT NULL,
  [CrdID] int NULL DEFAULT 0,
  [ServerName] varchar(128) NULL,
  [FQDN] varchar(256) NULL,
  [IPAddress] varchar(15) NULL,
  [Selected] bit NULL,
  [OSVerMajor] int NULL,
  [OSVerMinor] int NULL,
  [OSVerBuild] int NULL,
  [OSEditionStr] varchar(256) NULL,
  [OSType] int NULL DEFAULT 0,
  [LastSeen] datetime NULL DEFAULT 0
)
GO
CREATE TABLE [dbo].[svlSrvBooks] (
  [LstID] int NOT NULL,
  [EvbID] int IDENTITY(1, 1) NOT NULL,
  [SrvID] int NOT NULL,
  [EventLog] varchar(128) NULL,
  [LastRecord] int NULL,
  [EventLogCaption] varchar(128) NULL
)
GO
CREATE TABLE [dbo].[svlEventLogs] (
  [EvlID] int IDENTITY(1, 1) NOT NULL,
  [LstID] int NOT NULL,
  [SrvID] int NOT NULL,
  [EventLog] varchar(128) NOT NULL,
  [Type] varchar(20) NOT NULL,
  [DT] datetime NULL,
  [Source] varchar(64) NULL,
  [Category] varchar(64) NULL,
  [EventID] varchar(8) NULL,
  [User] varchar(128) NULL,
  [Computer] varchar(128) NULL,
  [Message] varchar(4000) NULL,
  [RecordNr] int NOT NULL,
  [Occurred] int NULL DEFAULT 1,
  [Server] varchar(128) NULL,
  [Domain] varchar(128) NULL,
  [Reviewed] bit NULL DEFAULT 0,
  [ReviewDetail] varchar(128) NULL
)
GO
CREATE TABLE [dbo].[SrvDiskInfo] (
  [SdiID] int IDENTITY(1, 1) NOT NULL,
  [LstID] int NOT NULL,
  [SrvID] int NOT NULL,
  [Type] varchar(20) NOT NULL,
  [DT] datetime NULL,
  [Server] varchar(30) NULL,
  [Drive] varchar(2) NOT NULL,
  [FreeSpace] float NULL,
  [Size] float NULL,
  [FileSystem] varchar(30) NULL,
  [MarkedDirty] bit NULL,
  [Link] varchar(40) NULL,
  [Remarks] varchar(200) NULL,
  [FirstSeen_DT] datetime NULL,
  [FirstSeen_Size] float NULL,
  [AVGSize] float NULL,
  [AVGHour] int NOT NULL
)
GO
CREATE TABLE [dbo].[svlCredentials] (
  [LstID] int NOT NULL,
  [CrdID] int IDENTITY(1, 1) NOT NULL,
  [Description] varchar(128) NULL,
  [UserName] varchar(128) NULL,
  [Password] varchar(128) NULL,
  [Domain] varchar(128) NULL,
  [FQDN] varchar(256) NULL
)
GO
CREATE TABLE [dbo].[svlFilter] (
  [FltID] int IDENTITY(1, 1) NOT NULL,
  [GrpID] int NULL,
  [fTypeName] varchar(128) NULL,
  [fSource] varchar(64) NULL,
  [fEventID] varchar(8) NULL,
  [fEventLevel] varchar(20) NULL,
  [fUser] varchar(128) NULL,
  [fComputer] varchar(128) NULL,
  [fMessage] varchar(4000) NULL,
  [fCategory] varchar(64) NULL,
  [fEnabled] bit NOT NULL DEFAULT 1
)
GO
ALTER TABLE [dbo].[svlSrvLists] ADD CONSTRAINT [svlSrvLists_pk] PRIMARY KEY CLUSTERED ([LstID])
  WITH (PAD_INDEX = OFF, IGNORE_DUP_KEY = OFF, STATISTICS_NORECOMPUTE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
GO
ALTER TABLE [dbo].[svlSrvGroups] ADD CONSTRAINT [svlSrvGroups_pk] PRIMARY KEY CLUSTERED ([GrpID])
  WITH (PAD_INDEX = OFF, IGNORE_DUP_KEY = OFF, STATISTICS_NORECOMPUTE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
GO
ALTER TABLE [dbo].[svlServers] ADD CONSTRAINT [svlServers_pk] PRIMARY KEY CLUSTERED ([SrvID])
  WITH (PAD_INDEX = OFF, IGNORE_DUP_KEY = OFF, STATISTICS_NORECOMPUTE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
GO
ALTER TABLE [dbo].[svlEventLogs] ADD CONSTRAINT [svlEventLogs_pk] PRIMARY KEY CLUSTERED ([EvlID])
  WITH (PAD_INDEX = OFF, IGNORE_DUP_KEY = OFF, STATISTICS_NORECOMPUTE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
GO
ALTER TABLE [dbo].[svlCredentials] ADD CONSTRAINT [svlCredentials_pk] PRIMARY KEY CLUSTERED ([CrdID])
  WITH (PAD_INDEX = OFF, IGNORE_DUP_KEY = OFF, STATISTICS_NORECOMPUTE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
GO
ALTER TABLE [dbo].[svlFilter] ADD CONSTRAINT [svlFilter_pk] PRIMARY KEY CLUSTERED ([FltID])
  WITH (PAD_INDEX = OFF, IGNORE_DUP_KEY = OFF, STATISTICS_NORECOMPUTE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
GO
CREATE NONCLUSTERED INDEX [svlEventLogs_idx1] ON [dbo].[svlEventLogs] ([EventLog], [Type])
  WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
GO
CREATE NONCLUSTERED INDEX [svlEventLogs_idx2] ON [dbo].[svlEventLogs] ([EventLog], [RecordNr], [SrvID])
  WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
GO
CREATE NONCLUSTERED INDEX [svlEventLogs_idx3] ON [dbo].[svlEventLogs] ([LstID], [EventLog], [DT])
  WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
GO
CREATE NONCLUSTERED INDEX [svlSrvDiskInfo_idx1] ON [dbo].[SrvDiskInfo] ([Type])
  WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
GO
CREATE NONCLUSTERED INDEX [svlSrvDiskInfo_idx2] ON [dbo].[SrvDiskInfo] ([Drive], [SrvID])
  WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
GO
CREATE TRIGGER [dbo].[DEL_SrvLists] ON [dbo].[svlSrvLists] WITH EXECUTE AS CALLER FOR DELETE AS
BEGIN
  SET NOCOUNT ON;
  DELETE FROM [dbo].[svlSrvGroups] WHERE [LstID] IN (SELECT [LstID] FROM deleted);
  DELETE FROM [dbo].[svlCredentials] WHERE [LstID] IN (SELECT [LstID] FROM deleted);
END
GO
CREATE TRIGGER [dbo].[DEL_SrvGroups] ON [dbo].[svlSrvGroups] WITH EXECUTE AS CALLER FOR DELETE AS
BEGIN
  SET NOCOUNT ON;
  DELETE FROM [dbo].[svlServers] WHERE [GrpID] IN (SELECT [GrpID] FROM deleted);
END
GO
CREATE TRIGGER [dbo].[DEL_Server] ON [dbo].[svlServers] WITH EXECUTE AS CALLER FOR DELETE AS
BEGIN
  SET NOCOUNT ON;
  DELETE FROM [dbo].[svlEventLogs] WHERE [SrvID] IN (SELECT [SrvID] FROM deleted);
  DELETE FROM [dbo].[SrvDiskInfo] WHERE [SrvID] IN (SELECT [SrvID] FROM deleted);
  DELETE FROM [dbo].[svlSrvBooks] WHERE [SrvID] IN (SELECT [SrvID] FROM deleted);
END
GO
CREATE PROCEDURE [dbo].[ConsolidateEvents] @SinceDate datetime AS
BEGIN
  SET NOCOUNT ON;
  -- One transaction: a failure between the delete and the insert must not lose events.
  SET XACT_ABORT ON;
  BEGIN TRANSACTION;
  -- Rows belong to their server. The servers' rows are locked first and stay locked to the end,
  -- as a retrieval's write locks its server's row: no retrieval adds rows meanwhile, and a removal
  -- (which locks its server's row before its events) waits, then takes the folded rows with it.
  IF OBJECT_ID('tempdb..#Listed') IS NOT NULL DROP TABLE #Listed;
  SELECT [SrvID] INTO #Listed FROM [dbo].[svlServers] WITH (UPDLOCK, HOLDLOCK);
  IF OBJECT_ID('tempdb..#Temp') IS NOT NULL DROP TABLE #Temp;
  -- The rows copied stay locked from the copy to their delete: another console's reviewed mark, or
  -- its removal of a log's events, waits for the end instead of being undone by the copy's put-back.
  SELECT [LstID], [SrvID], [EventLog], [Type], MAX([DT]) AS [DT], [Source], [Category], [EventID],
         [User], [Computer], [Message], MAX([RecordNr]) AS [RecordNr], SUM([Occurred]) AS [Occurred],
         [Server], [Domain], [Reviewed], [ReviewDetail]
    INTO #Temp
    FROM [dbo].[svlEventLogs] WITH (UPDLOCK, HOLDLOCK)
    WHERE [DT] <= @SinceDate
    GROUP BY [LstID], [SrvID], [EventLog], [Type], [Source], [Category], [EventID], [User], [Computer],
             [Message], [Server], [Domain], [Reviewed], [ReviewDetail];
  DELETE FROM [dbo].[svlEventLogs] WHERE [DT] <= @SinceDate;
  -- Only rows whose server is still listed go back.
  INSERT INTO [dbo].[svlEventLogs] ([LstID], [SrvID], [EventLog], [Type], [DT], [Source], [Category],
         [EventID], [User], [Computer], [Message], [RecordNr], [Occurred], [Server], [Domain], [Reviewed],
         [ReviewDetail])
    SELECT t.[LstID], t.[SrvID], t.[EventLog], t.[Type], t.[DT], t.[Source], t.[Category], t.[EventID],
           t.[User], t.[Computer], t.[Message], t.[RecordNr], t.[Occurred], t.[Server], t.[Domain],
           t.[Reviewed], t.[ReviewDetail]
    FROM #Temp t
    WHERE EXISTS (SELECT 1 FROM [dbo].[svlServers] s WITH (UPDLOCK, HOLDLOCK) WHERE s.[SrvID] = t.[SrvID]);
  DROP TABLE #Temp;
  DROP TABLE #Listed;
  COMMIT TRANSACTION;
END
GO
