#pragma once

#include <QString>

namespace tallowen {

// The desktop's autostart entry that starts the program at login:
// $XDG_CONFIG_HOME/autostart/tallowen.desktop, which the program writes and removes itself.
class Autostart {
 public:
  static QString entryPath();
  static bool enabled();
  // Writes an entry that starts `program`, or removes it; false, with why, when the file
  // could not be written or removed.
  static bool set(bool on, const QString& program, QString* why);
};

}  // namespace tallowen
