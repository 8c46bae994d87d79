#pragma once
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pdfprinter {

// One login session as systemd-logind describes it.
struct SessionRecord {
  QString id;
  QString userName;
  unsigned uid = 0;
  QString type;   // "x11", "wayland", "tty", ...
  QString klass;  // "user", "greeter", ...
  QString display;
  bool active = false;
  bool remote = false;
};

class SessionSource {
 public:
  virtual ~SessionSource() = default;
  // The active session of the seat; nullopt when there is none or no logind.
  virtual std::optional<SessionRecord> activeSession(const QString& seat) = 0;
};

// systemd-logind on the system bus.
class LogindSessions final : public SessionSource {
 public:
  std::optional<SessionRecord> activeSession(const QString& seat) override;
};

// A user's session at this machine's screen, not a greeter, a text console or a
// remote login.
bool isLocalGraphical(const SessionRecord& session);

struct Account {
  unsigned uid = 0;
  unsigned gid = 0;
  QString name;
  QString home;
  QString shell;
};

std::optional<Account> accountOf(unsigned uid);
std::optional<Account> accountNamed(const QString& name);

using Environment = std::vector<std::string>;  // "NAME=value"

// The environment a program of that session gets: the account's own variables
// and the session's display and bus, not the caller's. `exists` tells whether
// a path exists (sockets of the runtime folder); `lang` is carried over.
Environment sessionEnvironment(const SessionRecord& session, const Account& account,
                               const std::function<bool(const QString&)>& exists,
                               const QString& lang);

// Value of NAME in an environment; empty when absent.
QString environmentValue(const Environment& env, const char* name);
void setEnvironmentValue(Environment& env, const char* name, const QString& value);

// This process's own environment.
Environment ownEnvironment();

}  // namespace pdfprinter
