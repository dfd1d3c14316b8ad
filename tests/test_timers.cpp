#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/TimerScheduler.h"
#include "platform/Autostart.h"
#include "settings/RecordingTimers.h"
#include "support/FakeSeams.h"
#include "support/ScopedEnv.h"

using namespace tallowen;
using namespace tallowen::test;

namespace {

QDateTime at(int day, int hour, int minute, int second = 0) { return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second)); }

RecordingTimer timer(RecordingTimer::Repeat repeat, int day, QTime start, int seconds, int days = 0) {
  RecordingTimer t;
  t.repeat = repeat;
  t.date = QDate(2026, 12, day);
  t.start = start;
  t.seconds = seconds;
  t.days = days;
  return t;
}

class TimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QFile::remove(RecordingTimers::filePath());
  }
  void TearDown() override { QFile::remove(RecordingTimers::filePath()); }

  QTemporaryDir dir_;
  ScopedEnv config_{"XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8()};
};

}  // namespace

// When each kind of timer runs: once on its day, daily across midnight, weekly on its
// days; a run handled never comes again.
TEST(TimerRuns, OnceDailyAndWeeklyRunOnTheirDaysAndOnlyUntilHandled) {
  using R = RecordingTimer::Repeat;
  const RecordingTimer once = timer(R::Once, 11, QTime(9, 0), 1800);
  ASSERT_TRUE(RunOnAt(once, at(11, 9, 10)));
  EXPECT_EQ(RunOnAt(once, at(11, 9, 10))->end, at(11, 9, 30));
  EXPECT_FALSE(RunOnAt(once, at(11, 9, 30))) << "the end is not inside";
  EXPECT_FALSE(RunOnAt(once, at(12, 9, 10)));
  EXPECT_EQ(NextRunAfter(once, at(11, 8, 0))->start, at(11, 9, 0));
  EXPECT_FALSE(NextRunAfter(once, at(11, 9, 0)));

  // A night's recording that began yesterday is on after midnight.
  const RecordingTimer nightly = timer(R::Daily, 10, QTime(23, 30), 3600);
  ASSERT_TRUE(RunOnAt(nightly, at(12, 0, 15)));
  EXPECT_EQ(RunOnAt(nightly, at(12, 0, 15))->start, at(11, 23, 30));
  EXPECT_FALSE(RunOnAt(nightly, at(10, 0, 15))) << "not before its first day";
  EXPECT_EQ(NextRunAfter(nightly, at(12, 0, 15))->start, at(12, 23, 30));

  // Monday and Wednesday; the 11th is a Friday.
  const RecordingTimer weekly = timer(R::Weekly, 1, QTime(7, 0), 60, 0b101);
  EXPECT_EQ(NextRunAfter(weekly, at(11, 12, 0))->start, at(14, 7, 0));
  EXPECT_EQ(NextRunAfter(weekly, at(14, 7, 0))->start, at(16, 7, 0));
  EXPECT_FALSE(RunOnAt(weekly, at(11, 7, 0, 30)));
  EXPECT_TRUE(RunOnAt(weekly, at(16, 7, 0, 30)));
  EXPECT_FALSE(timer(R::Weekly, 1, QTime(7, 0), 60, 0).valid()) << "a week without days";

  RecordingTimer handled = nightly;
  handled.handled = at(11, 23, 30);
  EXPECT_FALSE(RunOnAt(handled, at(12, 0, 15)));
  EXPECT_EQ(NextRunAfter(handled, at(11, 23, 0))->start, at(12, 23, 30));

  // Missed: the latest run that ended unhandled, once.
  RecordingTimer daily = timer(R::Daily, 1, QTime(9, 0), 600);
  daily.handled = at(8, 9, 0);
  EXPECT_EQ(MissedRunBy(daily, at(11, 12, 0))->start, at(11, 9, 0)) << "the latest of three";
  EXPECT_EQ(MissedRunBy(daily, at(11, 9, 5))->start, at(10, 9, 0)) << "today's is on, not missed";
  daily.handled = at(10, 9, 0);
  EXPECT_FALSE(MissedRunBy(daily, at(11, 9, 5)));
  daily.handled = at(11, 9, 0);
  EXPECT_FALSE(MissedRunBy(daily, at(11, 12, 0)));
  EXPECT_EQ(TimerText(daily), QStringLiteral("毎日 09:00:00 から 0:10:00"));
  EXPECT_EQ(TimerText(weekly), QStringLiteral("毎週 月水 07:00:00 から 0:01:00"));
}

// The timers' file: written whole, read back the same; a file that cannot be read is
// said, and kept beside the new one rather than written over.
TEST_F(TimersTest, TheFileKeepsTheTimersAndAnUnreadableOneIsKeptAside) {
  using R = RecordingTimer::Repeat;
  RecordingTimer weekly = timer(R::Weekly, 1, QTime(7, 0, 30), 90, 0b1000001);
  weekly.handled = at(7, 7, 0, 30);
  const QList<RecordingTimer> timers{timer(R::Once, 11, QTime(9, 0), 1800), weekly};
  {
    RecordingTimers written;
    EXPECT_TRUE(written.problem().isEmpty());
    EXPECT_TRUE(written.set(timers));
  }
  EXPECT_TRUE(RecordingTimers::filePath().startsWith(dir_.filePath(QStringLiteral("config/Tallowen/"))));
  EXPECT_EQ(RecordingTimers().all(), timers);

  QFile file(RecordingTimers::filePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("{ \"timers\": [ half written");
  file.close();
  RecordingTimers unreadable;
  EXPECT_FALSE(unreadable.problem().isEmpty());
  EXPECT_TRUE(unreadable.all().isEmpty());
  EXPECT_TRUE(unreadable.set(timers));
  QFile kept(RecordingTimers::filePath() + QStringLiteral(".unreadable"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("{ \"timers\": [ half written"));
  EXPECT_EQ(RecordingTimers().all(), timers);
}

// The scheduler: a run on at the start is due (late when its start is long past), a run
// that passed is told as missed, and both are handled in the file, so that a restart does
// not bring them again; the next run is named; an end that came is due.
TEST_F(TimersTest, DueMissedAndEndedRunsAreToldOnceAcrossRestarts) {
  using R = RecordingTimer::Repeat;
  FakeClock clock;
  clock.current = at(11, 9, 10);
  {
    RecordingTimers timers;
    timers.set({timer(R::Once, 11, QTime(9, 0), 1800), timer(R::Daily, 1, QTime(8, 0), 600),
                timer(R::Once, 11, QTime(9, 9, 55), 60)});
  }
  std::vector<std::pair<TimerRun, bool>> due;
  QList<TimerRun> missed;
  {
    RecordingTimers timers;
    TimerScheduler scheduler(timers, clock);
    QObject::connect(&scheduler, &TimerScheduler::due, [&](const TimerRun& r, bool late) { due.emplace_back(r, late); });
    QObject::connect(&scheduler, &TimerScheduler::missed, [&](const QList<TimerRun>& runs) { missed = runs; });
    scheduler.start();
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].first.start, at(11, 9, 0));
    EXPECT_TRUE(due[0].second) << "ten minutes late";
    EXPECT_EQ(due[1].first.timer, 2);
    EXPECT_FALSE(due[1].second) << "five seconds is on time";
    ASSERT_EQ(missed.size(), 1);
    EXPECT_EQ(missed[0].start, at(11, 8, 0));
    EXPECT_EQ(scheduler.next()->start, at(12, 8, 0));

    QSignalSpy ended(&scheduler, &TimerScheduler::endDue);
    scheduler.recordUntil(at(11, 9, 30));
    scheduler.recordUntil(at(11, 9, 20));
    clock.current = at(11, 9, 25);
    scheduler.look();
    EXPECT_EQ(ended.count(), 0) << "the later end holds";
    clock.current = at(11, 9, 30);
    scheduler.look();
    EXPECT_EQ(ended.count(), 1);
    scheduler.look();
    EXPECT_EQ(ended.count(), 1) << "once";
  }
  // The next start: nothing again.
  due.clear();
  missed.clear();
  RecordingTimers timers;
  TimerScheduler scheduler(timers, clock);
  QObject::connect(&scheduler, &TimerScheduler::due, [&](const TimerRun& r, bool late) { due.emplace_back(r, late); });
  QObject::connect(&scheduler, &TimerScheduler::missed, [&](const QList<TimerRun>& runs) { missed = runs; });
  scheduler.start();
  EXPECT_TRUE(due.empty());
  EXPECT_TRUE(missed.isEmpty());
  // The daily one, the next day, is due again.
  clock.current = at(12, 8, 0, 1);
  scheduler.look();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].first.timer, 1);
}

// The autostart entry names the program, quoted as the desktop entry format wants, and
// goes again when asked.
TEST_F(TimersTest, TheAutostartEntryIsWrittenAndRemoved) {
  QString why;
  EXPECT_FALSE(Autostart::enabled());
  ASSERT_TRUE(Autostart::set(true, QStringLiteral("/opt/my \"apps\"/100%/tallowen"), &why)) << why.toStdString();
  EXPECT_TRUE(Autostart::enabled());
  QFile entry(Autostart::entryPath());
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/my \\\"apps\\\"/100%%/tallowen\"\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
  ASSERT_TRUE(Autostart::set(false, QString(), &why));
  EXPECT_FALSE(Autostart::enabled());
  EXPECT_TRUE(Autostart::set(false, QString(), &why)) << "none to remove is no failure";
}
