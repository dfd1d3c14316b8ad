/*
 * Turns where the user stands in a recording into an edit job: the stretches of the source to
 * keep, each with a file name, or else a refusal saying why no edit fits. EditStretch picks the
 * stretch that Keep and Cut work on. PlanEdit clamps that stretch to the length and holds every
 * piece to at least one block plus a millisecond. For the splits, PlanEdit turns the position or
 * the marks into edges. StretchText formats offsets for the names.
 */
#include "player/EditPlan.h"

#include <QFileInfo>
#include <QTime>
#include <algorithm>

namespace tallowen {

QString StretchText(qint64 ms) {
  // The offset wraps at a day so that QTime stays valid; 3725000 ms reads "01-02-05".
  return QTime::fromMSecsSinceStartOfDay(0).addMSecs(int(ms % 86400000)).toString(QStringLiteral("HH-mm-ss"));
}

std::pair<qint64, qint64> EditStretch(const EditPlace& place) {
  // A selection counts only when it is set and runs forward; a reversed or empty one falls through
  // to the marks.
  if (place.selectionFrom >= 0 && place.selectionTo > place.selectionFrom) return {place.selectionFrom, place.selectionTo};
  if (place.marksMs.isEmpty()) return {place.positionMs, place.lengthMs};
  // Marks at or before the position raise the start, and later marks lower the end. With length
  // 60000, marks {10000, 40000} and position 25000, the stretch is {10000, 40000}; at position
  // 50000 it is {40000, 60000}.
  qint64 from = 0, to = place.lengthMs;
  for (const qint64 m : place.marksMs) {
    if (m <= place.positionMs) from = std::max(from, m);
    if (m > place.positionMs) to = std::min(to, m);
  }
  return {from, to};
}

EditPlan PlanEdit(EditKind kind, const QString& source, const EditPlace& place, double blockMs) {
  EditPlan plan;
  plan.job.source = source;
  const QFileInfo file(source);
  const QString base = file.completeBaseName();
  auto add = [&](const QList<Stretch>& keep, const QString& name) {
    plan.job.pieces.push_back({keep, name});
    plan.job.names.push_back(name);
  };
  const qint64 length = place.lengthMs;
  // The block length is truncated and one is added, so a piece is strictly longer than a block; a
  // blockMs of 371.5 gives 372.
  const auto minimum = qint64(blockMs) + 1;
  // With no known length no stretch can be checked, so every kind is refused here.
  if (length <= 0) {
    plan.refusal = QStringLiteral("この録音は長さがわからないため、編集できません。");
    return plan;
  }
  switch (kind) {
    case EditKind::Keep:
    case EditKind::Cut: {
      auto [from, to] = EditStretch(place);
      // The clamps are needed because marks or a selection may lie past the length the header
      // gives.
      from = std::clamp<qint64>(from, 0, length);
      to = std::clamp<qint64>(to, 0, length);
      const QString span = QStringLiteral("%1-%2").arg(StretchText(from), StretchText(to));
      if (to - from < minimum) {
        plan.refusal = QStringLiteral("選んだ範囲が短すぎます。波形で範囲を選んでください。");
      } else if (kind == EditKind::Keep) {
        // A stretch within a block of both ends would keep the whole recording.
        if (from < minimum && length - to < minimum)
          plan.refusal = QStringLiteral("録音の全体が選ばれているため、残すものは今と変わりません。");
        else
          add({{from, to}}, QStringLiteral("%1_%2.wma").arg(base, span));
      } else if (from < minimum && length - to < minimum) {
        plan.refusal = QStringLiteral("録音の全体は切り取れません。録音を消すには「ごみ箱に移す」を使ってください。");
      } else {
        // The head is kept only when at least a piece long, and so is the tail; the tail ends at
        // -1, the same end the last split piece gets below.
        QList<Stretch> keep;
        if (from >= minimum) keep.push_back({0, from});
        if (length - to >= minimum) keep.push_back({to, -1});
        add(keep, QStringLiteral("%1_cut_%2.wma").arg(base, span));
      }
      break;
    }
    case EditKind::Split:
    case EditKind::SplitAtMarks: {
      QList<qint64> at;
      if (kind == EditKind::Split) {
        // Split uses the playback position as its only edge.
        at = {place.positionMs};
      } else {
        at = place.marksMs;
        std::sort(at.begin(), at.end());
      }
      // Only edges a piece's length away from each other and from the ends.
      QList<qint64> edges{0};
      // Edges are compared with the last edge kept, which is why the marks are sorted first. With
      // length 60000, minimum 372 and marks {100, 20000, 20200, 59900}, only 20000 survives,
      // giving edges {0, 20000}.
      for (const qint64 m : at)
        if (m - edges.back() >= minimum && length - m >= minimum) edges.push_back(m);
      // Only the start edge is left, so there would be a single piece, the same as the source.
      if (edges.size() < 2) {
        plan.refusal = kind == EditKind::Split
                           ? QStringLiteral("分割する位置を、録音の始めと終わりの間に合わせてください。")
                           : QStringLiteral("この録音には、分割できる位置にマークがありません。");
        break;
      }
      // The pieces are numbered from 1, and the last one runs to the end; edges {0, 20000} give
      // base_1 [0, 20000] and base_2 [20000, -1].
      for (qsizetype i = 0; i < edges.size(); ++i)
        add({{edges[i], i + 1 < edges.size() ? edges[i + 1] : -1}}, QStringLiteral("%1_%2.wma").arg(base).arg(i + 1));
      break;
    }
  }
  return plan;
}

}  // namespace tallowen
