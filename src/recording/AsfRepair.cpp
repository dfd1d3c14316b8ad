/*
 * Judges and mends an ASF recording that a crash may have cut short. RepairAsfDescriptor reads the
 * header and the Data Object's own header into one buffer. If their counts agree with the file and
 * only index objects follow the packets, it reports Sound and writes nothing. Otherwise it counts
 * whole packets from the data's start with ScanPacket and decides whether the bytes after them are
 * zeros or one torn packet that may be cut. It then patches sizes, counts, durations and marks in
 * the buffer, truncates, writes the header back and syncs. Mender carries the descriptor, name and
 * length shared by the checks.
 */
#include "recording/AsfRepair.h"

#include "recording/AsfFormat.h"
#include "recording/AsfPackets.h"
#include "recording/FileAt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tallowen {

namespace {

using namespace asf;

// Real files end in one index object or a few; more is not an index.
constexpr int kMaxTrailingObjects = 64;
// Reads are done in pieces of this size: the backward zero scan uses it as is, and the packet loop
// rounds it down to whole packets.
constexpr int64_t kReadChunk = 256 * 1024;

// Builds a Failed outcome whose message starts with the file's name in native separators.
AsfRepairOutcome failed(const QString& name, AsfRepairOutcome::Problem problem, const QString& why) {
  AsfRepairOutcome out;
  out.result = AsfRepairOutcome::Result::Failed;
  out.problem = problem;
  out.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(name), why);
  return out;
}

// One file being looked at: its descriptor and length, and its name for messages.
class Mender {
 public:
  Mender(int fd, const QString& name, int64_t length) : fd_(fd), name_(name), length_(length) {}

  AsfRepairOutcome damaged(const QString& why) const {
    return failed(name_, AsfRepairOutcome::Problem::Damaged, why);
  }
  // A negative error is how ReadAt reports a short read, so it gets its own message instead of an
  // errno text.
  AsfRepairOutcome io(int error) const {
    return failed(name_, AsfRepairOutcome::Problem::Io,
                  error < 0 ? QStringLiteral("the file ended while it was read") : qt_error_string(error));
  }

  // Whether [from, length) holds nothing but whole index objects; an errno when it
  // cannot be read.
  int onlyIndexesFrom(int64_t from, bool* only) const {
    *only = false;
    // Each step reads one object header and jumps by its size. An unknown GUID, a size below a
    // header or past the end, a leftover shorter than a header, or a 65th object stops with *only
    // false. An empty range gives true. For example, 100 bytes holding one 100-byte index bring
    // `from` to the length and give true.
    for (int objects = 0; from < length_; ++objects) {
      uint8_t head[kObjectHeaderSize];
      if (objects == kMaxTrailingObjects || length_ - from < int64_t(kObjectHeaderSize)) return 0;
      if (const int e = ReadAt(fd_, head, sizeof head, from); e != 0) return e;
      bool known = false;
      for (const Guid& g : kTrailingObjects) known = known || isGuid(head, g);
      const uint64_t size = le(head + 16, 8);
      if (!known || size < kObjectHeaderSize || size > uint64_t(length_ - from)) return 0;
      from += int64_t(size);
    }
    *only = true;
    return 0;
  }

  // Where the bytes of [from, length) that are not zero end; `from` when all are zero.
  int contentEnd(int64_t from, int64_t* end) const {
    std::vector<uint8_t> chunk;
    int64_t at = length_;
    // Scans backwards one chunk at a time, so only the tail is read when it ends in data. For
    // example, with length 1000, from 600 and the last non-zero byte at 899, *end is 900.
    while (at > from) {
      const int64_t n = std::min(kReadChunk, at - from);
      chunk.resize(size_t(n));
      if (const int e = ReadAt(fd_, chunk.data(), n, at - n); e != 0) return e;
      for (int64_t i = n; i > 0; --i)
        if (chunk[size_t(i - 1)] != 0) {
          *end = at - n + i;
          return 0;
        }
      at -= n;
    }
    *end = from;
    return 0;
  }

  int fd() const { return fd_; }
  int64_t length() const { return length_; }

 private:
  int fd_;
  QString name_;
  int64_t length_;
};

}  // namespace

AsfRepairOutcome RepairAsfDescriptor(int fd, const QString& name, int64_t keepAtLeast, const QList<Mark>& marks) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return failed(name, AsfRepairOutcome::Problem::Io, qt_error_string(errno));
  if (!S_ISREG(st.st_mode))
    return failed(name, AsfRepairOutcome::Problem::Io, QStringLiteral("not a regular file"));
  const Mender m(fd, name, int64_t(st.st_size));
  const auto fileLength = uint64_t(st.st_size);

  uint8_t top[kHeaderObjectSize];
  // A short read means the file is smaller than a Header Object, which is damage, not an I/O
  // error.
  if (const int e = ReadAt(fd, top, sizeof top, 0); e != 0)
    return e < 0 ? m.damaged(QStringLiteral("not an ASF file")) : m.io(e);
  if (!isGuid(top, kHeaderObject)) return m.damaged(QStringLiteral("not an ASF file"));
  const std::optional<uint64_t> headerSizeRead = HeaderSize(top);
  // The header and the Data Object's header must both lie inside the file before the buffer
  // holding both is read.
  if (!headerSizeRead || *headerSizeRead + kDataObjectSize > fileLength)
    return m.damaged(QStringLiteral("the header is damaged"));
  const uint64_t headerSize = *headerSizeRead;
  QByteArray header(qsizetype(headerSize + kDataObjectSize), Qt::Uninitialized);
  if (const int e = ReadAt(fd, header.data(), header.size(), 0); e != 0) return m.io(e);
  auto* h = reinterpret_cast<uint8_t*>(header.data());

  const std::optional<std::vector<HeaderObject>> objects = HeaderObjects(h, headerSize);
  if (!objects) return m.damaged(QStringLiteral("the header is damaged"));
  uint64_t filePropertiesAt = 0;
  uint64_t markRoomAt = 0, markRoomSize = 0;  // a Marker Object and the padding after it
  uint32_t formatTag = 0, sampleRate = 0;
  for (const HeaderObject& object : *objects) {
    if (object.is(kFileProperties) && object.size >= kFilePropertiesSize) filePropertiesAt = object.at;
    // The first audio stream's format tells how long its frames last.
    if (object.is(kStreamProperties) && object.size >= kSpTypeData + 8 && formatTag == 0) {
      formatTag = uint32_t(le(object.data + kSpTypeData, 2));
      sampleRate = uint32_t(le(object.data + kSpTypeData + 4, 4));
    }
    if (object.is(kMarker)) {
      markRoomAt = object.at;
      markRoomSize = object.size;
    } else if (object.is(kPadding) && markRoomAt != 0 && markRoomAt + markRoomSize == object.at) {
      markRoomSize += object.size;
    }
  }
  uint8_t* data = h + headerSize;
  if (filePropertiesAt == 0 || !isGuid(data, kDataObject))
    return m.damaged(QStringLiteral("the file lacks its file properties or its data"));
  uint8_t* fp = h + filePropertiesAt;
  // The packet size is taken from the minimum field and must equal the maximum, since packets are
  // found by stepping a fixed size.
  const uint64_t packetSize = le(fp + kFpMinPacket, 4);
  if (packetSize < kMinPacketBytes || packetSize != le(fp + kFpMaxPacket, 4) || packetSize > kMaxPacketBytes)
    return m.damaged(QStringLiteral("its packets vary in size"));
  const uint64_t preroll = le(fp + kFpPreroll, 8);
  if (preroll > kMaxPrerollMs) return m.damaged(QStringLiteral("the header is damaged"));
  const uint64_t dataStart = headerSize + kDataObjectSize;

  // Sound: the header's counts agree with each other and with the file, and whatever
  // follows the packets is an index. The count is bounded first, so the product is too.
  const uint64_t statedPackets = le(fp + kFpPackets, 8);
  const uint64_t statedDataSize = le(data + kDoSize, 8);
  const uint64_t playDuration = le(fp + kFpPlayDuration, 8);
  if (le(fp + kFpFileSize, 8) == fileLength && le(data + kDoPackets, 8) == statedPackets &&
      statedPackets <= (fileLength - dataStart) / packetSize &&
      statedDataSize == kDataObjectSize + statedPackets * packetSize &&
      (statedPackets == 0 || playDuration >= preroll * 10000)) {
    bool onlyIndexes = false;
    if (const int e = m.onlyIndexesFrom(int64_t(headerSize + statedDataSize), &onlyIndexes); e != 0)
      return m.io(e);
    if (onlyIndexes) {
      AsfRepairOutcome out;
      out.result = AsfRepairOutcome::Result::Sound;
      out.packets = int64_t(statedPackets);
      // For example, a play duration of 65,000,000 is 6500 ms, and minus a 3000 ms preroll that
      // gives 3500 ms of sound.
      out.durationMs = int64_t(playDuration / 10000) - int64_t(preroll);
      return out;
    }
  }

  // Count the whole, well-formed packets from the start of the data.
  const auto packetBytes = int64_t(packetSize);
  // With 3200-byte packets, 262144 / 3200 = 81, so a batch is 259200 bytes. A packet larger than a
  // chunk still gets a batch of one.
  const int64_t batch = std::max<int64_t>(1, kReadChunk / packetBytes) * packetBytes;
  std::vector<uint8_t> buffer;
  std::array<uint8_t, 16> firstLead{};  // how the first whole packet begins
  PacketScan first;
  int64_t packets = 0;
  int64_t latest = -1;
  int64_t dataEnd = int64_t(dataStart);
  for (bool more = true; more;) {
    // Only whole packets of the remaining bytes are read here. A shorter tail is left to the
    // checks after the loop.
    const int64_t n = std::min(batch, (m.length() - dataEnd) / packetBytes * packetBytes);
    if (n == 0) break;
    buffer.resize(size_t(n));
    if (const int e = ReadAt(fd, buffer.data(), n, dataEnd); e != 0) return m.io(e);
    for (int64_t p = 0; p < n; p += packetBytes) {
      const PacketScan scan = ScanPacket(buffer.data() + p, int(packetBytes), int(packetBytes));
      if (scan.verdict != PacketReader::Verdict::Whole) {
        more = false;
        break;
      }
      // The first packet's scan and its leading bytes are the pattern a torn tail must match.
      if (packets == 0) {
        first = scan;
        std::memcpy(firstLead.data(), buffer.data(), std::min<size_t>(firstLead.size(), size_t(packetBytes)));
      }
      latest = std::max(latest, scan.latest);
      ++packets;
      dataEnd += packetBytes;
    }
  }

  // What follows may be cut only when it holds no sound: zeros a power cut left, or a
  // last packet that the crash tore, begun like the whole ones before it.
  int64_t newLength = m.length();
  // The tail is kept when it holds only indexes. It is cut when it is all zeros, or when its
  // non-zero part is shorter than a packet and parses as a torn packet. Anything else is damage.
  if (dataEnd < m.length()) {
    bool onlyIndexes = false;
    if (const int e = m.onlyIndexesFrom(dataEnd, &onlyIndexes); e != 0) return m.io(e);
    int64_t content = m.length();
    if (!onlyIndexes)
      if (const int e = m.contentEnd(dataEnd, &content); e != 0) return m.io(e);
    if (onlyIndexes) {
      newLength = m.length();
    } else if (content == dataEnd) {
      newLength = dataEnd;
    } else if (content - dataEnd < packetBytes) {
      std::vector<uint8_t> torn(size_t(content - dataEnd));
      if (const int e = ReadAt(fd, torn.data(), int64_t(torn.size()), dataEnd); e != 0) return m.io(e);
      const PacketScan scan = ScanPacket(torn.data(), int(torn.size()), int(packetBytes));
      const size_t lead = std::min(torn.size(), size_t(first.lengthFlagsAt));
      const bool likeTheOthers =
          packets == 0 || (std::memcmp(torn.data(), firstLead.data(), lead) == 0 &&
                           (scan.properties < 0 || scan.properties == first.properties));
      if (scan.verdict != PacketReader::Verdict::Torn || !likeTheOthers)
        return m.damaged(QStringLiteral("data that is no packet follows the packets"));
      newLength = dataEnd;
    } else {
      return m.damaged(QStringLiteral("a damaged packet lies before the end of the data"));
    }
  }
  // A cut may not reach below what the caller says was already safely on disk.
  if (newLength < m.length() && newLength < keepAtLeast)
    return m.damaged(QStringLiteral("it would lose data that was already on the disk"));

  // The last frame lasts as long as each frame does, in the muxer's millisecond steps.
  const int64_t frame = WmaFrameSamples(formatTag, sampleRate);
  // This rounds frame * 1000 / rate to the nearest ms. For example, 2048 samples at 44100 Hz gives
  // (4096000 + 44100) / 88200 = 46.
  const int64_t frameMs =
      frame > 0 && sampleRate > 0 ? (frame * 2000 + sampleRate) / (2 * int64_t(sampleRate)) : 0;
  const auto prerollMs = int64_t(preroll);
  // Payload times include the preroll, so playMs does too. With no time seen, it is the preroll
  // alone, and the sound lasts 0 ms.
  const int64_t playMs = latest >= 0 ? std::max(latest + frameMs, prerollMs) : prerollMs;

  // These write into the buffer copy only; nothing reaches the file until the WriteAt below.
  putLe(fp + kFpFileSize, uint64_t(newLength), 8);
  putLe(fp + kFpPackets, uint64_t(packets), 8);
  putLe(fp + kFpPlayDuration, uint64_t(playMs) * 10000, 8);
  putLe(fp + kFpSendDuration, uint64_t(playMs - prerollMs) * 10000, 8);
  putLe(data + kDoSize, kDataObjectSize + uint64_t(packets) * packetSize, 8);
  putLe(data + kDoPackets, uint64_t(packets), 8);
  // The marks the journal kept go into the room the header has for them.
  if (!marks.isEmpty() && markRoomAt != 0) {
    const QByteArray marker = MarkerObject(marks);
    // The marker must leave room for at least a Padding Object header. The padding then fills the
    // rest, so the room keeps its exact size and the header's length is unchanged.
    if (uint64_t(marker.size()) + kObjectHeaderSize <= markRoomSize) {
      const QByteArray room = marker + PaddingObject(markRoomSize - uint64_t(marker.size()));
      std::memcpy(h + markRoomAt, room.constData(), size_t(room.size()));
    }
  }

  // A torn packet goes first, so that the header never counts bytes the file lacks.
  if (newLength < m.length() && ::ftruncate(fd, off_t(newLength)) != 0) return m.io(errno);
  if (const int e = WriteAt(fd, header.constData(), header.size(), 0); e != 0) return m.io(e);
  // The sync makes the cut and the new header durable before Repaired is reported.
  if (::fsync(fd) != 0) return m.io(errno);

  AsfRepairOutcome out;
  out.result = AsfRepairOutcome::Result::Repaired;
  out.packets = packets;
  out.durationMs = playMs - prerollMs;
  // Counts the torn bytes and zeros that were cut, or 0 when nothing was.
  out.droppedBytes = m.length() - newLength;
  return out;
}

int OpenRecordingToMend(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open of a FIFO from waiting.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = ::open(name.constData(), O_RDWR | kFlags);
  // On a permission or read-only error the file is opened for reading alone. It can still be
  // judged Sound, but a repair then fails when it writes.
  if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM && errno != EISDIR)) return fd;
  return ::open(name.constData(), O_RDONLY | kFlags);
}

AsfRepairOutcome RepairAsfFile(const QString& path) {
  const int fd = OpenRecordingToMend(path);
  if (fd < 0) return failed(path, AsfRepairOutcome::Problem::Io, qt_error_string(errno));
  // The descriptor is closed whatever the outcome.
  const AsfRepairOutcome out = RepairAsfDescriptor(fd, path);
  ::close(fd);
  return out;
}

}  // namespace tallowen
