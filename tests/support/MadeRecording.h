#pragma once
// Recordings as the program itself writes them, with its encoder and its writer, but
// without a sound server: for the edits, and for long recordings made in a moment.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

#include "recording/Profiles.h"

namespace tallowen::test {

struct MarkAt {
  int64_t ms = 0;
  QString name;
};

// `seconds` of `signal` (a value for each sample, the same on every channel), with marks.
void makeRecording(const QString& path, const Profile& profile, double seconds,
                   const std::function<float(int64_t sample)>& signal, const QList<MarkAt>& marks = {});

// A long recording in a moment: ten seconds of tone encoded once, its blocks written again
// and again. The sound clicks at each repeat; its length and its packets are real.
void makeLongRecording(const QString& path, const Profile& profile, int64_t seconds, const QList<MarkAt>& marks = {});

// The SHA-1 of a file's bytes, to tell that it was not changed; empty when it cannot be read.
QByteArray digestOf(const QString& path);

// Sound that differs everywhere: a tone whose pitch and loudness wander, so that a stretch
// moved by even one sample no longer matches.
float wanderingTone(int64_t sample, int sampleRate);

}  // namespace tallowen::test
