#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QSignalSpy>

#include "app/SleepInhibitor.h"
#include "support/Wait.h"

using namespace tallowen;
using namespace tallowen::test;

namespace {

// logind as the tests have it: a system bus of their own, where this object answers
// Inhibit with one end of a pipe and keeps the other, which tells when the lock is let go.
class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  ~FakeLogind() override {
    if (kept_ >= 0) ::close(kept_);
  }
  QStringList asked;
  // Whether the lock handed out is still held by somebody.
  bool lockHeld() const {
    if (kept_ < 0) return false;
    pollfd p{kept_, POLLOUT, 0};
    return ::poll(&p, 1, 0) >= 0 && !(p.revents & (POLLERR | POLLHUP));
  }

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
    asked = {what, who, why, mode};
    int ends[2];
    if (::pipe(ends) != 0) return {};
    if (kept_ >= 0) ::close(kept_);
    kept_ = ends[1];
    QDBusUnixFileDescriptor lock(ends[0]);  // a copy of its own goes to the caller
    ::close(ends[0]);
    return lock;
  }

 private:
  int kept_ = -1;
};

class SleepInhibitorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before anything of the process asks for the system bus.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
               QStringLiteral("--print-pid=1")});
    if (!bus.waitForFinished(10000) || bus.exitCode() != 0) return;
    const QStringList lines = QString::fromUtf8(bus.readAllStandardOutput()).split(QLatin1Char('\n'));
    address_ = lines.value(0).trimmed();
    busPid_ = lines.value(1).trimmed().toLongLong();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
  }
  static void TearDownTestSuite() {
    if (busPid_ > 0) ::kill(pid_t(busPid_), SIGTERM);
  }
  static QString address_;
  static qint64 busPid_;
};
QString SleepInhibitorTest::address_;
qint64 SleepInhibitorTest::busPid_ = 0;

// While it records the computer does not sleep: the lock is asked of logind for sleep and
// idle, with a reason in Japanese, and let go at the stop. Without logind, it says why.
TEST_F(SleepInhibitorTest, HoldsLogindsLockUntilReleasedAndSaysWhenThereIsNone) {
  if (address_.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  SleepInhibitor inhibitor;
  QSignalSpy answered(&inhibitor, &SleepInhibitor::answered);
  inhibitor.hold();
  ASSERT_TRUE(waitUntil([&] { return !answered.isEmpty(); }, 10000));
  EXPECT_FALSE(inhibitor.held());
  EXPECT_FALSE(inhibitor.problem().isEmpty()) << "no logind on this bus, and it says so";
  inhibitor.release();

  QDBusConnection service = QDBusConnection::connectToBus(address_, QStringLiteral("fake logind"));
  ASSERT_TRUE(service.isConnected());
  FakeLogind logind;
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));

  answered.clear();
  inhibitor.hold();
  ASSERT_TRUE(waitUntil([&] { return !answered.isEmpty(); }, 10000));
  EXPECT_TRUE(inhibitor.held()) << inhibitor.problem().toStdString();
  EXPECT_TRUE(inhibitor.problem().isEmpty());
  EXPECT_EQ(logind.asked, (QStringList{QStringLiteral("sleep:idle"), QStringLiteral("Tallowen"), QStringLiteral("録音中です"),
                                       QStringLiteral("block")}));
  EXPECT_TRUE(logind.lockHeld());
  inhibitor.hold();
  EXPECT_TRUE(inhibitor.held()) << "once";

  inhibitor.release();
  EXPECT_FALSE(inhibitor.held());
  EXPECT_TRUE(waitUntil([&] { return !logind.lockHeld(); }, 5000)) << "the lock is still held after the stop";
  service.unregisterService(QStringLiteral("org.freedesktop.login1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake logind"));
}

}  // namespace

#include "test_inhibitor.moc"
