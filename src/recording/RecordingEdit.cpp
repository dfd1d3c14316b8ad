/*
 * Cuts one recording into pieces and publishes them all or none. RunEdit writes each piece to a
 * hidden partial file, then syncs, closes and renames them, removing every file on failure or
 * cancel. RecordingEdit runs RunEdit on a worker thread. It shares a cancel flag with that thread
 * and posts progress and the outcome back by queued calls, so they arrive on the object's own
 * thread.
 */
#include "recording/RecordingEdit.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include "platform/FolderNames.h"
#include "recording/OutputFile.h"
#include "recording/RecordingFailure.h"
#include "recording/RecordingName.h"

namespace tallowen {

namespace {

// A rename is on the disk only once its folder is.
void syncFolder(const QString& folder) {
  // A folder that cannot be opened is left without a sync; the rename itself has already happened.
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Gives the complete file at `partial` the first free name of `wanted` in `folder`.
QString giveName(const QString& partial, const QString& folder, const QString& wanted) {
  // A Taken outcome moves on to the next attempt, and any other failure throws at once. Once all
  // 100 attempts are taken, the result is FileExists.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString path = RecordingPath(folder, wanted);
    const RenameResult r = RenameWithoutReplacing(QFile::encodeName(partial), QFile::encodeName(path));
    if (r.outcome == RenameResult::Outcome::Renamed) return path;
    if (r.outcome != RenameResult::Outcome::Taken)
      throw RecordingError(FailureCause::Write, path,
                           QStringLiteral("%1 cannot be named %2: %3").arg(partial, path, qt_error_string(r.error)));
  }
  throw RecordingError(FailureCause::FileExists, wanted, QStringLiteral("Every name of %1 is taken.").arg(wanted));
}

}  // namespace

EditOutcome RunEdit(const EditJob& job, const std::function<void(int)>& progress, const std::atomic<bool>& cancel) {
  EditOutcome out;
  const QString folder = QFileInfo(job.source).absolutePath();
  std::vector<std::unique_ptr<OutputFile>> files;
  QStringList partials;
  try {
    // Names are matched to pieces by index, so the two lists must be the same length.
    if (job.names.size() != job.pieces.size()) throw RecordingError(QStringLiteral("A piece has no name."));
    const CutSource info = ReadCutSource(job.source);
    std::vector<OutputFile*> targets;
    for (qsizetype i = 0; i < job.pieces.size(); ++i) {
      // Hidden, and not named as a recording is: the list never shows it.
      const QString partial = QDir(folder).filePath(
          QStringLiteral(".%1.%2-%3.part").arg(job.names[i]).arg(QCoreApplication::applicationPid()).arg(i));
      files.push_back(OutputFile::create(partial));
      partials.push_back(files.back()->path());
      targets.push_back(files.back().get());
    }
    out.pieces = CutAsf(job.source, info, job.pieces, targets, progress, cancel);
    // An empty result leaves done false, so the cleanup below removes every partial file.
    if (!out.pieces.isEmpty()) {
      for (const auto& f : files) {
        f->trimReserve();
        f->syncToDisk();
        f->close();
      }
      for (qsizetype i = 0; i < partials.size(); ++i) {
        out.made.push_back(giveName(partials[i], folder, job.names[i]));
        // Once renamed, the partial path no longer exists; the new name in made is what cleanup
        // removes instead.
        partials[i].clear();
      }
      syncFolder(folder);
      out.done = true;
    }
  } catch (const RecordingError& e) {
    out.why = e.detail();
  }
  if (!out.done) {
    // The output files are destroyed before their paths are removed.
    files.clear();
    for (const QString& p : partials)
      if (!p.isEmpty()) QFile::remove(p);
    // All or nothing: the pieces already named go too.
    for (const QString& p : out.made) QFile::remove(p);
    out.made.clear();
    out.pieces.clear();
  }
  return out;
}

RecordingEdit::RecordingEdit(QObject* parent) : QObject(parent) {}

RecordingEdit::~RecordingEdit() {
  if (cancel_) *cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

bool RecordingEdit::start(const EditJob& job) {
  if (running_) return false;
  // A finished thread must be joined before it is assigned again; assigning over a joinable
  // std::thread calls std::terminate.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  // Each edit gets a fresh flag, and the lambda holds its own copy of the pointer.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  worker_ = std::thread([this, job, cancel = cancel_] {
    const std::function<void(int)> tell = [this](int permille) {
      QMetaObject::invokeMethod(this, [this, permille] { emit progress(permille); }, Qt::QueuedConnection);
    };
    const EditOutcome outcome = RunEdit(job, tell, *cancel);
    QMetaObject::invokeMethod(this, [this, outcome] { end(outcome); }, Qt::QueuedConnection);
  });
  return true;
}

void RecordingEdit::cancel() {
  if (cancel_) *cancel_ = true;
}

void RecordingEdit::end(const EditOutcome& outcome) {
  // running_ is cleared only here, on this object's thread, so start refuses until finished is
  // delivered.
  running_ = false;
  emit finished(outcome);
}

}  // namespace tallowen
