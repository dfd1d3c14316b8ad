#include "app/TimerScheduler.h"

#include <algorithm>

#include "platform/Seams.h"

namespace tallowen {

namespace {

// The longest the scheduler sleeps without looking at the time of day.
constexpr qint64 kLookMs = 10'000;

}  // namespace

TimerScheduler::TimerScheduler(RecordingTimers& timers, const Clock& clock, QObject* parent)
    : QObject(parent), timers_(timers), clock_(clock) {
  wake_.setSingleShot(true);
  connect(&wake_, &QTimer::timeout, this, &TimerScheduler::look);
  // A change of the timers may bring the next run nearer.
  connect(&timers_, &RecordingTimers::changed, this, [this] {
    if (started_) QTimer::singleShot(0, this, &TimerScheduler::look);
    emit nextChanged();
  });
}

void TimerScheduler::start() {
  started_ = true;
  look();
}

void TimerScheduler::recordUntil(const QDateTime& end) {
  if (!until_ || end > *until_) until_ = end;
  arm();
}

std::optional<TimerRun> TimerScheduler::next() const {
  const QDateTime now = clock_.now();
  std::optional<TimerRun> soonest;
  const QList<RecordingTimer>& all = timers_.all();
  for (int i = 0; i < all.size(); ++i) {
    std::optional<TimerRun> run = NextRunAfter(all[i], now);
    if (run && (!soonest || run->start < soonest->start)) {
      run->timer = i;
      soonest = run;
    }
  }
  return soonest;
}

void TimerScheduler::look() {
  const QDateTime now = clock_.now();
  if (until_ && now >= *until_) {
    until_.reset();
    emit endDue();
  }
  QList<TimerRun> passed;
  bool handled = false;
  // By index: marking one handled writes the list anew.
  for (int i = 0; i < timers_.all().size(); ++i) {
    if (std::optional<TimerRun> run = MissedRunBy(timers_.all()[i], now)) {
      run->timer = i;
      passed << *run;
      timers_.setHandled(i, run->start);
      handled = true;
    }
    if (std::optional<TimerRun> run = RunOnAt(timers_.all()[i], now)) {
      run->timer = i;
      timers_.setHandled(i, run->start);
      handled = true;
      emit due(*run, run->start.secsTo(now) > kOnTimeSeconds);
    }
  }
  if (!passed.isEmpty()) emit missed(passed);
  if (handled) emit nextChanged();
  arm();
}

void TimerScheduler::arm() {
  if (!started_) return;
  const QDateTime now = clock_.now();
  qint64 wait = kLookMs;
  if (const std::optional<TimerRun> run = next()) wait = std::min(wait, now.msecsTo(run->start));
  if (until_) wait = std::min(wait, now.msecsTo(*until_));
  wait = std::max<qint64>(wait, 0);
  // Far from any start, the wake-up may be late by a second; near one, it is to the
  // millisecond.
  wake_.setTimerType(wait >= kLookMs ? Qt::VeryCoarseTimer : Qt::PreciseTimer);
  wake_.start(int(wait));
}

}  // namespace tallowen
