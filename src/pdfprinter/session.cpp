/*
 * Judges whether a session sits at the local screen, looks up accounts in the passwd database and
 * builds the environment for a program of that session. sessionEnvironment starts from an empty
 * list and adds variables through setEnvironmentValue, so nothing of the calling process leaks in
 * except the language handed over.
 */
#include "pdfprinter/session.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

extern char** environ;

namespace pdfprinter {

bool isLocalGraphical(const SessionRecord& s) {
  static const QStringList graphical{QStringLiteral("x11"), QStringLiteral("wayland"),
                                     QStringLiteral("mir")};
  return s.active && !s.remote && s.klass == QStringLiteral("user") && graphical.contains(s.type) &&
         !s.userName.isEmpty();
}

namespace {

// The pointers in passwd lead into the lookup's buffer, so the text is copied into QStrings while
// that buffer still lives. A null pointer is how the lookups report an unknown user.
std::optional<Account> fromPasswd(const passwd* pw) {
  if (!pw) return std::nullopt;
  Account a;
  a.uid = pw->pw_uid;
  a.gid = pw->pw_gid;
  a.name = QString::fromLocal8Bit(pw->pw_name);
  a.home = QString::fromLocal8Bit(pw->pw_dir);
  a.shell = QString::fromLocal8Bit(pw->pw_shell);
  return a;
}

}  // namespace

std::optional<Account> accountOf(unsigned uid) {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  // Nonzero means the lookup itself failed, for instance on an entry larger than the buffer;
  // callers see the same nullopt as for an unknown user.
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0) return std::nullopt;
  return fromPasswd(found);
}

std::optional<Account> accountNamed(const QString& name) {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwnam_r(name.toLocal8Bit().constData(), &pw, buf.data(), buf.size(), &found) != 0)
    return std::nullopt;
  return fromPasswd(found);
}

QString environmentValue(const Environment& env, const char* name) {
  // The "=" belongs to the prefix, so a search for LANG does not match "LANGUAGE=de".
  const std::string prefix = std::string(name) + '=';
  for (const std::string& e : env)
    if (e.compare(0, prefix.size(), prefix) == 0) return QString::fromLocal8Bit(e.substr(prefix.size()));
  return {};
}

void setEnvironmentValue(Environment& env, const char* name, const QString& value) {
  const std::string prefix = std::string(name) + '=';
  const std::string entry = prefix + value.toLocal8Bit().toStdString();
  // Replacing in place keeps a name from occurring twice, where readers would take the first and
  // miss the new value.
  for (std::string& e : env) {
    if (e.compare(0, prefix.size(), prefix) == 0) {
      e = entry;
      return;
    }
  }
  env.push_back(entry);
}

Environment ownEnvironment() {
  Environment env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

Environment sessionEnvironment(const SessionRecord& session, const Account& account,
                               const std::function<bool(const QString&)>& exists,
                               const QString& lang) {
  Environment env;
  setEnvironmentValue(env, "HOME", account.home);
  setEnvironmentValue(env, "USER", account.name);
  setEnvironmentValue(env, "LOGNAME", account.name);
  setEnvironmentValue(env, "SHELL", account.shell.isEmpty() ? QStringLiteral("/bin/sh") : account.shell);
  setEnvironmentValue(env, "PATH", QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
  if (!lang.isEmpty()) setEnvironmentValue(env, "LANG", lang);
  setEnvironmentValue(env, "XDG_SEAT", QStringLiteral("seat0"));
  if (!session.id.isEmpty()) setEnvironmentValue(env, "XDG_SESSION_ID", session.id);
  if (!session.type.isEmpty()) setEnvironmentValue(env, "XDG_SESSION_TYPE", session.type);
  // Uid 1000 gives /run/user/1000. Variables that point into this folder are set only for paths
  // that exist.
  const QString runtime = QStringLiteral("/run/user/%1").arg(account.uid);
  if (exists(runtime)) {
    setEnvironmentValue(env, "XDG_RUNTIME_DIR", runtime);
    if (exists(runtime + QStringLiteral("/bus")))
      setEnvironmentValue(env, "DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=") + runtime +
                                                               QStringLiteral("/bus"));
    if (session.type == QStringLiteral("wayland")) {
      // The lowest number found wins: with wayland-1 and wayland-2 present, WAYLAND_DISPLAY
      // becomes wayland-1. With none of 0 to 9 it stays unset.
      for (int n = 0; n < 10; ++n) {
        const QString socket = QStringLiteral("wayland-%1").arg(n);
        if (exists(runtime + u'/' + socket)) {
          setEnvironmentValue(env, "WAYLAND_DISPLAY", socket);
          break;
        }
      }
    }
  }
  // Depends on the display, not the session type, so a Wayland session that also has an X display
  // gets both variables.
  if (!session.display.isEmpty()) {
    setEnvironmentValue(env, "DISPLAY", session.display);
    // The runtime folder's file is preferred to the one in the home folder; if neither exists,
    // DISPLAY is set without XAUTHORITY.
    for (const QString& xauth : {runtime + QStringLiteral("/gdm/Xauthority"),
                                 account.home + QStringLiteral("/.Xauthority")}) {
      if (exists(xauth)) {
        setEnvironmentValue(env, "XAUTHORITY", xauth);
        break;
      }
    }
  }
  return env;
}

}  // namespace pdfprinter
