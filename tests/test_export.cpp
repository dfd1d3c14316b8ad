/*
 * Tests SoundExport, which turns a recording into MP3, M4A, Opus, FLAC or WAV, carrying its title
 * and its marks as chapters. A 440 Hz source with marks at 2000 and 6000 ms is made once for the
 * whole suite. job() fills an export of that source into the per-test folder, and run() drives one
 * export through the exporter's progress and finished signals until it ends. The tests check
 * codec, length, tone and chapters with the ffprobe helpers, and check playback in GStreamer. They
 * also check that a cancelled or failed export leaves only the files that were there before, and
 * that Ctrl+E in the recordings window exports the waveform's selection.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "player/PlaybackEngine.h"
#include "player/RecordingList.h"
#include "player/RecordingReview.h"
#include "player/frmRecordings.h"
#include "recording/SoundExport.h"
#include "settings/Settings.h"
#include "settings/modINI.h"
#include "support/AudioCheck.h"
#include "support/FakeSeams.h"
#include "support/Wait.h"
#include "support/Widgets.h"

using namespace tallowen;
using namespace tallowen::test;

namespace {

class ExportTest : public ::testing::Test {
 protected:
  // The source is shared by every test of the suite, so it is made only once. The tests expect a
  // 440 Hz tone about 10 s long, with marks at 2000 and 6000 ms.
  static void SetUpTestSuite() {
    folder_ = new QTemporaryDir;
    talk_ = makeWma(folder_->path(), QStringLiteral("talk"), 440, 10, {2000, 6000});
  }
  static void TearDownTestSuite() {
    // Deleting the temporary folder removes the shared source with it.
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Each test fails at once with this message if the shared source could not be made.
    ASSERT_TRUE(QFile::exists(talk_)) << "ffmpeg could not make the recording";
  }

  // Runs the export to its end: whether it completed, and why not.
  std::pair<bool, QString> run(const ExportJob& job, const std::function<void(SoundExport&, int)>& onProgress = {}) {
    // The exporter lives on this stack frame, and the lambdas below capture it and the result by
    // reference, so run() must wait here until finished arrives. progressed_ keeps the highest
    // permille reported. A second start while the first runs must be refused. After 60 s without
    // finished, the result reads (false, "never ended").
    SoundExport exporter;
    std::optional<std::pair<bool, QString>> ended;
    QObject::connect(&exporter, &SoundExport::finished, [&](bool done, const QString& why) { ended.emplace(done, why); });
    QObject::connect(&exporter, &SoundExport::progress, [&](int permille) {
      progressed_ = std::max(progressed_, permille);
      if (onProgress) onProgress(exporter, permille);
    });
    EXPECT_TRUE(exporter.start(job));
    EXPECT_FALSE(exporter.start(job)) << "one at a time";
    waitUntil([&] { return ended.has_value(); }, 60000);
    return ended.value_or(std::make_pair(false, QStringLiteral("never ended")));
  }
  // The title, start time and chapters match the shared source's two marks, so the tests can look
  // for them in the outputs.
  ExportJob job(ExportFormat format, const QString& name) const {
    ExportJob j;
    j.source = talk_;
    j.target = dir_.filePath(name);
    j.format = format;
    j.title = QStringLiteral("講義");
    j.began = QStringLiteral("2026-12-11T09:05:00");
    j.chapters = {{2000, QStringLiteral("はじめ")}, {6000, QStringLiteral("質問")}};
    return j;
  }
  // Nothing but what the export was to leave: no partial file under any name.
  QStringList leftIn() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }

  // Created in SetUpTestSuite and deleted in TearDownTestSuite; the shared source lives in it.
  static QTemporaryDir* folder_;
  static QString talk_;
  QTemporaryDir dir_;
  // -1 means no progress report has come yet; each case resets it before its run.
  int progressed_ = -1;
};
QTemporaryDir* ExportTest::folder_ = nullptr;
QString ExportTest::talk_;

}  // namespace

// Plays into the sound server, which other real-time tests stop and start again.
class ExportLive : public ExportTest {};

// Each format is what its name says, as long as the recording, with the marks as chapters
// (WAV has none) and the title, and GStreamer plays it.
TEST_F(ExportLive, EachFormatCarriesTheSoundTheMarksAndTheTitle) {
  // The source's own length; each output must match it within 50 ms.
  const double length = probe(talk_).duration;
  struct Case {
    ExportFormat format;
    const char* file;
    const char* codec;
    bool chapters;
  };
  // The codec column holds the name ffprobe reports for that format. WAV is plain 16-bit PCM and
  // carries no chapters.
  for (const Case& c : {Case{ExportFormat::Mp3, "talk.mp3", "mp3", true}, Case{ExportFormat::M4a, "talk.m4a", "aac", true},
                        Case{ExportFormat::Opus, "talk.opus", "opus", true}, Case{ExportFormat::Flac, "talk.flac", "flac", true},
                        Case{ExportFormat::Wav, "talk.wav", "pcm_s16le", false}}) {
    SCOPED_TRACE(c.file);
    progressed_ = -1;
    const auto [done, why] = run(job(c.format, QString::fromLatin1(c.file)));
    ASSERT_TRUE(done) << why.toStdString();
    // A completed export reports its last progress as 1000 permille.
    EXPECT_EQ(progressed_, 1000);
    const QString out = dir_.filePath(QString::fromLatin1(c.file));
    const Probe probed = probe(out);
    ASSERT_TRUE(probed.ok);
    EXPECT_EQ(probed.codecName, QString::fromLatin1(c.codec));
    EXPECT_NEAR(probed.duration, length, 0.05);
    // Decoded at 16 kHz, the strongest frequency must still be the source's 440 Hz, within 10 Hz.
    EXPECT_NEAR(dominantFrequency(decodeMono(out, 16000), 16000), 440, 10);
    // Only WAV has no title to check.
    if (c.format != ExportFormat::Wav) {
      EXPECT_EQ(probed.title, QStringLiteral("講義"));
    }
    std::vector<Chapter> chapters = chaptersOf(out);
    // An M4A may carry one extra chapter at 0 s named after the recording. It is checked and
    // removed, so that the two marks can be compared as for the other formats. The emptiness check
    // keeps chapters[0] in range.
    if (c.format == ExportFormat::M4a && !chapters.empty()) {
      // Its chapter track begins at the start: the stretch before the first mark is named
      // after the recording.
      EXPECT_EQ(chapters[0].start, 0);
      EXPECT_EQ(chapters[0].title, QStringLiteral("講義"));
      chapters.erase(chapters.begin());
    }
    if (c.chapters) {
      ASSERT_EQ(chapters.size(), 2u);
      EXPECT_NEAR(chapters[0].start, 2.0, 0.05);
      EXPECT_EQ(chapters[0].title, QStringLiteral("はじめ"));
      EXPECT_NEAR(chapters[1].start, 6.0, 0.05);
      EXPECT_EQ(chapters[1].title, QStringLiteral("質問"));
    }

    PlaybackEngine engine;
    engine.load(out, true);
    EXPECT_TRUE(waitUntil([&] { return engine.position() > 300; }, 10000)) << "GStreamer does not play it";
    EXPECT_NEAR(double(engine.duration()), length * 1000, 100);
  }
  // One file per format and nothing else; a partial or temporary file left by any run would raise
  // the count.
  EXPECT_EQ(leftIn().size(), 5) << leftIn().join(QLatin1Char(' ')).toStdString();
}

// A stretch goes out as itself: its length, its own sound, the marks inside it moved to
// its start.
TEST_F(ExportTest, AStretchGoesOutWithTheMarksInsideIt) {
  // Exports 3000..8000 ms, which is 5 s. Only the mark at 6000 lies inside, and it moves to 6000 −
  // 3000 = 3000 ms. The mark at 2000 lies before the stretch and goes.
  ExportJob stretch = job(ExportFormat::Opus, QStringLiteral("part.opus"));
  stretch.fromMs = 3000;
  stretch.toMs = 8000;
  const auto [done, why] = run(stretch);
  ASSERT_TRUE(done) << why.toStdString();
  const QString out = dir_.filePath(QStringLiteral("part.opus"));
  EXPECT_NEAR(probe(out).duration, 5.0, 0.05);
  const std::vector<Chapter> chapters = chaptersOf(out);
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_NEAR(chapters[0].start, 3.0, 0.05);
  EXPECT_EQ(chapters[0].title, QStringLiteral("質問"));
}

// Cancelled or failed, an export leaves nothing behind.
TEST_F(ExportTest, ACancelledOrFailedExportLeavesNothing) {
  // A 240 s source in the test's own folder, long enough to still be running when the first
  // progress arrives. Its chapters are cleared so that only its sound matters.
  const QString longer = makeWma(dir_.path(), QStringLiteral("long"), 440, 240);
  ExportJob cancelled = job(ExportFormat::Flac, QStringLiteral("long.flac"));
  cancelled.source = longer;
  cancelled.chapters.clear();
  // Cancels at the first progress report above zero.
  const auto [done, why] = run(cancelled, [](SoundExport& e, int permille) {
    if (permille > 0) e.cancel();
  });
  EXPECT_FALSE(done);
  EXPECT_TRUE(why.isEmpty()) << why.toStdString();
  // A cancelled export ends with done false, an empty reason, and progress that never reached
  // 1000.
  EXPECT_LT(progressed_, 1000);
  // Only the long source remains; the FLAC being written must be gone.
  EXPECT_EQ(leftIn(), QStringList{QStringLiteral("long.wma")});

  // A text file with a .wma name, which no export can decode.
  const QString text = dir_.filePath(QStringLiteral("notes.wma"));
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a sound");
  }
  ExportJob failing = job(ExportFormat::Mp3, QStringLiteral("notes.mp3"));
  failing.source = text;
  const auto [failed, said] = run(failing);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(said.isEmpty());
  // Two files remain, the long source and the text file, and no notes.mp3.
  EXPECT_EQ(leftIn().size(), 2) << leftIn().join(QLatin1Char(' ')).toStdString();
}

// From the recordings window: Ctrl+E, the save dialog's kind, and the selection of the
// waveform when there is one.
TEST_F(ExportTest, TheRecordingsWindowExportsTheSelectionInTheChosenFormat) {
  // Test mode keeps settings and standard paths away from the user's own.
  QStandardPaths::setTestModeEnabled(true);
  QDir().mkpath(dir_.filePath(QStringLiteral("rec")));
  const QString recording = dir_.filePath(QStringLiteral("rec/talk.wma"));
  ASSERT_TRUE(QFile::copy(talk_, recording));
  WriteSetting(kSaveFolderSetting, dir_.filePath(QStringLiteral("rec")));
  FakeSystem sys;
  // The window is built on the FakeSystem's seams and settings. The last argument supplies an
  // empty LiveRecording, so no recording is in progress.
  frmRecordings window(sys.seams(), sys.settings, [] { return LiveRecording{}; });
  window.show();
  // The list must have finished reading the folder and chosen the copied recording before its
  // waveform can be used.
  ASSERT_TRUE(waitUntil([&] { return window.list().complete() && window.review().path() == recording; }, 10000));
  // The selection can only be set once the waveform knows the recording's length of about 10 s.
  ASSERT_TRUE(waitUntil([&] { return window.review().waveform().loudness().lengthMs() > 9000; }, 10000));
  // Selects 1000..4000 ms, so the export must be 3 s long.
  window.review().waveform().setSelection(1000, 4000);
  // The FakeSystem's prompter answers the save dialog with this name and the second filter, which
  // is M4A. The suffix is added by the export, so the file is expected at answer.m4a.
  sys.prompter.saveAnswer = dir_.filePath(QStringLiteral("answer"));  // the suffix goes on by itself
  sys.prompter.saveFilter = 1;  // M4A
  QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
  ASSERT_EQ(sys.prompter.saveRequests.size(), 1u);
  // The suggested name carries the selection's start and end as times, and the suffix of the first
  // filter.
  EXPECT_EQ(QFileInfo(sys.prompter.saveRequests[0].suggested).fileName(), QStringLiteral("talk_00-00-01-00-00-04.mp3"));
  EXPECT_EQ(sys.prompter.saveRequests[0].filters.size(), 5);
  // Waits for either a notice, which reports success, or a message, which reports failure; the
  // next line tells them apart.
  ASSERT_TRUE(waitUntil([&] { return !sys.prompter.notices.empty() || !sys.prompter.messages.empty(); }, 30000));
  ASSERT_EQ(sys.prompter.notices.size(), 1u) << (sys.prompter.messages.empty() ? "" : sys.prompter.messages[0].text.toStdString());
  const QString out = dir_.filePath(QStringLiteral("answer.m4a"));
  EXPECT_TRUE(sys.prompter.notices[0].text.contains(QStringLiteral("answer.m4a")));
  EXPECT_EQ(probe(out).codecName, QStringLiteral("aac"));
  EXPECT_NEAR(probe(out).duration, 3.0, 0.05);
  // The save folder written above must not reach the next test.
  QFile::remove(SettingsFilePath());
}
