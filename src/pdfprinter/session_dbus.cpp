/*
 * Asks logind over the system bus which session is active on a seat. The first blocking call reads
 * the seat's properties to find the session's object path, the second reads that session's
 * properties to fill the record. A missing bus, a failed call or a seat without a session gives
 * nullopt.
 */
#include "pdfprinter/session.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace pdfprinter {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
// Applies to one call; activeSession makes up to two, so it can block for about 6 seconds.
constexpr int kTimeoutMs = 3000;

// Properties.GetAll of one logind object; empty on any failure.
QVariantMap allProperties(QDBusConnection& bus, const QString& path, const QString& iface) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("GetAll"));
  call << iface;
  const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  QVariantMap out;
  // Qt hands over the reply's dictionary still marshalled, so it has to be streamed into the map.
  const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
  arg >> out;
  return out;
}

// The first member of a logind (so)/(uo) pair, with its object path.
template <typename First>
bool readPair(const QVariant& v, First& first, QDBusObjectPath& path) {
  // A property missing from the map is an invalid QVariant and stops here, which is also how an
  // empty map from a failed seat call is caught.
  if (!v.canConvert<QDBusArgument>()) return false;
  const QDBusArgument arg = v.value<QDBusArgument>();
  arg.beginStructure();
  arg >> first >> path;
  arg.endStructure();
  return true;
}

}  // namespace

std::optional<SessionRecord> LogindSessions::activeSession(const QString& seat) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return std::nullopt;
  const QVariantMap seatProps =
      allProperties(bus, QStringLiteral("/org/freedesktop/login1/seat/") + seat,
                    QStringLiteral("org.freedesktop.login1.Seat"));
  QString id;
  QDBusObjectPath sessionPath;
  // logind reports a seat without an active session as a pair with the path "/", not as an error.
  if (!readPair(seatProps.value(QStringLiteral("ActiveSession")), id, sessionPath) ||
      sessionPath.path().isEmpty() || sessionPath.path() == QStringLiteral("/"))
    return std::nullopt;
  const QVariantMap p = allProperties(bus, sessionPath.path(), QStringLiteral("org.freedesktop.login1.Session"));
  if (p.isEmpty()) return std::nullopt;
  SessionRecord s;
  s.id = p.value(QStringLiteral("Id")).toString();
  s.userName = p.value(QStringLiteral("Name")).toString();
  uint uid = 0;
  QDBusObjectPath userPath;
  // A pair of the uid and the user's object path; the path is read because the structure holds it,
  // then dropped.
  if (!readPair(p.value(QStringLiteral("User")), uid, userPath)) return std::nullopt;
  s.uid = uid;
  s.type = p.value(QStringLiteral("Type")).toString();
  s.klass = p.value(QStringLiteral("Class")).toString();
  s.display = p.value(QStringLiteral("Display")).toString();
  s.active = p.value(QStringLiteral("Active")).toBool();
  s.remote = p.value(QStringLiteral("Remote")).toBool();
  return s;
}

}  // namespace pdfprinter
