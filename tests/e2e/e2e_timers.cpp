// Recordings that run themselves, in the real program: timers set in their window, or
// left in their file from an earlier run, and voice-operated recording on the test
// microphone.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "e2e/EndToEnd.h"

using namespace tallowen;
using namespace tallowen::test;

namespace {

class TimerLive : public EndToEnd {
 protected:
  QString timersFile() const { return work_.filePath(QStringLiteral("config/Tallowen/timers.json")); }
  QJsonArray timers() const {
    QFile file(timersFile());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("timers")).toArray();
  }
  void writeTimers(const QJsonArray& list) {
    QDir().mkpath(QFileInfo(timersFile()).path());
    QFile file(timersFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("timers"), list}}).toJson());
  }
  static QJsonObject once(const QDateTime& start, int seconds) {
    return {{QStringLiteral("date"), start.date().toString(Qt::ISODate)},
            {QStringLiteral("start"), start.time().toString(Qt::ISODate)},
            {QStringLiteral("seconds"), seconds},
            {QStringLiteral("repeat"), QStringLiteral("once")}};
  }
  // Types a time into the time field of that label's key, which the key selects whole, a
  // digit at a time: each section takes two, and the next follows.
  static void typeTime(const QString& window, const QString& labelKey, const QTime& time) {
    QStringList typed{QStringLiteral("alt+") + labelKey};
    for (const QChar c : time.toString(QStringLiteral("HHmmss"))) typed << QString(c);
    keys(window, typed);
  }
  // Opens 予約録音 from the File menu, and adds a timer that starts at `start` and ends at
  // `end`, repeated as the repeat box's `repeatDowns`-th item below the first.
  void addTimerInItsWindow(const QString& mainWindow, const QDateTime& start, const QDateTime& end, int repeatDowns,
                           const QString& picture = QString()) {
    keys(mainWindow, {QStringLiteral("alt+f")});
    keys(mainWindow, {QStringLiteral("t")});
    const QString window = findWindow(QStringLiteral("Tallowen - 予約録音"));
    ASSERT_FALSE(window.isEmpty()) << "the timer window did not open";
    // The focus opens on the repeat box; the day proposed is today.
    for (int i = 0; i < repeatDowns; ++i) keys(window, {QStringLiteral("Down")});
    typeTime(window, QStringLiteral("s"), start.time());
    typeTime(window, QStringLiteral("e"), end.time());
    keys(window, {QStringLiteral("alt+a")});
    runFor(300);
    if (!picture.isEmpty()) screenshot(window, picture);
    keys(window, {QStringLiteral("Escape")});
  }
  // The recordings in the save folder.
  QStringList recordings() const {
    return QDir(saveFolder_).entryList({QStringLiteral("*.wma")}, QDir::Files, QDir::Name);
  }
};

class VoiceLive : public EndToEnd {};

}  // namespace

// A timer set a minute ahead in its window starts at its time, records its 30 s, and
// stops by itself.
TEST_F(TimerLive, ATimerSetAMinuteAheadRecordsItsThirtySecondsAndStops) {
  const QString window = startWithChoicesMade();
  ASSERT_FALSE(window.isEmpty());
  const QDateTime start = QDateTime::currentDateTime().addSecs(60);
  addTimerInItsWindow(window, start, start.addSecs(30), 0, QStringLiteral("timer.png"));
  const QJsonArray set = timers();
  ASSERT_EQ(set.size(), 1) << "the timer was not kept";
  EXPECT_EQ(set[0].toObject().value(QLatin1String("seconds")).toInt(), 30);
  EXPECT_EQ(set[0].toObject().value(QLatin1String("start")).toString(), start.time().toString(Qt::ISODate));

  const qint64 first = trace_.waitFor("first-sample", 0, 90000);
  ASSERT_GT(first, 0) << "the timer did not start a recording";
  const double lateBy = double(start.msecsTo(QDateTime::currentDateTime())) / 1000;
  EXPECT_LT(std::abs(lateBy), 2.0) << "it began " << lateBy << " s after its time";
  screenshot(window, QStringLiteral("timer-recording.png"));
  ASSERT_GT(trace_.waitFor("file-closed", first, 45000), 0) << "the timer did not stop its recording";
  const QStringList made = recordings();
  ASSERT_EQ(made.size(), 1);
  EXPECT_EQ(made[0], start.toString(QStringLiteral("yyyy-MM-dd_HH-mm")) + QStringLiteral(".wma")) << "named as every recording is";
  const double length = probe(saveFolder_ + QLatin1Char('/') + made[0]).duration;
  std::printf("the timer's recording holds %.2f s\n", length);
  EXPECT_NEAR(length, 30, 1.5);
  EXPECT_EQ(program_.state(), QProcess::Running);
}

// A timer whose start passed while the program was not running begins at the program's
// next start, while its time lasts, and ends at its end; one whose time passed wholly is
// handled too, and neither comes back.
TEST_F(TimerLive, ATimerDueWhileTheProgramWasNotRunningStartsAtItsNextStart) {
  const QDateTime now = QDateTime::currentDateTime();
  writeTimers({once(now.addSecs(-120), 120 + 20), once(now.addSecs(-3600), 600)});
  const QString window = startWithChoicesMade();
  ASSERT_FALSE(window.isEmpty());
  const qint64 first = trace_.waitFor("first-sample", 0, 15000);
  ASSERT_GT(first, 0) << "the timer that is on did not start";
  ASSERT_GT(trace_.waitFor("file-closed", first, 40000), 0) << "nor end";
  const double expected = double(QDateTime::currentDateTime().msecsTo(now.addSecs(20))) / 1000 +
                          double(trace_.latest("file-closed") - first) / 1e9;
  const QStringList made = recordings();
  ASSERT_EQ(made.size(), 1);
  const double length = probe(saveFolder_ + QLatin1Char('/') + made[0]).duration;
  std::printf("started late, recorded %.2f s up to the timer's end\n", length);
  EXPECT_NEAR(length, expected, 1.5);
  const QJsonArray after = timers();
  ASSERT_EQ(after.size(), 2);
  for (const QJsonValue& t : after) EXPECT_FALSE(t.toObject().value(QLatin1String("handled")).toString().isEmpty());
  EXPECT_FALSE(findWindow(QStringLiteral("Tallowen"), 0, 3000).isEmpty()) << "what happened is said";
}

// A daily timer set in its window is still there after the program ends and starts again,
// and records at its time.
TEST_F(TimerLive, ADailyTimerSurvivesARestartOfTheProgram) {
  const QString window = startWithChoicesMade();
  ASSERT_FALSE(window.isEmpty());
  const QDateTime start = QDateTime::currentDateTime().addSecs(25);
  addTimerInItsWindow(window, start, start.addSecs(8), 1);
  ASSERT_EQ(timers().size(), 1);
  EXPECT_EQ(timers()[0].toObject().value(QLatin1String("repeat")).toString(), QStringLiteral("daily"));
  keys(window, {QStringLiteral("alt+f")});
  keys(window, {QStringLiteral("e")});  // 終了
  ASSERT_TRUE(waitUntil([&] { return program_.state() == QProcess::NotRunning; }, 10000)) << "終了 did not end it";

  // Started as at a login: the first-start offer comes again, and is answered.
  QFile::remove(work_.filePath(QStringLiteral("config/Tallowen/started")));
  const QString again = startProgram();
  ASSERT_FALSE(again.isEmpty());
  const qint64 first = trace_.waitFor("first-sample", 0, 40000);
  ASSERT_GT(first, 0) << "the daily timer did not record after the restart";
  ASSERT_GT(trace_.waitFor("file-closed", first, 20000), 0);
  const QStringList made = recordings();
  ASSERT_EQ(made.size(), 1);
  EXPECT_NEAR(probe(saveFolder_ + QLatin1Char('/') + made[0]).duration, 8, 1.5);
  const QJsonObject kept = timers()[0].toObject();
  EXPECT_EQ(kept.value(QLatin1String("repeat")).toString(), QStringLiteral("daily")) << "it stays for tomorrow";
  const QTime typed(start.time().hour(), start.time().minute(), start.time().second());
  EXPECT_EQ(kept.value(QLatin1String("handled")).toString(), QDateTime(start.date(), typed).toString(Qt::ISODate));
}

// Voice-operated, the microphone sounding 5 s, silent 10 s, sounding 5 s: the file holds
// both tones, the hold time after the first and the half second before the second, a
// mark where that half second begins, and the second tone from its first 100 ms.
TEST_F(VoiceLive, ToneSilenceToneKeepsTheTonesTheHoldAndTheHalfSecondBefore) {
  store(QStringLiteral("VoiceOperated"), QStringLiteral("On"), QStringLiteral("1"));
  store(QStringLiteral("VoiceOperated"), QStringLiteral("Threshold"), QStringLiteral("-40"));
  store(QStringLiteral("VoiceOperated"), QStringLiteral("Hold"), QStringLiteral("2"));
  const auto [window, first] = startRecording();
  ASSERT_GT(first, 0);
  auto waitFrames = [&](double seconds) {
    const int64_t until = mic_->frames() + int64_t(seconds * MicFeeder::kRate);
    waitUntil([&] { return mic_->frames() >= until; }, int(seconds * 1000) + 5000);
  };
  waitFrames(5);
  mic_->setAmplitude(0);
  const qint64 waiting = trace_.waitFor("voice-waiting", first, 8000);
  ASSERT_GT(waiting, 0) << "the recording did not wait";
  screenshot(window, QStringLiteral("voice-waiting.png"));
  waitFrames(10 - secondsBetween(first, waiting) + 5);
  mic_->setAmplitude(0.35);
  const qint64 came = trace_.waitFor("voice-came", waiting, 5000);
  ASSERT_GT(came, 0) << "the recording did not go on";
  waitFrames(5);
  keys(window, {QStringLiteral("s")});
  ASSERT_GT(trace_.waitFor("file-closed", came), 0);

  const QString path = stored(QStringLiteral("LastRecorded"), QStringLiteral("FileName"));
  const double length = probe(path).duration;
  std::printf("voice-operated: %.2f s kept of about 20 s\n", length);
  EXPECT_NEAR(length, 5 + 2 + 0.5 + 5, 0.8);
  const std::vector<Chapter> marks = chaptersOf(path);
  ASSERT_EQ(marks.size(), 1u) << "a mark where the voice came back";
  EXPECT_NEAR(marks[0].start, 7.0, 0.6);
  const std::vector<float> sound = decodeMono(path, 16000);
  auto rms = [&](double from, double to) {
    double sum = 0;
    const size_t a = size_t(from * 16000), b = std::min(sound.size(), size_t(to * 16000));
    for (size_t i = a; i < b; ++i) sum += double(sound[i]) * sound[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
  };
  EXPECT_LT(rms(marks[0].start + 0.05, marks[0].start + 0.45), 0.01) << "the half second before is the silence";
  EXPECT_GT(rms(marks[0].start + 0.52, marks[0].start + 0.6), 0.15) << "the second tone's first 100 ms";
  EXPECT_GT(rms(1, 4.5), 0.15);
}
