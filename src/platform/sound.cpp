/*
 * Hands a sound file to the first command line player found, trying pw-play, paplay and aplay in
 * that order. Only a player that is not installed leads on to the next one.
 */
#include "platform/sound.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

bool playSound(const QString& file) {
  if (!QFileInfo(file).isFile()) return false;
  struct Player {
    const char* name;
    QStringList args;
  };
  const Player players[] = {{"pw-play", {}}, {"paplay", {}}, {"aplay", {QStringLiteral("-q")}}};
  for (const Player& p : players) {
    const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(p.name));
    if (exe.isEmpty()) continue;
    QProcess player;
    player.setProgram(exe);
    player.setArguments(QStringList(p.args) << file);
    // A machine without a sound device makes the player complain; that is no error here.
    player.setStandardInputFile(QProcess::nullDevice());
    player.setStandardOutputFile(QProcess::nullDevice());
    player.setStandardErrorFile(QProcess::nullDevice());
    // The result tells whether the player started, not whether it could play the file.
    return player.startDetached();
  }
  return false;
}

}  // namespace platform
