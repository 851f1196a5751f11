-- Brings a SQL Server SVLDB of schema 20100 to 20200 in place.
USE [master]
GO
ALTER DATABASE [SVLDB] SET RECOVERY SIMPLE
GO
USE [SVLDB]
GO
IF COL_LENGTH('dbo.svlServers', 'LastSeen') IS NULL
  ALTER TABLE [dbo].[svlServers] ADD [LastSeen] datetime NULL DEFAULT 0;
IF COL_LENGTH('dbo.svlFilter', 'fEnabled') IS NULL
  ALTER TABLE [dbo].[svlFilter] ADD [fEnabled] bit NOT NULL DEFAULT 1;
IF COL_LENGTH('dbo.SrvDiskInfo', 'SdiID') IS NULL
  ALTER TABLE [dbo].[SrvDiskInfo] ADD [SdiID] int IDENTITY(1, 1) NOT NULL;
GO
-- The event view reads one list's log by time: without this index every view is a full scan.
IF NOT EXISTS (SELECT * FROM sys.indexes WHERE [name] = 'svlEventLogs_idx3' AND [object_id] = OBJECT_ID('dbo.svlEventLogs'))
  CREATE NONCLUSTERED INDEX [svlEventLogs_idx3] ON [dbo].[svlEventLogs] ([LstID], [EventLog], [DT])
  WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
GO
UPDATE [dbo].[svlConfig] SET [DBSchemaVersion] = 20200;
GO
