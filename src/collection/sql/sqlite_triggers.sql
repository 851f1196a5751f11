-- The delete triggers: removing a list cascades to its groups and credentials, a group to its
-- servers, a server to its events, disk rows and log bookmarks. Also run after every upgrade
-- step, since rebuilding a table drops the triggers and indexes that hung on it.
CREATE TRIGGER IF NOT EXISTS [DEL_SrvLists] BEFORE DELETE ON [svlSrvLists] FOR EACH ROW
BEGIN
  DELETE FROM [svlSrvGroups] WHERE [LstID] = OLD.[LstID];
  DELETE FROM [svlCredentials] WHERE [LstID] = OLD.[LstID];
END;

CREATE TRIGGER IF NOT EXISTS [DEL_SrvGroups] BEFORE DELETE ON [svlSrvGroups] FOR EACH ROW
BEGIN
  DELETE FROM [svlServers] WHERE [GrpID] = OLD.[GrpID];
END;

CREATE TRIGGER IF NOT EXISTS [DEL_Servers] BEFORE DELETE ON [svlServers] FOR EACH ROW
BEGIN
  DELETE FROM [svlEventLogs] WHERE [SrvID] = OLD.[SrvID];
  DELETE FROM [SrvDiskInfo] WHERE [SrvID] = OLD.[SrvID];
  DELETE FROM [svlSrvBooks] WHERE [SrvID] = OLD.[SrvID];
END;
