/*
 * Builds recordings without a sound server. makeRecording feeds a signal through the encoder into
 * an AsfWriter; makeLongRecording encodes ten seconds once and replays those blocks. Both route
 * blocks through MarkingSink, which places each mark once the written sound reaches its time. The
 * order is encoder finish, sink finish, writer finish, then file close.
 */
#include "support/MadeRecording.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "recording/AsfWriter.h"
#include "recording/Codec.h"
#include "recording/OutputFile.h"

namespace tallowen::test {

namespace {

// Adds the marks whose time the writer's sound has reached.
class MarkingSink final : public BlockSink {
 public:
  // Marks must be in ascending `ms`, because `next_` only moves forward.
  MarkingSink(AsfWriter& writer, const QList<MarkAt>& marks) : writer_(writer), marks_(marks) {}
  void take(const EncodedBlock& block) override {
    writer_.take(block);
    // A block can pass several marks at once, so this loops rather than checking one.
    while (next_ < marks_.size() && marks_[next_].ms <= writer_.soundMs()) {
      writer_.addMark(marks_[next_].ms, marks_[next_].name);
      ++next_;
    }
  }
  // Places marks later than the end of the sound. Call it after the encoder's last blocks, so
  // marks inside that tail still go in by time.
  void finish() {
    for (; next_ < marks_.size(); ++next_) writer_.addMark(marks_[next_].ms, marks_[next_].name);
  }

 private:
  AsfWriter& writer_;
  QList<MarkAt> marks_;
  qsizetype next_ = 0;
};

// Keeps a copy of each block's bytes so they can be written again later.
class Collect final : public BlockSink {
 public:
  void take(const EncodedBlock& block) override {
    blocks.emplace_back(block.data, block.data + block.size);
  }
  std::vector<std::vector<uint8_t>> blocks;
};

}  // namespace

QByteArray digestOf(const QString& path) {
  QFile f(path);
  // A file that cannot be read gives an empty digest, never a hash.
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(&f);
  return hash.result();
}

float wanderingTone(int64_t sample, int sampleRate) {
  const double t = double(sample) / sampleRate;
  // Its pitch goes between 100 and 500 Hz; the phase is the integral of that.
  const double w = 2 * std::numbers::pi * 0.13;
  const double phase = 2 * std::numbers::pi * (300 * t - 200 / w * (std::cos(w * t) - 1));
  // Loudness wanders between 0.05 and 0.45 at 0.7 Hz.
  return float((0.25 + 0.2 * std::sin(2 * std::numbers::pi * 0.7 * t)) * std::sin(phase));
}

void makeRecording(const QString& path, const Profile& profile, double seconds,
                   const std::function<float(int64_t)>& signal, const QList<MarkAt>& marks) {
  std::unique_ptr<WmaEncoder> encoder = LoadedCodec().createEncoder(profile);
  std::unique_ptr<OutputFile> file = OutputFile::create(path);
  AsfWriter writer(*file, encoder->format(), {QFileInfo(path).fileName(), QStringLiteral("Tallowen"), {}});
  MarkingSink sink(writer, marks);
  const int channels = profile.channels;
  const auto total = int64_t(seconds * profile.sampleRate);
  std::vector<float> chunk;
  // For example, 1 s at 22050 Hz gives total 22050: five chunks of 4096 frames, then 1570.
  for (int64_t at = 0; at < total; at += 4096) {
    const int64_t n = std::min<int64_t>(4096, total - at);
    chunk.resize(size_t(n * channels));
    for (int64_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) chunk[size_t(i * channels + c)] = signal(at + i);
    encoder->encode(chunk.data(), int(n), sink);
  }
  encoder->finish(sink);
  sink.finish();
  writer.finish();
  file->close();
}

void makeLongRecording(const QString& path, const Profile& profile, int64_t seconds, const QList<MarkAt>& marks) {
  std::unique_ptr<WmaEncoder> encoder = LoadedCodec().createEncoder(profile);
  Collect ten;
  const int channels = profile.channels;
  std::vector<float> tone(size_t(profile.sampleRate) * 10 * size_t(channels));
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = wanderingTone(int64_t(i) / channels, profile.sampleRate);
  encoder->encode(tone.data(), profile.sampleRate * 10, ten);
  const WmaFormat format = encoder->format();
  std::unique_ptr<OutputFile> file = OutputFile::create(path);
  AsfWriter writer(*file, format, {QFileInfo(path).fileName(), QStringLiteral("Tallowen"), {}});
  MarkingSink sink(writer, marks);
  // For example, 60 s at 44100 Hz with 2048-sample frames gives 1291 + 1 = 1292 blocks.
  const int64_t blocks = seconds * profile.sampleRate / format.frameSamples + 1;
  for (int64_t b = 0; b < blocks; ++b) {
    const std::vector<uint8_t>& block = ten.blocks[size_t(b) % ten.blocks.size()];
    // The time runs on as `b * frameSamples`, even though the bytes repeat every ten seconds.
    sink.take({block.data(), int(block.size()), b * format.frameSamples});
  }
  sink.finish();
  writer.finish();
  file->close();
}

}  // namespace tallowen::test
