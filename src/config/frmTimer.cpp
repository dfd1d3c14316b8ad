/*
 * Shows the recording timers held by `timers_`, each with its run on now or its next run, and
 * edits them through fields for repeat, start date, start time, length, end time and weekdays.
 * Start, length and end follow one another, and `following_` stops each change from feeding back.
 * Add, change and delete each build a whole new list and hand it to `store`, which sets it on
 * `timers_` and tells the user when it could not be saved. Any change of `timers_` redraws the
 * list, and choosing a row fills the fields from that timer.
 */
#include "config/frmTimer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/Autostart.h"
#include "platform/Pictures.h"
#include "platform/ToolWindow.h"

namespace tallowen {

namespace {

// The length proposed for a new timer: one hour.
constexpr int kDefaultSeconds = 3600;

// A length shown as a time of day counted from midnight: 5400 gives 01:30:00. As a QTime it wraps
// past a day, so 90000 would also give 01:00:00.
QTime lengthAsTime(int seconds) { return QTime(0, 0).addSecs(seconds); }
// The reverse of lengthAsTime: 01:30:00 gives 5400 seconds.
int secondsOf(const QTime& length) { return QTime(0, 0).secsTo(length); }

}  // namespace

frmTimer::frmTimer(const Seams& seams, RecordingTimers& timers, const QString& program, QWidget* parent)
    : QDialog(parent), seams_(seams), timers_(timers), program_(program) {
  setObjectName(QStringLiteral("frmTimer"));
  setWindowTitle(QStringLiteral("Tallowen - 予約録音"));
  setWindowIcon(PictureIcon("icon"));
  MakeToolWindow(this);

  // Compact enough for a 1024 x 768 screen at scale 2: the list is what gives way.
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(4);
  noticeLabel_ = new QLabel(QStringLiteral("予約録音は、Tallowen が起動している間だけ行われます。"
                                           "Tallowen を終了すると、予約の時刻になっても録音されません。"),
                            this);
  noticeLabel_->setObjectName(QStringLiteral("lblNotice"));
  noticeLabel_->setWordWrap(true);
  layout->addWidget(noticeLabel_);
  autostartBox_ = new QCheckBox(QStringLiteral("ログイン時に Tallowen を起動する(&G)"), this);
  autostartBox_->setObjectName(QStringLiteral("chkAutostart"));
  autostartBox_->setAccessibleDescription(QStringLiteral("ログインしたときに Tallowen を起動して、予約録音を待ちます"));
  // Ticked before `toggled` is connected below, so showing the stored state does not call
  // Autostart::set.
  autostartBox_->setChecked(Autostart::enabled());
  layout->addWidget(autostartBox_);

  auto* listLabel = new QLabel(QStringLiteral("予約の一覧(&T)"), this);
  layout->addWidget(listLabel);
  timerList_ = new QTreeWidget(this);
  timerList_->setObjectName(QStringLiteral("lstTimers"));
  timerList_->setHeaderLabels({QStringLiteral("予約"), QStringLiteral("次の録音")});
  timerList_->setRootIsDecorated(false);
  timerList_->setAccessibleName(QStringLiteral("予約の一覧"));
  timerList_->setMinimumHeight(60);
  timerList_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  listLabel->setBuddy(timerList_);
  layout->addWidget(timerList_, 1);

  // Two fields a row: what, when it starts, and how long.
  auto* fields = new QGridLayout;
  fields->setVerticalSpacing(4);
  // Puts the label in column 2c and its field in column 2c+1, with the label as the field's buddy
  // so that its & key focuses the field; row(1, 1, …) fills columns 2 and 3.
  auto row = [&](int r, int c, const QString& label, QWidget* field) {
    auto* l = new QLabel(label, this);
    l->setBuddy(field);
    fields->addWidget(l, r, c * 2);
    fields->addWidget(field, r, c * 2 + 1);
  };
  repeatBox_ = new QComboBox(this);
  repeatBox_->setObjectName(QStringLiteral("cmbRepeat"));
  repeatBox_->addItems({QStringLiteral("1回だけ"), QStringLiteral("毎日"), QStringLiteral("曜日を指定")});
  repeatBox_->setAccessibleName(QStringLiteral("繰り返し"));
  row(0, 0, QStringLiteral("繰り返し(&R)"), repeatBox_);
  dateEdit_ = new QDateEdit(this);
  dateEdit_->setObjectName(QStringLiteral("dtpDate"));
  dateEdit_->setCalendarPopup(true);
  dateEdit_->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  dateEdit_->setAccessibleName(QStringLiteral("開始日"));
  row(0, 1, QStringLiteral("開始日(&D)"), dateEdit_);
  startEdit_ = new QTimeEdit(this);
  startEdit_->setObjectName(QStringLiteral("dtpStart"));
  startEdit_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  startEdit_->setAccessibleName(QStringLiteral("開始時刻"));
  row(1, 0, QStringLiteral("開始時刻(&S)"), startEdit_);
  lengthEdit_ = new QTimeEdit(this);
  lengthEdit_->setObjectName(QStringLiteral("dtpLength"));
  lengthEdit_->setDisplayFormat(QStringLiteral("H:mm:ss"));
  lengthEdit_->setAccessibleName(QStringLiteral("録音の長さ"));
  lengthEdit_->setAccessibleDescription(QStringLiteral("時間:分:秒"));
  row(1, 1, QStringLiteral("長さ(&L)"), lengthEdit_);
  endEdit_ = new QTimeEdit(this);
  endEdit_->setObjectName(QStringLiteral("dtpEnd"));
  endEdit_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  endEdit_->setAccessibleName(QStringLiteral("終了時刻"));
  endEdit_->setAccessibleDescription(QStringLiteral("開始時刻より前なら翌日の時刻です"));
  row(2, 0, QStringLiteral("終了時刻(&E)"), endEdit_);
  auto* days = new QHBoxLayout;
  const QString names = QStringLiteral("月火水木金土日");
  for (int i = 0; i < 7; ++i) {
    // Box i stands for bit i of a timer's days, in the order of `names`, Monday first; showChosen
    // and fromFields read and write the bits that way.
    dayBoxes_[i] = new QCheckBox(names[i], this);
    dayBoxes_[i]->setObjectName(QStringLiteral("chkDay%1").arg(i));
    dayBoxes_[i]->setAccessibleName(QStringLiteral("%1曜日").arg(names[i]));
    days->addWidget(dayBoxes_[i]);
  }
  fields->addWidget(new QLabel(QStringLiteral("曜日"), this), 3, 0);
  // The weekdays span the three columns right of their label, under both field pairs.
  fields->addLayout(days, 3, 1, 1, 3);
  layout->addLayout(fields);

  auto* buttons = new QHBoxLayout;
  addButton_ = new QPushButton(QStringLiteral("追加(&A)"), this);
  addButton_->setObjectName(QStringLiteral("cmdAdd"));
  addButton_->setAccessibleDescription(QStringLiteral("この内容で予約を追加します"));
  changeButton_ = new QPushButton(QStringLiteral("変更(&U)"), this);
  changeButton_->setObjectName(QStringLiteral("cmdChange"));
  changeButton_->setAccessibleDescription(QStringLiteral("選んだ予約をこの内容に変えます"));
  deleteButton_ = new QPushButton(QStringLiteral("削除(&X)"), this);
  deleteButton_->setObjectName(QStringLiteral("cmdDelete"));
  deleteButton_->setAccessibleDescription(QStringLiteral("選んだ予約を削除します"));
  closeButton_ = new QPushButton(QStringLiteral("閉じる"), this);
  closeButton_->setObjectName(QStringLiteral("cmdClose"));
  // Without autoDefault, Enter in a field presses no button; the stretch pushes only the close
  // button to the right edge.
  for (QPushButton* b : {addButton_, changeButton_, deleteButton_, closeButton_}) {
    b->setAutoDefault(false);
    if (b == closeButton_) buttons->addStretch();
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  // From the top down, as the window reads.
  setTabOrder(autostartBox_, timerList_);
  setTabOrder(timerList_, repeatBox_);
  setTabOrder(repeatBox_, dateEdit_);
  setTabOrder(dateEdit_, startEdit_);
  setTabOrder(startEdit_, lengthEdit_);
  setTabOrder(lengthEdit_, endEdit_);

  connect(timerList_, &QTreeWidget::currentItemChanged, this, &frmTimer::showChosen);
  connect(repeatBox_, &QComboBox::currentIndexChanged, this, &frmTimer::repeatChanged);
  // A new start or length moves the end; a new end moves the length (endChanged).
  connect(startEdit_, &QTimeEdit::timeChanged, this, &frmTimer::lengthChanged);
  connect(lengthEdit_, &QTimeEdit::timeChanged, this, &frmTimer::lengthChanged);
  connect(endEdit_, &QTimeEdit::timeChanged, this, &frmTimer::endChanged);
  connect(addButton_, &QPushButton::clicked, this, &frmTimer::add);
  connect(changeButton_, &QPushButton::clicked, this, &frmTimer::change);
  connect(deleteButton_, &QPushButton::clicked, this, &frmTimer::remove);
  connect(autostartBox_, &QCheckBox::toggled, this, &frmTimer::autostartToggled);
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
  // Any change of the timers, by this dialog or elsewhere, redraws the list.
  connect(&timers_, &RecordingTimers::changed, this, &frmTimer::showTimers);

  // A new timer is proposed for the next full minute, for an hour.
  const QDateTime now = seams_.clock->now();
  // Rounds up to the next full minute: at 10:15:42 it adds 18 s and proposes 10:16; at 10:15:00 it
  // adds 60 s. The date comes from `next`, so at 23:59:30 it is the next day.
  const QDateTime next = now.addSecs(60 - now.time().second());
  dateEdit_->setDate(next.date());
  // Setting the start and then the length fires lengthChanged each time, so the end field shows
  // start plus one hour.
  startEdit_->setTime(QTime(next.time().hour(), next.time().minute()));
  lengthEdit_->setTime(lengthAsTime(kDefaultSeconds));
  // The combo's first item was current before the connection, so the day boxes are disabled here
  // by hand.
  repeatChanged();
  showTimers();
  repeatBox_->setFocus(Qt::OtherFocusReason);
}

void frmTimer::showTimers() {
  // The chosen row is kept by position: clamped below, -1 (none) becomes the first row, and row 4
  // of a list shrunk to three becomes row 2.
  const int chosen = timerList_->currentIndex().row();
  timerList_->clear();
  const QDateTime now = seams_.clock->now();
  const QList<RecordingTimer>& all = timers_.all();
  for (const RecordingTimer& timer : all) {
    std::optional<TimerRun> run = RunOnAt(timer, now);
    QString when;
    // A run on now is shown before the next one; a timer with neither, such as a one-time timer
    // already over, is shown as done.
    if (run || (run = NextRunAfter(timer, now)))
      when = RunText(*run);
    else
      when = QStringLiteral("済み");
    auto* item = new QTreeWidgetItem(timerList_, {TimerText(timer), when});
    item->setData(0, Qt::AccessibleTextRole, TimerText(timer) + QStringLiteral("、次の録音: ") + when);
  }
  // Choosing the row fires currentItemChanged, so showChosen overwrites the fields with that
  // timer.
  if (!all.isEmpty()) timerList_->setCurrentItem(timerList_->topLevelItem(std::clamp(chosen, 0, int(all.size()) - 1)));
  // Change and delete need a chosen timer, and there is one whenever the list is not empty.
  changeButton_->setEnabled(!all.isEmpty());
  deleteButton_->setEnabled(!all.isEmpty());
}

void frmTimer::showChosen() {
  const int at = timerList_->currentIndex().row();
  // During clear() the current row can be -1; the fields are then left as they are.
  if (at < 0 || at >= timers_.all().size()) return;
  const RecordingTimer& timer = timers_.all()[at];
  // The combo's items are in the order of the Repeat values; setting the index also runs
  // repeatChanged.
  repeatBox_->setCurrentIndex(int(timer.repeat));
  dateEdit_->setDate(timer.date);
  startEdit_->setTime(timer.start);
  lengthEdit_->setTime(lengthAsTime(timer.seconds));
  for (int i = 0; i < 7; ++i) dayBoxes_[i]->setChecked((timer.days >> i) & 1);
}

void frmTimer::repeatChanged() {
  // The weekdays can be ticked only for a weekly timer.
  const auto repeat = RecordingTimer::Repeat(repeatBox_->currentIndex());
  for (QCheckBox* box : dayBoxes_) box->setEnabled(repeat == RecordingTimer::Repeat::Weekly);
}

void frmTimer::lengthChanged() {
  // Setting the end below fires endChanged, which would set the length back, rounded by its limit;
  // the flag ends that loop after one step.
  if (following_) return;
  following_ = true;
  endEdit_->setTime(startEdit_->time().addSecs(secondsOf(lengthEdit_->time())));
  following_ = false;
}

void frmTimer::endChanged() {
  if (following_) return;
  following_ = true;
  int seconds = startEdit_->time().secsTo(endEdit_->time());
  // Start 23:00 and end 01:00 give -79200 s, plus a day 7200 s; an end equal to the start means a
  // whole day, cut to the longest length allowed.
  if (seconds <= 0) seconds += 24 * 3600;  // the end is on the next day
  lengthEdit_->setTime(lengthAsTime(std::min(seconds, RecordingTimer::kLongestSeconds)));
  following_ = false;
}

std::optional<RecordingTimer> frmTimer::fromFields() {
  RecordingTimer timer;
  timer.repeat = RecordingTimer::Repeat(repeatBox_->currentIndex());
  timer.date = dateEdit_->date();
  timer.start = startEdit_->time();
  timer.seconds = secondsOf(lengthEdit_->time());
  for (int i = 0; i < 7; ++i)
    if (dayBoxes_[i]->isChecked()) timer.days |= 1 << i;
  // Days ticked before another repeat was chosen are not kept.
  if (timer.repeat != RecordingTimer::Repeat::Weekly) timer.days = 0;
  QString why;
  if (timer.seconds <= 0)
    why = QStringLiteral("録音の長さを 1 秒以上にしてください。");
  else if (timer.repeat == RecordingTimer::Repeat::Weekly && timer.days == 0)
    why = QStringLiteral("録音する曜日を選んでください。");
  else if (timer.repeat == RecordingTimer::Repeat::Once &&
           QDateTime(timer.date, timer.start).addSecs(timer.seconds) <= seams_.clock->now())
    why = QStringLiteral("この予約の時刻は過ぎています。開始日と開始時刻を確かめてください。");
  if (why.isEmpty()) return timer;
  seams_.prompter->message(this, why, Prompter::Icon::Exclamation, Prompter::Buttons::Ok);
  return std::nullopt;
}

void frmTimer::store(const QList<RecordingTimer>& timers, int choose) {
  if (!timers_.set(timers))
    seams_.prompter->message(this,
                             QStringLiteral("予約を保存できませんでした。予約は Tallowen を終了するまで有効です。") +
                                 QStringLiteral("\r\n") + RecordingTimers::filePath() + QStringLiteral("\r\n") +
                                 timers_.problem(),
                             Prompter::Icon::Exclamation, Prompter::Buttons::Ok);
  // Redrawn here too so that the row to choose is set after the list is rebuilt.
  showTimers();
  if (choose >= 0 && choose < timerList_->topLevelItemCount()) timerList_->setCurrentItem(timerList_->topLevelItem(choose));
}

void frmTimer::add() {
  const std::optional<RecordingTimer> timer = fromFields();
  if (!timer) return;
  QList<RecordingTimer> timers = timers_.all();
  timers << *timer;
  // The new timer, last in the list, is the one chosen.
  store(timers, int(timers.size()) - 1);
}

void frmTimer::change() {
  const int at = timerList_->currentIndex().row();
  if (at < 0 || at >= timers_.all().size()) return;
  std::optional<RecordingTimer> timer = fromFields();
  if (!timer) return;
  QList<RecordingTimer> timers = timers_.all();
  // Its times changed: what it did before says nothing of its new runs.
  if (timer->date != timers[at].date || timer->start != timers[at].start) timer->handled = {};
  else timer->handled = timers[at].handled;
  timers[at] = *timer;
  store(timers, at);
}

void frmTimer::remove() {
  const int at = timerList_->currentIndex().row();
  if (at < 0 || at >= timers_.all().size()) return;
  QList<RecordingTimer> timers = timers_.all();
  timers.removeAt(at);
  // The row after the removed one moves up into its place, or the new last row is chosen; removing
  // the only timer gives -1 and chooses none.
  store(timers, std::min(at, int(timers.size()) - 1));
}

void frmTimer::autostartToggled(bool on) {
  QString why;
  if (Autostart::set(on, program_, &why)) return;
  seams_.prompter->message(this,
                           (on ? QStringLiteral("ログイン時の起動を設定できませんでした。")
                               : QStringLiteral("ログイン時の起動をやめられませんでした。")) +
                               QStringLiteral("\r\n") + Autostart::entryPath() + QStringLiteral("\r\n") + why,
                           Prompter::Icon::Exclamation, Prompter::Buttons::Ok);
  // The box is set back to the state the entry really has; blocked, so that this does not toggle
  // the entry once more.
  const QSignalBlocker blocker(autostartBox_);
  autostartBox_->setChecked(Autostart::enabled());
}

}  // namespace tallowen
