// A stand-in for systemd-logind on a private bus: seat0 whose active session
// belongs to the given user. Arguments: bus address, uid, user name, type.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

// Builds a two-member D-Bus structure whose first member takes its wire type from the variant. An
// unsigned integer gives (uo), as for User; everything else is written as a string and gives (so),
// as for ActiveSession. A signed int would therefore go out as text.
QVariant pair(const QVariant& first, const QString& path) {
  QDBusArgument arg;
  arg.beginStructure();
  if (first.typeId() == QMetaType::UInt) {
    arg << first.toUInt();
  } else {
    arg << first.toString();
  }
  arg << QDBusObjectPath(path);
  arg.endStructure();
  return QVariant::fromValue(arg);
}

class Logind final : public QDBusVirtualObject {
 public:
  QVariantMap seat, session;
  QString introspect(const QString&) const override { return {}; }
  // Returning false leaves the message unhandled, so the caller gets an error reply. That is the
  // answer for another method, or for a seat such as seat9. In the session path, _33 is the
  // escaped form of the character 3 (hex 33), which matches the Id "3".
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    if (m.member() != QStringLiteral("GetAll")) return false;
    QVariantMap props;
    if (m.path() == QStringLiteral("/org/freedesktop/login1/seat/seat0")) props = seat;
    else if (m.path() == QStringLiteral("/org/freedesktop/login1/session/_33")) props = session;
    else return false;
    bus.send(m.createReply(QVariant::fromValue(props)));
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Exit code 2 means a wrong argument count, 3 that the object or the bus name could not be
  // registered.
  if (argc != 5) return 2;
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("logind"));
  Logind logind;
  logind.seat[QStringLiteral("ActiveSession")] = pair(QStringLiteral("3"), QStringLiteral("/org/freedesktop/login1/session/_33"));
  logind.session = {{QStringLiteral("Id"), QStringLiteral("3")},
                    {QStringLiteral("Name"), QString::fromLocal8Bit(argv[3])},
                    {QStringLiteral("User"), pair(QString::fromLocal8Bit(argv[2]).toUInt(), QStringLiteral("/org/freedesktop/login1/user/_0"))},
                    {QStringLiteral("Type"), QString::fromLocal8Bit(argv[4])},
                    {QStringLiteral("Class"), QStringLiteral("user")},
                    {QStringLiteral("Display"), QStringLiteral(":1")},
                    {QStringLiteral("Active"), true},
                    {QStringLiteral("Remote"), false}};
  // SubPath is needed because the seat and session paths lie below the registered one. The object
  // comes before the name, so a client that sees the name also finds the object.
  if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::SubPath) ||
      !bus.registerService(QStringLiteral("org.freedesktop.login1")))
    return 3;
  // Tells the parent process that calls can now be answered. The flush matters because stdout is a
  // pipe there and would otherwise hold the line back.
  std::puts("ready");
  std::fflush(stdout);
  return app.exec();
}
