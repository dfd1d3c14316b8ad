#pragma once

#include <QList>
#include <QString>

#include "recording/RecordingEdit.h"

namespace tallowen {

// The edits the recordings window offers.
enum class EditKind {
  Keep,          // ここだけ残す: only the stretch
  Cut,           // 切り取り: all but the stretch
  Split,         // 分割: in two at the position
  SplitAtMarks,  // 分割 at every mark
};

// Where the user stands in a recording: what is selected (-1 for nothing), where playback
// is, and its marks.
struct EditPlace {
  qint64 lengthMs = 0;
  qint64 selectionFrom = -1, selectionTo = -1;
  qint64 positionMs = 0;
  QList<qint64> marksMs;
};

struct EditPlan {
  EditJob job;
  QString refusal;  // why the edit cannot be made here; empty when it can
};

// The stretch an edit works on: the selection; without one, the stretch between the marks
// around the position (the start and the end standing for marks); without marks, from the
// position to the end.
std::pair<qint64, qint64> EditStretch(const EditPlace& place);

// The pieces and file names of an edit of `source`, each piece at least `blockMs` long
// (the finest a cut can be without coding the sound again).
EditPlan PlanEdit(EditKind kind, const QString& source, const EditPlace& place, double blockMs);

// "hh-mm-ss", as a stretch is named in a file's name.
QString StretchText(qint64 ms);

}  // namespace tallowen
