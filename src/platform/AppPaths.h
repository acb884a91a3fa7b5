#pragma once
// Where the application keeps its files on this platform.

#include <QString>

#include <memory>

class QTemporaryDir;

namespace quillon::platform {

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
QString userDataFolder();

// "Quillon" inside the user's data folder.
QString applicationFolder();

// Makes `path` a folder with every missing folder on the way made 0700, as the XDG base
// directory rules ask of the user's data folder; true when it is a folder afterwards.
bool makePrivateFolder(const QString& path);

// The system's temporary folder.
QString temporaryFolder();

// A new folder in the temporary folder that only this user can open, named `prefix` (which
// starts with "quillon-"), this process's id, a tag of this computer and a random tail, removed
// with everything in it when the object goes (check isValid()). What a run keeps only for itself
// goes there, never loose into the shared folder.
std::unique_ptr<QTemporaryDir> privateTemporaryFolder(const QString& prefix);

// Removes the folders privateTemporaryFolder made for processes of this computer that are gone
// without removing them (killed outright, or the machine went down): only this user's own
// 0700 folders, never a link, never one whose process still runs. Returns how many went.
int removeStaleTemporaryFolders();

// The user's home folder.
QString homeFolder();

// The folder holding worker scripts and the model manifest: the build tree's resources when
// the program runs from its build, else <prefix>/share/quillon.
QString resourcesFolder();

} // namespace quillon::platform
