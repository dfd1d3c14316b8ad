#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>
#include <optional>

namespace tallowen {

// One recording timer: when it starts, for how long, and on which days.
struct RecordingTimer {
  enum class Repeat { Once, Daily, Weekly };
  static constexpr int kLongestSeconds = 24 * 3600 - 1;

  QDate date;       // the day it runs (once), or the first day it may run
  QTime start;      // local time of day
  int seconds = 0;  // how long it records: 1 s to a day less a second
  Repeat repeat = Repeat::Once;
  int days = 0;     // of a weekly timer: bit 0 for Monday ... bit 6 for Sunday
  // The start of the last of its runs that was recorded, missed or passed over: it never
  // runs twice, across restarts too.
  QDateTime handled;

  bool runsOn(const QDate& day) const;
  bool valid() const { return date.isValid() && start.isValid() && seconds > 0 && seconds <= kLongestSeconds &&
                              (repeat != Repeat::Weekly || (days & 0x7f) != 0); }
  bool operator==(const RecordingTimer&) const = default;
};

// One run of a timer: from `start` to `end`, local time.
struct TimerRun {
  int timer = -1;  // its place in the list
  QDateTime start, end;
};

// The run of `timer` that is on at `at` and not yet handled.
std::optional<TimerRun> RunOnAt(const RecordingTimer& timer, const QDateTime& at);
// Its first run that starts after `at`.
std::optional<TimerRun> NextRunAfter(const RecordingTimer& timer, const QDateTime& at);
// Its latest run, not yet handled, that ended by `at` (within the week before it).
std::optional<TimerRun> MissedRunBy(const RecordingTimer& timer, const QDateTime& at);
// How people read it: "毎日 09:00:00 から 0:30:00", "12月11日(金) 09:00:00 から 0:30:00".
QString TimerText(const RecordingTimer& timer);
QString RunText(const TimerRun& run);

// The timers, as the program owns them: read from their file at the start, and written to
// it, whole and at once, at every change. The file is $XDG_CONFIG_HOME/Tallowen/timers.json.
class RecordingTimers : public QObject {
  Q_OBJECT
 public:
  explicit RecordingTimers(QObject* parent = nullptr);

  static QString filePath();
  const QList<RecordingTimer>& all() const { return timers_; }
  // False, with why in `problem()`, when the file could not be written; the timers hold
  // for this run all the same.
  bool set(const QList<RecordingTimer>& timers);
  bool setHandled(int timer, const QDateTime& start);
  // Why the file could not be read or written; empty when it could. A file that cannot
  // be read is kept beside it before it is written again.
  const QString& problem() const { return problem_; }

 signals:
  void changed();

 private:
  void load();
  bool save();

  QList<RecordingTimer> timers_;
  QString problem_;
  bool unreadable_ = false;
};

}  // namespace tallowen
