/*
 * Joins two parts, the microphone and the computer's sound, each a SoundSource made by `reopen_`,
 * into one source. While both are there, each block goes into a DriftMixer (microphone as main,
 * computer's sound as other), stamped with its arrival, and whatever the mixer can give is emitted
 * at once. While one part is away, the other's blocks pass through unmixed, the lost part is
 * reopened every second, and its return starts the mixer afresh. Each part's run of silence is
 * watched and told through `partSilent`. `lost` is emitted at most once.
 */
#include "recording/MixSource.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "recording/RecordingLog.h"

namespace tallowen {

namespace {

using namespace std::chrono_literals;

// A part this quiet for this long is silent: a microphone muted, nothing playing.
constexpr float kSilenceFloor = 1e-4f;  // -80 dBFS
constexpr auto kQuietFor = 5s;

int64_t steadyNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// The deleter of each part: disconnecting first keeps a dying part's signals from reaching this
// source, and deleteLater defers the deletion, since a part is reset from inside its own `lost`
// signal.
void dropLater(SoundSource* source) {
  // It may be in the middle of its own signal.
  source->disconnect();
  source->deleteLater();
}

}  // namespace

MixSource::MixSource(const SoundFormat& format, Reopen reopen)
    : format_(format), reopen_(std::move(reopen)), mixer_(format.sampleRate, format.channels) {
  again_.setInterval(1000);
  again_.setTimerType(Qt::CoarseTimer);
  connect(&again_, &QTimer::timeout, this, &MixSource::lookAgain);
}

MixSource::~MixSource() = default;

QString MixSource::description() const {
  // Fallback names stand in until a part is ready and has told its own description.
  return QStringLiteral("%1 + %2").arg(mic_.description.isEmpty() ? QStringLiteral("マイク") : mic_.description,
                                       monitor_.description.isEmpty() ? QStringLiteral("このコンピューターの音")
                                                                      : monitor_.description);
}

void MixSource::start() {
  open(true);
  open(false);
}

void MixSource::open(bool microphone) {
  Part& p = part(microphone);
  p.ready = false;
  // Any earlier source of this part is handed to dropLater here.
  p.source = {reopen_(microphone).release(), &dropLater};
  SoundSource* s = p.source.get();
  connect(s, &SoundSource::ready, this, [this, microphone] { onReady(microphone); });
  connect(s, &SoundSource::audio, this,
          [this, microphone](const float* samples, int frames) { onAudio(microphone, samples, frames); });
  connect(s, &SoundSource::lost, this,
          [this, microphone](SourceLoss why, const QString& detail) { onLost(microphone, why, detail); });
  // Applies the current block length to the part just opened, before it starts.
  setBlock(block_);
  s->start();
}

void MixSource::setBlock(std::chrono::milliseconds block) {
  block_ = block;
  // The computer's sound in blocks half as long: the microphone's sound waits for it at
  // most that long.
  if (mic_.source) mic_.source->setBlock(block);
  // For example, 50 ms gives the computer's sound 25 ms blocks, and 30 ms gives the 20 ms floor.
  if (monitor_.source) monitor_.source->setBlock(std::max(block / 2, 20ms));
}

void MixSource::onReady(bool microphone) {
  Part& p = part(microphone);
  p.ready = true;
  p.description = p.source->description();
  if (p.away) {
    p.away = false;
    qCInfo(lcRecording) << "back in the mix:" << p.description;
    // A new mixer drops the queued sound and both clock fits, so the parts are aligned anew.
    mixer_ = DriftMixer(format_.sampleRate, format_.channels);  // aligned afresh
    if (!mic_.away && !monitor_.away) again_.stop();
    return;
  }
  // `ready` is emitted only the first time both parts are ready; a returning part has already
  // returned above.
  if (!ready_ && mic_.ready && monitor_.ready) {
    ready_ = true;
    emit ready();
  }
}

void MixSource::onAudio(bool microphone, const float* samples, int frames) {
  if (!ready_) return;
  Part& p = part(microphone);
  hearQuiet(p, samples, frames);
  mixed_.clear();
  // The mixer gets nothing meanwhile, so it never holds sound from only one side of the gap.
  if (mic_.away || monitor_.away) {
    // The part that is there carries the recording alone meanwhile.
    if (!part(microphone).away) emit audio(samples, frames);
    return;
  }
  if (microphone)
    mixer_.addMain(samples, frames, steadyNs());
  else
    mixer_.addOther(samples, frames, steadyNs());
  const int n = mixer_.take(mixed_);
  if (n > 0) emit audio(mixed_.data(), n);
}

void MixSource::hearQuiet(Part& p, const float* samples, int frames) {
  float peak = 0;
  for (int i = 0; i < frames * format_.channels; ++i) peak = std::max(peak, std::abs(samples[i]));
  // Counts frames in a row: any sample at or above the floor sets it back to 0.
  p.quietFrames = peak < kSilenceFloor ? p.quietFrames + frames : 0;
  sayQuiet();
}

void MixSource::sayQuiet() {
  // For example, 5 s at 48000 Hz gives 240000 frames.
  const int64_t quiet = std::chrono::duration_cast<std::chrono::milliseconds>(kQuietFor).count() * format_.sampleRate / 1000;
  QString silent;
  if (mic_.away || mic_.quietFrames >= quiet) silent = mic_.description;
  if (monitor_.away || monitor_.quietFrames >= quiet)
    silent = silent.isEmpty() ? monitor_.description : QString();  // both: the mix itself is silent
  if (silent == quietSaid_) return;
  quietSaid_ = silent;
  emit partSilent(silent);
}

void MixSource::onLost(bool microphone, SourceLoss why, const QString& detail) {
  if (reported_) return;
  Part& p = part(microphone);
  // Before the mix began, or with the server gone, the mix is lost as its part is.
  if (!ready_ || why == SourceLoss::ServerGone) {
    reported_ = true;
    emit lost(why, detail);
    return;
  }
  qCWarning(lcRecording) << "a part of the mix went away:" << p.description << detail;
  p.away = true;
  p.ready = false;
  // The source is gone at once; its deletion waits for the event loop.
  p.source.reset();
  if (mic_.away && monitor_.away) {
    reported_ = true;
    emit lost(SourceLoss::DeviceGone, detail);
    return;
  }
  sayQuiet();
  again_.start();
}

void MixSource::lookAgain() {
  for (const bool microphone : {true, false})
    if (part(microphone).away && !part(microphone).source) open(microphone);
}

}  // namespace tallowen
