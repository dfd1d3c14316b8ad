// Edits in the real program's recordings window: a program killed in the middle of one
// leaves the original as it was and nothing that looks like a recording; and what the
// commands look like, for the README.
#include <signal.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <cmath>

#include "e2e/EndToEnd.h"
#include "e2e/ScreenReader.h"
#include "recording/Profiles.h"
#include "support/MadeRecording.h"

using namespace tallowen;
using namespace tallowen::test;

namespace {

class EditLive : public EndToEnd {
 protected:
  // The recordings window of the program started over the save folder.
  QString openRecordings() {
    const QString window = startWithChoicesMade();
    if (window.isEmpty()) return {};
    keys(window, {QStringLiteral("alt+f")});
    keys(window, {QStringLiteral("r")});
    return findWindow(QStringLiteral("Tallowen - 録音一覧"));
  }
};

// The new files of an edit are written under hidden names and named only once complete:
// a SIGKILL in the middle of splitting an hour at 192 kb/s leaves the recording's bytes as
// they were and no new .wma.
TEST_F(EditLive, AKillInTheMiddleOfAnEditLeavesTheOriginalAndNoNewRecording) {
  QDir().mkpath(saveFolder_);
  const QString source = saveFolder_ + QStringLiteral("/2026-12-11_09-00.wma");
  ProfileCollection profiles;
  QList<MarkAt> marks;
  for (int m = 1; m < 6; ++m) marks.push_back({m * 600000, QStringLiteral("マーク %1").arg(m)});
  makeLongRecording(source, profiles.item(profiles.count() - 1), 3600, marks);
  const QByteArray before = digestOf(source);
  const qint64 size = QFileInfo(source).size();

  const QString list = openRecordings();
  ASSERT_FALSE(list.isEmpty()) << "the recordings window did not come up";
  runFor(1000);  // its headers read
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(saveFolder_).constData(), IN_CREATE), 0);
  xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), list});
  QProcess press;  // 分割 at every mark; watched from the moment the key goes
  press.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+i")});

  // Once the first new file holds half of its sound, the program is killed.
  QString partial;
  qint64 grown = 0;
  const qint64 half = size / 6 / 2;
  QElapsedTimer waited;
  waited.start();
  while (partial.isEmpty() && waited.elapsed() < 20000) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n && partial.isEmpty();) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if (const QString name = QString::fromUtf8(e->name); name.endsWith(QStringLiteral(".part")))
        partial = saveFolder_ + QLatin1Char('/') + name;
      at += ssize_t(sizeof(inotify_event) + e->len);
    }
  }
  ASSERT_FALSE(partial.isEmpty()) << "the edit wrote no file";
  const QByteArray native = QFile::encodeName(partial);
  for (struct stat st {}; ::stat(native.constData(), &st) == 0 && waited.elapsed() < 20000;) {
    grown = st.st_size;
    if (grown >= half) break;
  }
  ::kill(pid_t(program_.processId()), SIGKILL);
  press.waitForFinished();
  ::close(watch);
  program_.waitForFinished(10000);
  EXPECT_EQ(program_.exitStatus(), QProcess::CrashExit);

  EXPECT_EQ(digestOf(source), before) << "the original changed";
  EXPECT_EQ(QFileInfo(source).size(), size);
  EXPECT_EQ(QDir(saveFolder_).entryList({QStringLiteral("*.wma")}, QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("2026-12-11_09-00.wma")})
      << "a new file that looks like a recording";
  EXPECT_GE(grown, half) << "the edit ended before it could be killed in its middle";
  std::printf("killed with %s at %lld of some %lld bytes\n", qPrintable(QFileInfo(partial).fileName()), grown, size / 6);
}

// A stretch selected by dragging across the waveform, kept by its context menu; the
// export's save dialog.
TEST_F(EditLive, AStretchDraggedOnTheWaveformIsKeptByItsContextMenu) {
  ScreenReader reader;
  if (!reader.available()) GTEST_SKIP() << "needs a session bus and AT-SPI (python3-pyatspi)";
  extraEnvironment_.insert(reader.environment());
  extraEnvironment_.insert(QStringLiteral("XDG_CACHE_HOME"), work_.filePath(QStringLiteral("cache")));
  QDir().mkpath(saveFolder_);
  ProfileCollection profiles;
  const Profile& profile = profiles.forSpeech();
  const int rate = profile.sampleRate;
  // Speech-like: bursts of a wandering tone between pauses.
  makeRecording(saveFolder_ + QStringLiteral("/2026-12-11_10-30.wma"), profile, 90,
                [rate](int64_t s) {
                  const double t = double(s) / rate;
                  const double burst = std::fmod(t * 0.37 + std::sin(t * 0.21), 1.0) < 0.65 ? 1.0 : 0.0;
                  return float(burst * (0.5 + 0.5 * std::sin(t * 1.7)) * wanderingTone(s, rate) * 2.5);
                },
                {{20000, QStringLiteral("はじめ")}, {52000, QStringLiteral("質問")}});
  const QString list = openRecordings();
  ASSERT_FALSE(list.isEmpty());
  const qint64 pid = program_.processId();
  const std::optional<Accessible> wave = reader.waitFor(pid, [](const Accessible& a) {
    return a.name == QStringLiteral("波形") && a.extents.width() > 200;
  });
  ASSERT_TRUE(wave) << reader.listing(pid).toStdString();
  // A drag across a third of it selects that stretch; the right button opens the menu.
  const QRect r = wave->extents;
  const int y = r.center().y();
  xdotool({QStringLiteral("mousemove"), QString::number(r.left() + r.width() / 4), QString::number(y),
           QStringLiteral("mousedown"), QStringLiteral("1")});
  xdotool({QStringLiteral("mousemove"), QString::number(r.left() + r.width() / 2), QString::number(y)});
  xdotool({QStringLiteral("mousemove"), QString::number(r.left() + r.width() * 7 / 12), QString::number(y),
           QStringLiteral("mouseup"), QStringLiteral("1")});
  runFor(300);
  xdotool({QStringLiteral("click"), QStringLiteral("3")});
  runFor(800);
  screenshot(QStringLiteral("root"), QStringLiteral("recordings-edit.png"));
  // The menu's "ここだけ残す(K)" keeps the selected stretch, some 30 s, in a new file.
  xdotool({QStringLiteral("key"), QStringLiteral("k")});
  QString made;
  waitUntil(
      [&] {
        const QStringList wma = QDir(saveFolder_).entryList({QStringLiteral("*.wma")});
        if (wma.size() == 2) made = saveFolder_ + QLatin1Char('/') + wma.filter(QStringLiteral("_00-")).value(0);
        return !made.isEmpty();
      },
      20000);
  ASSERT_FALSE(made.isEmpty()) << "no new recording from the context menu";
  EXPECT_NEAR(probe(made).duration, 30.0, 1.5) << made.toStdString();
  // It asks about the original, which stays unless told.
  const std::optional<Accessible> asked = reader.waitFor(pid, [](const Accessible& a) {
    return a.text.contains(QStringLiteral("ごみ箱に移しますか")) || a.name.contains(QStringLiteral("ごみ箱に移しますか"));
  });
  EXPECT_TRUE(asked) << reader.listing(pid).toStdString();
  screenshot(QStringLiteral("root"), QStringLiteral("recordings-edited.png"));
  xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
  runFor(500);
  EXPECT_TRUE(QFileInfo::exists(saveFolder_ + QStringLiteral("/2026-12-11_10-30.wma")));

  // The export offers its formats in the save dialog.
  keys(list, {QStringLiteral("ctrl+e")});
  const QString save = findWindow(QStringLiteral("書き出し"));
  ASSERT_FALSE(save.isEmpty()) << "no save dialog";
  screenshot(save, QStringLiteral("export.png"));
  keys(save, {QStringLiteral("Escape")});
}

}  // namespace
