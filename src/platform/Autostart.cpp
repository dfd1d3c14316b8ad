/*
 * Writes or removes the desktop's autostart entry for the program in the writable generic config
 * folder, and reports whether the entry exists. set with on makes the autostart folder first, then
 * writes the whole entry through QSaveFile, so a failed write leaves any earlier file as it was.
 * set with off only removes the file. enabled looks for the file and not at its contents.
 */
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tallowen {

namespace {

// The Exec key's quoting: inside double quotes, these four take a backslash.
QString quotedForExec(const QString& program) {
  // Backslashes go in first and percent signs are doubled afterwards; a percent is never
  // backslashed, so the two steps do not interfere. For example, a"b%c becomes "a\"b%%c".
  QString quoted;
  for (const QChar c : program) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    quoted += c;
  }
  // A percent sign is a field code unless doubled.
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString Autostart::entryPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/autostart/tallowen.desktop");
}

bool Autostart::enabled() { return QFileInfo::exists(entryPath()); }

bool Autostart::set(bool on, const QString& program, QString* why) {
  const QString path = entryPath();
  if (!on) {
    // A missing entry already counts as off, so turning it off twice is not an error.
    if (!QFileInfo::exists(path) || QFile::remove(path)) return true;
    if (why) *why = QFile(path).errorString();
    return false;
  }
  // mkpath also succeeds when the folder is already there, so only a folder that cannot be made
  // refuses the entry.
  if (!QDir().mkpath(QFileInfo(path).path())) {
    if (why) *why = QStringLiteral("%1 cannot be made").arg(QFileInfo(path).path());
    return false;
  }
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Tallowen\n"
                            "Comment=予約録音のために、ログイン時に起動します\n"
                            "Exec=%1\n"
                            "Icon=tallowen\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n")
                            .arg(quotedForExec(program));
  QSaveFile file(path);
  // commit puts the file in place only after every step before it has succeeded; otherwise
  // errorString tells why.
  if (file.open(QIODevice::WriteOnly) && file.write(entry.toUtf8()) >= 0 && file.commit()) return true;
  if (why) *why = file.errorString();
  return false;
}

}  // namespace tallowen
