// Watching the list file for other programs' changes: inotify through Qt's
// file watcher, on the file and on its folder, so that a file replaced by a
// rename is seen too. A burst of changes waits for a short quiet spell and
// is reported once; nothing runs while the file is quiet.
#include "Controls.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

// How long a burst of changes must pause before the window looks: long
// enough that one program's write, cut and rename come as one, short enough
// that nobody notices the wait.
constexpr int SettleMs = 40;

// Which file stands at the path (a rename puts another there), its size and
// its last change.
struct TFileState {
    bool there = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};

    bool operator==(const TFileState &o) const
    {
        return there == o.there && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

TFileState StateOf(const QString &path)
{
    TFileState state;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return state;
    state = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return state;
}

constexpr const char *Name = "dingsFileWatch";

class TFileWatch : public QObject {
public:
    TFileWatch(QWidget *window, const QString &path, std::function<void()> changed)
        : QObject(window), path_(path), changed_(std::move(changed))
    {
        setObjectName(Name);
        settle_.setSingleShot(true);
        settle_.setInterval(SettleMs);
        QObject::connect(&settle_, &QTimer::timeout, this, [this] {
            WatchFileAgain();
            // A box stands open over the window: the user is answering it,
            // and the change is shown once it has closed.
            if (QApplication::activeModalWidget()) {
                pending_ = true;
                return;
            }
            changed_(); // the window's own guard: nothing thrown reaches Qt
            // A copy: a follower may come or go while they are told.
            const auto followers = followers_;
            for (const auto &[follower, tell] : followers)
                if (follower)
                    tell();
        });
        window->installEventFilter(this);
        QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
            seen_ = StateOf(path_);
            WatchFileAgain();
            settle_.start();
        });
        // The folder changes with every lock file and journal made or
        // removed beside the file; only a change of the file itself counts.
        QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
            const TFileState now = StateOf(path_);
            if (now == seen_)
                return;
            seen_ = now;
            WatchFileAgain();
            settle_.start();
        });
        seen_ = StateOf(path_);
        Runs();
    }

    // Out of inotify watches (ENOSPC), Qt's watcher only warns and watches
    // nothing: what is missing is asked for again here, at each action.
    bool Runs()
    {
        const QString folder = QFileInfo(path_).absolutePath();
        if (!watcher_.directories().contains(folder))
            watcher_.addPath(folder);
        WatchFileAgain();
        return watcher_.directories().contains(folder) &&
               (watcher_.files().contains(path_) || !QFileInfo::exists(path_));
    }

    void Follow(QObject *follower, std::function<void()> changed)
    {
        std::erase_if(followers_, [](const auto &f) { return !f.first; });
        followers_.emplace_back(follower, std::move(changed));
    }
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> TakeFollowers()
    {
        return std::move(followers_);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowUnblocked && pending_) {
            pending_ = false;
            settle_.start();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A file replaced by a rename, or removed and made again, is a new file:
    // the watch on the old one ended with it.
    void WatchFileAgain()
    {
        if (!watcher_.files().contains(path_) && QFileInfo::exists(path_))
            watcher_.addPath(path_);
    }

    QString path_;
    TFileState seen_;
    std::function<void()> changed_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    bool pending_ = false;
    // Told after the window, each guarding itself.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> followers_;
};

} // namespace

void WatchFile(QWidget *window, const std::string &path, std::function<void()> changed)
{
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> followers;
    for (QObject *old : window->findChildren<QObject *>(Name, Qt::FindDirectChildrenOnly)) {
        auto taken = static_cast<TFileWatch *>(old)->TakeFollowers();
        followers.insert(followers.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
        delete old;
    }
    auto *watch =
        new TFileWatch(window, QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath(), std::move(changed));
    for (auto &[follower, tell] : followers)
        watch->Follow(follower, std::move(tell));
}

bool FollowWatchedFile(QWidget *window, QObject *follower, std::function<void()> changed)
{
    auto *watch = static_cast<TFileWatch *>(window->findChild<QObject *>(Name, Qt::FindDirectChildrenOnly));
    if (!watch)
        return false;
    watch->Follow(follower, std::move(changed));
    return true;
}

bool FileWatchRuns(QWidget *window)
{
    auto *watch = static_cast<TFileWatch *>(window->findChild<QObject *>(Name, Qt::FindDirectChildrenOnly));
    return !watch || watch->Runs();
}
