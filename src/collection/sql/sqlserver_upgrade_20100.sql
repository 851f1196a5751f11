-- Brings a SQL Server SVLDB of schema 20000 to 20100 in place. Every change tests the column
-- first (COL_LENGTH: int 4, bit 1, varchar(n) n, absent NULL), so a second run after a failure
-- only does what is still missing. Columns that a batch has only just added are reached through
-- EXEC, since a batch is compiled before it runs.
IF OBJECT_ID(N'tempdb..#svlSetDefault', N'P') IS NOT NULL DROP PROCEDURE #svlSetDefault;
IF OBJECT_ID(N'tempdb..#svlDropDefault', N'P') IS NOT NULL DROP PROCEDURE #svlDropDefault;
GO
CREATE PROCEDURE #svlDropDefault @Table sysname, @Column sysname AS
BEGIN
  DECLARE @Name sysname;
  SELECT @Name = d.[name] FROM sys.default_constraints d
    JOIN sys.columns c ON c.[object_id] = d.[parent_object_id] AND c.[column_id] = d.[parent_column_id]
    WHERE d.[parent_object_id] = OBJECT_ID(N'dbo.' + @Table) AND c.[name] = @Column;
  IF @Name IS NOT NULL
    EXEC(N'ALTER TABLE [dbo].' + QUOTENAME(@Table) + N' DROP CONSTRAINT ' + QUOTENAME(@Name));
END
GO
CREATE PROCEDURE #svlSetDefault @Table sysname, @Column sysname, @Value nvarchar(20) AS
BEGIN
  EXEC #svlDropDefault @Table, @Column;
  EXEC(N'ALTER TABLE [dbo].' + QUOTENAME(@Table) + N' ADD DEFAULT ' + @Value + N' FOR ' + QUOTENAME(@Column));
END
GO
IF COL_LENGTH('dbo.svlSrvLists', 'DefCrdID') IS NULL
  ALTER TABLE [dbo].[svlSrvLists] ADD [DefCrdID] int NULL DEFAULT 0;
IF COL_LENGTH('dbo.svlSrvGroups', 'GroupName') = 100
  ALTER TABLE [dbo].[svlSrvGroups] ALTER COLUMN [GroupName] varchar(128) NULL;
IF COL_LENGTH('dbo.svlSrvGroups', 'UseOthCred') = 1
BEGIN
  EXEC #svlDropDefault 'svlSrvGroups', 'UseOthCred';
  ALTER TABLE [dbo].[svlSrvGroups] DROP COLUMN [UseOthCred];
  EXEC #svlSetDefault 'svlSrvGroups', 'CrdID', '0';
END
IF COL_LENGTH('dbo.svlSrvGroups', 'FQDN') IS NULL
  ALTER TABLE [dbo].[svlSrvGroups] ADD [FQDN] varchar(256) NULL;
IF COL_LENGTH('dbo.svlSrvGroups', 'IsFolder') IS NULL
  ALTER TABLE [dbo].[svlSrvGroups] ADD [IsFolder] bit NULL DEFAULT 0;
IF COL_LENGTH('dbo.svlSrvGroups', 'ParId') IS NULL
  ALTER TABLE [dbo].[svlSrvGroups] ADD [ParId] int NULL DEFAULT 0;
GO
IF COL_LENGTH('dbo.svlServers', 'UseOthCred') = 1
BEGIN
  EXEC #svlDropDefault 'svlServers', 'UseOthCred';
  EXEC #svlDropDefault 'svlServers', 'UseGrpCred';
  EXEC(N'ALTER TABLE [dbo].[svlServers] DROP COLUMN [UseOthCred], [UseGrpCred]');
  EXEC #svlSetDefault 'svlServers', 'CrdID', '0';
  IF COL_LENGTH('dbo.svlServers', 'FQDN') IS NULL
    ALTER TABLE [dbo].[svlServers] ADD [FQDN] varchar(256) NULL;
  IF COL_LENGTH('dbo.svlServers', 'IPAddress') IS NULL
    ALTER TABLE [dbo].[svlServers] ADD [IPAddress] varchar(15) NULL;
END
IF COL_LENGTH('dbo.svlServers', 'ServerName') = 100
  ALTER TABLE [dbo].[svlServers] ALTER COLUMN [ServerName] varchar(128) NULL;
IF COL_LENGTH('dbo.svlServers', 'Selected') IS NULL
  ALTER TABLE [dbo].[svlServers] ADD [Selected] bit NULL;
IF COL_LENGTH('dbo.svlServers', 'OSVerMajor') IS NULL
  ALTER TABLE [dbo].[svlServers] ADD [OSVerMajor] int NULL;
IF COL_LENGTH('dbo.svlServers', 'OSVerMinor') IS NULL
  ALTER TABLE [dbo].[svlServers] ADD [OSVerMinor] int NULL;
IF COL_LENGTH('dbo.svlServers', 'OSVerBuild') IS NULL
  ALTER TABLE [dbo].[svlServers] ADD [OSVerBuild] int NULL;
IF COL_LENGTH('dbo.svlServers', 'OSEditionStr') IS NULL
  ALTER TABLE [dbo].[svlServers] ADD [OSEditionStr] varchar(256) NULL;
IF COL_LENGTH('dbo.svlServers', 'OSType') IS NULL
  ALTER TABLE [dbo].[svlServers] ADD [OSType] int NULL DEFAULT 0;
IF COL_LENGTH('dbo.svlSrvBooks', 'EventLog') = 64
BEGIN
  ALTER TABLE [dbo].[svlSrvBooks] ALTER COLUMN [EventLog] varchar(128) NULL;
  ALTER TABLE [dbo].[svlSrvBooks] ALTER COLUMN [EventLogCaption] varchar(128) NULL;
END
GO
IF COL_LENGTH('dbo.svlEventLogs', 'Reviewed') = 4
BEGIN
  EXEC #svlDropDefault 'svlEventLogs', 'Reviewed';
  ALTER TABLE [dbo].[svlEventLogs] ALTER COLUMN [Reviewed] bit NULL;
  EXEC #svlSetDefault 'svlEventLogs', 'Reviewed', '0';
END
IF COL_LENGTH('dbo.svlEventLogs', 'Server') IS NULL
BEGIN
  ALTER TABLE [dbo].[svlEventLogs] ADD [Server] varchar(128) NULL;
  EXEC #svlSetDefault 'svlEventLogs', 'Occurred', '1';
END
IF COL_LENGTH('dbo.svlEventLogs', 'Reviewed') IS NULL
  ALTER TABLE [dbo].[svlEventLogs] ADD [Reviewed] bit NULL DEFAULT 0;
IF COL_LENGTH('dbo.svlEventLogs', 'ReviewDetail') IS NULL
  ALTER TABLE [dbo].[svlEventLogs] ADD [ReviewDetail] varchar(128) NULL;
IF COL_LENGTH('dbo.svlEventLogs', 'EvlID') IS NULL
  ALTER TABLE [dbo].[svlEventLogs] ADD [EvlID] int IDENTITY(1, 1) NOT NULL;
IF COL_LENGTH('dbo.SrvDiskInfo', 'FirstSeen_DT') IS NULL
  -- Existing rows need a value for the NOT NULL column: 24, what every new row gets.
  ALTER TABLE [dbo].[SrvDiskInfo] ADD [FirstSeen_DT] datetime NULL, [FirstSeen_Size] float NULL,
    [AVGSize] float NULL, [AVGHour] int NOT NULL DEFAULT 24;
IF COL_LENGTH('dbo.svlCredentials', 'LstID') IS NULL
  ALTER TABLE [dbo].[svlCredentials] ADD [LstID] int NOT NULL DEFAULT 0;
IF COL_LENGTH('dbo.svlCredentials', 'Description') = 100
BEGIN
  ALTER TABLE [dbo].[svlCredentials] ALTER COLUMN [Description] varchar(128) NULL;
  ALTER TABLE [dbo].[svlCredentials] ALTER COLUMN [UserName] varchar(128) NULL;
  ALTER TABLE [dbo].[svlCredentials] ALTER COLUMN [Password] varchar(128) NULL;
  ALTER TABLE [dbo].[svlCredentials] ALTER COLUMN [Domain] varchar(128) NULL;
END
IF COL_LENGTH('dbo.svlCredentials', 'Def') = 1
BEGIN
  EXEC #svlDropDefault 'svlCredentials', 'Def';
  EXEC(N'ALTER TABLE [dbo].[svlCredentials] DROP COLUMN [Def]');
END
IF COL_LENGTH('dbo.svlCredentials', 'CName') = 100
BEGIN
  EXEC #svlDropDefault 'svlCredentials', 'CName';
  EXEC(N'ALTER TABLE [dbo].[svlCredentials] DROP COLUMN [CName]');
END
IF COL_LENGTH('dbo.svlCredentials', 'DC') = 40
BEGIN
  EXEC(N'ALTER TABLE [dbo].[svlCredentials] ALTER COLUMN [DC] varchar(256) NULL');
  EXEC sp_rename 'dbo.svlCredentials.DC', 'FQDN', 'COLUMN';
END
ELSE IF COL_LENGTH('dbo.svlCredentials', 'FQDN') IS NULL
  ALTER TABLE [dbo].[svlCredentials] ADD [FQDN] varchar(256) NULL;
GO
IF COL_LENGTH('dbo.svlFilter', 'fTypeName') IS NULL
BEGIN
  EXEC(N'ALTER TABLE [dbo].[svlFilter] ALTER COLUMN [TypeName] varchar(128) NULL');
  EXEC(N'ALTER TABLE [dbo].[svlFilter] ALTER COLUMN [Source] varchar(64) NULL');
  EXEC(N'ALTER TABLE [dbo].[svlFilter] ALTER COLUMN [EventID] varchar(8) NULL');
  EXEC(N'ALTER TABLE [dbo].[svlFilter] ALTER COLUMN [EventLevel] varchar(20) NULL');
  EXEC(N'ALTER TABLE [dbo].[svlFilter] ALTER COLUMN [User] varchar(128) NULL');
  EXEC(N'ALTER TABLE [dbo].[svlFilter] ALTER COLUMN [Computer] varchar(128) NULL');
  EXEC(N'ALTER TABLE [dbo].[svlFilter] ALTER COLUMN [Message] varchar(4000) NULL');
  EXEC(N'ALTER TABLE [dbo].[svlFilter] ALTER COLUMN [Category] varchar(64) NULL');
  EXEC sp_rename 'dbo.svlFilter.TypeName', 'fTypeName', 'COLUMN';
  EXEC sp_rename 'dbo.svlFilter.Source', 'fSource', 'COLUMN';
  EXEC sp_rename 'dbo.svlFilter.EventID', 'fEventID', 'COLUMN';
  EXEC sp_rename 'dbo.svlFilter.EventLevel', 'fEventLevel', 'COLUMN';
  EXEC sp_rename 'dbo.svlFilter.User', 'fUser', 'COLUMN';
  EXEC sp_rename 'dbo.svlFilter.Computer', 'fComputer', 'COLUMN';
  EXEC sp_rename 'dbo.svlFilter.Message', 'fMessage', 'COLUMN';
  EXEC sp_rename 'dbo.svlFilter.Category', 'fCategory', 'COLUMN';
END
GO
IF OBJECT_ID(N'dbo.DEL_SrvLists', N'TR') IS NOT NULL
  DROP TRIGGER [dbo].[DEL_SrvLists];
GO
{{CreateBatch:DEL_SrvLists}}
GO
IF EXISTS (SELECT * FROM INFORMATION_SCHEMA.ROUTINES
           WHERE ROUTINE_SCHEMA = 'dbo' AND ROUTINE_NAME = 'ConsolidateEvents')
  DROP PROCEDURE [dbo].[ConsolidateEvents];
GO
{{CreateBatch:ConsolidateEvents}}
GO
UPDATE [dbo].[svlSrvLists] SET [DefCrdID] = 0 WHERE [DefCrdID] IS NULL;
UPDATE [dbo].[svlSrvGroups] SET [CrdID] = 0 WHERE [CrdID] IS NULL;
UPDATE [dbo].[svlServers] SET [CrdID] = 0 WHERE [CrdID] IS NULL;
UPDATE [dbo].[svlEventLogs] SET [Occurred] = 1 WHERE [Occurred] IS NULL;
GO
IF OBJECT_ID(N'dbo.svlConfig', N'U') IS NULL
  CREATE TABLE [dbo].[svlConfig] ([DBSchemaVersion] int NOT NULL);
DELETE FROM [dbo].[svlConfig];
INSERT INTO [dbo].[svlConfig] ([DBSchemaVersion]) VALUES (20100);
GO
DROP PROCEDURE #svlSetDefault;
DROP PROCEDURE #svlDropDefault;
GO
