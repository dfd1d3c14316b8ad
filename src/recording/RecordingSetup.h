#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "recording/Profiles.h"
#include "recording/VoiceGate.h"

namespace tallowen {

// The sound a recording captures.
struct AudioInput {
  enum class Kind {
    Default,  // the desktop's default input; never the monitor of an output
    Device,   // one input, by the sound server's name for it
    Monitor,  // the computer's own sound: the monitor of the default output
    Mix,      // the default input and the monitor, mixed
  };
  Kind kind = Kind::Default;
  QByteArray device;    // of a Device
  QString description;  // what people call it, for messages; may be empty
  bool operator==(const AudioInput& other) const { return kind == other.kind && device == other.device; }
};

// The input as the settings keep it: "" for the default, "@monitor", "@mix", or a device's
// name; and back.
QString InputSettingOf(const AudioInput& input);
AudioInput InputFromSetting(const QString& setting, const QString& description);

// Everything a recording starts from, gathered before it starts. A name that another
// program takes before the file is made moves on to "(2)", "(3)", ...
struct RecordingSetup {
  QString path;
  Profile profile;
  AudioInput input;
  // Where the recording goes, in turn, when it is removed while it records and its own
  // folder cannot be made again: folders of the user's own.
  QStringList rescueFolders;
  // Voice-operated: the silences are left out.
  std::optional<VoiceGateSettings> voice;
};

}  // namespace tallowen
