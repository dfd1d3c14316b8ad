#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>

#include "recording/AsfCut.h"

namespace tallowen {

// What an edit is to make of a recording: one new file for each piece, beside it.
struct EditJob {
  QString source;
  QList<CutPiece> pieces;
  QStringList names;  // the file name each piece wants; a name taken gets "(2)", "(3)", ...
};

struct EditOutcome {
  bool done = false;
  QString why;  // of a failure; empty for a cancel
  QStringList made;  // where the new files are, in the order of the pieces
  QList<CutResult> pieces;
};

// One edit at a time, on a thread of its own. The source is only read. Each new file is
// written under a hidden temporary name, synced, and only then given its name, never
// over another file; a cancel or a failure takes back every file the edit made, so that a
// killed program, a full disk or a power cut leaves no half-written file that looks like a
// recording. What it tells, it tells on the thread it lives on.
class RecordingEdit : public QObject {
  Q_OBJECT
 public:
  explicit RecordingEdit(QObject* parent = nullptr);
  ~RecordingEdit() override;

  // False while another edit runs.
  bool start(const EditJob& job);
  void cancel();
  bool running() const { return running_; }

 signals:
  void progress(int permille);
  void finished(const EditOutcome& outcome);

 private:
  void end(const EditOutcome& outcome);

  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  bool running_ = false;
};

// Runs the edit where it is called: what the thread does.
EditOutcome RunEdit(const EditJob& job, const std::function<void(int permille)>& progress, const std::atomic<bool>& cancel);

}  // namespace tallowen
