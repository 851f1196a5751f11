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
UPDATE [dbo].[svlConfig] SET [DBSchemaVersion] = 20200;
GO
