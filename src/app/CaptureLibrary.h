#pragma once
// The capture library on disk: the library file and the stored-images folder, shared with other
// processes of the same user (a second window, `quillon recognize --save`). It reads the file
// at start-up, writes it whole under a lock after taking in what others saved meanwhile, watches
// it for their saves, and removes images no capture names.

#include "app/Capture.h"
#include "app/LibraryMerge.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

class QFileSystemWatcher;
class QLockFile;

namespace quillon::app {

class CaptureLibrary : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool persistent READ persistent CONSTANT)

public:
    // Not persistent: nothing is read or written, and new images go to the temporary folder.
    explicit CaptureLibrary(bool persistent, QObject* parent = nullptr);
    ~CaptureLibrary() override;

    bool persistent() const { return m_persistent; }
    // The folder new images go to: the stored-images folder, or the temporary folder.
    QString imageFolder() const;

    // Start-up. Makes the stored-images folder and takes the library's lock, which is held until
    // open() ends, so two processes starting on an empty library do not both add a sample page.
    // Returns what the file holds: its recent copies and the captures whose images are there (or
    // cannot be checked, on a folder out of reach), images moved along with the library found
    // under their new paths. None when there is no readable file; a file that cannot be read is
    // kept aside first, since the next save replaces it. Images no capture names are swept.
    std::optional<Library> load();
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

signals:
    // Another process saved the library (reported once a burst of file changes has settled).
    void changedOnDisk();

private:
    std::unique_ptr<QLockFile> lock(QString& error) const;
    bool write(Library& library, QString& error);
    bool mergeFromDisk(Library& library);
    void keepUnreadableFile();
    void removeOrphanedImages(const std::vector<Capture>& captures);
    void watch();
    void rewatch();
    static void repointMovedImage(Capture& capture, const QString& storedFolder, const QString& samplePath);
    static std::pair<qint64, qint64> fileStamp();

    const bool m_persistent;
    LibraryHistory m_history;
    std::optional<QString> m_saveError;
    std::unique_ptr<QLockFile> m_startupLock; // held through start-up, so saves take it as theirs
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_settle;
    // The library file as this process last wrote it (size, modification time in ms): the
    // watcher reports that write too, and a file still so has nothing new to take in.
    std::optional<std::pair<qint64, qint64>> m_writtenStamp;
};

} // namespace quillon::app
