/*
 * Tests the recording editor. Each test builds a synthetic recording with marks at 3000, 8000 and
 * 15000 ms and runs RunEdit jobs, where each output file is a list of kept stretches. The outputs
 * are checked against the source by their decoded samples, by ffprobe length and chapters, and by
 * header title and creation time. An edit that is cancelled, refused or out of disk room must
 * leave the folder and the source as they were. The fixture's make() writes the source, edit()
 * turns a list of stretch lists into a job, and expectSameSamples() compares one piece sample by
 * sample.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "player/PlaybackEngine.h"
#include "recording/AsfCut.h"
#include "recording/AsfReader.h"
#include "recording/AsfRepair.h"
#include "recording/RecordingFailure.h"
#include "recording/RecordingEdit.h"
#include "support/AudioCheck.h"
#include "support/MadeRecording.h"
#include "support/Wait.h"

using namespace tallowen;
using namespace tallowen::test;

namespace {

// Each test gets its own temporary folder. Every source is named talk.wma and every piece
// pieceN.wma in it, so a test that makes several must clear the folder between them, or the pieces
// would take "(2)" names.
class EditTest : public ::testing::Test {
 protected:
  // Every path below points into dir_, so nothing can run without it.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Writes the source of the given profile and length, with three named marks at 3000, 8000 and
  // 15000 ms. The name is always talk.wma, so a second call overwrites the first.
  QString make(const Profile& profile, double seconds = 20) {
    const QString path = dir_.filePath(QStringLiteral("talk.wma"));
    const int rate = profile.sampleRate;
    // The rate is captured by value, so the tone generator sees the profile's sample rate for
    // sample index s.
    makeRecording(path, profile, seconds, [rate](int64_t s) { return wanderingTone(s, rate); },
                  {{3000, QStringLiteral("はじめ")}, {8000, QStringLiteral("質問")}, {15000, QStringLiteral("まとめ")}});
    return path;
  }

  // Builds one job piece per inner list, named piece1.wma, piece2.wma and so on from 1. The same
  // name also goes into job.names. The cancel flag stays false and no progress callback is given,
  // so the edit runs to its end. The tests use -1 as a stretch's end to mean the end of the
  // recording, as their expected lengths show.
  EditOutcome edit(const QString& source, const QList<QList<Stretch>>& pieces) {
    EditJob job;
    job.source = source;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      job.pieces.push_back({pieces[i], QStringLiteral("piece%1.wma").arg(i + 1)});
      job.names.push_back(QStringLiteral("piece%1.wma").arg(i + 1));
    }
    const std::atomic<bool> cancel{false};
    return RunEdit(job, {}, cancel);
  }

  // Hidden files are listed too, so a hidden temporary left by an edit that did not complete would
  // show up in the comparisons.
  QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }

  // The new file decodes to the source's samples, stretch by stretch, but for 100 ms at
  // each cut and at the end.
  static void expectSameSamples(const std::vector<float>& source, const std::vector<float>& made, const CutResult& piece,
                                int rate, float tolerance) {
    // The guard is a tenth of the rate, i.e. 100 ms of samples. At 16000 Hz, a kept stretch of
    // 5000..12000 ms is 112000 samples, and the loop compares n from 1600 to 110400.
    const auto guard = int64_t(rate / 10);
    int64_t at = 0;  // where each stretch begins in the new file
    // keptSamples holds [from, to) sample ranges of the source, in the order they follow each
    // other in the new file.
    for (const auto& [from, to] : piece.keptSamples) {
      int64_t compared = 0;
      float worst = 0;
      for (int64_t n = guard; n < to - from - guard; ++n) {
        // The loop stops early if either decoded buffer is shorter. The count then falls short,
        // and the EXPECT_GT below reports the stretch as incomplete.
        if (size_t(at + n) >= made.size() || size_t(from + n) >= source.size()) break;
        worst = std::max(worst, std::abs(made[size_t(at + n)] - source[size_t(from + n)]));
        ++compared;
      }
      // The count must exceed the stretch length less three guards. With two guards skipped, this
      // allows one more guard of shortfall; in the 112000-sample example, more than 107200 samples
      // must be compared.
      EXPECT_GT(compared, to - from - 3 * guard) << "the stretch from " << from << " is not all there";
      EXPECT_LT(worst, tolerance) << "the stretch from sample " << from << " differs";
      // The stretches lie back to back in the new file, so the next one begins where this one
      // ends.
      at += to - from;
    }
  }

  QTemporaryDir dir_;
};

// One quality under test: an index into ProfileCollection, the block length in ms expected of its
// format, and the largest sample difference allowed.
struct Quality {
  int profile;
  double blockMs;
  // At 24 kb/s the decoder fills some bands with noise from a table it walks through frame
  // after frame, so that noise differs after a cut; a stretch one sample off differs by
  // ten times as much.
  float tolerance;
};

// At each quality, a trim, a cut-out and a split keep the very samples of what they keep,
// and the marks go with their sound; ffprobe reads each new file's length and chapters.
TEST_F(EditTest, TrimCutAndSplitKeepTheSamplesAndTheMarks) {
  ProfileCollection profiles;
  // Four profiles. Only profile 0, the 24 kb/s one the tolerance comment speaks of, is allowed
  // 0.005; the others must match to 1e-4.
  for (const Quality q : {Quality{0, 32.0, 0.005f}, Quality{1, 46.4, 1e-4f}, Quality{2, 64.0, 1e-4f}, Quality{6, 42.7, 1e-4f}}) {
    const Profile& profile = profiles.item(q.profile);
    SCOPED_TRACE(profile.name.toStdString());
    // Pieces and the source keep the same names in every round, so the previous round's files go
    // first.
    for (const QString& f : files()) QFile::remove(dir_.filePath(f));
    const QString source = make(profile);
    const int rate = profile.sampleRate;
    const CutSource info = ReadCutSource(source);
    EXPECT_NEAR(info.blockMs(), q.blockMs, 0.1);
    const std::vector<float> original = decodeMono(source, rate);
    // The 20 s source must decode to more than 19 s of samples, or the stretches compared below
    // would run past its end.
    ASSERT_GT(original.size(), size_t(19 * rate));
    // Cut positions are allowed an error of one block, in ms, wherever a result depends on where a
    // cut fell.
    const double slack = info.blockMs();
    // Chapter starts come back in seconds; they are turned into ms to compare with the mark times.
    auto marksOf = [](const QString& path) {
      QList<std::pair<double, QString>> out;
      for (const Chapter& c : chaptersOf(path)) out.push_back({c.start * 1000, c.title});
      return out;
    };

    {  // ここだけ残す
      // Keeps 5000..12000 ms, which is 7 s. Only the mark at 8000 lies inside, and it moves to
      // 8000 − 5000 = 3000 ms in the new file.
      const EditOutcome kept = edit(source, {{{5000, 12000}}});
      ASSERT_TRUE(kept.done) << kept.why.toStdString();
      ASSERT_EQ(kept.made.size(), 1);
      const QString made = kept.made[0];
      EXPECT_EQ(QFileInfo(made).fileName(), QStringLiteral("piece1.wma"));
      ASSERT_EQ(kept.pieces[0].keptSamples.size(), 1);
      // The stretch's first sample, turned into ms, must be within a block of the 5000 ms asked
      // for.
      EXPECT_NEAR(kept.pieces[0].keptSamples[0].first * 1000.0 / rate, 5000, slack);
      expectSameSamples(original, decodeMono(made, rate), kept.pieces[0], rate, q.tolerance);
      EXPECT_NEAR(probe(made).duration, 7.0, 0.05 + slack / 1000);
      const auto marks = marksOf(made);
      ASSERT_EQ(marks.size(), 1);
      EXPECT_EQ(marks[0].second, QStringLiteral("質問"));
      EXPECT_NEAR(marks[0].first, 3000, slack + 1);
      // The repair check stands for a header whose stated length and contents agree with the data
      // written.
      EXPECT_EQ(RepairAsfFile(made).result, AsfRepairOutcome::Result::Sound) << "the header tells the truth";
      const std::optional<AsfInfo> header = ReadAsfInfo(made);
      ASSERT_TRUE(header);
      EXPECT_EQ(header->title, QStringLiteral("piece1.wma"));
      // The piece's creation time is the source's plus the 5000 ms skipped, within one block.
      EXPECT_NEAR(ReadAsfInfo(source)->created.msecsTo(header->created), 5000, slack + 1)
          << "it began when its sound did";
    }
    {  // 切り取り
      // Keeps 0..5000 and 12000..end, cutting out 7 s. The mark at 8000 falls in the cut and goes.
      // The mark at 3000 stays put. The mark at 15000 moves to 15000 − 7000 = 8000, within two
      // cuts' slack.
      const EditOutcome cut = edit(source, {{{0, 5000}, {12000, -1}}});
      ASSERT_TRUE(cut.done) << cut.why.toStdString();
      const QString made = cut.made[0];
      ASSERT_EQ(cut.pieces[0].keptSamples.size(), 2);
      expectSameSamples(original, decodeMono(made, rate), cut.pieces[0], rate, q.tolerance);
      EXPECT_NEAR(probe(made).duration, probe(source).duration - 7.0, 0.05 + 2 * slack / 1000);
      const auto marks = marksOf(made);
      ASSERT_EQ(marks.size(), 2) << "the mark inside the stretch cut out goes";
      EXPECT_EQ(marks[0].second, QStringLiteral("はじめ"));
      EXPECT_NEAR(marks[0].first, 3000, 1);
      EXPECT_EQ(marks[1].second, QStringLiteral("まとめ"));
      EXPECT_NEAR(marks[1].first, 8000, 2 * slack + 1);
      // The split below needs the name piece1.wma free.
      QFile::remove(made);
    }
    {  // 分割, at every mark
      // Splits at each mark, into 0..3000, 3000..8000, 8000..15000 and 15000..end. Each piece
      // after the first begins at a mark, so that mark lands near 0 in it; the first piece has
      // none.
      const EditOutcome split = edit(source, {{{0, 3000}}, {{3000, 8000}}, {{8000, 15000}}, {{15000, -1}}});
      ASSERT_TRUE(split.done) << split.why.toStdString();
      ASSERT_EQ(split.made.size(), 4);
      double total = 0;
      for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        expectSameSamples(original, decodeMono(split.made[i], rate), split.pieces[i], rate, q.tolerance);
        total += probe(split.made[i]).duration;
        const auto marks = marksOf(split.made[i]);
        if (i == 0) {
          EXPECT_TRUE(marks.isEmpty());
        } else {
          ASSERT_EQ(marks.size(), 1) << "each piece begins at its mark";
          EXPECT_LT(marks[0].first, slack + 1);
        }
      }
      // With four pieces, up to four blocks of slack plus 50 ms separate the sum of their lengths
      // from the source's length.
      EXPECT_NEAR(total, probe(source).duration, 4 * slack / 1000 + 0.05) << "nothing lost between the pieces";
      // The third piece begins at 8000 ms, where the source's second mark lies.
      EXPECT_EQ(marksOf(split.made[2])[0].second, QStringLiteral("質問"));
    }
  }
}

// Plays into the sound server, which other real-time tests stop and start again.
class EditPlaybackLive : public EditTest {};

// GStreamer, which plays the recordings, reads an edited file's length and seeks in it.
TEST_F(EditPlaybackLive, GStreamerPlaysAndSeeksAnEditedFile) {
  // Cuts out 4000..9000 of the 20 s profile 1 source, which leaves about 15 s. A seek to 12000
  // then lands in the second kept stretch, which begins at 4000 in the new file.
  ProfileCollection profiles;
  const QString source = make(profiles.item(1));
  const EditOutcome cut = edit(source, {{{0, 4000}, {9000, -1}}});
  ASSERT_TRUE(cut.done) << cut.why.toStdString();
  PlaybackEngine engine;
  engine.load(cut.made[0], true);
  // Playback counts as started once the position passes 200 ms, within 10 s.
  ASSERT_TRUE(waitUntil([&] { return engine.position() > 200; }, 10000)) << "GStreamer does not play it";
  // GStreamer's length must agree with ffprobe's within 100 ms.
  EXPECT_NEAR(double(engine.duration()), probe(cut.made[0]).duration * 1000, 100);
  engine.seek(12000);
  EXPECT_TRUE(waitUntil([&] { return engine.position() >= 12000; }, 10000)) << "no seek: " << engine.position();
}

// A cancel, a stretch that is not there, and a full disk leave the folder as it was; a
// file that cannot be cut without coding it again says why.
TEST_F(EditTest, AnEditThatDoesNotCompleteLeavesNothing) {
  ProfileCollection profiles;
  // A 12 s source. Its digest is taken so that the checks below can show the source was never
  // written to.
  const QString source = make(profiles.item(0), 12);
  const QByteArray before = digestOf(source);

  // The job is given as source, then pieces (each a stretch list and its name), then the names
  // list.
  EditJob job{source, {{{{0, 4000}}, QStringLiteral("a.wma")}, {{{4000, -1}}, QStringLiteral("b.wma")}},
              {QStringLiteral("a.wma"), QStringLiteral("b.wma")}};
  std::atomic<bool> cancel{false};
  int heard = 0;
  // The progress callback sets the cancel flag at its first call, because ++heard > 0 is true from
  // the first increment onwards.
  const EditOutcome cancelled = RunEdit(job, [&](int) { cancel = ++heard > 0; }, cancel);
  EXPECT_FALSE(cancelled.done);
  // A cancel reports done false with an empty reason; only a failure carries a reason.
  EXPECT_TRUE(cancelled.why.isEmpty()) << "a cancel is no failure";
  EXPECT_EQ(files(), QStringList{QStringLiteral("talk.wma")});

  // 60000..70000 ms lies past the 12 s source, so the edit fails with a reason and writes nothing.
  const EditOutcome beyond = edit(source, {{{60000, 70000}}});
  EXPECT_FALSE(beyond.done);
  EXPECT_FALSE(beyond.why.isEmpty());
  EXPECT_EQ(files(), QStringList{QStringLiteral("talk.wma")});
  EXPECT_EQ(digestOf(source), before);

  // A second name is taken meanwhile: the piece takes the next one, nothing is replaced.
  QFile taken(dir_.filePath(QStringLiteral("piece1.wma")));
  // A file other than a recording already holds piece1.wma. The edit must take piece1(2).wma and
  // leave that file's bytes as they were.
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.write("not a recording");
  taken.close();
  const EditOutcome next = edit(source, {{{1000, 5000}}});
  ASSERT_TRUE(next.done) << next.why.toStdString();
  EXPECT_EQ(QFileInfo(next.made[0]).fileName(), QStringLiteral("piece1(2).wma"));
  ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
  EXPECT_EQ(taken.readAll(), QByteArray("not a recording"));
  taken.close();
  QFile::remove(next.made[0]);
  taken.remove();

  // Frames that borrow bits from each other cannot be cut apart.
  QFile patched(source);
  ASSERT_TRUE(patched.open(QIODevice::ReadWrite));
  QByteArray bytes = patched.readAll();
  const CutSource info = ReadCutSource(source);
  // Locates the stream's format data in the file's bytes. It must be found past offset 0 for the
  // patch below to land inside it.
  const qsizetype at = bytes.indexOf(info.format.extradata);
  ASSERT_GT(at, 0);
  // Sets one flag bit in a copy of that format data. ReadCutSource must then throw RecordingError,
  // and RunEdit must refuse with a reason that contains "borrow".
  bytes[at + 4] = char(bytes[at + 4] | 0x02);
  const QString borrowing = dir_.filePath(QStringLiteral("borrowing.wma"));
  QFile out(borrowing);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(bytes);
  out.close();
  EXPECT_THROW(ReadCutSource(borrowing), RecordingError);
  const EditOutcome refused = edit(borrowing, {{{0, 2000}}});
  EXPECT_FALSE(refused.done);
  EXPECT_TRUE(refused.why.contains(QStringLiteral("borrow"))) << refused.why.toStdString();
  QFile::remove(borrowing);

  const QString full = dir_.filePath(QStringLiteral("full"));
  QDir().mkpath(full);
  // A small file system mounted on the folder. Where it cannot be mounted the rest is skipped, and
  // the checks above still stand.
  SmallDisk disk(full, 64);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk can be mounted here";
  const QString onDisk = full + QStringLiteral("/talk.wma");
  ASSERT_TRUE(QFile::copy(source, onDisk));
  // The whole recording, 0..end, does not fit on the small disk. The edit must fail with a reason,
  // leave only the copied source in the folder, and leave the copy's digest unchanged.
  const EditOutcome noRoom = edit(onDisk, {{{0, -1}}});
  EXPECT_FALSE(noRoom.done);
  EXPECT_FALSE(noRoom.why.isEmpty());
  EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("talk.wma")});
  EXPECT_EQ(digestOf(onDisk), before);
}

}  // namespace
