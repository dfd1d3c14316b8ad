/*
 * Drives the settings dialog frmConfig through its child widgets, found by object name, against a
 * FakeSystem and a settings file that each fixture test starts and ends without, then checks what
 * reaches that file. The dialog reads the stored settings when it is constructed, so a test that
 * needs a value seen writes it with WriteSetting before calling loaded(). OK is pressed through
 * ok(), which types the folder first. Results are read back with ReadSetting, or as raw bytes to
 * prove nothing was written. The fake prompter and help objects record messages, folder requests
 * and help calls for the tests to inspect, and the last test checks that the main window reuses
 * one non-modal dialog.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "config/frmConfig.h"
#include "app/FirstStart.h"
#include "app/Form1.h"
#include "recording/Profiles.h"
#include "recording/RecordingPlan.h"
#include "settings/modINI.h"
#include "support/FakeSeams.h"
#include "support/Wait.h"
#include "support/Widgets.h"

using namespace tallowen;
using namespace tallowen::test;

namespace {

// Collects every item's text in index order, so a whole list can be compared in one expectation.
QStringList listed(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// An empty result is how tests tell that nothing was written. Comparing the bytes before and after
// an action also catches a rewrite of unchanged values.
QByteArray settingsBytes() {
  QFile f(SettingsFilePath());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each accessor relies on find locating the child with that object name; the names are generic, so
// these give the tests readable roles.
QLineEdit* folderEdit(const QWidget* dialog) { return find<QLineEdit>(dialog, "Text1"); }
QComboBox* qualityBox(const QWidget* dialog) { return find<QComboBox>(dialog, "Combo1"); }
QComboBox* inputBox(const QWidget* dialog) { return find<QComboBox>(dialog, "Combo2"); }
QPushButton* okButton(const QWidget* dialog) { return find<QPushButton>(dialog, "Command1"); }
QPushButton* browseButton(const QWidget* dialog) { return find<QPushButton>(dialog, "Command2"); }
QPushButton* cancelButton(const QWidget* dialog) { return find<QPushButton>(dialog, "Command3"); }

// Each test gets a new FakeSystem and an absent settings file, so no stored value or recorded
// prompt carries over between tests.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removing the file first means one left by an interrupted earlier run cannot supply values.
    QFile::remove(SettingsFilePath());
    // dir_ is a real, existing folder that the dialog can accept and store.
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override { QFile::remove(SettingsFilePath()); }

  // Each call builds a new dialog that loads whatever is stored at that moment, which is how tests
  // see what reopening would show.
  std::unique_ptr<frmConfig> loaded() { return std::make_unique<frmConfig>(sys_.seams(), sys_.settings); }
  // The folder is set before the click because OK validates and stores that text together with the
  // other controls' current values.
  void ok(frmConfig& dialog, const QString& folder) {
    folderEdit(&dialog)->setText(folder);
    okButton(&dialog)->click();
  }
  QString readFolder() { return ReadSetting(QStringLiteral("SaveTo"), QStringLiteral("Path")); }

  QTemporaryDir dir_;
  FakeSystem sys_;
};

TEST_F(ConfigTest, DialogHasItsControlsInPlace) {
  auto dialog = loaded();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Tallowen - 設定変更"));
  // Two rows more than the Windows program's, below its buttons: the rest where it was.
  EXPECT_EQ(dialog->size(), QSize(480, 206));
  // Equal minimum and maximum sizes keep the dialog from being resized.
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
  EXPECT_FALSE(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(folderEdit(dialog.get())->geometry(), QRect(8, 24, 401, 18));
  EXPECT_EQ(browseButton(dialog.get())->text(), QStringLiteral("参照"));
  EXPECT_EQ(qualityBox(dialog.get())->geometry(), QRect(8, 64, 465, 20));
  EXPECT_TRUE(qualityBox(dialog.get())->isEditable());
  EXPECT_EQ(okButton(dialog.get())->text(), QStringLiteral("OK"));
  EXPECT_EQ(cancelButton(dialog.get())->text(), QStringLiteral("キャンセル"));
  EXPECT_EQ(find<QLabel>(dialog.get(), "Label1")->text(), QStringLiteral("保存場所"));
  EXPECT_EQ(find<QLabel>(dialog.get(), "Label2")->text(), QStringLiteral("録音品質"));
  EXPECT_EQ(find<QLabel>(dialog.get(), "Label3")->text(), QStringLiteral("録音する音"));
  EXPECT_EQ(inputBox(dialog.get())->geometry(), QRect(8, 136, 465, 20));
  EXPECT_EQ(okButton(dialog.get())->geometry().top(), 88);
  EXPECT_EQ(find<QLabel>(dialog.get(), "Label4")->text(), QStringLiteral("自動録音のしきい値"));
  EXPECT_EQ(find<QLabel>(dialog.get(), "Label5")->text(), QStringLiteral("待機するまでの無音"));
  auto* threshold = find<QSpinBox>(dialog.get(), "Spin1");
  auto* hold = find<QDoubleSpinBox>(dialog.get(), "Spin2");
  EXPECT_EQ(threshold->geometry().top(), 177);
  // The input box spans 136 to 155 (top plus height 20, less one), so a top of 177 leaves the
  // voice row clear below it.
  EXPECT_GT(threshold->geometry().top(), inputBox(dialog.get())->geometry().bottom());
  // The combo boxes end at QRect::right 8 + 465 - 1 = 472, so the hold box may end at most one
  // pixel past them.
  EXPECT_LE(hold->geometry().right(), 473);
  // Tab order: folder, quality, OK, browse, cancel, what is recorded, and the voice row.
  dialog->show();
  // Keyboard focus only moves inside an active window, so the dialog is activated before tabbing.
  QApplication::setActiveWindow(dialog.get());
  folderEdit(dialog.get())->setFocus();
  for (QWidget* next : std::initializer_list<QWidget*>{qualityBox(dialog.get()), okButton(dialog.get()),
                                                       browseButton(dialog.get()), cancelButton(dialog.get()),
                                                       inputBox(dialog.get()), threshold, hold}) {
    // Each Tab goes to whatever holds focus now. The focus may land on the expected widget or on a
    // child of it, since editable combo boxes and spin boxes can pass focus to an inner line edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == next || next->isAncestorOf(focused)) << next->objectName().toStdString();
  }

  dialog->show();
  folderEdit(dialog.get())->setFocus();
  // Esc is sent to the dialog and Return to the folder field, the two keys a default dialog would
  // close on.
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  QTest::keyClick(folderEdit(dialog.get()), Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible()) << "neither Esc nor Enter closes it";
  EXPECT_TRUE(settingsBytes().isEmpty()) << "nor stores anything";
}

// The voice-operated recording's threshold and hold time: speech's defaults, what is
// stored as the dialog can show it, and OK keeps them in a section of their own.
TEST_F(ConfigTest, TheVoiceRowKeepsThresholdAndHoldInASectionOfTheirOwn) {
  {
    auto dialog = loaded();
    // With nothing stored, the spin boxes show -40 and 2.0.
    EXPECT_EQ(find<QSpinBox>(dialog.get(), "Spin1")->value(), -40);
    EXPECT_DOUBLE_EQ(find<QDoubleSpinBox>(dialog.get(), "Spin2")->value(), 2.0);
    find<QSpinBox>(dialog.get(), "Spin1")->setValue(-35);
    find<QDoubleSpinBox>(dialog.get(), "Spin2")->setValue(3.5);
    // A real folder is given so that OK succeeds and stores the voice values.
    ok(*dialog, dir_.path());
  }
  EXPECT_EQ(ReadSetting(QStringLiteral("VoiceOperated"), QStringLiteral("Threshold")), QStringLiteral("-35"));
  EXPECT_EQ(ReadSetting(QStringLiteral("VoiceOperated"), QStringLiteral("Hold")), QStringLiteral("3.5"));
  EXPECT_EQ(ReadSetting(QStringLiteral("SaveTo"), QStringLiteral("Path")), dir_.path()) << "the rest as it was";
  // Hand-edited values beyond what the dialog offers are shown at its nearest, and text
  // that is no number as the default.
  WriteSetting(QStringLiteral("VoiceOperated"), QStringLiteral("Threshold"), QStringLiteral("-200"));
  WriteSetting(QStringLiteral("VoiceOperated"), QStringLiteral("Hold"), QStringLiteral("x"));
  auto dialog = loaded();
  // -200 lies below the spin box's lowest value, so -70 is shown, and the unparsable "x" falls
  // back to 2.0.
  EXPECT_EQ(find<QSpinBox>(dialog.get(), "Spin1")->value(), -70);
  EXPECT_DOUBLE_EQ(find<QDoubleSpinBox>(dialog.get(), "Spin2")->value(), 2.0);
}

// What is recorded: the default input first, each input of the sound server by its name,
// the computer's own sound and both; monitors are never offered as inputs. The choice is
// kept in a section of its own, and one that is not plugged in stays chosen, by its name.
TEST_F(ConfigTest, TheInputChoiceListsTheServersInputsAndKeepsItsOwnSection) {
  auto dialog = loaded();
  QComboBox* box = inputBox(dialog.get());
  const QStringList items = listed(box);
  // At least the default input and the two computer-sound entries must be present.
  ASSERT_GE(items.size(), 3);
  EXPECT_EQ(items.first(), QStringLiteral("既定の入力"));
  EXPECT_EQ(items.mid(items.size() - 2),
            (QStringList{QStringLiteral("このコンピューターの音"), QStringLiteral("マイクとこのコンピューターの音")}));
  EXPECT_EQ(box->currentIndex(), 0) << "the default, until another is chosen";
  // Item data holds each source's identifier, and no identifier may end in .monitor.
  for (int i = 0; i < box->count(); ++i) EXPECT_FALSE(box->itemData(i).toString().endsWith(QStringLiteral(".monitor")));
  const int mic = box->findData(QStringLiteral("mic"));
  // The rest of the test needs a source with the identifier mic, which only some sound servers
  // provide.
  if (mic < 0) GTEST_SKIP() << "no test sound server with its microphone";
  box->setCurrentIndex(mic);
  // The display text is taken before OK so that it can be compared with the stored Name.
  const QString name = box->currentText();
  ok(*dialog, dir_.path());
  EXPECT_EQ(ReadSetting(QStringLiteral("Input"), QStringLiteral("Source")), QStringLiteral("mic"));
  EXPECT_EQ(ReadSetting(QStringLiteral("Input"), QStringLiteral("Name")), name);
  EXPECT_EQ(readFolder(), dir_.path()) << "the other settings as they were";

  WriteSetting(QStringLiteral("Input"), QStringLiteral("Source"), QStringLiteral("usb-headset"));
  WriteSetting(QStringLiteral("Input"), QStringLiteral("Name"), QStringLiteral("ヘッドセット"));
  auto again = loaded();
  // A stored source that the server does not list is shown by its stored name with a suffix, and
  // it stays selected.
  EXPECT_EQ(inputBox(again.get())->currentText(), QStringLiteral("ヘッドセット (見つかりません)"));
  ok(*again, dir_.path());
  // OK keeps the absent source's identifier and name unchanged instead of replacing them with the
  // default.
  EXPECT_EQ(ReadSetting(QStringLiteral("Input"), QStringLiteral("Source")), QStringLiteral("usb-headset")) << "kept";
  EXPECT_EQ(ReadSetting(QStringLiteral("Input"), QStringLiteral("Name")), QStringLiteral("ヘッドセット"));
}

// Video and screen-capture profiles are left out, as the Windows encoder listed them.
TEST(ConfigProfiles, AudioProfilesOnlyAreListed) {
  // isListed is static, so it is checked without a dialog. Upper-case VIDEO passes while Video and
  // video are refused, so its match does not ignore case.
  for (const char* name : {"Voice A", "VIDEO IN CAPITALS", "Twice"}) EXPECT_TRUE(frmConfig::isListed(QString::fromUtf8(name)));
  for (const char* name : {"Video 1", "my video", "ビデオ高画質", "Screen capture 8"})
    EXPECT_FALSE(frmConfig::isListed(QString::fromUtf8(name))) << name;
}

TEST_F(ConfigTest, LoadingKeepsTheStoredNameAndListsTheQualities) {
  WriteSetting(QStringLiteral("Profile"), QStringLiteral("Prof"), QStringLiteral("A name no longer offered"));
  auto dialog = loaded();
  QStringList all;
  // The expected list comes from the default ProfileCollection, in its own order.
  for (int i = 0; i < ProfileCollection().count(); ++i) all << ProfileCollection().item(i).name;
  EXPECT_EQ(listed(qualityBox(dialog.get())), all);
  // A stored name missing from the list still becomes the box's edit text.
  EXPECT_EQ(qualityBox(dialog.get())->currentText(), QStringLiteral("A name no longer offered"));
  // With no folder stored, Rec beside the executable is proposed.
  EXPECT_EQ(folderEdit(dialog.get())->text(), QCoreApplication::applicationDirPath() + QStringLiteral("/Rec"));
  EXPECT_FALSE(QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/Rec")))
      << "not created by loading";
  EXPECT_TRUE(sys_.prompter.messages.empty());

  // OK creates the proposed folder, so it is removed at the end, leaving the not-created check
  // valid for later tests.
  okButton(dialog.get())->click();
  EXPECT_EQ(ReadSetting(QStringLiteral("Profile"), QStringLiteral("Prof")),
            QStringLiteral("A name no longer offered"));
  QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/Rec")).removeRecursively();
}

// Nothing stored: speech is proposed, and OK records with it, with no question after.
TEST_F(ConfigTest, NothingStoredProposesTheQualityForSpeechAndOkKeepsIt) {
  auto dialog = loaded();
  QComboBox* box = qualityBox(dialog.get());
  EXPECT_EQ(box->count(), ProfileCollection().count());
  // The speech profile is item 1, selected by index rather than set as text.
  EXPECT_EQ(box->currentText(), QStringLiteral("音声 標準 (32 kbps, 22 kHz, モノラル)"));
  EXPECT_EQ(box->currentIndex(), 1) << "chosen in the list, not typed";
  ok(*dialog, dir_.path());
  EXPECT_EQ(ReadSetting(QStringLiteral("Profile"), QStringLiteral("Prof")), box->itemText(1));
  // PlanRecording accepts the stored name as a chosen quality, so recording proceeds without
  // asking.
  EXPECT_TRUE(PlanRecording(ReadSetting(QStringLiteral("Profile"), QStringLiteral("Prof")), readFolder(), false)
                  .qualityChosen());
}

TEST(ConfigProfiles, SpeechIsProposedInOneChannelWithItsSibilantsAtTheSmallestSize) {
  // The default collection's speech profile runs at 32000 bits per second.
  EXPECT_EQ(ProfileCollection().forSpeech().bitRate, 32000);
  // Whatever the list: mono and 22 kHz at least, the smallest of those.
  const ProfileCollection other({{QStringLiteral("stereo"), 44100, 2, 64000},
                                 {QStringLiteral("narrow"), 16000, 1, 24000},
                                 {QStringLiteral("wide, large"), 44100, 1, 96000},
                                 {QStringLiteral("wide"), 32000, 1, 48000}});
  // Traced: stereo is out for two channels and narrow for 16 kHz. Of the two remaining mono
  // entries at 22 kHz or more, wide at 48000 is smaller than wide, large at 96000.
  EXPECT_EQ(other.forSpeech().name, QStringLiteral("wide"));
  // None fits: the first.
  const ProfileCollection music({{QStringLiteral("stereo"), 44100, 2, 64000}, {QStringLiteral("cd"), 44100, 2, 128000}});
  // Neither entry is mono, so forSpeech falls back to index 0.
  EXPECT_EQ(music.forSpeech().name, QStringLiteral("stereo"));
}

// A click on the box's text opens the list, as a click on its arrow does.
TEST_F(ConfigTest, AClickOnTheQualityTextOpensItsList) {
  auto dialog = loaded();
  dialog->show();
  QComboBox* box = qualityBox(dialog.get());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  // The click lands 10 pixels into the line edit at half its height, away from the arrow.
  QTest::mouseClick(box->lineEdit(), Qt::LeftButton, {}, QPoint(10, box->lineEdit()->height() / 2));
  // waitUntil polls the condition until it holds or its limit of 2000 runs out, since the popup
  // opens asynchronously.
  ASSERT_TRUE(waitUntil([&] { return box->view()->isVisible(); }, 2000)) << "the list did not open";
  // Closing the popup first means the focus check looks at the dialog and not at the list.
  box->hidePopup();
  EXPECT_EQ(dialog->focusWidget(), box) << "and the box took the focus";
}

TEST_F(ConfigTest, AMissingRecordingModuleWarnsOpensHelpAndShowsWhatWasLoaded) {
  WriteSetting(QStringLiteral("Profile"), QStringLiteral("Prof"), QStringLiteral("Voice A"));
  WriteSetting(QStringLiteral("SaveTo"), QStringLiteral("Path"), dir_.path());
  // The module the program loads from its own folder is not there.
  const QString module = QCoreApplication::applicationDirPath() + QStringLiteral("/libtallowen_codec.so");
  const QString away = module + QStringLiteral(".away");
  ASSERT_TRUE(QFile::rename(module, away));
  // The guard renames the module back even when an ASSERT ends the test early.
  const auto putBack = qScopeGuard([&] { QFile::rename(away, module); });
  auto dialog = loaded();
  // Loading alone must raise exactly one warning.
  ASSERT_EQ(sys_.prompter.messages.size(), 1u);
  EXPECT_EQ(
      sys_.prompter.messages[0].text,
      QStringLiteral("Windows Media Encoderのインストールがまだ終了していません。しばらくおまちください。\r\n"
                     "この現象に関する情報がヘルプにありますのでご覧ください。"));
  EXPECT_EQ(sys_.prompter.messages[0].icon, Prompter::Icon::Exclamation);
  ASSERT_EQ(sys_.help.calls.size(), 1u);
  EXPECT_EQ(sys_.help.calls[0].owner, dialog.get());
  // Help opens at topic 1 of the help file in the program folder, owned by the dialog.
  EXPECT_EQ(sys_.help.calls[0].topic, 1);
  EXPECT_EQ(sys_.help.calls[0].file,
            QCoreApplication::applicationDirPath() + QStringLiteral("/TallowenHelp.chm"));
  // The list stays empty, yet the stored quality name and folder are still shown.
  EXPECT_EQ(qualityBox(dialog.get())->count(), 0);
  EXPECT_EQ(qualityBox(dialog.get())->currentText(), QStringLiteral("Voice A"));
  EXPECT_EQ(folderEdit(dialog.get())->text(), dir_.path());
}

TEST_F(ConfigTest, OkStoresTheFolderLessOneSeparatorThenTheProfile) {
  const QString voice = dir_.filePath(QStringLiteral("voice"));
  {
    auto dialog = loaded();
    qualityBox(dialog.get())->setEditText(QStringLiteral("typed quality"));
    // A trailing separator is given to show that OK strips it.
    ok(*dialog, voice + QStringLiteral("/"));
  }
  EXPECT_EQ(readFolder(), voice);
  EXPECT_TRUE(QFileInfo(voice).isDir()) << "the folder is made";
  EXPECT_EQ(ReadSetting(QStringLiteral("Profile"), QStringLiteral("Prof")), QStringLiteral("typed quality"));
  const QByteArray file = settingsBytes();
  // The SaveTo section must come before Profile in the file, proving the order of the writes.
  EXPECT_LT(file.indexOf("[SaveTo]"), file.indexOf("[Profile]")) << "the folder is written first";

  // Each case pairs typed text with what is stored. A doubled separator loses only one, the root
  // keeps its only one, empty stays empty, and text without a separator is unchanged.
  const struct {
    QString typed, stored;
  } cases[] = {{voice + QStringLiteral("//"), voice + QStringLiteral("/")},
               {QStringLiteral("/"), QStringLiteral("/")},
               {QString(), QString()},
               {voice, voice}};
  for (const auto& c : cases) {
    auto dialog = loaded();
    ok(*dialog, c.typed);
    EXPECT_EQ(readFolder(), c.stored) << c.typed.toStdString();
  }
  // The root keeps its separator, so that it still names the root when loaded again.
  ok(*loaded(), QStringLiteral("/"));
  EXPECT_EQ(folderEdit(loaded().get())->text(), QStringLiteral("/"));

  auto dialog = loaded();
  const QString deep = dir_.filePath(QStringLiteral("missing/deeper"));
  ok(*dialog, deep);
  EXPECT_EQ(readFolder(), deep) << "stored even though it cannot be made";
  // Only the last level is created, so missing/deeper fails, yet it is still stored and the dialog
  // still closes.
  EXPECT_FALSE(QFileInfo::exists(deep)) << "one level only";
  EXPECT_TRUE(sys_.prompter.messages.empty()) << "failures are silent";
  EXPECT_FALSE(dialog->isVisible());
}

// A folder is kept only as it reads back: one that would come back cut, or broken at a
// line, is refused with the reason, and nothing is stored.
TEST_F(ConfigTest, AFolderThatCannotBeStoredAsItIsIsRefusedWithItsReason) {
  WriteSetting(QStringLiteral("SaveTo"), QStringLiteral("Path"), dir_.path());
  const QByteArray before = settingsBytes();
  const struct {
    QString folder;
    QString reason;
  } cases[] = {
      {QStringLiteral("/tmp/") + QString(340, QChar(0x97f3)), QStringLiteral("長すぎて")},
      {dir_.filePath(QStringLiteral("one\ntwo")), QStringLiteral("改行")},
  };
  for (const auto& c : cases) {
    auto dialog = loaded();
    dialog->show();
    // The FakeSystem outlives each loop pass, so earlier messages are cleared before counting this
    // pass's.
    sys_.prompter.messages.clear();
    ok(*dialog, c.folder);
    ASSERT_EQ(sys_.prompter.messages.size(), 1u);
    EXPECT_TRUE(sys_.prompter.messages[0].text.contains(c.reason)) << sys_.prompter.messages[0].text.toStdString();
    EXPECT_EQ(sys_.prompter.messages[0].icon, Prompter::Icon::Exclamation);
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays for another choice";
    // A refusal must leave the file byte-for-byte as it was.
    EXPECT_EQ(settingsBytes(), before);
  }
  // A folder just short enough is kept whole.
  const QString longest = QStringLiteral("/tmp/") + QString(339, QChar(0x97f3));
  ok(*loaded(), longest);
  EXPECT_EQ(readFolder(), longest);
}

TEST_F(ConfigTest, CancelAndTheCloseBoxStoreNothing) {
  WriteSetting(QStringLiteral("SaveTo"), QStringLiteral("Path"), dir_.path());
  const QByteArray before = settingsBytes();
  // The Cancel button and closing the window are each tried with the same edits pending.
  for (bool closeBox : {false, true}) {
    auto dialog = loaded();
    dialog->show();
    folderEdit(dialog.get())->setText(QStringLiteral("/elsewhere"));
    qualityBox(dialog.get())->setEditText(QStringLiteral("Twice"));
    if (closeBox)
      dialog->close();
    else
      cancelButton(dialog.get())->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(settingsBytes(), before);
  }
  // Cancelling must not create the typed folder either.
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/elsewhere")));
}

TEST_F(ConfigTest, BrowseReplacesTheFolderUnlessCancelled) {
  auto dialog = loaded();
  folderEdit(dialog.get())->setText(QStringLiteral("/typed"));
  browseButton(dialog.get())->click();
  // With no answer set, the folder request returns nothing and the typed text stays.
  ASSERT_EQ(sys_.prompter.folderRequests.size(), 1u);
  EXPECT_EQ(sys_.prompter.folderRequests[0].title, QStringLiteral("フォルダを指定"));
  EXPECT_EQ(sys_.prompter.folderRequests[0].owner, dialog.get());
  EXPECT_EQ(folderEdit(dialog.get())->text(), QStringLiteral("/typed"));
  // Once an answer is set, the next request returns it and it replaces the folder text.
  sys_.prompter.folderAnswer = dir_.path();
  browseButton(dialog.get())->click();
  EXPECT_EQ(folderEdit(dialog.get())->text(), dir_.path());
}

TEST_F(ConfigTest, BrowseStartsOnTheDesktopOrElseInTheHomeFolder) {
  QTemporaryDir home;
  // HOME and XDG_CONFIG_HOME are saved so the guard can put them back.
  const QByteArray wasHome = qgetenv("HOME");
  const QByteArray wasConfig = qgetenv("XDG_CONFIG_HOME");
  const auto restore = qScopeGuard([&] {
    qputenv("HOME", wasHome);
    // isNull tells an unset variable from an empty one, so an unset variable is unset again rather
    // than set to empty.
    if (wasConfig.isNull())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", wasConfig);
  });
  qputenv("HOME", home.path().toUtf8());
  // The desktop location is read from the user-dirs file under XDG_CONFIG_HOME, so pointing that
  // into the temporary home keeps the real configuration out of the test.
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
  auto browsedFrom = [&] {
    auto dialog = loaded();
    folderEdit(dialog.get())->setText(dir_.path());
    browseButton(dialog.get())->click();
    // Returns the start folder of the latest request, or an empty string if none was made.
    return sys_.prompter.folderRequests.empty() ? QString() : sys_.prompter.folderRequests.back().start;
  };

  // Without a Desktop folder, the picker starts in the home folder.
  EXPECT_EQ(browsedFrom(), home.path()) << "no desktop folder";
  ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
  EXPECT_EQ(browsedFrom(), home.filePath(QStringLiteral("Desktop")));
}

TEST_F(ConfigTest, MainWindowKeepsOneDialogAndWhatWasTypedInIt) {
  // Test mode sends standard paths to test locations instead of the user's real ones.
  QStandardPaths::setTestModeEnabled(true);
  MarkStarted();
  Form1 form(sys_.seams(), sys_.settings);
  QPushButton* settings = find<QPushButton>(&form, "Command1");
  settings->click();
  // openWindow looks up the open dialog by its object name.
  frmConfig* dialog = openWindow<frmConfig>("frmConfig");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  folderEdit(dialog)->setText(QStringLiteral("/half typed"));
  // A second click must bring back the same instance, with its unsaved text.
  settings->click();
  EXPECT_EQ(openWindow<frmConfig>("frmConfig"), dialog);
  EXPECT_EQ(folderEdit(dialog)->text(), QStringLiteral("/half typed"));
  cancelButton(dialog)->click();
  // Deletion after Cancel is deferred, so posted DeferredDelete events are processed before
  // checking that no dialog remains.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(openWindow<frmConfig>("frmConfig"));
  settings->click();
  // A new dialog reads the settings again, so the unsaved text is gone.
  EXPECT_NE(folderEdit(openWindow<frmConfig>("frmConfig"))->text(), QStringLiteral("/half typed")) << "loaded afresh";
  openWindow<frmConfig>("frmConfig")->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
