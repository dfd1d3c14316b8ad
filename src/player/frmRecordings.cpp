/*
 * A window listing the recordings in the save folder, with a waveform review below it and commands
 * to play, rename, trash, copy, export and edit them. refresh reloads the list model at start, on
 * the refresh key, after folder changes and when the window becomes active with another folder
 * set. After each reload or removal, the count, the buttons and the review follow through
 * modelReset and rowsRemoved. Rename, trash, export and edit first ask busy whether the row is
 * being recorded. A trash move or an edit leaves an Undoable in undo_ that undo can reverse until
 * a timer runs out. Exports and edits run in SoundExport and RecordingEdit behind a progress
 * dialog and come back through exportEnded and editEnded.
 */
#include "player/frmRecordings.h"

#include <QAction>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/FolderNames.h"
#include "platform/LocaleCodec.h"
#include "platform/Pictures.h"
#include "player/EditPlan.h"
#include "player/PlayerLog.h"
#include "player/RecordingList.h"
#include "player/RecordingReview.h"
#include "recording/AsfReader.h"
#include "recording/AsfCut.h"
#include "recording/AsfTitle.h"
#include "recording/RecordingEdit.h"
#include "recording/RecordingFailure.h"
#include "recording/RecordingJournal.h"
#include "recording/SoundExport.h"
#include "settings/Settings.h"

namespace tallowen {

namespace {

// This joins the lines of a message: a failure followed by the system's reason.
constexpr auto kCrLf = "\r\n";
// How long a delete may be undone, and an edit, which takes longer to look at.
constexpr int kUndoMs = 10000, kUndoEditMs = 30000;

// autoDefault is off so that no button takes the Enter key; Enter belongs to the list, which
// plays.
QPushButton* button(const QString& text, const char* name, const QString& description, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setAutoDefault(false);
  b->setToolTip(description);
  b->setAccessibleDescription(description);
  return b;
}

// The list, telling whether a name is being typed in it.
class ListView : public QTreeView {
 public:
  using QTreeView::QTreeView;
  // EditingState holds while a name editor is open in a row.
  bool editing() const { return state() == EditingState; }

 protected:
  // Enter plays, whatever the platform's style makes of it.
  void keyPressEvent(QKeyEvent* event) override {
    // While a name is being typed, Enter goes to the editor to commit it; otherwise it emits
    // activated, which is connected to playCurrent.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !editing() && currentIndex().isValid()) {
      emit activated(currentIndex());
      return;
    }
    QTreeView::keyPressEvent(event);
  }
};

bool samePath(const QString& a, const QString& b) {
  // Two empty paths never match, so when nothing is being recorded no row counts as live; absolute
  // paths let relative and absolute forms agree.
  return !a.isEmpty() && !b.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

frmRecordings::frmRecordings(const Seams& seams, Settings& settings, std::function<LiveRecording()> recordingNow,
                             QWidget* parent)
    : QDialog(parent), seams_(seams), settings_(settings), recordingNow_(std::move(recordingNow)) {
  setObjectName(QStringLiteral("frmRecordings"));
  setWindowTitle(QStringLiteral("Tallowen - 録音一覧"));
  setWindowIcon(PictureIcon("icon"));
  // A window of its own beside the main window, not a dialog over it.
  setWindowFlags(Qt::Window);
  // Closing this window can end the application, as closing the main window does.
  setAttribute(Qt::WA_QuitOnClose, true);

  list_ = new RecordingList(this);
  view_ = new ListView(this);
  view_->setObjectName(QStringLiteral("recordingList"));
  view_->setModel(list_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);  // thousands of rows lay out at once
  view_->setAllColumnsShowFocus(true);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Only the edit key starts a rename, because double-click and Enter already play.
  view_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  view_->setDragEnabled(true);
  view_->setDragDropMode(QAbstractItemView::DragOnly);  // into a file manager or a mail
  view_->setAccessibleName(QStringLiteral("録音の一覧"));
  view_->setAccessibleDescription(
      QStringLiteral("Enter キーで再生、F2 キーで名前の変更、Delete キーでごみ箱に移動します"));
  // Widths from the widest text each column can hold, not from the rows: measuring
  // thousands of rows each time a header is read would hold the window up.
  QHeaderView* header = view_->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Fixed);
  // The name column takes the room that is left, and the other columns keep the widths set below.
  header->setSectionResizeMode(RecordingList::Name, QHeaderView::Stretch);
  const QFontMetrics metrics(view_->font());
  const std::pair<RecordingList::Column, QString> widest[] = {
      {RecordingList::Recorded, QStringLiteral("0000/00/00 00:00")},
      {RecordingList::Length, QStringLiteral("000:00:00")},
      {RecordingList::Size, QStringLiteral("000.0 MB")},
      {RecordingList::Marks, QStringLiteral("マーク")},
  };
  // The padding is the header margin on both sides plus 8 pixels.
  const int padding = 2 * view_->style()->pixelMetric(QStyle::PM_HeaderMargin) + 8;
  for (const auto& [column, text] : widest) {
    const QString title = list_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // A header title wider than its sample text sets the width instead.
    header->resizeSection(column, std::max(metrics.horizontalAdvance(text), metrics.horizontalAdvance(title)) + padding);
  }

  summaryLabel_ = new QLabel(this);
  summaryLabel_->setObjectName(QStringLiteral("summaryLabel"));
  summaryLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  playButton_ = button(QStringLiteral("再生(&P)"), "playButton", QStringLiteral("選んだ録音を再生します (Enter)"), this);
  renameButton_ =
      button(QStringLiteral("名前の変更(&R)"), "renameButton", QStringLiteral("選んだ録音の名前を変えます (F2)"), this);
  deleteButton_ = button(QStringLiteral("削除(&D)"), "deleteButton",
                         QStringLiteral("選んだ録音をごみ箱に移します (Delete)"), this);
  folderButton_ = button(QStringLiteral("フォルダーを開く(&O)"), "folderButton",
                         QStringLiteral("保存先フォルダーをファイル マネージャーで開きます"), this);
  closeButton_ = button(QStringLiteral("閉じる(&C)"), "closeButton", QStringLiteral("この画面を閉じます (Esc)"), this);

  // Offered for a while after a recording went to the trash, as a desktop's notice is.
  undoBar_ = new QWidget(this);
  undoBar_->setObjectName(QStringLiteral("undoBar"));
  undoText_ = new QLabel(undoBar_);
  undoText_->setObjectName(QStringLiteral("undoText"));
  auto* undoButton = button(QStringLiteral("元に戻す(&U)"), "undoButton",
                            QStringLiteral("ごみ箱に移した録音や編集を元に戻します (Ctrl+Z)"), undoBar_);
  auto* undoRow = new QHBoxLayout(undoBar_);
  undoRow->setContentsMargins(0, 0, 0, 0);
  undoRow->addWidget(undoText_, 1);
  undoRow->addWidget(undoButton);
  undoBar_->hide();
  undoTimer_ = new QTimer(this);
  // The timer runs once per offer; when it fires, forgetUndo hides the bar and drops what could be
  // undone.
  undoTimer_->setSingleShot(true);
  connect(undoTimer_, &QTimer::timeout, this, &frmRecordings::forgetUndo);
  connect(undoButton, &QPushButton::clicked, this, &frmRecordings::undo);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {playButton_, renameButton_, deleteButton_, folderButton_}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(closeButton_);
  review_ = new RecordingReview(this);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->setChildrenCollapsible(false);
  split->addWidget(view_);
  split->addWidget(review_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  split->setSizes({260, 220});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summaryLabel_);
  layout->addWidget(split, 1);
  layout->addWidget(undoBar_);
  layout->addLayout(buttons);
  resize(720, 560);

  auto* renameKey = new QAction(QStringLiteral("名前の変更(&R)"), this);
  renameKey->setShortcut(QKeySequence(Qt::Key_F2));
  auto* deleteKey = new QAction(QStringLiteral("ごみ箱に移す(&D)"), this);
  deleteKey->setShortcut(QKeySequence::Delete);
  auto* refreshKey = new QAction(QStringLiteral("一覧を新しくする(&N)"), this);
  refreshKey->setShortcut(QKeySequence::Refresh);
  undoAction_ = new QAction(QStringLiteral("元に戻す(&U)"), this);
  undoAction_->setShortcut(QKeySequence::Undo);
  // Undo stays off until offerUndo has something to offer.
  undoAction_->setEnabled(false);
  auto* copyKey = new QAction(QStringLiteral("コピー(&C)"), this);
  copyKey->setShortcut(QKeySequence::Copy);
  auto* exportKey = new QAction(QStringLiteral("書き出し(&E)..."), this);
  exportKey->setObjectName(QStringLiteral("exportCommand"));
  exportKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  struct EditCommand {
    const char* name;
    QString text;
    QKeySequence key;
    EditKind kind;
    QString description;
  };
  QList<QAction*> edits;
  for (const EditCommand& c :
       {EditCommand{"keepCommand", QStringLiteral("ここだけ残す(&K)"), QKeySequence(Qt::CTRL | Qt::Key_T), EditKind::Keep,
                    QStringLiteral("選んだ範囲だけを残した新しい録音を作ります")},
        EditCommand{"cutCommand", QStringLiteral("切り取り(&T)"), QKeySequence(Qt::CTRL | Qt::Key_X), EditKind::Cut,
                    QStringLiteral("選んだ範囲を除いた新しい録音を作ります")},
        EditCommand{"splitCommand", QStringLiteral("分割(&I)"), QKeySequence(Qt::CTRL | Qt::Key_I), EditKind::Split,
                    QStringLiteral("再生位置で二つの録音に分けます")},
        EditCommand{"splitAtMarksCommand", QStringLiteral("マークごとに分割(&M)"),
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), EditKind::SplitAtMarks,
                    QStringLiteral("マークの位置ごとに録音を分けます")}}) {
    auto* a = new QAction(c.text, this);
    a->setObjectName(QString::fromLatin1(c.name));
    a->setShortcut(c.key);
    a->setToolTip(c.description);
    a->setStatusTip(c.description);
    // The kind is copied into the lambda, because the loop's EditCommand does not outlive the
    // constructor.
    connect(a, &QAction::triggered, this, [this, kind = c.kind] { editCurrent(kind); });
    edits.push_back(a);
  }
  for (QAction* a : QList<QAction*>{renameKey, deleteKey, refreshKey, undoAction_, copyKey, exportKey} + edits) {
    // Window context lets the keys work whether focus is in the list or on the waveform.
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
  connect(renameKey, &QAction::triggered, this, &frmRecordings::renameCurrent);
  // (While a name is typed, Delete stays with the name.)
  connect(deleteKey, &QAction::triggered, this, &frmRecordings::deleteCurrent);
  connect(refreshKey, &QAction::triggered, this, &frmRecordings::refresh);
  connect(undoAction_, &QAction::triggered, this, &frmRecordings::undo);
  connect(copyKey, &QAction::triggered, this, &frmRecordings::copyCurrent);
  connect(exportKey, &QAction::triggered, this, &frmRecordings::exportCurrent);
  // The export and edit objects are made once, and their finished signals are connected once; the
  // progress connections are made for each job.
  export_ = new SoundExport(this);
  connect(export_, &SoundExport::finished, this, &frmRecordings::exportEnded);
  edit_ = new RecordingEdit(this);
  connect(edit_, &RecordingEdit::finished, this, &frmRecordings::editEnded);
  // buildMenus needs review_ and undoAction_, which are both made above.
  buildMenus(renameKey, deleteKey, refreshKey, copyKey, exportKey, edits);

  connect(view_, &QTreeView::activated, this, &frmRecordings::playCurrent);
  connect(playButton_, &QPushButton::clicked, this, &frmRecordings::playCurrent);
  connect(renameButton_, &QPushButton::clicked, this, &frmRecordings::renameCurrent);
  connect(deleteButton_, &QPushButton::clicked, this, &frmRecordings::deleteCurrent);
  connect(folderButton_, &QPushButton::clicked, this, &frmRecordings::openFolder);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::close);
  connect(list_, &RecordingList::renameRequested, this, &frmRecordings::rename);
  // showCount and updateButtons follow both a full reload and the removal of one row.
  connect(list_, &RecordingList::modelReset, this, &frmRecordings::showCount);
  connect(list_, &RecordingList::rowsRemoved, this, &frmRecordings::showCount);
  connect(list_, &RecordingList::modelReset, this, &frmRecordings::updateButtons);
  connect(list_, &RecordingList::rowsRemoved, this, &frmRecordings::updateButtons);

  // The folder is watched rather than looked at on a timer: nothing wakes while it stays
  // as it is, and a recording that ends, or a file copied in, shows by itself.
  watcher_ = new QFileSystemWatcher(this);
  changed_ = new QTimer(this);
  changed_->setSingleShot(true);
  changed_->setInterval(300);
  // Each folder change restarts a 300 ms single-shot timer, so a burst of changes, such as a
  // recording being written, gives a single reload 300 ms after the last change.
  connect(watcher_, &QFileSystemWatcher::directoryChanged, changed_, qOverload<>(&QTimer::start));
  connect(changed_, &QTimer::timeout, this, [this] {
    // Not under a name being typed: the listing would take the editor away.
    if (static_cast<ListView*>(view_)->editing())
      changed_->start();
    else
      refresh();
  });

  // The first refresh comes before the review follows the current row, so reviewCurrent is called
  // once by hand below instead of by every signal from that load.
  refresh();
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, &frmRecordings::updateButtons);
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, &frmRecordings::reviewCurrent);
  connect(list_, &RecordingList::modelReset, this, &frmRecordings::reviewCurrent);
  connect(list_, &RecordingList::rowsRemoved, this, &frmRecordings::reviewCurrent);
  updateButtons();
  reviewCurrent();
}

void frmRecordings::buildMenus(QAction* rename, QAction* remove, QAction* refresh, QAction* copy, QAction* exporting,
                               const QList<QAction*>& edits) {
  auto* bar = new QMenuBar(this);
  QMenu* file = bar->addMenu(QStringLiteral("ファイル(&F)"));
  file->addAction(QStringLiteral("プレーヤーで再生(&P)"), QKeySequence(Qt::Key_Return), this, &frmRecordings::playCurrent)
      ->setShortcutContext(Qt::WidgetShortcut);  // Enter stays with the list, which plays
  file->addAction(rename);
  file->addAction(remove);
  file->addAction(undoAction_);
  file->addSeparator();
  file->addAction(copy);
  file->addAction(exporting);
  file->addAction(QStringLiteral("フォルダーに表示(&S)"), this, &frmRecordings::showInFolder);
  file->addAction(QStringLiteral("フォルダーを開く(&O)"), this, &frmRecordings::openFolder);
  file->addSeparator();
  file->addAction(refresh);
  file->addSeparator();
  file->addAction(QStringLiteral("閉じる(&C)"), QKeySequence(Qt::Key_Escape), this, &QDialog::close)
      ->setShortcutContext(Qt::WidgetShortcut);  // Esc closes as a dialog does
  QMenu* edit = bar->addMenu(QStringLiteral("編集(&E)"));
  edit->addAction(undoAction_);
  edit->addSeparator();
  edit->addActions(edits);
  // The play and view menus come from the review pane and sit beside this window's own menus.
  bar->addMenu(review_->playMenu());
  bar->addMenu(review_->viewMenu());
  layout()->setMenuBar(bar);
  // The same commands on the list and on the waveform, by the mouse's right button or the
  // menu key.
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  // The list and the waveform get the same context menu.
  const QList<QAction*> context = edits + QList<QAction*>{separator, exporting, copy, rename, remove};
  for (QWidget* w : {static_cast<QWidget*>(view_), static_cast<QWidget*>(&review_->waveform())}) {
    w->setContextMenuPolicy(Qt::ActionsContextMenu);
    w->addActions(context);
  }
}

void frmRecordings::reviewCurrent() {
  const int row = currentRow();
  // The review says whether the list is empty or whether no row is chosen.
  if (row < 0) {
    review_->showNothing(list_->rowCount() == 0 ? QStringLiteral("録音はまだありません")
                                                : QStringLiteral("録音が選ばれていません"));
    return;
  }
  const RecordingEntry& entry = list_->entry(row);
  const LiveRecording now = recordingNow_ ? recordingNow_() : LiveRecording{};
  // A row is live only when it is the file being recorded now and the recorder supplies loudness
  // for it.
  const bool live = samePath(entry.path, now.path) && now.loudness;
  // reviewCurrent runs on every reset, removal and change of row, so the same file in the same
  // mode is not loaded again.
  if (entry.path == review_->path() && live == review_->live()) return;
  if (!entry.nameReads || !entry.readable) {
    review_->showNothing(QStringLiteral("「%1」は読めないため、波形を表示できません。").arg(entry.name));
    return;
  }
  // A zero duration is passed when the header cannot be trusted for its length.
  review_->showRecording(entry.path, entry.headerValid ? entry.durationMs : 0, live ? now.loudness : nullptr);
}

QString frmRecordings::saveFolder() const {
  // A folder cut when read is not the one chosen: none is listed until one is.
  const StoredSetting folder = settings_.saveFolder();
  return folder.cut ? QString() : folder.value;
}

void frmRecordings::refresh() {
  // The current row is remembered by its native path bytes, which match even for a name that does
  // not decode.
  const QByteArray kept = currentRow() >= 0 ? list_->entry(currentRow()).nativePath : QByteArray();
  const QString folder = saveFolder();
  // Only one folder is watched at a time: the old one is dropped before the new one is added.
  if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) watcher_->addPath(folder);
  // A folder that does not exist loads an empty list.
  list_->load(QFileInfo(folder).isDir() ? folder : QString());
  const int row = kept.isEmpty() ? -1 : list_->rowOf(kept);
  // When the remembered row has gone, the first row becomes current.
  if (list_->rowCount() > 0)
    view_->setCurrentIndex(list_->index(row >= 0 ? row : 0, RecordingList::Name));
}

void frmRecordings::showRecording(const QString& path) {
  refresh();
  // The path is looked up in the same encoded, absolute form as the rows' nativePath.
  const int row = list_->rowOf(QFile::encodeName(QFileInfo(path).absoluteFilePath()));
  if (row < 0) return;
  const QModelIndex index = list_->index(row, RecordingList::Name);
  view_->setCurrentIndex(index);
  view_->scrollTo(index);
}

void frmRecordings::showCount() {
  const QString folder = saveFolder();
  QString text;
  if (folder.isEmpty())
    text = QStringLiteral("保存先フォルダーが設定されていません。");
  else if (!QFileInfo(folder).isDir())
    text = QStringLiteral("保存先フォルダー「%1」はまだありません。").arg(folder);
  else
    text = QStringLiteral("%1 (%2 件)").arg(folder).arg(list_->rowCount());
  // What the recording that grows in the list records.
  if (const LiveRecording now = recordingNow_ ? recordingNow_() : LiveRecording{}; !now.path.isEmpty() && !now.input.isEmpty())
    text += QStringLiteral("　録音中: %1 (録音する音: %2)").arg(QFileInfo(now.path).fileName(), now.input);
  summaryLabel_->setText(text);
  summaryLabel_->setAccessibleName(text);
}

void frmRecordings::updateButtons() {
  const bool chosen = currentRow() >= 0;
  for (QPushButton* b : {playButton_, renameButton_, deleteButton_}) b->setEnabled(chosen);
  // The folder button works only while the folder exists.
  folderButton_->setEnabled(QFileInfo(saveFolder()).isDir());
}

void frmRecordings::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus goes to the list so that Enter, F2 and Delete work at once.
  view_->setFocus();
}

void frmRecordings::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The settings may have chosen another folder meanwhile.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
      QFileInfo(saveFolder()).absoluteFilePath() != QFileInfo(list_->folder()).absoluteFilePath())
    refresh();
}

int frmRecordings::currentRow() const {
  const QModelIndex i = view_->currentIndex();
  // -1 stands for no current row, and every command checks for it.
  return i.isValid() ? i.row() : -1;
}

void frmRecordings::playCurrent() {
  const int row = currentRow();
  if (row < 0) return;
  const RecordingEntry& entry = list_->entry(row);
  // A name that cannot be read stops playback first, and after that a file without read
  // permission.
  if (!entry.nameReads)
    say(QStringLiteral("「%1」は名前に読み取れない文字があるため、再生できません。F2 キーで名前を変えてから再生してください。")
            .arg(entry.name));
  else if (!entry.readable)
    say(QStringLiteral("「%1」は、読む権限がないため再生できません。").arg(entry.name));
  else
    emit playRequested(entry.path);
}

void frmRecordings::renameCurrent() {
  const int row = currentRow();
  // busy is checked before the editor opens, so a file being recorded never gets a name typed for
  // it.
  if (row < 0 || busy(row)) return;
  const QModelIndex name = list_->index(row, RecordingList::Name);
  // The current index moves to the name column so that the editor opens on the name.
  view_->setCurrentIndex(name);
  view_->edit(name);
}

void frmRecordings::say(const QString& text) {
  seams_.prompter->message(this, text, Prompter::Icon::Exclamation, Prompter::Buttons::Ok);
}

bool frmRecordings::busy(int row, const QString& what) {
  // Recorded by this program, or by another copy of it: their journal entries tell.
  const RecordingEntry& entry = list_->entry(row);
  // busy compares the row with this program's live recording and with the journal through
  // BeingRecorded; if either matches, it says `what`, or a general message when `what` is empty,
  // and returns true.
  if (!samePath(entry.path, recordingNow_ ? recordingNow_().path : QString()) && !BeingRecorded(entry.nativePath))
    return false;
  say(what.isEmpty() ? QStringLiteral("録音中のファイルは、録音が終わるまで名前の変更も削除もできません。") : what);
  return true;
}

void frmRecordings::gone(const QString& name) {
  say(QStringLiteral("「%1」はもうありません。一覧を新しくします。").arg(name));
  // Not at once: this may be in the middle of the list taking a typed name.
  QMetaObject::invokeMethod(this, &frmRecordings::refresh, Qt::QueuedConnection);
}

void frmRecordings::rename(int row, const QString& typed) {
  if (busy(row)) return;
  // The entry is copied, because renamed and refreshes change the list's rows before this method
  // is done with it.
  const RecordingEntry entry = list_->entry(row);
  QString name = typed.trimmed();
  // A blank name, spaces included, is ignored, and the old name stays.
  if (name.isEmpty()) return;
  // A line break (pasted), a tab and the like: setting.ini, where the latest recording's
  // path is kept, ends a value at a line break, and the list could not show the name.
  if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; })) {
    say(QStringLiteral("名前に改行やタブなどの制御文字は使えません。"));
    return;
  }
  // The suffix is added only when missing, in any case: "Meeting" becomes "Meeting.wma", and
  // "a.WMA" stays as it is.
  if (!name.endsWith(QStringLiteral(".wma"), Qt::CaseInsensitive)) name += QStringLiteral(".wma");
  if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
    say(QStringLiteral("名前に「/」は使えません。また、「.」で始まる名前は隠しファイルになるため使えません。"));
    return;
  }
  const QByteArray from = entry.nativePath;
  // The new path is the old folder's bytes plus the encoded name, so the folder part stays exact
  // even when it does not decode; "/rec/old.wma" with "new.wma" becomes "/rec/new.wma".
  const QByteArray to = from.left(from.lastIndexOf('/') + 1) + QFile::encodeName(name);
  const QString toPath = QFile::decodeName(to);
  // Any recording may become the latest one's name in setting.ini: only a path that is
  // read back from there as it is.
  switch (ValueStoreProblem(toPath)) {
    case StoreProblem::None:
      break;
    case StoreProblem::LineBreak:
      say(QStringLiteral("名前に改行やタブなどの制御文字は使えません。"));
      return;
    case StoreProblem::NotInCodePage:
      say(QStringLiteral("「%1」には、設定ファイルの文字コード (%2) にない文字があるため、この名前は使えません。")
              .arg(name, QString::fromLatin1(LocaleCodec::system().codeset())));
      return;
    case StoreProblem::TooLong:
      say(QStringLiteral("名前が長すぎます。もっと短い名前を付けてください。"));
      return;
  }
  const RenameResult result = RenameWithoutReplacing(from, to);
  switch (result.outcome) {
    case RenameResult::Outcome::Renamed:
      break;
    case RenameResult::Outcome::Taken:
      say(QStringLiteral("「%1」という名前のファイルがすでにあります。別の名前を付けてください。").arg(name));
      return;
    case RenameResult::Outcome::Gone:
      gone(entry.name);
      return;
    case RenameResult::Outcome::Failed: {
      // The message gives the system's reason on a second line.
      QString text = QStringLiteral("名前を変更できませんでした。") + QString::fromLatin1(kCrLf) + qt_error_string(result.error);
      // leftAt says where the file ended up when the rename stopped partway, so the user can find
      // it.
      if (!result.leftAt.isEmpty())
        text += QString::fromLatin1(kCrLf) +
                QStringLiteral("ファイルは「%1」にあります。").arg(QDir::toNativeSeparators(QFile::decodeName(result.leftAt)));
      qCWarning(lcPlayer) << "not renamed:" << from << "to" << to << qt_error_string(result.error) << result.leftAt;
      say(text);
      // A queued reload shows whatever state the folder was left in.
      QMetaObject::invokeMethod(this, &frmRecordings::refresh, Qt::QueuedConnection);
      return;
    }
  }
  qCInfo(lcPlayer) << "renamed" << from << "to" << to;
  // Other players show the title the file keeps: it follows the name where the header has
  // room for it, and is left as it was where it has none.
  const RetitleOutcome retitled = RetitleAsfFile(to, name);
  if (retitled.result == RetitleOutcome::Result::Retitled)
    qCInfo(lcPlayer) << "its title is now" << name;
  else if (retitled.result != RetitleOutcome::Result::Unchanged)
    qCWarning(lcPlayer) << "the title in" << to << "was left as it was:" << retitled.error;
  // The play button plays the latest recording under its new name.
  if (entry.nameReads && samePath(settings_.lastRecording(), entry.path)) settings_.setLastRecording(toPath);
  // The row is updated where it is, without reloading the folder.
  list_->renamed(row, to);
}

void frmRecordings::deleteCurrent() {
  // row is not const because it is looked up again after the question.
  int row = currentRow();
  if (row < 0 || busy(row)) return;
  const RecordingEntry entry = list_->entry(row);
  if (!entry.nameReads) {
    // The trash takes a file by a name it can write down, and this one has none.
    say(QStringLiteral("「%1」は名前に読み取れない文字があるため、このままではごみ箱に移せません。"
                       "F2 キーで名前を変えてから削除してください。")
            .arg(entry.name));
    return;
  }
  // A file that is no longer on disk is reported as gone, and the list is reloaded.
  if (!NameTaken(entry.nativePath)) {
    gone(entry.name);
    return;
  }
  // Any answer but Yes leaves the file where it is.
  if (seams_.prompter->message(this, QStringLiteral("「%1」をごみ箱に移しますか?").arg(entry.name),
                               Prompter::Icon::Question, Prompter::Buttons::YesNo) != Prompter::Answer::Yes)
    return;
  // The list may have been read again while the question waited.
  row = list_->rowOf(entry.nativePath);
  // A recording may have started on this file while the question waited.
  if (row >= 0 && busy(row)) return;
  // Into the desktop's trash, where it can be put back from: never removed for good. Qt
  // makes the trash folder, but not the data folder it lives in, which a new account may lack.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  QString inTrash;
  // A failed move is told apart by checking whether the file still exists.
  if (!QFile::moveToTrash(entry.path, &inTrash)) {
    if (!NameTaken(entry.nativePath))
      gone(entry.name);
    else
      say(QStringLiteral("「%1」をごみ箱に移せませんでした。ファイルはそのまま残っています。").arg(entry.name));
    return;
  }
  qCInfo(lcPlayer) << "moved to the trash:" << entry.path;
  // The Undoable holds the original path, where the trash put it, and nothing made.
  undo_ = {entry.path, inTrash, {}};
  offerUndo(QStringLiteral("「%1」をごみ箱に移しました。").arg(entry.name), kUndoMs);
  // moveToTrash may not say where the file went; without that path there is nothing to move back,
  // so the shortcut goes off again while the bar still tells what happened.
  undoAction_->setEnabled(!inTrash.isEmpty());
  list_->removed(row);
  if (list_->rowCount() > 0)
    view_->setCurrentIndex(list_->index(std::clamp(row, 0, list_->rowCount() - 1), RecordingList::Name));
}

void frmRecordings::offerUndo(const QString& text, int forMs) {
  undoText_->setText(text);
  undoBar_->setAccessibleName(text);
  undoBar_->show();
  undoAction_->setEnabled(true);
  // Starting the timer again cuts short the countdown of any earlier offer, whose undo_ has
  // already been replaced.
  undoTimer_->start(forMs);
}

void frmRecordings::forgetUndo() {
  undoTimer_->stop();
  undoBar_->hide();
  undoAction_->setEnabled(false);
  undo_ = {};
}

void frmRecordings::undo() {
  // A copy is taken, because forgetUndo clears undo_.
  const Undoable back = undo_;
  forgetUndo();
  // With no original, or with nothing trashed and nothing made, there is nothing to reverse.
  if (back.original.isEmpty() || (back.inTrash.isEmpty() && back.made.isEmpty())) return;
  const QString name = QFileInfo(back.original).fileName();
  if (!back.inTrash.isEmpty()) {
    // Never over a file that took its name meanwhile.
    if (NameTaken(back.original)) {
      say(QStringLiteral("「%1」という名前のファイルがもうあるため、元に戻せません。録音はごみ箱に残っています。").arg(name));
      return;
    }
    // The file is renamed back out of the trash folder into its old place.
    if (!QFile::rename(back.inTrash, back.original)) {
      say(QStringLiteral("「%1」を元に戻せませんでした。録音はごみ箱に残っています。").arg(name));
      return;
    }
    // What the trash kept of it, so that it does not list a file it no longer holds.
    const QFileInfo trashed(back.inTrash);
    // Under the freedesktop trash layout, files/a.wma has its record at info/a.wma.trashinfo
    // beside files.
    QFile::remove(trashed.dir().absoluteFilePath(QStringLiteral("../info/%1.trashinfo").arg(trashed.fileName())));
    qCInfo(lcPlayer) << "put back from the trash:" << back.original;
  }
  // What an edit made holds nothing the original does not: with the original back (or
  // never gone), it goes for good, not to the trash.
  for (const QString& made : back.made)
    if (QFile::remove(made)) qCInfo(lcPlayer) << "removed what an edit made:" << made;
  // The list is reloaded and the original selected again.
  showRecording(back.original);
}

void frmRecordings::copyCurrent() {
  const int row = currentRow();
  if (row < 0) return;
  // mimeData gives the same data a drag would, and no copy is made when it returns null.
  if (QMimeData* data = list_->mimeData({list_->index(row, RecordingList::Name)}))
    QGuiApplication::clipboard()->setMimeData(data);
}

void frmRecordings::showInFolder() {
  const int row = currentRow();
  QDBusConnection bus = QDBusConnection::sessionBus();
  // With no row, a name that does not read, or no session bus, the folder itself is opened.
  if (row < 0 || !list_->entry(row).nameReads || !bus.isConnected()) return openFolder();
  // The desktop's file managers answer this; without one, the folder opens as before.
  QDBusMessage call =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                     QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes a list of URIs and a startup id, which is left empty here.
  call << QStringList{QUrl::fromLocalFile(list_->entry(row).path).toString()} << QString();
  // The call is asynchronous with a 5000 ms timeout, so the window keeps working while it waits.
  auto* reply = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
  connect(reply, &QDBusPendingCallWatcher::finished, this, [this, reply] {
    // The watcher is freed after its one answer, whether or not it is an error.
    reply->deleteLater();
    if (reply->isError()) {
      qCInfo(lcPlayer) << "no file manager showed the file:" << reply->error().message();
      openFolder();
    }
  });
}

namespace {

const QStringList& exportFilters() {
  // In the order of ExportFormat.
  static const QStringList filters{QStringLiteral("MP3 (*.mp3)"), QStringLiteral("M4A (AAC) (*.m4a)"),
                                   QStringLiteral("Opus (*.opus)"), QStringLiteral("FLAC (*.flac)"),
                                   QStringLiteral("WAV (*.wav)")};
  return filters;
}

}  // namespace

void frmRecordings::exportCurrent() {
  const int row = currentRow();
  if (row < 0) return;
  const RecordingEntry entry = list_->entry(row);
  if (busy(row)) return;
  if (!entry.nameReads) {
    say(QStringLiteral("「%1」は名前に読み取れない文字があるため、書き出せません。F2 キーで名前を変えてください。").arg(entry.name));
    return;
  }
  if (export_->running()) {
    say(QStringLiteral("ほかの録音を書き出しています。終わってからもう一度選んでください。"));
    return;
  }
  // The stretch selected in its waveform, or the whole recording.
  const WaveformView& wave = review_->waveform();
  // A selection counts only when the review shows this very file and has a stretch selected in it.
  const bool stretch = samePath(review_->path(), entry.path) && wave.selectionFrom() >= 0;
  const QFileInfo file(entry.path);
  QString base = file.completeBaseName();
  // "talk" with a selection from 60000 to 125000 becomes "talk_00-01-00-00-02-05".
  if (stretch) base += QStringLiteral("_%1-%2").arg(StretchText(wave.selectionFrom()), StretchText(wave.selectionTo()));
  int chosen = exportFilter_;
  // A stored index out of range is pulled to the first or the last format.
  const auto format = [](int index) { return ExportFormat(std::clamp(index, 0, int(ExportFormat::Wav))); };
  // The suggested file sits beside the source and has the suffix of the filter chosen last time.
  QString target = seams_.prompter->chooseSaveFile(
      this, QStringLiteral("書き出し"), file.dir().filePath(base + QLatin1Char('.') + SoundExport::suffixOf(format(chosen))),
      exportFilters(), &chosen);
  if (target.isEmpty()) return;
  // The filter is remembered for the next export from this window.
  exportFilter_ = chosen;
  const QString suffix = SoundExport::suffixOf(format(chosen));
  // A typed suffix that does not match the format gets the right one added after it: "a.mp3"
  // exported as FLAC becomes "a.mp3.flac".
  if (QFileInfo(target).suffix().compare(suffix, Qt::CaseInsensitive) != 0) target += QLatin1Char('.') + suffix;

  ExportJob job;
  job.source = entry.path;
  job.target = target;
  job.format = format(chosen);
  if (stretch) {
    job.fromMs = wave.selectionFrom();
    job.toMs = wave.selectionTo();
  }
  const std::optional<AsfInfo> info = ReadAsfInfo(entry.path);
  // The header's title is used when it has one, and otherwise the file's base name; its marks
  // become chapters.
  job.title = info && !info->title.isEmpty() ? info->title : file.completeBaseName();
  if (info && info->created.isValid()) job.began = info->created.toString(Qt::ISODate);
  if (info)
    for (const asf::Mark& mark : info->marks) job.chapters.push_back({mark.ms, mark.name});
  // When the start is refused, no dialog is shown and no target is kept.
  if (!export_->start(job)) return;
  exportTarget_ = target;
  exportProgress_ = showProgress(QStringLiteral("「%1」を書き出しています…").arg(QFileInfo(target).fileName()),
                                 QStringLiteral("exportProgress"), QStringLiteral("Tallowen - 書き出し"));
  // These connections are made for each job and end with the dialog when it is deleted.
  connect(export_, &SoundExport::progress, exportProgress_, &QProgressDialog::setValue);
  connect(exportProgress_, &QProgressDialog::canceled, export_, &SoundExport::cancel);
  qCInfo(lcPlayer) << "exporting" << entry.path << "to" << target;
}

void frmRecordings::exportEnded(bool done, const QString& why) {
  if (exportProgress_) {
    // The dialog is taken out of the way before the result is reported.
    exportProgress_->disconnect(this);
    exportProgress_->deleteLater();
    exportProgress_ = nullptr;
  }
  const QString name = QFileInfo(exportTarget_).fileName();
  // A failure without a reason is not reported to the user.
  if (done) {
    qCInfo(lcPlayer) << "exported" << exportTarget_;
    seams_.prompter->notice(this, QStringLiteral("「%1」に書き出しました。").arg(QDir::toNativeSeparators(exportTarget_)),
                            Prompter::Icon::Information);
  } else if (!why.isEmpty()) {
    qCWarning(lcPlayer) << "the export failed:" << why;
    say(QStringLiteral("「%1」に書き出せませんでした。ファイルは作られていません。").arg(name) + QString::fromLatin1(kCrLf) + why);
  }
}

QProgressDialog* frmRecordings::showProgress(const QString& text, const QString& name, const QString& title) {
  // The range is 0 to 1000, which the job's progress signal is wired into.
  auto* dialog = new QProgressDialog(text, QStringLiteral("キャンセル"), 0, 1000, this);
  dialog->setObjectName(name);
  dialog->setWindowTitle(title);
  dialog->setWindowModality(Qt::NonModal);
  // With auto-close and auto-reset off, the dialog stays until the ended handler deletes it; a job
  // done within 300 ms shows no dialog.
  dialog->setAutoClose(false);
  dialog->setAutoReset(false);
  dialog->setMinimumDuration(300);
  return dialog;
}

void frmRecordings::editCurrent(EditKind kind) {
  const int row = currentRow();
  if (row < 0) return;
  const RecordingEntry entry = list_->entry(row);
  if (busy(row, QStringLiteral("録音中のファイルは、録音が終わるまで編集できません。"))) return;
  if (!entry.nameReads) {
    say(QStringLiteral("「%1」は名前に読み取れない文字があるため、編集できません。F2 キーで名前を変えてください。").arg(entry.name));
    return;
  }
  if (edit_->running()) {
    say(QStringLiteral("ほかの録音を編集しています。終わってからもう一度選んでください。"));
    return;
  }
  CutSource source;
  // ReadCutSource throws RecordingError for a file that cannot be cut this way, and the message
  // then points to exporting.
  try {
    source = ReadCutSource(entry.path);
  } catch (const RecordingError& e) {
    qCWarning(lcPlayer) << "not editable:" << e.detail();
    say(QStringLiteral("「%1」は、音質を落とさずに切り分けられる形式ではないため、編集できません。"
                       "「書き出し」で別の形式にすることはできます。")
            .arg(entry.name) +
        QString::fromLatin1(kCrLf) + e.detail());
    return;
  }
  // Where the user is in its waveform, when it shows there.
  const WaveformView& wave = review_->waveform();
  EditPlace place;
  place.lengthMs = source.durationMs;
  for (const asf::Mark& m : source.marks) place.marksMs.push_back(m.ms);
  // The waveform's selection and position are used only when the review shows this file; otherwise
  // there is no selection and the position is 0.
  if (samePath(review_->path(), entry.path)) {
    place.selectionFrom = wave.selectionFrom();
    place.selectionTo = wave.selectionTo();
    place.positionMs = wave.value();
  }
  // The block length comes from the source, so pieces follow its own blocks.
  const EditPlan plan = PlanEdit(kind, entry.path, place, source.blockMs());
  if (!plan.refusal.isEmpty()) {
    say(plan.refusal);
    return;
  }
  if (!edit_->start(plan.job)) return;
  // The source is kept for editEnded, which needs it for the question and the undo.
  editSource_ = entry.path;
  editProgress_ = showProgress(QStringLiteral("「%1」を編集しています…").arg(entry.name), QStringLiteral("editProgress"),
                               QStringLiteral("Tallowen - 編集"));
  connect(edit_, &RecordingEdit::progress, editProgress_, &QProgressDialog::setValue);
  connect(editProgress_, &QProgressDialog::canceled, edit_, &RecordingEdit::cancel);
  qCInfo(lcPlayer) << "editing" << entry.path << "into" << plan.job.names;
}

void frmRecordings::editEnded(const EditOutcome& outcome) {
  if (editProgress_) {
    editProgress_->deleteLater();
    editProgress_ = nullptr;
  }
  // The field is cleared as it is read, so a later outcome cannot reuse it.
  const QString source = std::exchange(editSource_, QString());
  const QString name = QFileInfo(source).fileName();
  // A failure without a reason is not reported to the user.
  if (!outcome.done) {
    if (!outcome.why.isEmpty()) {
      qCWarning(lcPlayer) << "the edit failed:" << outcome.why;
      say(QStringLiteral("「%1」を編集できませんでした。元の録音はそのままで、新しいファイルは作られていません。").arg(name) +
          QString::fromLatin1(kCrLf) + outcome.why);
    }
    return;
  }
  qCInfo(lcPlayer) << "edited" << source << "into" << outcome.made;
  // The first new file is selected before the question, and again at the end, because a trash move
  // changes the folder.
  showRecording(outcome.made.first());
  QStringList names;
  for (const QString& made : outcome.made) names.push_back(QStringLiteral("「%1」").arg(QFileInfo(made).fileName()));
  // A split into three gives "3 個の録音 (...)" with the names joined.
  const QString made =
      outcome.made.size() == 1
          ? QStringLiteral("新しい録音%1を作りました。").arg(names.first())
          : QStringLiteral("%1 個の録音 (%2) に分けました。").arg(outcome.made.size()).arg(names.join(QStringLiteral("、")));
  // The user decides what becomes of the original; it stays unless told.
  const bool trash = seams_.prompter->message(this,
                                              made + QString::fromLatin1(kCrLf) +
                                                  QStringLiteral("元の録音「%1」をごみ箱に移しますか?").arg(name),
                                              Prompter::Icon::Question, Prompter::Buttons::YesNo) == Prompter::Answer::Yes;
  QString inTrash;
  if (trash) {
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (QFile::moveToTrash(source, &inTrash))
      qCInfo(lcPlayer) << "moved to the trash:" << source;
    else
      say(QStringLiteral("「%1」をごみ箱に移せませんでした。ファイルはそのまま残っています。").arg(name));
  }
  // The undo is kept even when the original stays, so that undoing removes what the edit made.
  undo_ = {source, inTrash, outcome.made};
  // An edit gets 30 s to undo, against 10 s for a delete.
  offerUndo(inTrash.isEmpty() ? made : made + QStringLiteral("元の録音はごみ箱にあります。"), kUndoEditMs);
  showRecording(outcome.made.first());
}

void frmRecordings::openFolder() {
  const QString folder = saveFolder();
  // xdg-open is given the save folder, and a failed start is told to the user with the folder.
  if (seams_.launcher->start(QStringLiteral("xdg-open"), {folder})) return;
  seams_.prompter->message(this, QStringLiteral("ファイル マネージャーを起動できませんでした。") +
                                     QString::fromLatin1(kCrLf) + folder,
                           Prompter::Icon::Exclamation, Prompter::Buttons::Ok);
}

}  // namespace tallowen
