#pragma once
// The main window's commands of the disk capacity view and the two tools that hang off it:
// "Explore drive ...", "Folder Tree Size Scan ...", the double click on a drive, the disk combo of
// the quick filter, and "Server Information".

namespace svl {

class TMainForm;

// Exactly one row selected in disk mode.
bool OneDiskRowSelected(const TMainForm* form);
// "Explore drive ...": the selected drive's share, or the offline warning.
void ExploreSelectedDrive(TMainForm* form);
// "Folder Tree Size Scan ...": the tool for the selected drive's share.
void FolderTreeSizeScan(TMainForm* form);
// A double click on a drive: the dirty-volume warning (while it is wanted), then explore.
void DiskRowActivated(TMainForm* form);
// "Server Information" for the current list's servers.
void ServerInformation(TMainForm* form);
// Connects the list's disk mode to the commands and the disk combo to the view.
void installDiskCommands(TMainForm* form);

} // namespace svl
