/*
 * Cuts a recording of WMA sound in an ASF file into new files by copying whole encoded blocks,
 * never decoding them. ReadCutSource opens the file, checks its header for what a copy of blocks
 * needs (one audio stream, packets of one size, no bit reservoir, no spread), and works out where
 * the whole packets lie. CutAsf then gives each piece a PieceWriter, which turns its stretches
 * into ranges of block numbers and moves the marks inside them. It reads the source's packets
 * once, in batches, joins each media object from its payloads, and cuts it into blocks of
 * blockAlign bytes numbered from the start of the sound. Each block goes to every writer, each of
 * which keeps the blocks in its ranges; finish then reports what each file got.
 */
#include "recording/AsfCut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "recording/AsfPackets.h"
#include "recording/AsfReader.h"
#include "recording/AsfWriter.h"
#include "recording/FileAt.h"
#include "recording/RecordingFailure.h"

namespace tallowen {

using namespace asf;

namespace {

// The block number that stands for the end of the sound: edgeNear gives it for a negative ms, and
// no real block number reaches it, so a range ending here stays open to the last block.
constexpr int64_t kEnd = std::numeric_limits<int64_t>::max() / 4;
// Bytes read at once, rounded down to whole packets below.
constexpr int64_t kReadBytes = 1 << 20;
// A bit in the codec's settings; a file with it set is refused.
constexpr uint32_t kUsesBitReservoir = 0x0002;

// Owns a descriptor and closes it when the scope ends, also when a RecordingError is thrown.
struct Fd {
  explicit Fd(int fd) : fd(fd) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

RecordingError cannot(const QString& path, const QString& why) {
  return RecordingError(FailureCause::Other, path, QStringLiteral("%1: %2").arg(path, why));
}

// Takes the name of the first entry: a two-byte type, a two-byte length in UTF-16 units, then the
// name, with any zero units dropped; empty when the object is too short for it.
QString codecNameIn(const uint8_t* o, uint64_t size) {
  // Reserved GUID, count, then entries: type, name, description, information.
  if (size < kObjectHeaderSize + 20) return {};
  const uint8_t* p = o + kObjectHeaderSize + 20;
  const uint8_t* end = o + size;
  if (end - p < 4) return {};
  const uint64_t chars = le(p + 2, 2);
  if (uint64_t(end - p - 4) < chars * 2) return {};
  QString name;
  for (uint64_t i = 0; i < chars; ++i)
    if (const char16_t c = char16_t(le(p + 4 + 2 * i, 2)); c != 0) name.append(QChar(c));
  return name;
}

}  // namespace

// Rounds to the nearest edge: at 44100 Hz and 2048 samples a block, 1000 ms is 21.53 blocks, so
// edge 22.
int64_t CutSource::edgeNear(int64_t ms) const {
  if (ms < 0) return kEnd;
  return std::llround(double(ms) * format.sampleRate / (1000.0 * format.frameSamples));
}

// Truncates: edge 22 at 44100 Hz and 2048 samples is 45056000 / 44100, so 1021 ms.
int64_t CutSource::msOfEdge(int64_t edge) const {
  return edge * format.frameSamples * 1000 / format.sampleRate;
}

// At 44100 Hz and 2048 samples a block, about 46.44 ms.
double CutSource::blockMs() const { return 1000.0 * format.frameSamples / format.sampleRate; }

CutSource ReadCutSource(const QString& path) {
  // O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps the open from waiting on a pipe; fstat
  // then refuses anything but a regular file.
  const Fd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) throw cannot(path, qt_error_string(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw cannot(path, QStringLiteral("not a regular file"));
  uint8_t top[kHeaderObjectSize];
  const std::optional<uint64_t> headerSize =
      ReadAt(file.fd, top, sizeof top, 0) == 0 ? HeaderSize(top) : std::nullopt;
  if (!headerSize || *headerSize + kDataObjectSize > uint64_t(st.st_size)) throw cannot(path, QStringLiteral("not an ASF file"));
  // The data object's own header is read too, for its GUID and its count of packets below.
  QByteArray header(qsizetype(*headerSize + kDataObjectSize), Qt::Uninitialized);
  if (ReadAt(file.fd, header.data(), header.size(), 0) != 0) throw cannot(path, QStringLiteral("the header cannot be read"));
  const std::optional<AsfInfo> info = ParseAsfHeader(header);
  const auto* h = reinterpret_cast<const uint8_t*>(header.constData());
  const std::optional<std::vector<HeaderObject>> objects = HeaderObjects(h, *headerSize);
  if (!info || !objects) throw cannot(path, QStringLiteral("the header is damaged"));

  CutSource out;
  out.title = info->title;
  out.created = info->created;
  out.marks = info->marks;
  out.durationMs = info->durationMs;
  int streams = 0;
  uint64_t spread = 0;
  for (const HeaderObject& object : *objects) {
    const uint8_t* o = object.data;
    if (object.is(kFileProperties) && object.size >= kFilePropertiesSize) {
      out.packetSize = uint32_t(le(o + kFpMinPacket, 4));
      // The packets are stepped through by this one size, so a file whose least and greatest
      // differ is refused.
      if (out.packetSize != le(o + kFpMaxPacket, 4) || out.packetSize < kMinPacketBytes || out.packetSize > kMaxPacketBytes)
        throw cannot(path, QStringLiteral("its packets vary in size"));
    } else if (object.is(kStreamProperties)) {
      ++streams;
      if (object.size < kSpTypeData + 18 || !isGuid(o + kObjectHeaderSize, kAudioMedia))
        throw cannot(path, QStringLiteral("it holds more than sound"));
      const uint64_t typeLength = le(o + kObjectHeaderSize + 40, 4);
      const uint64_t spreadLength = le(o + kObjectHeaderSize + 44, 4);
      if (kSpTypeData + typeLength + spreadLength > object.size || typeLength < 18)
        throw cannot(path, QStringLiteral("the header is damaged"));
      // The stream number is the low seven bits of the flags.
      out.stream = int(le(o + kObjectHeaderSize + 48, 2) & 0x7f);
      const uint8_t* w = o + kSpTypeData;
      WmaFormat& f = out.format;
      f.formatTag = uint16_t(le(w, 2));
      f.channels = int(le(w + 2, 2));
      f.sampleRate = int(std::min<uint64_t>(le(w + 4, 4), 384000));
      f.bitRate = int(std::min<uint64_t>(le(w + 8, 4), 1u << 24) * 8);
      f.blockAlign = int(le(w + 12, 2));
      // The settings' stated length is held to the bytes the type data has.
      const uint64_t extra = std::min<uint64_t>(le(w + 16, 2), typeLength - 18);
      f.extradata = QByteArray(reinterpret_cast<const char*>(w + 18), qsizetype(extra));
      // The audio spread: blocks scrambled across packets would have to be put in order.
      if (spreadLength >= 1 && isGuid(o + kObjectHeaderSize + 16, kAudioSpread)) spread = le(w + typeLength, 1);
    } else if (object.is(kCodecList)) {
      out.format.codecName = codecNameIn(o, object.size);
    }
  }
  WmaFormat& f = out.format;
  if (streams != 1) throw cannot(path, QStringLiteral("it holds %1 streams, not one").arg(streams));
  // WmaFrameSamples gives 0 for a tag and rate it has no frame size for, which ends the cut here.
  f.frameSamples = int(WmaFrameSamples(f.formatTag, uint32_t(f.sampleRate)));
  if (f.frameSamples == 0 || f.channels < 1 || f.channels > 2 || f.blockAlign <= 0 || f.sampleRate < 8000)
    throw cannot(path, QStringLiteral("its sound is not Windows Media Audio 1 or 2"));
  // Tag 0x160 keeps its flags at byte 2 of the settings, other tags at byte 4.
  const int flagsAt = f.formatTag == 0x160 ? 2 : 4;
  if (f.extradata.size() < flagsAt + 2) throw cannot(path, QStringLiteral("its codec's settings are missing"));
  if (le(reinterpret_cast<const uint8_t*>(f.extradata.constData()) + flagsAt, 2) & kUsesBitReservoir)
    throw cannot(path, QStringLiteral("its frames borrow bits across blocks"));
  if (spread > 1) throw cannot(path, QStringLiteral("its blocks are spread across packets"));
  if (f.codecName.isEmpty()) f.codecName = QStringLiteral("Windows Media Audio");
  if (!isGuid(h + *headerSize, kDataObject)) throw cannot(path, QStringLiteral("the file lacks its data"));
  out.dataStart = *headerSize + kDataObjectSize;
  // Whole packets, as many as the file holds: a recording cut short by a crash and not
  // yet mended says 0 of them.
  const uint64_t stated = le(h + *headerSize + kDoPackets, 8);
  // A file of 1,000,000 bytes with data from byte 5,050 and packets of 3,200 bytes fits 310
  // packets, so the data ends at byte 997,050.
  const uint64_t fit = (uint64_t(st.st_size) - out.dataStart) / out.packetSize;
  out.dataEnd = out.dataStart + uint64_t(out.packetSize) * (stated > 0 ? std::min(stated, fit) : fit);
  return out;
}

namespace {

// One new file as it is written.
class PieceWriter {
 public:
  // Stretches at 0–1000 and 2000–3000 ms, at 44100 Hz and 2048 samples a block, give edges 0–22
  // and 43–65: ranges [0, 23) at offset 0 and [44, 66) at offset 45056.
  PieceWriter(const CutSource& info, const CutPiece& piece, OutputFile& file) : info_(info) {
    int64_t offset = 0;  // sound of the new file before each stretch, in samples
    const int64_t frame = info.format.frameSamples;
    int64_t lastEnd = -1;
    for (const Stretch& s : piece.keep) {
      const int64_t from = info.edgeNear(s.fromMs), to = info.edgeNear(s.toMs);
      if (to <= from) continue;  // shorter than a block
      // A stretch may start at the edge where the one before it ended, but not before it.
      if (from < lastEnd) throw RecordingError(QStringLiteral("The stretches to keep overlap or are out of order."));
      lastEnd = to;
      // The first stretch begins with the block before it: the decoder overlaps the two.
      const int64_t firstBlock = ranges_.empty() ? from : from + 1;
      ranges_.push_back({firstBlock, to == kEnd ? kEnd : to + 1, from, offset});
      for (const Mark& m : info.marks) {
        const int64_t edge = info.edgeNear(m.ms);
        if (edge < from || edge >= to) continue;
        // A mark at 2500 ms in the second stretch above: 110250 samples less 43 × 2048 is 22186,
        // plus the offset 45056, so 67242.
        const int64_t sample = std::max<int64_t>(m.ms * info.format.sampleRate / 1000 - from * frame, 0) + offset;
        marks_.push_back({sample, m.name});
      }
      // An open end adds nothing, and as lastEnd is then kEnd, any later stretch that is not empty
      // throws.
      if (to != kEnd) offset += (to - from) * frame;
    }
    if (ranges_.empty()) throw RecordingError(QStringLiteral("Nothing is left of the recording to keep."));
    // Stable, so marks at one sample keep the source's order.
    std::stable_sort(marks_.begin(), marks_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QDateTime created = info.created;
    // The new file's start time moves on by where its sound begins in the source.
    if (created.isValid()) created = created.addMSecs(info.msOfEdge(ranges_.front().fromEdge));
    writer_ = std::make_unique<AsfWriter>(file, info.format, AsfWriter::Texts{piece.title, QStringLiteral("Tallowen"), created});
  }

  // Whether block `index` of the source is wanted past this one.
  int64_t endBlock() const { return ranges_.back().end; }

  // Blocks arrive in rising order, so at_ only moves forward; a block outside every range is
  // dropped.
  void take(int64_t index, const uint8_t* data, int size) {
    while (at_ < ranges_.size() && index >= ranges_[at_].end) ++at_;
    if (at_ == ranges_.size() || index < ranges_[at_].first) return;
    const int64_t frame = info_.format.frameSamples;
    // The marks of the sound this block holds (the first block holds none: it comes before).
    if (written_ > 0)
      for (; nextMark_ < marks_.size() && marks_[nextMark_].first < written_ * frame; ++nextMark_)
        addMark(marks_[nextMark_]);
    // The block's time in the new file is the samples of all blocks written before it.
    writer_->take({data, size, written_ * frame});
    ++written_;
    // Only the blocks the source really held count, for finish to report.
    ranges_[at_].lastSeen = index;
  }

  CutResult finish() {
    // The first block written only primes the decoder, so fewer than two leaves no sound.
    if (written_ < 2) throw RecordingError(QStringLiteral("The stretch to keep lies beyond the end of the recording."));
    // Marks past the last block written are still added.
    for (; nextMark_ < marks_.size(); ++nextMark_) addMark(marks_[nextMark_]);
    writer_->finish();
    CutResult out;
    out.durationMs = writer_->soundMs();
    out.marks = writer_->marks();
    const int64_t frame = info_.format.frameSamples;
    for (const Range& r : ranges_)
      if (r.lastSeen >= 0) out.keptSamples.push_back({r.fromEdge * frame, r.lastSeen * frame});
    return out;
  }

 private:
  struct Range {
    int64_t first, end;  // blocks of the source, [first, end)
    int64_t fromEdge;    // where its sound begins in the source
    int64_t offset;      // and in the new file, in samples
    int64_t lastSeen = -1;
  };
  void addMark(const std::pair<int64_t, QString>& mark) {
    // The milliseconds are truncated from the sample.
    const int64_t ms = mark.first * 1000 / info_.format.sampleRate;
    // The room for marks holds all of the source's, and so any of them.
    writer_->addMark(ms, mark.second);
  }

  // A reference: the CutSource must outlive the writer.
  const CutSource& info_;
  std::vector<Range> ranges_;
  size_t at_ = 0;
  std::vector<std::pair<int64_t, QString>> marks_;  // in samples of the new file
  size_t nextMark_ = 0;
  int64_t written_ = 0;
  std::unique_ptr<AsfWriter> writer_;
};

}  // namespace

QList<CutResult> CutAsf(const QString& source, const CutSource& info, const QList<CutPiece>& pieces,
                        const std::vector<OutputFile*>& files, const std::function<void(int)>& progress,
                        const std::atomic<bool>& cancel) {
  // Each piece needs its own file, at the same index.
  if (files.size() != size_t(pieces.size())) throw RecordingError(QStringLiteral("A piece has no file to go to."));
  std::vector<std::unique_ptr<PieceWriter>> writers;
  int64_t lastBlock = 0;
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    writers.push_back(std::make_unique<PieceWriter>(info, pieces[i], *files[size_t(i)]));
    lastBlock = std::max(lastBlock, writers.back()->endBlock());
  }
  // The source is opened again here, so `info` has to come from ReadCutSource on this same file.
  const Fd file(::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) throw cannot(source, qt_error_string(errno));
  ::posix_fadvise(file.fd, off_t(info.dataStart), 0, POSIX_FADV_SEQUENTIAL);

  const auto packetSize = int64_t(info.packetSize);
  // With packets of 3,200 bytes: 327 packets, 1,046,400 bytes; a packet over 1 MiB is read alone.
  const int64_t batch = std::max<int64_t>(1, kReadBytes / packetSize) * packetSize;
  const int64_t dataBytes = int64_t(info.dataEnd - info.dataStart);
  const auto blockAlign = uint32_t(info.format.blockAlign);
  std::vector<uint8_t> buffer(static_cast<size_t>(batch));
  std::vector<Payload> payloads;
  QByteArray object;  // the media object being put together
  uint32_t objectNumber = 0, objectSize = 0;
  int64_t block = 0;
  int lastPermille = -1;
  // Stops at the end of the data or once the last block any writer wants has been passed.
  for (int64_t done = 0; done < dataBytes && block < lastBlock;) {
    // Checked once a batch; the files are left partly written, for the caller to remove.
    if (cancel) return {};
    const int64_t n = std::min(batch, dataBytes - done);
    if (const int e = ReadAt(file.fd, buffer.data(), n, int64_t(info.dataStart) + done); e != 0)
      throw cannot(source, e < 0 ? QStringLiteral("the file ended while it was read") : qt_error_string(e));
    for (int64_t p = 0; p < n && block < lastBlock; p += packetSize) {
      if (!ReadPayloads(buffer.data() + p, int(packetSize), payloads))
        throw cannot(source, QStringLiteral("the packet at byte %1 is damaged").arg(int64_t(info.dataStart) + done + p));
      for (const Payload& pl : payloads) {
        if (pl.stream != info.stream) continue;
        // A payload at offset 0 begins a new media object, so one still unfinished is an error.
        if (pl.offset == 0) {
          if (!object.isEmpty()) throw cannot(source, QStringLiteral("a block is missing its end"));
          objectNumber = pl.object;
          objectSize = pl.objectSize;
          if (objectSize == 0 || objectSize % blockAlign != 0)
            throw cannot(source, QStringLiteral("its blocks are not of the size the header gives"));
        } else if (pl.object != objectNumber || pl.offset != uint32_t(object.size())) {
          throw cannot(source, QStringLiteral("a block is missing its start"));
        }
        object.append(reinterpret_cast<const char*>(pl.data), pl.length);
        if (uint32_t(object.size()) > objectSize) throw cannot(source, QStringLiteral("a block is longer than it says"));
        if (uint32_t(object.size()) < objectSize) continue;
        // Block numbers count across every object of the stream, whether any writer wants the
        // block or not.
        for (uint32_t at = 0; at < objectSize; at += blockAlign, ++block)
          for (const auto& w : writers)
            w->take(block, reinterpret_cast<const uint8_t*>(object.constData()) + at, int(blockAlign));
        object.clear();
      }
    }
    done += n;
    // By bytes read, and told only when it changes.
    const int permille = int(done * 1000 / std::max<int64_t>(dataBytes, 1));
    if (progress && permille != lastPermille) progress(lastPermille = permille);
  }
  if (cancel) return {};
  QList<CutResult> out;
  // finish throws for a piece that got fewer than two blocks, so no results are returned then.
  for (const auto& w : writers) out.push_back(w->finish());
  // The loop may stop early at lastBlock, before the count reached 1000.
  if (progress && lastPermille != 1000) progress(1000);
  return out;
}

}  // namespace tallowen
