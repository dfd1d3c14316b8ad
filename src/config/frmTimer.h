#pragma once

#include <QDialog>
#include <array>

#include "platform/Seams.h"
#include "settings/RecordingTimers.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;
class QTreeWidget;

namespace tallowen {

// The recording timers: the list, one timer's times and days, and whether the program
// starts at login so that its timers can run. Every change is kept at once.
class frmTimer : public QDialog {
  Q_OBJECT
 public:
  // `program` is what the autostart entry starts.
  frmTimer(const Seams& seams, RecordingTimers& timers, const QString& program, QWidget* parent = nullptr);

 private:
  void showTimers();
  void showChosen();
  void repeatChanged();
  // The length and the end time say the same thing: each follows the other.
  void lengthChanged();
  void endChanged();
  // The timer as the fields say, or none, with why said.
  std::optional<RecordingTimer> fromFields();
  void add();
  void change();
  void remove();
  void autostartToggled(bool on);
  void store(const QList<RecordingTimer>& timers, int choose);

  Seams seams_;
  RecordingTimers& timers_;
  const QString program_;
  QLabel* noticeLabel_;
  QTreeWidget* timerList_;
  QComboBox* repeatBox_;
  QDateEdit* dateEdit_;
  QTimeEdit* startEdit_;
  QTimeEdit* lengthEdit_;
  QTimeEdit* endEdit_;
  std::array<QCheckBox*, 7> dayBoxes_{};
  QPushButton* addButton_;
  QPushButton* changeButton_;
  QPushButton* deleteButton_;
  QCheckBox* autostartBox_;
  QPushButton* closeButton_;
  bool following_ = false;  // the length and end time are being matched
};

}  // namespace tallowen
