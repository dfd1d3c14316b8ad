/*
 * Turns stored recording timers into concrete runs and keeps the list in a JSON file. RunOnAt,
 * NextRunAfter and MissedRunBy each walk a few calendar days through runsOn and runStart, and skip
 * any run whose start is not after `handled`, so a run passed to setHandled is not offered again.
 * load fills the list once, at construction, and leaves out timers that are not valid. set and
 * setHandled replace the whole list when it differs, write it whole through QSaveFile and emit
 * changed. A file that could not be read is renamed aside before the first save writes a new one.
 */
#include "settings/RecordingTimers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

#include "settings/SettingsLog.h"

namespace tallowen {

namespace {

// Indexed by Repeat's value, so the order must stay Once, Daily, Weekly: load turns a name into
// Repeat(i), and save turns Repeat back into a name by its int.
const char* const kRepeatNames[] = {"once", "daily", "weekly"};
// How far back a missed run is looked for: a week of a daily timer is seven runs, of which
// the latest is told.
constexpr int kMissedDays = 7;

// The timer's time of day on `day`; a QDateTime made from a date and a time is in local time.
QDateTime runStart(const RecordingTimer& timer, const QDate& day) { return QDateTime(day, timer.start); }

// Hours are neither padded nor wrapped: 5430 seconds gives 1:30:30.
QString lengthText(int seconds) {
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Always Japanese month and weekday, whatever the system locale is.
QString dayText(const QDate& day) { return QLocale(QLocale::Japanese).toString(day, QStringLiteral("M月d日(ddd)")); }

}  // namespace

bool RecordingTimer::runsOn(const QDate& day) const {
  // Nothing runs before its first day, or at all when the timer is not valid, whatever its repeat.
  if (!valid() || day < date) return false;
  switch (repeat) {
    case Repeat::Once:
      return day == date;
    case Repeat::Daily:
      return true;
    case Repeat::Weekly:
      // dayOfWeek is 1 for Monday to 7 for Sunday, so a Wednesday (3) tests bit 2.
      return (days >> (day.dayOfWeek() - 1)) & 1;
  }
  return false;
}

std::optional<TimerRun> RunOnAt(const RecordingTimer& timer, const QDateTime& at) {
  // A run is shorter than a day: it began today or yesterday.
  for (const QDate& day : {at.date(), at.date().addDays(-1)}) {
    // Two days are enough because a run lasts at most a day less a second: at 00:10, a one-hour
    // run that began at 23:30 yesterday is still found.
    if (!timer.runsOn(day)) continue;
    const QDateTime start = runStart(timer, day);
    const QDateTime end = start.addSecs(timer.seconds);
    // The end is exclusive, and a run whose start is at or before `handled` is over for good.
    if (start <= at && at < end && (!timer.handled.isValid() || start > timer.handled)) return TimerRun{-1, start, end};
  }
  return std::nullopt;
}

std::optional<TimerRun> NextRunAfter(const RecordingTimer& timer, const QDateTime& at) {
  // Nine days, counted from the later of `at` and the timer's first day, reach past any week.
  // Today's run counts only if it starts after `at`.
  for (int d = 0; d <= 8; ++d) {
    const QDate day = std::max(at.date(), timer.date).addDays(d);
    if (!timer.runsOn(day)) continue;
    const QDateTime start = runStart(timer, day);
    if (start > at && (!timer.handled.isValid() || start > timer.handled))
      return TimerRun{-1, start, start.addSecs(timer.seconds)};
  }
  return std::nullopt;
}

std::optional<TimerRun> MissedRunBy(const RecordingTimer& timer, const QDateTime& at) {
  // Walks back from today, latest day first, so the first ended run found is the latest one; today
  // and the seven days before it are tried.
  for (int d = 0; d <= kMissedDays; ++d) {
    const QDate day = at.date().addDays(-d);
    if (!timer.runsOn(day)) continue;
    const QDateTime start = runStart(timer, day);
    const QDateTime end = start.addSecs(timer.seconds);
    // A run that is still going, or not yet begun, at `at` is not missed, and the search goes on
    // to earlier days.
    if (end > at) continue;
    // When the latest ended run is handled, every earlier one starts before `handled` too, so the
    // search stops instead of reporting an older run.
    if (timer.handled.isValid() && start <= timer.handled) return std::nullopt;
    return TimerRun{-1, start, end};
  }
  return std::nullopt;
}

QString TimerText(const RecordingTimer& timer) {
  QString when;
  switch (timer.repeat) {
    case RecordingTimer::Repeat::Once:
      when = dayText(timer.date);
      break;
    case RecordingTimer::Repeat::Daily:
      when = QStringLiteral("毎日");
      break;
    case RecordingTimer::Repeat::Weekly: {
      const QString names = QStringLiteral("月火水木金土日");
      QString chosen;
      // Bit i picks the i-th character, so the chosen days come out in the order of their bits,
      // from bit 0 up.
      for (int i = 0; i < 7; ++i)
        if ((timer.days >> i) & 1) chosen += names[i];
      when = QStringLiteral("毎週 %1").arg(chosen);
      break;
    }
  }
  return QStringLiteral("%1 %2 から %3").arg(when, timer.start.toString(QStringLiteral("HH:mm:ss")), lengthText(timer.seconds));
}

QString RunText(const TimerRun& run) {
  // The length is the run's own end minus its start, not taken from any timer.
  return QStringLiteral("%1 %2 から %3")
      .arg(dayText(run.start.date()), run.start.toString(QStringLiteral("HH:mm:ss")),
           lengthText(int(run.start.secsTo(run.end))));
}

RecordingTimers::RecordingTimers(QObject* parent) : QObject(parent) { load(); }

QString RecordingTimers::filePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tallowen/timers.json");
}

void RecordingTimers::load() {
  QFile file(filePath());
  // A missing file is no problem: the list stays empty and problem() stays empty.
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    problem_ = file.errorString();
    unreadable_ = true;
    return;
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  // A failed parse also marks the file unreadable, so the next save moves it aside instead of
  // writing over it.
  if (!document.isObject()) {
    problem_ = error.errorString();
    unreadable_ = true;
    qCWarning(lcSettings) << "the timers cannot be read:" << problem_;
    return;
  }
  for (const QJsonValue& value : document.object().value(QLatin1String("timers")).toArray()) {
    const QJsonObject o = value.toObject();
    RecordingTimer timer;
    timer.date = QDate::fromString(o.value(QLatin1String("date")).toString(), Qt::ISODate);
    timer.start = QTime::fromString(o.value(QLatin1String("start")).toString(), Qt::ISODate);
    timer.seconds = o.value(QLatin1String("seconds")).toInt();
    const QString repeat = o.value(QLatin1String("repeat")).toString();
    // A repeat name that is missing or unknown leaves Once.
    for (int i = 0; i < 3; ++i)
      if (repeat == QLatin1String(kRepeatNames[i])) timer.repeat = RecordingTimer::Repeat(i);
    // Only the seven weekday bits are kept.
    timer.days = o.value(QLatin1String("days")).toInt() & 0x7f;
    // A missing or unparsable `handled` gives an invalid QDateTime, which the run searches treat
    // as never handled.
    timer.handled = QDateTime::fromString(o.value(QLatin1String("handled")).toString(), Qt::ISODate);
    if (timer.valid())
      timers_ << timer;
    else
      qCWarning(lcSettings) << "a timer that cannot run is left out:" << o;
  }
}

bool RecordingTimers::set(const QList<RecordingTimer>& timers) {
  // An unchanged list neither writes the file nor emits changed, and counts as success even when
  // an earlier write failed.
  if (timers == timers_) return true;
  timers_ = timers;
  // The list is replaced before the save, and changed is emitted even when the save fails, so the
  // new timers hold for this run.
  const bool saved = save();
  emit changed();
  return saved;
}

bool RecordingTimers::setHandled(int timer, const QDateTime& start) {
  if (timer < 0 || timer >= timers_.size()) return false;
  // Going through set keeps the save and the changed signal in one place; marking the same start
  // again writes nothing.
  QList<RecordingTimer> timers = timers_;
  timers[timer].handled = start;
  return set(timers);
}

bool RecordingTimers::save() {
  const QString path = filePath();
  if (!QDir().mkpath(QFileInfo(path).path())) {
    problem_ = QStringLiteral("%1 cannot be made").arg(QFileInfo(path).path());
    return false;
  }
  // The flag is cleared whether or not the rename succeeds, so this happens at most once per run.
  if (unreadable_) {
    // What could not be read may still be somebody's: kept, not written over.
    const QString kept = path + QStringLiteral(".unreadable");
    QFile::remove(kept);
    QFile::rename(path, kept);
    unreadable_ = false;
  }
  QJsonArray list;
  for (const RecordingTimer& t : timers_) {
    QJsonObject o{{QStringLiteral("date"), t.date.toString(Qt::ISODate)},
                  {QStringLiteral("start"), t.start.toString(Qt::ISODate)},
                  {QStringLiteral("seconds"), t.seconds},
                  {QStringLiteral("repeat"), QString::fromLatin1(kRepeatNames[int(t.repeat)])},
                  {QStringLiteral("days"), t.days}};
    // A timer never handled has no "handled" key, which load reads back as an invalid date and
    // time.
    if (t.handled.isValid()) o.insert(QStringLiteral("handled"), t.handled.toString(Qt::ISODate));
    list << o;
  }
  // Whole or not at all: a power cut while it is written leaves the timers as they were.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QJsonDocument(QJsonObject{{QStringLiteral("timers"), list}}).toJson()) < 0 || !file.commit()) {
    problem_ = file.errorString();
    qCWarning(lcSettings) << "the timers cannot be written:" << problem_;
    return false;
  }
  // A good write clears any earlier read or write problem.
  problem_.clear();
  return true;
}

}  // namespace tallowen
