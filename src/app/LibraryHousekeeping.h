#pragma once
// What start-up does to the library's own files without being asked: sets aside stored images no
// library lists, brings them back when a library names them again, keeps the application folder
// and its files the user's alone, and says what it did.

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace quillon::app {

// Images no library lists go into this folder inside the stored-images folder, not away: a
// library file that is stale or a sync conflict's loser lists too few, and the one restored
// after it still names them.
inline constexpr QLatin1StringView kUnlistedFolderName{".unlisted"};

// A set-aside image is deleted only after it has waited this long. Its time in the folder starts
// when it is set aside, after the last library naming it was replaced, so no image a library file
// of the last 30 days named is ever deleted: a month covers a holiday away from a synced second
// computer and the time to notice that captures are missing.
inline constexpr qint64 kUnlistedKeepDays = 30;

// Whether `name` is one this program gives a file in the stored-images folder: an upper-case
// identifier, optionally "-Snip" or "-Clipboard", then ".png" or a page's ".words.json", and
// optionally the random tail of a whole-file write that never finished.
bool isStoredImageName(QStringView name);

// What one start-up's housekeeping did, for the user to be told.
struct LibraryHousekeeping {
    int imagesSetAside = 0;         // images (not their text layers) moved into the unlisted folder
    bool permissionsMended = false; // the folder or files could be read by others and no longer can
    QString unlistedFolder;         // where they went

    bool anything() const { return imagesSetAside > 0 || permissionsMended; }
};

// The stored-images folder's files of ours that no capture names (`named` says by file name)
// and that are older than `minAgeSeconds` go into the unlisted folder; files that have waited
// there kUnlistedKeepDays, and that `named` does not name either, are deleted. Nothing is done
// when `folder` is itself a link or not the user's: another program's folder may hold files with
// names like ours. Only regular files are touched, never through a link. Returns the count of
// images set aside.
int sweepStoredImages(const QString& folder, const std::function<bool(const QString& fileName)>& named,
                      qint64 minAgeSeconds);

// Moves an image set aside (and its text layer) back into `folder` when `fileName` is there;
// true when it is back.
bool restoreUnlistedImage(const QString& folder, const QString& fileName);

// Takes away others' access to the application folder, the stored-images folder, the unlisted
// folder and the program's files in them; true when anything was changed. Links are left alone.
bool mendLibraryPermissions(const QString& applicationFolder, const QString& storedFolder);

// Keeps a file this program wrote (and that the user did not name) for the user alone; false
// when it is not a regular file or cannot be changed.
bool makeFileOwnerOnly(const QString& path);

// The notice the window shows about `housekeeping`, in the interface language; none when there
// is nothing to tell.
std::optional<QString> housekeepingNotice(const LibraryHousekeeping& housekeeping);

} // namespace quillon::app
