#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

namespace tallowen {

// Keeps the computer awake while it records: logind's block inhibitor for sleep and idle,
// asked for over the system bus without waiting, and held until released (its descriptor
// closed). Where no logind answers, `problem` says why.
class SleepInhibitor : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  void hold();
  void release();
  bool held() const { return lock_.isValid(); }
  // Why the last hold could not be had; empty while it is held or asked for.
  const QString& problem() const { return problem_; }

 signals:
  // The answer to a hold came: `held()` or `problem()`.
  void answered();

 private:
  QDBusUnixFileDescriptor lock_;
  QString problem_;
  bool wanted_ = false;
  quint64 asked_ = 0;  // an answer to a hold released meanwhile is dropped
};

}  // namespace tallowen
