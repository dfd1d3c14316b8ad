#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "recording/VoiceGate.h"
#include "support/AudioCheck.h"
#include "support/Recorder.h"
#include "support/ScopedEnv.h"

using namespace tallowen;
using namespace tallowen::test;

namespace {

constexpr int kRate = 48000;

// What a gate made of `input`, fed in blocks of `block` frames: the sound kept, and where
// in it the gate shut and opened.
struct Gated {
  std::vector<float> kept;
  std::vector<size_t> shutAt, openedAt;
  std::vector<int> preRolls;
};

Gated gate(const std::vector<float>& input, int block, const VoiceGateSettings& settings) {
  Gated out;
  VoiceGate g(settings, kRate, 1);
  const VoiceGate::Handlers handlers{
      [&](const float* s, int n) { out.kept.insert(out.kept.end(), s, s + n); },
      [&](int) { out.shutAt.push_back(out.kept.size()); },
      [&](int preRoll, int) {
        out.openedAt.push_back(out.kept.size());
        out.preRolls.push_back(preRoll);
      }};
  for (size_t at = 0; at < input.size(); at += size_t(block))
    g.feed(input.data() + at, int(std::min(input.size() - at, size_t(block))), handlers);
  return out;
}

// One second of tone, three of a quiet room (-70 dB), one of tone; the tone's samples are
// numbered by their amplitude so that one lost or repeated would show.
std::vector<float> talk() {
  std::vector<float> s(size_t(5 * kRate));
  for (size_t i = 0; i < s.size(); ++i) {
    const bool tone = i < size_t(kRate) || i >= size_t(4 * kRate);
    s[i] = float(tone ? 0.3 * std::sin(2 * M_PI * 440 * double(i) / kRate) : 0.0003 * ((i % 7) - 3.0) / 3.0);
  }
  return s;
}

}  // namespace

// The gate shuts after the hold time of quiet, and opens at the voice with the half second
// before it; the same sound is kept however the input cuts its blocks.
TEST(VoiceGate, KeepsTheVoiceAndHalfASecondBeforeItWhateverTheBlocks) {
  const std::vector<float> input = talk();
  const VoiceGateSettings settings{-40, 1000};
  const Gated whole = gate(input, int(input.size()), settings);
  ASSERT_EQ(whole.shutAt.size(), 1u);
  ASSERT_EQ(whole.openedAt.size(), 1u);
  // Shut a hold time after the tone, to the 10 ms step.
  EXPECT_NEAR(double(whole.shutAt[0]), 2.0 * kRate, kRate / 100.0);
  EXPECT_EQ(whole.openedAt[0], whole.shutAt[0]);
  EXPECT_EQ(whole.preRolls[0], kRate / 2 + kRate / 100) << "half a second, and the 10 ms the voice came in";
  ASSERT_EQ(whole.kept.size(), whole.shutAt[0] + size_t(kRate / 2) + size_t(kRate));
  // After the shut: the half second just before the voice, then the voice from its first
  // sample.
  for (size_t i = 0; i < size_t(kRate / 2 + kRate); ++i)
    ASSERT_EQ(whole.kept[whole.shutAt[0] + i], input[size_t(4 * kRate - kRate / 2) + i]) << "at " << i;

  for (int block : {1, 333, 480, 4800, 12000, kRate}) {
    SCOPED_TRACE(block);
    const Gated cut = gate(input, block, settings);
    EXPECT_EQ(cut.kept, whole.kept);
    EXPECT_EQ(cut.shutAt, whole.shutAt);
    EXPECT_EQ(cut.openedAt, whole.openedAt);
  }

  // A threshold below the room's noise never shuts; a shorter quiet than the hold neither.
  EXPECT_EQ(gate(input, 4800, {-80, 1000}).kept, input);
  EXPECT_EQ(gate(input, 4800, {-40, 3500}).kept, input);
}

// A voice that comes back sooner than half a second after the gate shut brings only what
// was there; each comeback is an opening of its own.
TEST(VoiceGate, ShortPausesBringWhatWasHeldAndNoMore) {
  std::vector<float> input;
  for (int piece = 0; piece < 3; ++piece) {
    input.insert(input.end(), size_t(kRate / 2), 0.5f);
    input.insert(input.end(), size_t(kRate / 2 + kRate / 5), 0.0f);  // a hold, then 0.2 s shut
  }
  const Gated g = gate(input, 1000, {-40, 500});
  ASSERT_EQ(g.openedAt.size(), 2u);
  for (int preRoll : g.preRolls) EXPECT_NEAR(preRoll, kRate / 5, kRate / 50);
}

// A voice-operated recording of tone, ten seconds of silence and tone leaves the silence
// out but the hold time and the half second before the second tone, marks where the
// second piece begins, and keeps that tone's first 100 ms.
TEST(VoiceRecording, LeavesOutTheSilenceAndMarksWhereTheVoiceCameBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ScopedEnv state("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toUtf8());
  const QString input = dir.filePath(QStringLiteral("talk.wav"));
  QProcess gen;
  gen.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"),
             QStringLiteral("aevalsrc=if(lt(t\\,5)+gte(t\\,15)\\,0.3*sin(2*PI*1000*t)\\,0):s=44100:d=20"),
             QStringLiteral("-ac"), QStringLiteral("2"), input});
  ASSERT_TRUE(gen.waitForFinished(60000) && gen.exitCode() == 0);

  const QString path = dir.filePath(QStringLiteral("talk.wma"));
  Recorder recorder(input, FileSources::Pace::AsFastAsPossible, false);
  std::vector<bool> waits;
  QObject::connect(&recorder.session, &RecordingSession::voiceWaitingChanged, [&](bool w) { waits.push_back(w); });
  ASSERT_TRUE(recorder.start(path, 3, VoiceGateSettings{-40, 2000}));
  const RecordingResult result = recorder.finished(60000);
  ASSERT_TRUE(result.complete);
  EXPECT_EQ(waits, (std::vector<bool>{true, false}));

  const double length = 5 + 2 + 0.5 + 5;
  EXPECT_NEAR(probe(path).duration, length, 0.15);
  const std::vector<Chapter> marks = chaptersOf(path);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_NEAR(marks[0].start, 7.0, 0.05) << "where the half second before the voice begins";

  const std::vector<float> decoded = decodeMono(path, 44100);
  auto rms = [&](double from, double to) {
    double sum = 0;
    const size_t a = size_t(from * 44100), b = std::min(decoded.size(), size_t(to * 44100));
    for (size_t i = a; i < b; ++i) sum += double(decoded[i]) * decoded[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
  };
  EXPECT_GT(rms(1, 4.9), 0.15);
  EXPECT_LT(rms(5.1, 7.4), 0.01) << "the hold time and the half second before are quiet";
  EXPECT_GT(rms(7.52, 7.6), 0.15) << "the second tone's first 100 ms";
  EXPECT_GT(rms(8, 12.3), 0.15);
}
