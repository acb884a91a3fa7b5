#pragma once
// The capture library on disk: the library file and the stored-images folder, shared with other
// processes of the same user (a second window, `quillon recognize --save`). It reads the file
// at start-up, writes it whole under a lock after taking in what others saved meanwhile, watches
// it for their saves, and sets aside images no capture names.

#include "app/Capture.h"
#include "app/LibraryHousekeeping.h"
#include "app/LibraryFile.h"
#include "app/LibraryMerge.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QFileSystemWatcher;
class QLockFile;
class QTemporaryDir;

namespace quillon::app {

class CaptureLibrary : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool persistent READ persistent CONSTANT)

public:
    // Not persistent: nothing is read or written, and new images go to a folder of this
    // library's own in the temporary folder, removed with it.
    explicit CaptureLibrary(bool persistent, QObject* parent = nullptr);
    ~CaptureLibrary() override;

    bool persistent() const { return m_persistent; }
    // The folder new images go to: the stored-images folder, or the library's own temporary one
    // (made when first asked for).
    QString imageFolder() const;

    // Start-up. Takes the library's lock, which is held until open() ends, so two processes
    // starting on an empty library do not both add a sample page. Returns what the file holds:
    // its recent copies and the captures whose images are there (or cannot be checked, on a
    // folder out of reach), images moved along with the library found under their new paths.
    // None when there is no readable file. A file that cannot be read, or holds entries that
    // cannot, is kept aside first, since the next save replaces it. The stored-images folder is
    // made when missing, unless the library names images in it: then it is away (an unmounted
    // disk) and making it would have the next start take their captures for gone. Images no
    // capture and no kept-aside file names are set aside, and only when the folder and the file
    // could both be read; images set aside that a capture names come back. The application
    // folder and its files are made the user's alone first.
    std::optional<Library> load();
    // What start-up found that the user should be told (a file kept aside, entries left out, the
    // stored-images folder away, images set aside, permissions mended), in plain English for the
    // command line.
    const QStringList& startupNotes() const { return m_startupNotes; }
    // What start-up did to the user's files on its own, for the window to tell once; cleared
    // when the user has seen it.
    const LibraryHousekeeping& housekeeping() const { return m_housekeeping; }
    void dismissHousekeeping() { m_housekeeping = {}; }
    // Why no new image can be stored now (the stored-images folder is away); none when it can.
    std::optional<QString> imageFolderProblem() const { return m_imageFolderProblem; }
    // Ends start-up: lets go of the lock and starts watching the file for other processes' saves.
    void open();

    // Writes `library` after taking in what other processes saved meanwhile; `library` is then
    // what the file holds. False when it could not be written (the reason is in saveError(),
    // `library` still has the others' changes). Does nothing when not persistent.
    bool save(Library& library);
    std::optional<QString> saveError() const { return m_saveError; }
    // Takes what other processes saved since this one last read or wrote the file into
    // `library`; false when the file is as this process left it, or cannot be read.
    bool takeInChanges(Library& library);

    // A capture removed here: a merge must not bring it back, and its image and the PDF page's
    // text layer beside it go when they are stored images.
    void removeCapture(const Capture& capture);
    // The files removeCapture deletes with a capture, by their real paths: its image and the
    // page's text layer when they are regular files inside the real stored-images folder, nothing
    // otherwise (the user's own files are never deleted, nor anything a link inside leads to).
    QStringList ownedFiles(const Capture& capture) const;
    // Writes back a file ownedFiles named, only where it still lies inside the real stored-images
    // folder and nothing took its place; false when it was not written.
    bool writeBack(const QString& path, const QByteArray& bytes) const;

signals:
    // Another process saved the library (reported once a burst of file changes has settled).
    void changedOnDisk();

private:
    std::unique_ptr<QLockFile> lock(QString& error) const;
    bool write(Library& library, QString& error);
    void mergeFromDisk(Library& library, const LibraryReading& disk);
    enum class KeepBy { copying, moving };
    // Keeps the library file under a new name beside it; true with the name in `keptAs` (empty
    // when there was nothing to keep: no file, an empty one, or a folder in its place), false
    // with the reason in `error`.
    bool keepAside(KeepBy how, QString& keptAs, QString& error) const;
    void keepUnreadableFile(const QString& problem);
    void keepFileWithEntriesLeftOut(const LibraryReading& reading);
    // True, with a note, when the missing stored-images folder holds images of `captures` or
    // of a library file set aside.
    bool noteStoredFolderAway(const std::vector<Capture>& captures);
    // Whether a library file set aside (kept as a copy, or unreadable and left in place) may
    // name images in `folder`.
    bool setAsideTextMayName(const QString& folder) const;
    // Images no capture and no kept-aside file names are set aside, not deleted.
    void removeOrphanedImages(const std::vector<Capture>& captures);
    static void restoreSetAsideImage(Capture& capture, const QString& storedFolder);
    void mendPermissions();
    // The text of every library file kept aside; none when one cannot be read.
    static std::optional<std::vector<QByteArray>> namesInKeptFiles();
    void watch();
    void rewatch();
    static void repointMovedImage(Capture& capture, const QString& storedFolder, const QString& samplePath);
    static std::pair<qint64, qint64> fileStamp();

    const bool m_persistent;
    // A library that is not saved keeps its images (and a PDF page's words beside them) out of
    // the shared temporary folder: they are a document's text, for this user only and only for
    // as long as the library lives.
    mutable std::unique_ptr<QTemporaryDir> m_scratch;
    LibraryHistory m_history;
    std::optional<QString> m_saveError;
    QStringList m_startupNotes;
    LibraryHousekeeping m_housekeeping;
    std::optional<QString> m_imageFolderProblem;
    // Set when the file holds entries that could not be read and no copy of it could be kept:
    // writing over it would lose them, so saves are refused with this reason.
    std::optional<QString> m_mustNotReplace;
    std::unique_ptr<QLockFile> m_startupLock; // held through start-up, so saves take it as theirs
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_settle;
    // The library file as this process last wrote it (size, modification time in ms): the
    // watcher reports that write too, and a file still so has nothing new to take in.
    std::optional<std::pair<qint64, qint64>> m_writtenStamp;
    // The library file as it was when start-up kept a copy of it: the save that replaces it
    // needs to keep nothing more.
    std::optional<std::pair<qint64, qint64>> m_keptStamp;
};

} // namespace quillon::app
