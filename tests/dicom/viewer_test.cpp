/*
 * Exercises dicom::Viewer over real connections on the loopback address. Server owns a listening
 * viewer and, from the viewer's signals, fills its lists of events and requests and calls the
 * replaceable `answer` to set a status. Peers run on other threads, through runPeer() or a
 * std::thread, while the main thread serves events; their Scu and RawPeer calls block, so running
 * one on the main thread would starve the handlers. Results the peer stores in captured variables
 * are checked after its thread has ended. A close may still be on its way at that point, so tests
 * call serveUntil() before they count on `closed`. The later tests set small limits through
 * LimitedServer and speak raw PDUs through RawPeer to reach slot counts, deadlines and rejections.
 */
#include "support/peer_required.h"
#include "dicom/viewer.h"
#include "support/serve_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>
#include <functional>
#include <thread>

#include "common/threads.h"
#include "test_scu.h"

using dicom::Association;
using dicom::DataSet;
using dicom::Request;
using dicom::Viewer;

namespace {

const QString kFilmSession = QStringLiteral("1.2.840.10008.5.1.1.1");
const QString kFilmBox = QStringLiteral("1.2.840.10008.5.1.1.2");
const QString kPrinter = QStringLiteral("1.2.840.10008.5.1.1.16");
// The printer is a well-known instance that a peer never creates, so N-GET and N-EVENT-REPORT can
// name this UID straight away.
const QString kPrinterInstance = QStringLiteral("1.2.840.10008.5.1.1.17");

// Compares the calling thread with the one that owns the application object, so it can be asked
// from whichever thread a handler happens to run on.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

using testsupport::serveUntil;

// Values copied out of a Request while its handler runs, so that a test can look at them after the
// request and its association have gone. Server fills it by position: the order of the fields must
// match the braces in the normalizeReceived handler.
struct Seen {
  quint16 command;
  quint16 messageId;
  bool onMain;
  QString affectedInstance;
  QString requestedInstance;
  QString dataText;  // (2000,0010) of the request's data set
  quint16 actionTypeId;
  QString peer1, peer2;
};

// Records every event and answers requests through `answer`.
struct Server {
  Viewer viewer;
  std::vector<Seen> requests;
  std::vector<QString> events;  // "request:<id>", "closed:<id>", "verify:<n>"
  std::vector<bool> eventsOnMain;
  // Answers success unless a test puts its own function here, which it does before it starts a
  // peer. The handler reads this member anew for each request.
  std::function<void(Request*)> answer = [](Request* r) { r->setStatus(0); };
  // Counts associationClosed events. It changes as the main thread serves events, so it can lag
  // behind what the peer has already done.
  int closed = 0;

  Server() {
    // No receiver object is given, so Qt calls these lambdas directly in the emitting thread. What
    // onMainThread() records is therefore where the viewer emitted the signal, not where Qt chose
    // to deliver it.
    QObject::connect(&viewer, &Viewer::associationRequest, [this](Association* a) {
      events.push_back(QStringLiteral("request:%1").arg(a->id()));
      eventsOnMain.push_back(onMainThread());
      // The calling AE title is put into the association's object slot here and compared again at
      // the close, which shows that both events carry the same association state.
      a->setObject(std::make_shared<QString>(a->secondPeerText()));
    });
    QObject::connect(&viewer, &Viewer::associationClosed, [this](Association* a) {
      events.push_back(QStringLiteral("closed:%1").arg(a->id()));
      eventsOnMain.push_back(onMainThread());
      // The slot set at the request is still there at the close.
      auto slot = a->objectAs<QString>();
      EXPECT_TRUE(slot && *slot == a->secondPeerText());
      ++closed;
    });
    QObject::connect(&viewer, &Viewer::verifyReceived, [this](int n) {
      events.push_back(QStringLiteral("verify:%1").arg(n));
      eventsOnMain.push_back(onMainThread());
    });
    QObject::connect(&viewer, &Viewer::normalizeReceived, [this](Request* r) {
      // The request is recorded before `answer` runs, so it is listed even when the answer throws,
      // defers or stops the server.
      requests.push_back({r->commandField(), r->messageId(), onMainThread(), r->affectedSopInstanceUid(),
                          r->requestedSopInstanceUid(), r->dataSet().attributes().item(0x2000, 0x0010).text(),
                          r->actionTypeId(), r->association()->firstPeerText(),
                          r->association()->secondPeerText()});
      answer(r);
    });
    // Port 0 lets the system pick a free port, so tests do not collide with each other or with a
    // running server. port() gives the number that was picked.
    EXPECT_TRUE(viewer.listen(0, QStringLiteral("127.0.0.1"))) << viewer.errorString().toStdString();
    EXPECT_NE(viewer.listeningPort(), 0);
  }
  quint16 port() const { return viewer.listeningPort(); }
};

// A data set with the single element (2000,0010), the one the Server copies into Seen::dataText.
DataSet copiesDataSet(const QString& copies) {
  DataSet ds;
  ds.attributes().add(0x2000, 0x0010, copies);
  return ds;
}

TEST(ViewerTest, AnswersEchoItselfAndRaisesVerificationWithTheMessageId) {
  Server server;
  quint16 status = 0xFFFF;
  testscu::runPeer([&] {
    testscu::Scu scu;
    // A failed ASSERT inside the lambda leaves the script and not the test. `status` then keeps
    // 0xFFFF, so the check after runPeer() fails as well.
    ASSERT_TRUE(scu.connect(server.port(), "MODALITY")) << scu.error().toStdString();
    status = scu.echo(42);
    scu.release();
  });
  EXPECT_EQ(status, 0);
  // The peer can be finished before its close has been raised on the main thread. Without this
  // wait the count of three events below would depend on timing.
  serveUntil([&] { return server.closed == 1; });
  ASSERT_EQ(server.events.size(), 3u);
  EXPECT_TRUE(server.events[0].startsWith("request:"));
  EXPECT_EQ(server.events[1], "verify:42");
  EXPECT_TRUE(server.events[2].startsWith("closed:"));
  for (bool main : server.eventsOnMain) EXPECT_TRUE(main);
}

TEST(ViewerTest, NormalisedRequestsReachTheHandlerInOrderAndThePeerGetsItsAnswer) {
  Server server;
  // Each command answers its own status, so a mix-up shows at the peer.
  server.answer = [](Request* r) {
    switch (r->commandField()) {
      case dicom::command::NCreate: {
        // The answer starts as a copy of what the peer sent, so (2000,0010) comes back next to the
        // added (2010,0010). The checks on `create` below read both.
        DataSet made = r->dataSet().clone();
        // A peer may leave the instance UID to the server. The second N-CREATE does so, and the
        // UID put into the data set here must then turn up in the response command.
        made.setSopInstanceUid(r->affectedSopInstanceUid().isEmpty() ? QStringLiteral("1.2.3.999")
                                                                     : r->affectedSopInstanceUid());
        // The backslash separates the values of a multi-valued element, so this is one element
        // with two values, \\2,3 being the second; text() gives them back joined the same way.
        made.attributes().add(0x2010, 0x0010, QStringLiteral("STANDARD\\2,3"));
        r->setResponseDataSet(made);
        r->setStatus(0);
        break;
      }
      case dicom::command::NSet: r->setStatus(0x0106); break;
      case dicom::command::NAction: r->setStatus(0xB603); break;
      case dicom::command::NDelete: r->setStatus(0x0112); break;
      case dicom::command::NGet: {
        DataSet printer;
        printer.attributes().add(0x2110, 0x0010, "NORMAL");
        r->setResponseDataSet(printer);
        r->setStatus(0);
        break;
      }
      default: break;
    }
  };
  testscu::Response create, createNoUid, set, action, del, get;
  testscu::runPeer([&] {
    testscu::Scu scu;
    ASSERT_TRUE(scu.connect(server.port())) << scu.error().toStdString();
    DataSet copies = copiesDataSet("2");
    create = scu.nCreate(kFilmSession, "1.2.3.1", &copies);
    createNoUid = scu.nCreate(kFilmBox, QString(), &copies);
    set = scu.nSet(kFilmBox, "1.2.3.1", copies);
    action = scu.nAction(kFilmSession, "1.2.3.1", 1);
    del = scu.nDelete(kFilmSession, "1.2.3.1");
    get = scu.nGet(kPrinter, kPrinterInstance);
    scu.release();
  });

  // Holds a reference to the response, not a copy. The table is built after runPeer() has
  // returned, when all six responses are filled in.
  struct Expect {
    const char* what;
    const testscu::Response& rsp;
    // A response carries the command field of its request with the top bit set: N-CREATE 0x0140 is
    // answered by 0x8140, N-GET 0x0110 by 0x8110.
    quint16 field;
    quint16 status;
  };
  const Expect table[] = {
      {"create", create, 0x8140, 0},   {"create without uid", createNoUid, 0x8140, 0},
      {"set", set, 0x8120, 0x0106},    {"action", action, 0x8130, 0xB603},
      {"delete", del, 0x8150, 0x0112}, {"get", get, 0x8110, 0},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.what);
    EXPECT_TRUE(e.rsp.received);
    EXPECT_EQ(e.rsp.commandField, e.field);
    EXPECT_EQ(e.rsp.status, e.status);
  }
  ASSERT_TRUE(create.dataSet);
  EXPECT_EQ(create.dataSet->attributes().item(0x2010, 0x0010).text(), "STANDARD\\2,3");
  EXPECT_EQ(create.dataSet->attributes().item(0x2000, 0x0010).number(), 2);
  EXPECT_EQ(create.affectedSopInstanceUid, "1.2.3.1");
  // The server-made UID goes back in the response command.
  EXPECT_EQ(createNoUid.affectedSopInstanceUid, "1.2.3.999");
  ASSERT_TRUE(get.dataSet);
  EXPECT_EQ(get.dataSet->attributes().item(0x2110, 0x0010).text(), "NORMAL");
  EXPECT_FALSE(del.dataSet);

  ASSERT_EQ(server.requests.size(), 6u);
  // The peer waits for each answer before it sends the next request, so the handler must see them
  // in the order of the script: two creates, set, action, delete, get.
  const quint16 order[] = {0x0140, 0x0140, 0x0120, 0x0130, 0x0150, 0x0110};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(server.requests[i].command, order[i]);
    EXPECT_TRUE(server.requests[i].onMain);
    EXPECT_EQ(server.requests[i].peer1, "127.0.0.1");
    EXPECT_EQ(server.requests[i].peer2, "TESTSCU");
  }
  EXPECT_EQ(server.requests[0].affectedInstance, "1.2.3.1");
  EXPECT_EQ(server.requests[0].dataText, "2");
  // The second N-CREATE named no instance. The handler sees an empty string, which is what makes
  // it fall back to 1.2.3.999.
  EXPECT_EQ(server.requests[1].affectedInstance, "");
  // N-SET, N-ACTION, N-DELETE and N-GET name an existing instance in the requested UID, while
  // N-CREATE names the new one in the affected UID. The recorded fields differ accordingly.
  EXPECT_EQ(server.requests[2].requestedInstance, "1.2.3.1");
  EXPECT_EQ(server.requests[3].actionTypeId, 1);
  EXPECT_EQ(server.requests[5].requestedInstance, kPrinterInstance);
}

TEST(ViewerTest, HandlerThatThrowsOrGivesNoStatusAnswersProcessingFailure) {
  Server server;
  server.answer = [](Request* r) {
    if (r->requestedSopInstanceUid() == "1.2.3.throw") {
      // Success is set before the throw on purpose of the check: the exception has to override a
      // status the handler already gave.
      r->setStatus(0);
      throw std::runtime_error("broken handler");
    }
    // otherwise no status at all
  };
  // The first two start at 0 and the echo at 0xFFFF, each the opposite of what is expected, so a
  // variable the script never reaches fails its check.
  quint16 thrown = 0, silent = 0, echoAfter = 0xFFFF;
  testscu::runPeer([&] {
    testscu::Scu scu;
    ASSERT_TRUE(scu.connect(server.port()));
    thrown = scu.nGet(kPrinter, "1.2.3.throw").status;
    silent = scu.nGet(kPrinter, "1.2.3.silent").status;
    // Sent on the same association, so it also shows that neither failure ended it.
    echoAfter = scu.echo();
    scu.release();
  });
  EXPECT_EQ(thrown, dicom::status::ProcessingFailure);
  EXPECT_EQ(silent, dicom::status::ProcessingFailure);
  EXPECT_EQ(echoAfter, 0);
}

TEST(ViewerTest, RequestsThatAreNotServedGetUnrecognisedOperation) {
  struct Case {
    const char* what;
    std::function<testscu::Response(testscu::Scu&)> send;
    quint16 responseField;
  };
  const Case cases[] = {
      {"C-STORE",
       [](testscu::Scu& scu) {
         DataSet image;
         image.attributes().add(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
         image.attributes().add(0x0008, 0x0018, "1.2.3.4");
         return scu.cStore("1.2.840.10008.5.1.4.1.1.7", "1.2.3.4", image);
       },
       0x8001},
      {"a command field no DIMSE service has",
       [](testscu::Scu& scu) {
         DataSet cmd;
         cmd.attributes().add(0x0000, 0x0002, kPrinter);
         // No DIMSE service uses 0x0055, yet the response field follows the usual rule: 0x0055
         // with the top bit set is 0x8055.
         cmd.attributes().add(0x0000, 0x0100, 0x0055);
         cmd.attributes().add(0x0000, 0x0110, 7);
         // The value 0x0101 in (0000,0800) says that no data set follows. With another value the
         // server would wait for one that sendCommand() does not send.
         cmd.attributes().add(0x0000, 0x0800, 0x0101);
         return scu.sendCommand(cmd);
       },
       0x8055},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a server of its own, so that the empty request list below speaks for this
    // case alone.
    Server server;
    testscu::Response rsp;
    quint16 echoAfter = 0xFFFF;
    testscu::runPeer([&] {
      testscu::Scu scu;
      ASSERT_TRUE(scu.connect(server.port()));
      rsp = c.send(scu);
      echoAfter = scu.echo();
      scu.release();
    });
    EXPECT_TRUE(rsp.received);
    EXPECT_EQ(rsp.commandField, c.responseField);
    EXPECT_EQ(rsp.status, dicom::status::UnrecognizedOperation);
    EXPECT_EQ(echoAfter, 0);
    // The refusal comes from the viewer itself: the handler, which would have answered 0, was
    // never called.
    EXPECT_TRUE(server.requests.empty());
  }
}

TEST(ViewerTest, NEventReportReachesTheHandlerAndGetsWhatItAnswers) {
  Server server;
  server.answer = [](Request* r) { r->setStatus(dicom::status::UnrecognizedOperation); };
  testscu::Response rsp;
  testscu::runPeer([&] {
    testscu::Scu scu;
    ASSERT_TRUE(scu.connect(server.port()));
    rsp = scu.nEventReport(kPrinter, kPrinterInstance, 1);
    scu.release();
  });
  EXPECT_EQ(rsp.commandField, 0x8100);
  EXPECT_EQ(rsp.status, dicom::status::UnrecognizedOperation);
  ASSERT_EQ(server.requests.size(), 1u);
  // 256 is 0x0100, the N-EVENT-REPORT request, which matches the response field 0x8100 above.
  EXPECT_EQ(server.requests[0].command, 256);
}

// Large images come in few PDUs: the server receives PDUs of up to 128 KiB,
// and a data set that spans several of them arrives whole.
TEST(ViewerTest, OffersA128KiBReceivePduAndTakesDataSetsLongerThanOne) {
  Server server;
  // 300 KiB is 307200 bytes and a PDU holds at most 131072, so the element needs at least three of
  // them.
  QByteArray pixels(300 * 1024, '\0');
  // Since 7 is odd, the pattern runs through all 256 byte values before it repeats. Bytes that are
  // swapped or shifted by less than 256 places show up in the comparison.
  for (int i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 7);
  QByteArray received;
  server.answer = [&](Request* r) {
    // The bytes are kept here because the test compares them after the request has been answered
    // and the peer has gone.
    received = r->dataSet().attributes().item(0x7FE0, 0x0010).bytes();
    r->setStatus(0);
  };
  long offered = 0;
  quint16 status = 0xFFFF;
  testscu::runPeer([&] {
    testscu::Scu scu;
    ASSERT_TRUE(scu.connect(server.port()));
    offered = scu.serverMaxPdu();
    DataSet data;
    data.attributes().add(0x7FE0, 0x0010, pixels);
    status = scu.nSet(QStringLiteral("1.2.840.10008.5.1.1.4"), QStringLiteral("1.2.3.4"), data).status;
    scu.release();
  });
  EXPECT_EQ(offered, 128 * 1024);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(received, pixels);
}

TEST(ViewerTest, TwoAssociationsOpenAtOnceAreBothServed) {
  Server server;
  // Started at 1 so that the zeros expected below can come from real answers and not from the
  // initial values.
  quint16 a1 = 1, b1 = 1, a2 = 1;
  std::atomic<int> aliveSeen{0};
  testscu::runPeer([&] {
    testscu::Scu a, b;
    ASSERT_TRUE(a.connect(server.port(), "PEER_A"));
    ASSERT_TRUE(b.connect(server.port(), "PEER_B"));
    DataSet copies = copiesDataSet("1");
    // Each call returns with its answer, so A's request is handled before B's is sent. The order
    // of the two recorded requests relies on this.
    a1 = a.nCreate(kFilmSession, "1.2.3.10", &copies).status;
    b1 = b.nCreate(kFilmSession, "1.2.3.20", &copies).status;
    // Asked from the peer's thread while both associations are still open; after the releases the
    // count would say nothing.
    aliveSeen = server.viewer.associationCount();
    a.release();
    a2 = b.echo();  // B still served after A has gone
    b.release();
  });
  EXPECT_EQ(a1, 0);
  EXPECT_EQ(b1, 0);
  EXPECT_EQ(a2, 0);
  EXPECT_EQ(aliveSeen.load(), 2);
  serveUntil([&] { return server.closed == 2; });
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(server.requests[0].peer2, "PEER_A");
  EXPECT_EQ(server.requests[1].peer2, "PEER_B");
}

// A handler may keep its answer for later: the peer waits for it, other
// associations are served meanwhile, and an answer after the server stopped
// goes nowhere.
TEST(ViewerTest, AnAnswerKeptForLaterReachesThePeerAndOthersAreServedMeanwhile) {
  Server server;
  std::function<void(quint16)> later;
  server.answer = [&](Request* r) {
    if (r->commandField() == dicom::command::NAction) {
      // Taking the deferred answer means the handler returns without a status, and this must not
      // count as the failure that a handler without a status normally gives. The function taken
      // here is called later from the test body.
      later = r->deferAnswer();
      EXPECT_TRUE(later);
      EXPECT_FALSE(r->deferAnswer());  // only once
    } else {
      r->setStatus(0);
    }
  };
  std::atomic<bool> actionSent{false};
  // 1 stands for "not answered yet". The test answers with 0xB603 and 0, so a change away from 1
  // means that an answer arrived.
  std::atomic<quint16> action{1}, otherWhilePending{1};
  std::atomic<bool> actionAnsweredEarly{false}, otherDone{false};
  // A plain thread instead of runPeer(), because the main thread has a part to play while the
  // peers run: it waits for both requests and then gives the kept answer.
  std::thread peers([&] {
    testscu::Scu a, b;
    if (!a.connect(server.port(), "PEER_A") || !b.connect(server.port(), "PEER_B")) return;
    std::thread waiting([&] {
      // Set just before the blocking call, so it tells that the thread is running, not that the
      // request has arrived. The main thread waits for both requests, so either order of arrival
      // will do.
      actionSent = true;
      action = a.nAction(kFilmSession, "1.2.3.1", 1).status;
    });
    while (!actionSent) std::this_thread::yield();
    DataSet copies = copiesDataSet("1");
    otherWhilePending = b.nCreate(kFilmSession, "1.2.3.20", &copies).status;
    actionAnsweredEarly = action != 1;
    otherDone = true;
    waiting.join();
    a.release();
    b.release();
  });
  // The answer is given only once B has its own, so B can tell it came first.
  serveUntil([&] { return later && server.requests.size() == 2 && otherDone; });
  ASSERT_TRUE(later);
  later(0xB603);
  later(0x0000);  // a second call changes nothing the peer sees
  serveUntil([&] { return server.closed == 2; });
  peers.join();
  EXPECT_EQ(otherWhilePending.load(), 0);
  EXPECT_FALSE(actionAnsweredEarly.load());
  EXPECT_EQ(action.load(), 0xB603);

  // Kept past the server's stop: the peer is let go, the answer does nothing.
  auto stopping = std::make_unique<Server>();
  std::function<void(quint16)> orphan;
  stopping->answer = [&](Request* r) { orphan = r->deferAnswer(); };
  testscu::Response rsp;
  std::thread peer([&] {
    testscu::Scu scu;
    if (scu.connect(stopping->port())) rsp = scu.nAction(kFilmSession, "1.2.3.1", 1);
  });
  serveUntil([&] { return bool(orphan); });
  // Must come before the join: the peer sits in nAction() without an answer, and the stop is what
  // lets it go. Joining first would wait for ever.
  stopping->viewer.stop();
  peer.join();
  EXPECT_FALSE(rsp.received);
  serveUntil([&] { return stopping->closed == 1; });
  // The server is destroyed before the kept answer is called, so the call must work without the
  // viewer, the association or the request.
  stopping.reset();
  orphan(0);
}

TEST(ViewerTest, ManyPeersConnectingAtOnceAreAllServed) {
  Server server;
  // All peers call from one address, and an address may hold a quarter of the slots. With the 64
  // slots that ViewerLimitsTest fills, 16 is the most that can be open together without a refusal.
  constexpr int kPeers = 16;
  std::atomic<int> answered{0};
  testscu::runPeer([&] {
    std::vector<std::thread> peers;
    for (int i = 0; i < kPeers; ++i)
      peers.emplace_back([&] {
        testscu::Scu scu;
        if (scu.connect(server.port()) && scu.echo() == 0) ++answered;
        scu.release();
      });
    for (std::thread& t : peers) t.join();
  });
  EXPECT_EQ(answered.load(), kPeers);
  serveUntil([&] { return server.closed == kPeers; });
}

// The film printer yields to the event loop between cells; another peer's event
// that arrives meanwhile waits until the running handler has returned.
TEST(ViewerTest, AHandlerThatSpinsTheEventLoopIsNotInterruptedByTheNextEvent) {
  Server server;
  std::atomic<bool> echoAnswered{false};
  std::atomic<bool> sendEcho{false};
  server.answer = [&](Request* r) {
    server.events.push_back(QStringLiteral("action begins"));
    // Lets B send its echo now that A's handler is known to be running, so the verification event
    // falls into the middle of it.
    sendEcho = true;
    // B's echo is answered by the network side; its event is queued by then.
    while (!echoAnswered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    // One more round after the echo was answered gives the queued event every chance to be
    // delivered too early; it must still wait for the handler to return.
    QCoreApplication::processEvents();
    server.events.push_back(QStringLiteral("action ends"));
    r->setStatus(0);
  };
  quint16 actionStatus = 0xFFFF;
  testscu::runPeer([&] {
    testscu::Scu a, b;
    ASSERT_TRUE(a.connect(server.port(), "PEER_A"));
    ASSERT_TRUE(b.connect(server.port(), "PEER_B"));
    // B needs a thread of its own because A's N-ACTION blocks the script until the handler has
    // finished, and the handler in turn waits for B's echo.
    std::thread echoer([&] {
      while (!sendEcho) std::this_thread::yield();
      EXPECT_EQ(b.echo(99), 0);
      // Set whether or not the echo succeeded, otherwise the handler would spin without end after
      // a failure.
      echoAnswered = true;
    });
    actionStatus = a.nAction(kFilmSession, "1.2.3", 1).status;
    echoer.join();
    a.release();
    b.release();
  });
  EXPECT_EQ(actionStatus, 0);
  const auto begins = std::find(server.events.begin(), server.events.end(), QStringLiteral("action begins"));
  ASSERT_NE(begins, server.events.end());
  // Makes sure that the two entries after "action begins" exist before they are read through the
  // iterator.
  ASSERT_GE(server.events.end() - begins, 3);
  EXPECT_EQ(*(begins + 1), QStringLiteral("action ends"));
  EXPECT_EQ(*(begins + 2), QStringLiteral("verify:99"));
}

TEST(ViewerTest, BrokenPeersEndOnlyTheirOwnAssociation) {
  Server server;
  // Each way a peer can break off; after each the server still answers.
  const std::vector<std::pair<const char*, std::function<void(testscu::Scu&)>>> breaks = {
      {"A-ABORT after a request",
       [](testscu::Scu& s) {
         DataSet copies = copiesDataSet("1");
         s.nCreate(kFilmSession, "1.2.3.30", &copies);
         s.abort();
       }},
      {"connection closed without a word", [](testscu::Scu& s) { s.drop(); }},
      {"P-DATA cut short", [](testscu::Scu& s) {
         // A P-DATA header announcing 0x3e8, that is 1000 bytes, followed by two of them and then
         // the end of the connection.
         s.writeRaw(std::string("\x04\x00\x00\x00\x03\xe8\x00\x00", 8));
         s.drop();
       }},
      {"unknown PDU type", [](testscu::Scu& s) {
         // The header announces four bytes and four follow, so the PDU is complete and the type
         // alone is wrong. The script does not close the connection itself here.
         s.writeRaw(std::string("\x09\x00\x00\x00\x00\x04zzzz", 10));
       }},
  };
  for (const auto& [what, breakOff] : breaks) {
    SCOPED_TRACE(what);
    // One server goes through all the cases, so the closes are counted from here. Each case adds
    // two, the broken peer's and the next one's: the first goes from 0 to 2, the second from 2 to
    // 4.
    const int closedBefore = server.closed;
    quint16 after = 0xFFFF;
    testscu::runPeer([&] {
      testscu::Scu broken;
      ASSERT_TRUE(broken.connect(server.port()));
      breakOff(broken);
      testscu::Scu next;
      ASSERT_TRUE(next.connect(server.port()));
      after = next.echo();
      next.release();
    });
    EXPECT_EQ(after, 0);
    serveUntil([&] { return server.closed == closedBefore + 2; });
  }
  EXPECT_EQ(server.viewer.associationCount(), 0);
}

TEST(ViewerTest, GarbageInsteadOfAnAssociationRequestLeavesTheServerServing) {
  Server server;
  quint16 after = 0xFFFF;
  testscu::runPeer([&] {
    // Type 1 is an association request and 0x10 announces 16 bytes, exactly the length of the
    // text. The framing holds, so the server gets as far as reading the contents.
    testscu::sendRawBytes(server.port(), std::string("\x01\x00\x00\x00\x00\x10garbagegarbage!!", 22));
    testscu::sendRawBytes(server.port(), "GET / HTTP/1.0\r\n\r\n");
    testscu::Scu next;
    ASSERT_TRUE(next.connect(server.port()));
    after = next.echo();
    next.release();
  });
  EXPECT_EQ(after, 0);
  // Only the good association raised events.
  serveUntil([&] { return server.closed == 1; });
  // mid(7) cuts "closed:" off the last event and leaves the id. The first event must be the
  // request of that same association, so neither piece of garbage raised one before it.
  EXPECT_EQ(server.events.front(), QStringLiteral("request:") + server.events.back().mid(7));
}

TEST(ViewerTest, AConnectionThatSaysNothingDoesNotHoldUpOthers) {
  Server server;
  quint16 status = 0xFFFF;
  int silent = -1;
  testscu::runPeer([&] {
    // Opened before the good peer, so a server that waited for each connection to speak before
    // taking the next would be stuck here.
    silent = testscu::openSilentConnection(server.port());
    ASSERT_GE(silent, 0);
    testscu::Scu scu;
    ASSERT_TRUE(scu.connect(server.port())) << scu.error().toStdString();
    status = scu.echo();
    scu.release();
  });
  EXPECT_EQ(status, 0);
  // Stopping does not wait for it to speak: its connection is closed at once.
  server.viewer.stop();
  EXPECT_TRUE(testscu::closedByPeerSoon(silent));
  testscu::closeConnection(silent);
}

TEST(ViewerTest, PeerProposingNothingWeServeIsRejected) {
  Server server;
  bool connected = true;
  testscu::runPeer([&] {
    testscu::Scu scu;
    // Storage is the single syntax proposed, so no presentation context is left that the viewer
    // could accept.
    connected = scu.connect(server.port(), "STORER", {"1.2.840.10008.5.1.4.1.1.7"});
  });
  EXPECT_FALSE(connected);
  // A rejected association raises no request event and no close either.
  EXPECT_TRUE(server.events.empty());
}

TEST(ViewerTest, StopEndsOpenAssociationsAndStillRaisesTheirClose) {
  auto server = std::make_unique<Server>();
  std::atomic<bool> connected{false};
  std::atomic<bool> go{false};
  // Starts as success, so the 0xFFFF expected below has to come from the failed echo.
  quint16 afterStop = 0;
  // The peer holds its association open until the server has stopped.
  std::thread peer([&] {
    testscu::Scu scu;
    connected = scu.connect(server->port());
    while (!go) std::this_thread::yield();
    afterStop = scu.echo();
  });
  // The request event shows that the server has the association open; stopping earlier could catch
  // the peer still connecting.
  serveUntil([&] { return !server->events.empty(); });
  server->viewer.stop();
  go = true;
  peer.join();
  EXPECT_EQ(afterStop, 0xFFFF);  // nobody answers any more
  // Holds whether the close is raised inside stop() or waits until the main thread serves events
  // again.
  serveUntil([&] { return server->closed == 1; });
  EXPECT_FALSE(server->viewer.isListening());
  server->viewer.stop();  // twice is harmless
}

TEST(ViewerTest, HandlerThatStopsTheServerDoesNotHangIt) {
  Server server;
  server.answer = [&](Request* r) {
    r->setStatus(0);
    // Runs while the viewer is still waiting for this very handler, so stop() cannot wait for the
    // request to finish. The status set just before no longer reaches the peer.
    server.viewer.stop();  // as a restart from inside a handler does
  };
  testscu::Response rsp;
  testscu::runPeer([&] {
    testscu::Scu scu;
    ASSERT_TRUE(scu.connect(server.port()));
    rsp = scu.nGet(kPrinter, kPrinterInstance);
  });
  EXPECT_FALSE(rsp.received);
  EXPECT_FALSE(server.viewer.isListening());
  serveUntil([&] { return server.closed == 1; });
}

TEST(ViewerTest, ListenRefusesABusyPortAndBadAddress) {
  Server first;
  Viewer second;
  EXPECT_FALSE(second.listen(first.port(), QStringLiteral("127.0.0.1")));
  EXPECT_FALSE(second.errorString().isEmpty());
  EXPECT_FALSE(second.listen(0, QStringLiteral("not-an-address")));
  // The highest port is 65535. Cut down to 16 bits, 70000 would become 4464 and listening might
  // succeed, so the number has to be checked before it is narrowed.
  EXPECT_FALSE(second.listen(70000));
}

// dcmjs-dimse, a peer nobody here wrote, sends a C-ECHO.
TEST(ViewerTest, RealPeerEchoIsAnswered) {
  const QString peers = QStringLiteral(LUMIVAR_PEERS_DIR);
  REQUIRE_PEER(QFileInfo::exists(peers + "/node_modules/dcmjs-dimse"), "tests/peers not installed (npm ci)");
  Server server;
  const QString script = QStringLiteral(R"(
const dimse = require('dcmjs-dimse');
const client = new dimse.Client();
const request = new dimse.requests.CEchoRequest();
request.on('response', (response) => { console.log('status ' + response.getStatus()); });
client.on('networkError', (e) => { console.log('network error ' + e); process.exitCode = 2; });
client.addRequest(request);
client.send('127.0.0.1', %1, 'NODESCU', 'LUMIVAR');
)").arg(server.port());
  QProcess node;
  node.setWorkingDirectory(peers);
  // Errors that node prints end up in the same text as the status, so a failed check below shows
  // them.
  node.setProcessChannelMode(QProcess::MergedChannels);
  node.start(QStringLiteral("node"), {QStringLiteral("-e"), script});
  ASSERT_TRUE(node.waitForStarted());
  // Polls the process while serving events. waitForFinished() would block the main thread and with
  // it the viewer's handlers.
  serveUntil([&] { return node.state() == QProcess::NotRunning; });
  const QString out = QString::fromUtf8(node.readAll());
  EXPECT_EQ(node.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("status 0")) << out.toStdString();
  serveUntil([&] { return server.closed == 1; });
  ASSERT_GE(server.events.size(), 2u);
  EXPECT_TRUE(server.events[1].startsWith("verify:"));
}

}  // namespace

namespace {

// ------------------------------------------------------------ limits, deadlines

// A raw peer that keeps its connection (and its association, when accepted).
struct RawPeer {
  int fd = -1;
  testscu::AssociateAnswer answer;
  // Has to be spelled out, because declaring the deleted copy constructor takes away the implicit
  // default one.
  RawPeer() = default;
  // A copy would close the same descriptor twice. No move is available either, so peers are passed
  // around by unique_ptr.
  RawPeer(const RawPeer&) = delete;
  ~RawPeer() {
    if (fd >= 0) testscu::closeConnection(fd);
  }
};

// Blocks until the answer or its timeout, so it belongs in a runPeer() script. The result is never
// null: when the connection or the sending fails, the answer keeps PDU type 0.
std::unique_ptr<RawPeer> associateFrom(quint16 port, const std::string& from,
                                       const std::optional<std::string>& context = std::string(
                                           testscu::kDicomApplicationContext)) {
  auto p = std::make_unique<RawPeer>();
  p->fd = testscu::connectFrom(port, from);
  if (p->fd >= 0 && testscu::sendBytes(p->fd, testscu::associateRequest(context)))
    p->answer = testscu::readAssociateAnswer(p->fd);
  return p;
}

constexpr int kAccepted = 2, kRejected = 3, kAborted = 7;
// A-ASSOCIATE-RJ transient, service provider (presentation), local limit exceeded.
void expectRefusedForTheLimit(const testscu::AssociateAnswer& a) {
  EXPECT_EQ(a.pduType, kRejected);
  EXPECT_EQ(a.result, 2);
  EXPECT_EQ(a.source, 3);
  EXPECT_EQ(a.reason, 2);
}

// A Server that listens under given limits. The first number is the count of slots and the third
// the idle deadline in milliseconds; the second and fourth bound requests and PDUs that arrive too
// slowly.
struct LimitedServer : Server {
  explicit LimitedServer(dicom::ServerLimits limits) {
    // The base constructor is already listening with the default limits, so the viewer is stopped
    // first and then listens anew. The port can change with this, so tests ask for port()
    // afterwards.
    viewer.stop();
    viewer.setLimits(limits);
    EXPECT_TRUE(viewer.listen(0, QStringLiteral("127.0.0.1")));
  }
};

TEST(ViewerLimitsTest, ServesSixtyFourAssociationsAndRefusesTheNext) {
  Server server;
  std::vector<std::unique_ptr<RawPeer>> peers;
  std::unique_ptr<RawPeer> extra;
  testscu::runPeer([&] {
    // Four addresses, each within its quarter.
    for (int i = 0; i < 64; ++i) peers.push_back(associateFrom(server.port(), "127.0.0." + std::to_string(2 + i / 16)));
    extra = associateFrom(server.port(), "127.0.0.9");
  });
  int accepted = 0;
  for (const auto& p : peers) accepted += p->answer.pduType == kAccepted;
  EXPECT_EQ(accepted, 64);
  expectRefusedForTheLimit(extra->answer);
  // The raw peers keep their connections until the end of the test, so all 64 still count, and the
  // refused one does not.
  EXPECT_EQ(server.viewer.associationCount(), 64);
}

TEST(ViewerLimitsTest, OneCallingAddressHoldsAtMostAQuarterOfTheSlots) {
  LimitedServer server({8, 10000, 60000, 60000});
  std::unique_ptr<RawPeer> a1, a2, a3, b1;
  testscu::runPeer([&] {
    a1 = associateFrom(server.port(), "127.0.0.2");
    a2 = associateFrom(server.port(), "127.0.0.2");
    a3 = associateFrom(server.port(), "127.0.0.2");
    b1 = associateFrom(server.port(), "127.0.0.3");
  });
  EXPECT_EQ(a1->answer.pduType, kAccepted);
  EXPECT_EQ(a2->answer.pduType, kAccepted);
  expectRefusedForTheLimit(a3->answer);
  EXPECT_EQ(b1->answer.pduType, kAccepted);
}

TEST(ViewerLimitsTest, ASilentAssociationIsAbortedAfterTheIdleDeadlineAndItsSlotIsFreeAgain) {
  // One slot for the address: the second association fits only once the first is gone.
  LimitedServer server({4, 10000, 300, 60000});
  std::unique_ptr<RawPeer> first, second;
  // None of the values nextPduType() uses for a close or a timeout, nor a PDU type.
  int firstEnd = -2;
  testscu::runPeer([&] {
    first = associateFrom(server.port(), "127.0.0.2");
    firstEnd = testscu::nextPduType(first->fd, 5000);
    // Leaves -1 behind so that the destructor does not close the number again; by then the system
    // may have given it to another connection.
    testscu::closeConnection(std::exchange(first->fd, -1));  // as a peer does on an A-ABORT
  });
  // The slot counts as free once the close has been raised. Connecting earlier could meet the
  // address's single slot still taken.
  serveUntil([&] { return server.closed == 1; });
  testscu::runPeer([&] { second = associateFrom(server.port(), "127.0.0.2"); });
  EXPECT_EQ(first->answer.pduType, kAccepted);
  EXPECT_EQ(firstEnd, kAborted);
  EXPECT_EQ(second->answer.pduType, kAccepted);
}

// The idle deadline runs from the last print request: a peer that only echoes
// does not keep its slot, one that keeps printing does.
TEST(ViewerLimitsTest, OnlyPrintRequestsKeepAnAssociationFromItsIdleDeadline) {
  LimitedServer server({8, 10000, 400, 60000});
  struct Case {
    const char* what;
    bool print;
  };
  for (const Case& c : {Case{"C-ECHO", false}, Case{"N-GET", true}}) {
    SCOPED_TRACE(c.what);
    int answered = 0;
    testscu::runPeer([&] {
      testscu::Scu scu;
      ASSERT_TRUE(scu.connect(server.port()));
      // One every 100 ms for 2 s: five idle deadlines long.
      for (int i = 0; i < 20; ++i) {
        const bool ok = c.print ? scu.nGet(kPrinter, kPrinterInstance).status == 0 : scu.echo() == 0;
        // Stops at the first request without an answer, so `answered` tells how long the
        // association lived: about four or five echoes fit into 400 ms, and the bound of 10 leaves
        // room for a slow machine.
        if (!ok) break;
        ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      scu.release();
    });
    if (c.print)
      EXPECT_EQ(answered, 20);
    else
      EXPECT_LT(answered, 10);
  }
}

// A thread the system will not make refuses what needed it and nothing else:
// the listener's fails listen(), a worker's refuses its association, a
// refuser's closes the connection; the next association is served.
TEST(ViewerLimitsTest, AThreadThatCannotBeMadeRefusesOnlyWhatNeededIt) {
  {
    Viewer viewer;
    // The number says how many of the coming thread starts fail; 0 ends it.
    common::failThreadStarts(1);
    EXPECT_FALSE(viewer.listen(0, QStringLiteral("127.0.0.1")));
    common::failThreadStarts(0);
    EXPECT_FALSE(viewer.isListening());
    EXPECT_TRUE(viewer.errorString().contains(QStringLiteral("thread"))) << viewer.errorString().toStdString();
    // The same viewer is used again, so the failed attempt must not have left it half listening.
    EXPECT_TRUE(viewer.listen(0, QStringLiteral("127.0.0.1")));
  }
  struct Case {
    const char* what;
    int failures;
    int firstAnswer;
  };
  for (const Case& c : {Case{"no worker", 1, kRejected}, Case{"no worker nor refuser", 2, 0}}) {
    SCOPED_TRACE(c.what);
    Server server;  // no thread made yet
    std::unique_ptr<RawPeer> first, next;
    // Set after the server is built, so its listener is not hit. The first failure takes the
    // worker and the second the refuser, without which no rejection can be sent and the peer sees
    // a bare close, type 0.
    common::failThreadStarts(c.failures);
    testscu::runPeer([&] { first = associateFrom(server.port(), "127.0.0.2"); });
    common::failThreadStarts(0);
    testscu::runPeer([&] { next = associateFrom(server.port(), "127.0.0.2"); });
    EXPECT_EQ(first->answer.pduType, c.firstAnswer);
    if (c.firstAnswer == kRejected) expectRefusedForTheLimit(first->answer);
    EXPECT_EQ(next->answer.pduType, kAccepted);
  }
}

TEST(ViewerLimitsTest, TrickledRequestsAreCutAtTheirDeadlines) {
  LimitedServer server({8, 500, 60000, 500});
  // A PDU that announces 100 bytes, for after the association is accepted.
  const std::string pdata = std::string("\x04\x00\x00\x00\x00\x64", 6) + std::string(100, '\0');
  struct Case {
    const char* what;
    bool associateFirst;
  };
  for (const Case& c : {Case{"association request", false}, Case{"PDU", true}}) {
    SCOPED_TRACE(c.what);
    bool cut = false, accepted = false;
    size_t sent = 0;
    testscu::runPeer([&] {
      std::unique_ptr<RawPeer> p;
      std::string bytes = testscu::associateRequest();
      if (c.associateFirst) {
        p = associateFrom(server.port(), "127.0.0.2");
        accepted = p->answer.pduType == kAccepted;
        bytes = pdata;
      } else {
        p = std::make_unique<RawPeer>();
        p->fd = testscu::connectFrom(server.port(), "127.0.0.2");
      }
      // One byte each 50 ms: far longer than the deadline in all.
      for (; sent < bytes.size(); ++sent) {
        if (!testscu::sendBytes(p->fd, bytes.substr(sent, 1))) break;
        // The timeout does two jobs: it spaces the bytes 50 ms apart and watches for the server's
        // reaction. -1 means that nothing came, and the next byte is sent.
        const int next = testscu::nextPduType(p->fd, 50);
        if (next == 0 || next == kAborted) {
          cut = true;
          break;
        }
        // An acceptance means that the whole request got through. The loop ends without `cut`, and
        // the check below fails.
        if (next == kAccepted) break;
      }
    });
    EXPECT_TRUE(cut);
    // Ending before half the bytes are out shows that the time ran out, and not that the server
    // objected to the finished PDU.
    EXPECT_LT(sent, c.associateFirst ? pdata.size() / 2 : testscu::associateRequest().size() / 2);
    // Without this, a refused association would pass for a PDU that was cut.
    if (c.associateFirst) { EXPECT_TRUE(accepted); }
  }
  // The server still serves.
  std::unique_ptr<RawPeer> after;
  testscu::runPeer([&] { after = associateFrom(server.port(), "127.0.0.3"); });
  EXPECT_EQ(after->answer.pduType, kAccepted);
}

TEST(ViewerTest, RequestsWithoutDicomsApplicationContextAreRejectedPermanently) {
  Server server;
  const std::vector<std::pair<const char*, std::optional<std::string>>> contexts = {
      {"another context", std::string("1.2.3.4.5")}, {"no context at all", std::nullopt}};
  for (const auto& [what, context] : contexts) {
    SCOPED_TRACE(what);
    std::unique_ptr<RawPeer> p;
    testscu::runPeer([&] { p = associateFrom(server.port(), "127.0.0.2", context); });
    EXPECT_EQ(p->answer.pduType, kRejected);
    EXPECT_EQ(p->answer.result, 1);  // permanent
    EXPECT_EQ(p->answer.source, 1);  // service user
    EXPECT_EQ(p->answer.reason, 2);  // application context name not supported
  }
  EXPECT_TRUE(server.events.empty());
}

TEST(ViewerTest, DrainRefusesNewcomersAndWaitsForTheOpenAssociationsToEnd) {
  Server server;
  std::atomic<bool> draining{false};
  bool newcomerConnected = true;
  quint16 echoMeanwhile = 0xFFFF;
  // The main thread will be inside drain(), so this peer needs a thread that runs beside it. It
  // keeps one association open, tries a second and then ends the first, which lets the drain
  // finish.
  std::thread peer([&] {
    testscu::Scu open;
    ASSERT_TRUE(open.connect(server.port(), "OPEN"));
    while (!draining) std::this_thread::yield();
    testscu::Scu newcomer;
    newcomerConnected = newcomer.connect(server.port(), "NEWCOMER");
    echoMeanwhile = open.echo();
    open.release();
  });
  serveUntil([&] { return !server.events.empty(); });
  // The newcomer comes once the drain runs (it serves events), not before it began.
  QTimer::singleShot(0, [&] { draining = true; });
  // Returns how many associations it waited for, here the one called OPEN. The 20 seconds are an
  // upper bound; the release ends the wait sooner.
  const int waited = server.viewer.drain(20000);
  peer.join();
  EXPECT_EQ(waited, 1);
  EXPECT_FALSE(newcomerConnected);
  EXPECT_EQ(echoMeanwhile, 0);
  EXPECT_EQ(server.viewer.associationCount(), 0);

  // One that is still open when the time is up is aborted.
  server.viewer.resumeAccepting();
  std::atomic<bool> held{false};
  quint16 echoAfter = 0;
  std::thread holder([&] {
    testscu::Scu scu;
    ASSERT_TRUE(scu.connect(server.port(), "HOLDER"));
    held = true;
    while (server.viewer.associationCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    echoAfter = scu.echo();
  });
  // Both sides must agree that the association is open before the second drain, otherwise it might
  // find nothing to wait for and return 0.
  serveUntil([&] { return held.load() && server.viewer.associationCount() == 1; });
  // The association counts as one waited for even though it is aborted after 200 ms. The holder
  // sees the count drop to 0 and its echo then gets no answer.
  EXPECT_EQ(server.viewer.drain(200), 1);
  holder.join();
  EXPECT_EQ(echoAfter, 0xFFFF);
}

}  // namespace
