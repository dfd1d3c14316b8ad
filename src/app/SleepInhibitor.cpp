/*
 * Asks logind over the system bus, without waiting, for a block inhibitor on sleep and idle, and
 * keeps the returned descriptor until release. hold sets wanted_ and numbers each request; the
 * reply's lambda stores either the lock or an error message and emits answered.
 */
#include "app/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tallowen {

void SleepInhibitor::hold() {
  if (wanted_) return;
  wanted_ = true;
  problem_.clear();
  // release also bumps this counter, so a reply whose captured number no longer matches is
  // ignored.
  const quint64 asked = ++asked_;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    // An empty bus error is replaced by fixed text, so problem() is not empty after this failure.
    problem_ = bus.lastError().message().isEmpty() ? QStringLiteral("no system bus") : bus.lastError().message();
    emit answered();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                     QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep:idle") << QStringLiteral("Tallowen") << QStringLiteral("録音中です")
       << QStringLiteral("block");
  // The call gives up after 5000 ms.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, asked] {
    watcher->deleteLater();
    if (asked != asked_ || !wanted_) return;  // released meanwhile: the lock closes with the reply
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError())
      problem_ = reply.error().message();
    else
      lock_ = reply.value();
    emit answered();
  });
}

void SleepInhibitor::release() {
  // Clearing wanted_ lets the next hold ask again.
  wanted_ = false;
  ++asked_;
  // Closing our copy of the descriptor ends the lock.
  lock_ = QDBusUnixFileDescriptor();
}

}  // namespace tallowen
