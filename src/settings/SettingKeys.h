#pragma once

namespace tallowen {

// A value of setting.ini: its section and key, spelt once here.
struct SettingKey {
  const char* section;
  const char* key;
};

// The recording quality: a profile's name, or text that some profile's name contains.
inline constexpr SettingKey kQualitySetting{"Profile", "Prof"};
// The folder recordings go to.
inline constexpr SettingKey kSaveFolderSetting{"SaveTo", "Path"};
// The full path of the latest recording.
inline constexpr SettingKey kLastRecordingSetting{"LastRecorded", "FileName"};
// The players' volume in hundredths of a decibel (0 is full volume), and whether they are
// muted ("1") or not ("0"), as the user last left them.
inline constexpr SettingKey kPlayerVolumeSetting{"Player", "Volume"};
inline constexpr SettingKey kPlayerMutedSetting{"Player", "Muted"};
// What is recorded: "" for the default input, "@monitor" for the computer's own sound,
// "@mix" for both, or an input by the sound server's name; and that input's name for
// people. A section of its own, which a Windows program's file never has.
inline constexpr SettingKey kInputSetting{"Input", "Source"};
inline constexpr SettingKey kInputNameSetting{"Input", "Name"};
// Voice-operated recording: on ("1") or off ("0"); the level below which the input is
// quiet, in decibels of full scale; how long it stays quiet before the recording waits,
// in seconds.
inline constexpr SettingKey kVoiceOperatedSetting{"VoiceOperated", "On"};
inline constexpr SettingKey kVoiceThresholdSetting{"VoiceOperated", "Threshold"};
inline constexpr SettingKey kVoiceHoldSetting{"VoiceOperated", "Hold"};

}  // namespace tallowen
