#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <optional>

#include "settings/RecordingTimers.h"

namespace tallowen {

class Clock;

// Runs the timers while the program runs: says when one is due and when the recording it
// started is to end. It wakes at a timer's start, and in between at most every ten
// seconds, to see the time of day: a changed clock or a machine that slept is noticed then.
class TimerScheduler : public QObject {
  Q_OBJECT
 public:
  TimerScheduler(RecordingTimers& timers, const Clock& clock, QObject* parent = nullptr);

  // The first look: what is on now is due, what passed while the program did not run is
  // told.
  void start();
  // Looks at the time of day now: what is on is due, what passed is told, an end that came
  // is due. The scheduler does this itself at each run's start and end and in between.
  void look();
  // A recording a timer started runs until `end`, or longer, if another timer says so.
  void recordUntil(const QDateTime& end);
  // The recording ended, by the timer or otherwise: no end is due any more.
  void recordingOver() { until_.reset(); arm(); }
  bool recordingTimed() const { return until_.has_value(); }
  // The next run to start, of all the timers; none when none will.
  std::optional<TimerRun> next() const;

  // How late a start may come and still be on time.
  static constexpr int kOnTimeSeconds = 15;

 signals:
  // A timer's run is on: a recording should run until `run.end`. `late` when its start
  // passed while the program did not run or the machine slept.
  void due(const tallowen::TimerRun& run, bool late);
  // Runs whose whole time passed unrecorded.
  void missed(const QList<tallowen::TimerRun>& runs);
  // The timed recording has reached its end.
  void endDue();
  // The next run changed.
  void nextChanged();

 private:
  void arm();

  RecordingTimers& timers_;
  const Clock& clock_;
  QTimer wake_;
  std::optional<QDateTime> until_;
  bool started_ = false;
};

}  // namespace tallowen
