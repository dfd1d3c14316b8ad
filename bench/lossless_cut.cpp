// A lossless cut: 10 minutes cut out of the middle of a 3-hour recording at 192 kb/s, and
// 10 minutes kept out of it, in wall and CPU seconds, the sync to the disk included.
//   lossless_cut [HOURS]     (3 unless told)
// The recording is made in a moment from ten seconds encoded once (tests/support).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>

#include "recording/Profiles.h"
#include "recording/RecordingEdit.h"
#include "support/MadeRecording.h"

using namespace tallowen;

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const int hours = argc > 1 ? std::atoi(argv[1]) : 3;
  const QString base = qEnvironmentVariable("TALLOWEN_TEST_TMP", QDir::tempPath());
  QTemporaryDir folder(base + QStringLiteral("/cut.XXXXXX"));
  const QString source = folder.filePath(QStringLiteral("long.wma"));
  ProfileCollection profiles;
  const Profile& profile = profiles.item(profiles.count() - 1);  // 192 kb/s
  QList<test::MarkAt> marks;
  for (int m = 0; m < hours * 6; ++m) marks.push_back({int64_t(m) * 600000 + 1000, QStringLiteral("mark %1").arg(m + 1)});
  test::makeLongRecording(source, profile, int64_t(hours) * 3600, marks);
  std::printf("source: %d h at %d kb/s, %.1f MB\n", hours, profile.bitRate / 1000, double(QFileInfo(source).size()) / 1e6);

  const int64_t middle = int64_t(hours) * 3600000 / 2;
  struct Row {
    const char* what;
    QList<Stretch> keep;
  };
  for (const Row& row : {Row{"cut 10 min out", {{0, middle}, {middle + 600000, -1}}}, Row{"keep 10 min", {{middle, middle + 600000}}}}) {
    double bestWall = 1e9, bestCpu = 1e9;
    for (int round = 0; round < 3; ++round) {
      EditJob job{source, {{row.keep, QStringLiteral("cut.wma")}}, {QStringLiteral("cut.wma")}};
      const std::atomic<bool> cancel{false};
      const double cpu = cpuSeconds();
      QElapsedTimer wall;
      wall.start();
      const EditOutcome out = RunEdit(job, {}, cancel);
      const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
      const double cpuUsed = cpuSeconds() - cpu;
      if (!out.done) {
        std::fprintf(stderr, "the edit failed: %s\n", qPrintable(out.why));
        return 1;
      }
      bestWall = std::min(bestWall, wallSeconds);
      bestCpu = std::min(bestCpu, cpuUsed);
      QFile::remove(out.made[0]);
    }
    std::printf("%-16s wall %.2f s, CPU %.2f s (best of 3; target wall <= 2 s)\n", row.what, bestWall, bestCpu);
  }
  return 0;
}
