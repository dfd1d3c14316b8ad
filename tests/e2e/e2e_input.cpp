// What is recorded, as the settings choose it, in the real program on the test sound
// server (PulseAudio, and PipeWire in pipewire_test.sh): the microphone sounds 1 kHz, the
// computer plays 440 Hz into its default output, and the file's levels at each tell which
// of them went in.
#include <cmath>
#include <numbers>

#include "e2e/EndToEnd.h"

using namespace tallowen;
using namespace tallowen::test;

namespace {

// A tone's amplitude between `from` and `to` seconds: Goertzel at that frequency over each
// quarter second, averaged, so that a rate a few hundredths of a percent off (the mix
// following a clock) does not read as a weaker tone.
double toneLevel(const std::vector<float>& samples, int rate, double frequency, double from, double to) {
  const double coeff = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double sum = 0;
  int windows = 0;
  for (double t = from; t + 0.25 <= to + 1e-9; t += 0.25) {
    const auto a = size_t(t * rate), b = std::min(samples.size(), size_t((t + 0.25) * rate));
    if (b <= a) break;
    double s1 = 0, s2 = 0;
    for (size_t i = a; i < b; ++i) {
      const double s = samples[i] + coeff * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    sum += 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) / double(b - a);
    ++windows;
  }
  return windows ? sum / windows : 0;
}

class InputLive : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped()) return;
    if (!SoundServer::available()) GTEST_SKIP() << "needs the test command's own sound server";
    mic_ = std::make_unique<MicFeeder>(1000);
    // The computer's own sound: 440 Hz played into the default output for the whole test.
    const QString tone = work_.filePath(QStringLiteral("speaker.wav"));
    writeToneWav(tone, 440, 120, 44100, 2);
    speaker_.start(QStringLiteral("paplay"), {tone});
    ASSERT_TRUE(speaker_.waitForStarted());
  }
  void TearDown() override {
    speaker_.kill();
    speaker_.waitForFinished();
    EndToEnd::TearDown();
  }

  // Records `seconds` with the program started afresh; the file.
  QString record(double seconds, const std::function<void(const Recording&)>& meanwhile = {}) {
    const Recording r = startRecording();
    if (r.first <= 0) return {};
    if (meanwhile) meanwhile(r);
    runFor(int(seconds * 1000));
    clickButton(r.window, 56);  // stop
    trace_.waitFor("file-closed", r.first);
    const QString path = stored(QStringLiteral("LastRecorded"), QStringLiteral("FileName"));
    program_.terminate();
    program_.waitForFinished();
    return path;
  }

  QProcess speaker_;
};

TEST_F(InputLive, EachChoiceRecordsItsOwnSound) {
  struct Choice {
    const char* setting;
    bool microphone, computer;
  };
  for (const Choice& c : {Choice{"", true, false}, Choice{"mic", true, false}, Choice{"@monitor", false, true},
                          Choice{"@mix", true, true}}) {
    SCOPED_TRACE(c.setting);
    store(QStringLiteral("Input"), QStringLiteral("Source"), QString::fromLatin1(c.setting));
    const QString path = record(3.0);
    ASSERT_FALSE(path.isEmpty()) << "nothing was recorded";
    const std::vector<float> sound = decodeMono(path, 16000);
    const double mic = toneLevel(sound, 16000, 1000, 1.0, 2.5), computer = toneLevel(sound, 16000, 440, 1.0, 2.5);
    std::printf("%-9s 1 kHz %.3f, 440 Hz %.3f\n", c.setting, mic, computer);
    if (c.microphone)
      EXPECT_GT(mic, 0.05) << "the microphone is missing";
    else
      EXPECT_LT(mic, 0.01) << "the microphone went in";
    if (c.computer)
      EXPECT_GT(computer, 0.05) << "the computer's sound is missing";
    else
      EXPECT_LT(computer, 0.01) << "the computer's sound went in";
    QFile::remove(path);
  }
}

// An input chosen by name that is pulled while it records is waited for: the time away is
// silence, and its sound goes on into the same file once it is back.
TEST_F(InputLive, AChosenInputRemovedAndRestoredRecordsOn) {
  store(QStringLiteral("Input"), QStringLiteral("Source"), QStringLiteral("mic"));
  MicrophoneModule microphone;
  ASSERT_TRUE(microphone.find());
  const QString path = record(3.0, [&](const Recording&) {
    runFor(2000);
    ASSERT_TRUE(microphone.unload());
    runFor(3000);
    ASSERT_TRUE(microphone.restore());
    mic_ = std::make_unique<MicFeeder>(1000);  // the new pipe
  });
  ASSERT_FALSE(path.isEmpty());
  const Probe probed = probe(path);
  EXPECT_GT(probed.duration, 7.0) << "the time away is not in the file";
  const std::vector<float> sound = decodeMono(path, 16000);
  EXPECT_GT(toneLevel(sound, 16000, 1000, 0.5, 1.8), 0.05) << "before";
  EXPECT_LT(toneLevel(sound, 16000, 1000, 2.8, 4.5), 0.01) << "while it was away";
  EXPECT_GT(toneLevel(sound, 16000, 1000, probed.duration - 1.5, probed.duration - 0.3), 0.05) << "after it came back";
}

}  // namespace
