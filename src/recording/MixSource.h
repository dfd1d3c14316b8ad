#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "recording/DriftMixer.h"
#include "recording/SoundSource.h"

namespace tallowen {

// The microphone and the computer's own sound as one input, for an online meeting: the two
// mixed on the microphone's timeline (DriftMixer). One part lost (a headset pulled, the
// output gone) leaves the other recording, and is looked for again every second; only
// when the sound server goes, or both parts are gone, is the input lost.
class MixSource final : public SoundSource {
  Q_OBJECT
 public:
  // Opens a part again: the microphone (true) or the computer's sound (false).
  using Reopen = std::function<std::unique_ptr<SoundSource>(bool microphone)>;
  MixSource(const SoundFormat& format, Reopen reopen);
  ~MixSource() override;

  void start() override;
  void setBlock(std::chrono::milliseconds block) override;
  QString description() const override;

 private:
  struct Part {
    std::unique_ptr<SoundSource, void (*)(SoundSource*)> source{nullptr, nullptr};
    bool ready = false;
    bool away = false;
    QString description;
    int64_t quietFrames = 0;  // frames in a row below the silence floor
  };
  void open(bool microphone);
  void onReady(bool microphone);
  void onAudio(bool microphone, const float* samples, int frames);
  void onLost(bool microphone, SourceLoss why, const QString& detail);
  void lookAgain();
  void hearQuiet(Part& part, const float* samples, int frames);
  void sayQuiet();
  Part& part(bool microphone) { return microphone ? mic_ : monitor_; }

  SoundFormat format_;
  Reopen reopen_;
  DriftMixer mixer_;
  Part mic_, monitor_;
  bool ready_ = false;
  bool reported_ = false;
  std::chrono::milliseconds block_{20};
  std::vector<float> mixed_;
  QTimer again_;  // a lost part is looked for every second
  QString quietSaid_;
};

}  // namespace tallowen
