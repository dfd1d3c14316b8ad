#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "recording/AsfFormat.h"
#include "recording/Codec.h"

namespace tallowen {

class OutputFile;

// A stretch of a recording's sound, in milliseconds; `toMs` -1 for its end.
struct Stretch {
  int64_t fromMs = 0;
  int64_t toMs = -1;
};

// What a recording's header tells of how it may be cut without decoding it. Each encoded
// block of WMA holds one frame of the sound and depends on nothing but the block before it
// (their transforms overlap), so a cut that falls between two blocks keeps every sample but
// those of the block after the cut.
struct CutSource {
  WmaFormat format;
  QString title;
  QDateTime created;
  QList<asf::Mark> marks;
  int64_t durationMs = 0;
  uint32_t packetSize = 0;
  int stream = 0;
  uint64_t dataStart = 0;  // the first packet
  uint64_t dataEnd = 0;    // after the last whole packet

  // The edge between two blocks nearest `ms`, in blocks from the start of the sound;
  // a `ms` of -1 is the end.
  int64_t edgeNear(int64_t ms) const;
  // That edge, in milliseconds.
  int64_t msOfEdge(int64_t edge) const;
  // How long a block lasts, in milliseconds: the finest cut.
  double blockMs() const;
};

// Reads what cutting the recording at `path` needs; throws RecordingError saying why it
// cannot be cut without coding it again (another codec, a bit reservoir across blocks,
// more than one stream, a damaged header).
CutSource ReadCutSource(const QString& path);

// One file an edit makes: stretches of the source, joined in their order.
struct CutPiece {
  QList<Stretch> keep;
  QString title;
};

// What went into one new file.
struct CutResult {
  int64_t durationMs = 0;
  QList<asf::Mark> marks;
  // Each stretch kept, in samples of the source: [first, end).
  QList<std::pair<int64_t, int64_t>> keptSamples;
};

// Copies the blocks of each piece from the source into its file, in one pass over the
// source; the marks inside a stretch go with it, moved by what was cut before them, and
// each piece begins when its sound began. `progress` hears how much of the source has
// been read (0 to 1000). Empty when `cancel` was set on the way; throws RecordingError.
// Each file is left as written, for the caller to sync, name or remove.
QList<CutResult> CutAsf(const QString& source, const CutSource& info, const QList<CutPiece>& pieces,
                        const std::vector<OutputFile*>& files, const std::function<void(int permille)>& progress,
                        const std::atomic<bool>& cancel);

}  // namespace tallowen
