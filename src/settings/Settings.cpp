/*
 * Reads and writes typed settings through ReadStoredSetting and StoreSetting. Any value the file
 * refused is kept in an in-memory map that read consults first, so a refused write still reads
 * back for the rest of the run. The first refusal calls the unstored handler with the file's path,
 * once per object; a later good write of the same key drops it from the map. Numbers are parsed
 * here, with a warning when stored text is no number.
 */
#include "settings/Settings.h"

#include <cmath>

#include "settings/SettingsLog.h"

namespace tallowen {

namespace {

// Lower case lets a section and key that differ only in case share one entry.
QString unstoredKey(SettingKey setting) {
  return QString::fromLatin1(setting.section).toLower() + QLatin1Char('\n') + QString::fromLatin1(setting.key).toLower();
}

}  // namespace

Settings::Settings(std::function<void(const QString& path)> unstored) : unstoredHandler_(std::move(unstored)) {}

StoredSetting Settings::read(SettingKey setting) const {
  const auto it = unstored_.constFind(unstoredKey(setting));
  if (it != unstored_.constEnd()) return {*it, false};
  return ReadStoredSetting(setting);
}

void Settings::write(SettingKey setting, const QString& value) {
  const bool stored = StoreSetting(setting, value);
  if (stored) {
    unstored_.remove(unstoredKey(setting));
    return;
  }
  unstored_.insert(unstoredKey(setting), value);
  // Only the first refused write is told; later ones are kept without a word.
  if (unstoredSaid_) return;
  unstoredSaid_ = true;
  if (unstoredHandler_) unstoredHandler_(SettingsFilePath());
}

void Settings::setLastRecording(const QString& path) {
  if (lastRecording() != path) write(kLastRecordingSetting, path);
}

std::optional<int> Settings::playerVolume() const {
  const QString stored = read(kPlayerVolumeSetting).value;
  bool number = false;
  const int volume = stored.toInt(&number);
  if (!stored.isEmpty() && !number) qCWarning(lcSettings) << "the stored volume is no number:" << stored;
  return number ? std::optional<int>(volume) : std::nullopt;
}

std::optional<bool> Settings::playerMuted() const {
  const QString stored = read(kPlayerMutedSetting).value;
  // Anything but exactly "0" or "1" gives nothing, with a warning unless it is empty.
  if (stored == QLatin1String("0") || stored == QLatin1String("1")) return stored == QLatin1String("1");
  if (!stored.isEmpty()) qCWarning(lcSettings) << "the stored mute is neither 0 nor 1:" << stored;
  return std::nullopt;
}

namespace {

std::optional<double> storedNumber(const QString& stored, const char* what) {
  bool number = false;
  const double value = stored.toDouble(&number);
  if (!stored.isEmpty() && (!number || !std::isfinite(value)))
    qCWarning(lcSettings) << "the stored" << what << "is no number:" << stored;
  return number && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

std::optional<double> Settings::voiceThresholdDb() const {
  return storedNumber(read(kVoiceThresholdSetting).value, "threshold");
}

std::optional<int> Settings::voiceHoldMs() const {
  const std::optional<double> seconds = storedNumber(read(kVoiceHoldSetting).value, "hold time");
  // The hold is stored in seconds. More than an hour either way is refused before the multiply,
  // which keeps the int in range; 2.5 gives 2500 ms.
  if (!seconds || std::fabs(*seconds) > 3600) return std::nullopt;
  return int(std::lround(*seconds * 1000));
}

void Settings::setVoiceGate(double thresholdDb, int holdMs) {
  write(kVoiceThresholdSetting, QString::number(thresholdDb));
  // Written back in seconds: 2000 ms is stored as "2", which voiceHoldMs reads back as 2000.
  write(kVoiceHoldSetting, QString::number(holdMs / 1000.0));
}

}  // namespace tallowen
