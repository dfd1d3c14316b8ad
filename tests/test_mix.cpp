#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <optional>

#include "recording/DriftMixer.h"
#include "recording/MixSource.h"

using namespace tallowen;

namespace {

constexpr int kRate = 48000;

// Two inputs delivering blocks on their own clocks, through a mixer, as a sound server
// hands them over: `otherPpm` faster, each block a little late at random.
struct TwoClocks {
  DriftMixer mixer{kRate, 1};
  std::vector<float> out;  // all of the mix, or only what stands out of it
  bool loudOnly = false;
  struct Loud {
    int64_t at;
    float value;
  };
  std::vector<Loud> loud;
  int64_t mixed = 0;
  std::mt19937 random{7};
  std::uniform_int_distribution<int64_t> jitter{0, 4'000'000};  // up to 4 ms late

  // `seconds` of both: main in blocks of `mainBlock` s, other in blocks of `otherBlock`
  // s starting `otherPhase` s later; each input's sound at its own frame n is `sound(n)`.
  template <typename Main, typename Other>
  void run(double seconds, double otherPpm, double mainBlock, double otherBlock, double otherPhase, Main mainSound,
           Other otherSound) {
    const double otherRate = kRate * (1 + otherPpm * 1e-6);
    int64_t mainFrames = 0, otherFrames = 0;
    double nextMain = mainBlock, nextOther = otherPhase + otherBlock;
    std::vector<float> block;
    while (nextMain <= seconds) {
      if (nextMain <= nextOther) {
        const auto end = int64_t(std::llround(nextMain * kRate));
        block.resize(size_t(end - mainFrames));
        for (size_t i = 0; i < block.size(); ++i) block[i] = mainSound(mainFrames + int64_t(i));
        mixer.addMain(block.data(), int(block.size()), int64_t(nextMain * 1e9) + jitter(random));
        mainFrames = end;
        nextMain += mainBlock;
      } else {
        const auto end = int64_t(std::llround((nextOther - otherPhase) * otherRate));
        block.resize(size_t(end - otherFrames));
        for (size_t i = 0; i < block.size(); ++i) block[i] = otherSound(otherFrames + int64_t(i));
        mixer.addOther(block.data(), int(block.size()), int64_t(nextOther * 1e9) + jitter(random));
        otherFrames = end;
        nextOther += otherBlock;
      }
      mixer.take(out);
      if (loudOnly) {
        for (size_t i = 0; i < out.size(); ++i)
          if (std::abs(out[i]) > 0.05f) loud.push_back({mixed + int64_t(i), out[i]});
        mixed += int64_t(out.size());
        out.clear();
      }
    }
  }
};

// A click every 10 s on both inputs, at the same moment of the real clock, the other's
// clock 0.1 % fast: after an hour their clicks are still together in the mix.
TEST(DriftMixer, TwoClocksApartByATenthOfAPercentStayAlignedForAnHour) {
  TwoClocks two;
  two.loudOnly = true;  // an hour of it is 700 MB
  const double otherRate = kRate * 1.001;
  const double otherStart = 0.33;
  const int64_t mainClick = 10 * kRate;
  // Its clicks fall on its frames nearest to 5 s past each tenth second of real time: apart
  // from the main one's, which they would cancel.
  const auto otherClick = [&](int64_t n) {
    const double seconds = otherStart + double(n) / otherRate - 5;
    const double nearest = std::round(seconds / 10) * 10;
    return nearest > 0 && std::llround((nearest + 5 - otherStart) * otherRate) == n;
  };
  // The other input starts a third of a second later, in half-second blocks: the monitor of
  // an output, beside a microphone handing over a second at a time.
  two.run(3600.5, 1000, 1.0, 0.5, otherStart, [&](int64_t n) { return n > 0 && n % mainClick == 0 ? 0.5f : 0.0f; },
          [&](int64_t n) { return otherClick(n) ? -0.5f : 0.0f; });
  ASSERT_GT(two.mixed, int64_t(3599) * kRate) << "the mix kept up with its input";

  double worstMs = 0;
  int compared = 0;
  for (int64_t click = mainClick; click + 6 * kRate < two.mixed; click += mainClick) {
    // The main click stands at its own frame; the other's, spread by the interpolation,
    // is the lowest point near it.
    const int64_t other = click + 5 * kRate;  // where the other's click belongs
    float mainPeak = 0;
    TwoClocks::Loud lowest{other, 0};
    for (const TwoClocks::Loud& l : two.loud) {
      if (l.at == click) mainPeak = l.value;
      if (std::abs(l.at - other) < kRate / 2 && l.value < lowest.value) lowest = l;
    }
    EXPECT_GT(mainPeak, 0.4f) << "the main input moved at " << click / kRate << " s";
    ASSERT_LT(lowest.value, -0.2f) << "the other's click is lost near " << click / kRate << " s";
    worstMs = std::max(worstMs, std::abs(double(lowest.at - other)) * 1000 / kRate);
    ++compared;
  }
  EXPECT_EQ(compared, 359);
  std::printf("worst offset between the two clicks over an hour: %.2f ms; read rate at the end %.6f\n", worstMs,
              two.mixer.ratio());
  EXPECT_LT(worstMs, 20.0);
  EXPECT_NEAR(two.mixer.ratio(), 1.001, 0.0001) << "the rate follows the other's clock";
}

// The other input's tone goes through without a click where the rate is corrected, and
// the sum of two loud inputs never reaches full scale.
TEST(DriftMixer, CorrectionsAreSmoothAndTheSumDoesNotClip) {
  TwoClocks two;
  const double f = 440;
  two.run(120, -800, 0.25, 1.0, 0.7, [](int64_t) { return 0.0f; },
          [&](int64_t n) { return float(0.5 * std::sin(2 * std::numbers::pi * f * double(n) / (kRate * (1 - 800e-6)))); });
  const std::vector<float>& y = two.out;
  // After the other input began: a sine's second difference is at most A (2 pi f / rate)^2.
  const double bound = 0.5 * std::pow(2 * std::numbers::pi * f / kRate, 2);
  double worst = 0;
  for (size_t n = size_t(2 * kRate); n + 2 < y.size(); ++n)
    worst = std::max(worst, double(std::abs(y[n + 2] - 2 * y[n + 1] + y[n])));
  EXPECT_LT(worst, bound * 1.5) << "a jump in the other's sound";

  TwoClocks loud;
  // Two loud inputs, each well below full scale, whose sum is far above it.
  loud.run(10, 0, 0.25, 0.25, 0.1, [](int64_t n) { return (n / 480) % 2 ? 0.8f : -0.8f; },
           [](int64_t n) { return (n / 480) % 2 ? 0.8f : -0.8f; });
  float peak = 0;
  for (float s : loud.out) peak = std::max(peak, std::abs(s));
  EXPECT_LE(peak, 0.9801f) << "it clips";
  EXPECT_GT(peak, 0.97f) << "the sum is there, limited";
}

}  // namespace

// ---- The mix as one input: its two parts, as the sound server hands them over ----------

namespace {

// A part of the mix that the test drives: it opens at once, and sounds, falls silent or goes
// when told.
class FakePart : public SoundSource {
 public:
  explicit FakePart(QString name) : name_(std::move(name)) {}
  void start() override {
    QTimer::singleShot(0, this, [this] {
      if (opens) emit ready();
      else emit lost(SourceLoss::NoInput, QStringLiteral("not there"));
    });
  }
  void setBlock(std::chrono::milliseconds) override {}
  QString description() const override { return name_; }
  void sound(float level, int frames) {
    std::vector<float> block(size_t(frames), level);
    emit audio(block.data(), frames);
  }
  void lose(SourceLoss why) { emit lost(why, QStringLiteral("gone")); }
  bool opens = true;

 private:
  QString name_;
};

struct Mix {
  std::vector<QPointer<FakePart>> opened;  // every part the mix opened, newest last; gone ones null
  bool micThere = true;
  MixSource source{SoundFormat{16000, 1}, [this](bool microphone) {
                     auto part = std::make_unique<FakePart>(microphone ? QStringLiteral("マイク") : QStringLiteral("モニター"));
                     part->opens = microphone ? micThere : true;
                     opened.push_back(part.get());
                     return part;
                   }};
  int64_t heard = 0;
  float loudest = 0;
  QString silent;
  std::optional<SourceLoss> lost;
  Mix() {
    QObject::connect(&source, &SoundSource::audio, [this](const float* s, int n) {
      heard += n;
      for (int i = 0; i < n; ++i) loudest = std::max(loudest, s[i]);
    });
    QObject::connect(&source, &SoundSource::partSilent, [this](const QString& part) { silent = part; });
    QObject::connect(&source, &SoundSource::lost, [this](SourceLoss why, const QString&) { lost = why; });
  }
  FakePart* newest(const QString& name) {
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
      if (*it && (*it)->description() == name) return it->data();
    return nullptr;
  }
  // `seconds` of both parts at their levels, in blocks of 100 ms, at a real pace.
  void run(double seconds, float mic, float monitor) {
    for (int i = 0; i < int(seconds * 10); ++i) {
      if (FakePart* m = newest(QStringLiteral("マイク")); m && micThere) m->sound(mic, 1600);
      if (FakePart* o = newest(QStringLiteral("モニター"))) o->sound(monitor, 1600);
      QTest::qWait(100);
    }
  }
};

}  // namespace

// Both parts go into one sound; one that falls silent is named; one that goes leaves the
// other recording and is looked for again; the server gone, or both parts, is the input lost.
TEST(MixSource, OnePartLostOrSilentKeepsTheOtherRecording) {
  Mix mix;
  QSignalSpy ready(&mix.source, &SoundSource::ready);
  mix.source.start();
  ASSERT_TRUE(ready.wait(2000));
  EXPECT_EQ(mix.source.description(), QStringLiteral("マイク + モニター"));
  mix.run(2.0, 0.3f, 0.2f);
  EXPECT_NEAR(mix.heard, 2 * 16000, 16000 * 1.3) << "the mix keeps the microphone's pace";
  EXPECT_NEAR(mix.loudest, 0.5f, 0.01f) << "both parts are in the sum";

  mix.run(6.0, 0.0f, 0.2f);
  EXPECT_EQ(mix.silent, QStringLiteral("マイク")) << "the silent part is named";
  mix.run(0.5, 0.3f, 0.2f);
  EXPECT_TRUE(mix.silent.isEmpty());

  // The microphone pulled: the computer's sound goes on alone, and the microphone is looked
  // for every second until it is back.
  mix.micThere = false;
  mix.newest(QStringLiteral("マイク"))->lose(SourceLoss::DeviceGone);
  const int64_t before = mix.heard;
  mix.loudest = 0;
  mix.run(2.5, 0, 0.2f);
  EXPECT_FALSE(mix.lost.has_value());
  EXPECT_GT(mix.heard - before, 16000 * 2) << "the other part stopped too";
  EXPECT_NEAR(mix.loudest, 0.2f, 0.01f);
  EXPECT_EQ(mix.silent, QStringLiteral("マイク"));
  const size_t tries = mix.opened.size();
  EXPECT_GE(tries, 3u) << "the microphone is not looked for again";
  mix.micThere = true;
  mix.run(3.0, 0.3f, 0.2f);
  EXPECT_NEAR(mix.loudest, 0.5f, 0.01f) << "the microphone came back into the mix";

  mix.newest(QStringLiteral("モニター"))->lose(SourceLoss::ServerGone);
  QTest::qWait(50);
  ASSERT_TRUE(mix.lost.has_value());
  EXPECT_EQ(*mix.lost, SourceLoss::ServerGone) << "the server gone takes the whole input";
}
