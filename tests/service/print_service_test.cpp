#include "service/print_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "service_fixture.h"
#include "support/print_objects.h"

using dicom::DataSet;
using dicom::DataSetList;
using service::sop::FilmBox;
using service::sop::FilmSession;

namespace {

// The names are public so that tests can replace them; a printer's place in the list, counted from
// 0, is the index the service chooses.
class FakePrinters final : public platform::PrinterList {
 public:
  QStringList printerNames() const override { return names; }
  QStringList names{"PDF", "Laser", "Jato"};
};

// Records what it is asked to print; a UID that is not in the store fails as
// the real printer's does.
class RecordingFilmPrinter final : public service::FilmBoxPrinter {
 public:
  explicit RecordingFilmPrinter(const DataSetList& store) : store_(store) {}
  // The store is checked before the prepared failure, and a print is recorded only when neither
  // throws. The size of the list therefore counts the prints that came through.
  std::int32_t DoPrint(const QString& ruid) override {
    if (!store_.contains(ruid)) throw std::runtime_error("not in the store");
    if (!failure.empty()) throw std::runtime_error(failure);
    printed.push_back(ruid);
    return result;
  }
  void setCallingAeTitle(const QString& ae) override { caller = ae; }
  // Returned by each print as its status, for tests of what the peer is told.
  std::int32_t result = 0;
  std::string failure;  // set: the print fails with it
  std::vector<QString> printed;
  QString caller;

 private:
  // Shares its content with the fixture's store, so it sees objects that requests add later.
  DataSetList store_;
};

// The order of the members matters: the service and watchdogs take references to those above them,
// which are built earlier and destroyed later.
struct PrintServiceTest : ::testing::Test {
  ServiceFixture f;
  service::ServiceState state;
  FakePrinters printers;
  DataSetList store;
  std::int16_t printerIndex = 0;
  RecordingFilmPrinter filmPrinter{store};
  // Starts switched on, so that a test can see a request switching it off; the N-GET timer starts
  // off for the opposite reason.
  service::FlagTimer timer1{true};
  service::FlagTimer timer2;
  RecordingRoad road;
  // Gives no memory reading, which keeps the outcome independent of the machine the tests run on.
  service::MemoryWatchdog memory{f.env, timer1, road, [] { return std::optional<std::int64_t>(); }};
  service::NGetWatchdog nget{timer2, road};
  service::PrintService svc{f.env, state, printers, store, printerIndex, filmPrinter, memory, nget, road};
  // Two peers, so that each test of ownership has an association that made an object and one that
  // did not.
  std::shared_ptr<dicom::Association> a = dicom::Viewer::makeAssociation("10.0.0.5", "MODALITY_A");
  std::shared_ptr<dicom::Association> b = dicom::Viewer::makeAssociation("10.0.0.6", "MODALITY_B");

  // The printer object has to be in the store before the first N-GET, and each association gets
  // its own list of sessions from the association request.
  void SetUp() override {
    svc.MakePrinterdataset();
    svc.Viewer_AssociationRequest2(a.get());
    svc.Viewer_AssociationRequest2(b.get());
  }

  // Both parts are optional, because a handler may fail without answering and most answers carry
  // no data set.
  struct Answer {
    std::optional<quint16> status;
    std::optional<DataSet> response;
    // The response data set; a failure of the test (and an empty set) when none came.
    DataSet data() const {
      // Reports the missing data set as a failure and goes on with an empty one, so the test does
      // not read an optional without a value.
      if (!response) ADD_FAILURE() << "no response data set, status " << status.value_or(0xFFFF);
      return response.value_or(DataSet());
    }
  };

  // One request straight into the handler, as the Viewer would raise it.
  Answer send(quint16 command, const QString& sopClass, const QString& instance, const DataSet& data = DataSet(),
              dicom::Association* from = nullptr) {
    DataSet cmd;
    cmd.attributes().add(0x0000, 0x0100, command);
    cmd.attributes().add(0x0000, 0x0110, 1);
    // DICOM names the object in different elements by command: N-CREATE and N-EVENT-REPORT carry
    // the affected class and instance UIDs (0000,0002) and (0000,1000), the other N- commands the
    // requested ones (0000,0003) and (0000,1001).
    const bool affected = command == dicom::command::NCreate || command == dicom::command::NEventReport;
    cmd.attributes().add(0x0000, affected ? 0x0002 : 0x0003, sopClass);
    // An empty UID is left out altogether; for an N-CREATE this asks the server to make one.
    if (!instance.isEmpty()) cmd.attributes().add(0x0000, affected ? 0x1000 : 0x1001, instance);
    auto r = dicom::Request::make(cmd, data, from ? from : a.get());
    // The handler runs to its end in this call, so status and response can be read straight after
    // it.
    svc.Viewer_NormalizeReceived(r.get());
    return {r->status(), r->responseDataSet()};
  }

  Answer createSession(const QString& uid, dicom::Association* from = nullptr, const QString& copies = "1") {
    DataSet ds;
    // (2000,0010) is the Number of Copies.
    ds.attributes().add(0x2000, 0x0010, copies);
    return send(dicom::command::NCreate, FilmSession, uid, ds, from);
  }

  static DataSet filmBoxData(const QString& format, const QString& sessionUid) {
    DataSet ds;
    ds.attributes().add(0x2010, 0x0010, format);
    // A null UID and an empty one make two different requests: null leaves out the film session
    // reference, empty sends a reference that lacks its instance UID. The table of bad requests
    // uses both.
    if (!sessionUid.isNull()) {
      DataSetList refs;
      DataSet ref = refs.addNew();
      ref.attributes().add(0x0008, 0x1150, FilmSession);
      if (!sessionUid.isEmpty()) ref.attributes().add(0x0008, 0x1155, sessionUid);
      ds.attributes().add(0x2010, 0x0500, refs);
    }
    return ds;
  }

  Answer createFilmBox(const QString& format, const QString& sessionUid, dicom::Association* from = nullptr,
                       const QString& uid = QString()) {
    // Without a UID from the caller the server makes one, which tests then take from the response.
    return send(dicom::command::NCreate, FilmBox, uid, filmBoxData(format, sessionUid), from);
  }

  QStringList imageBoxUids(const DataSet& filmBox) const {
    QStringList out;
    // (2010,0510) is the Referenced Image Box Sequence, where the server lists the boxes it made;
    // its items count from 1.
    const DataSetList items = filmBox.attributes().item(0x2010, 0x0510).sequence();
    for (int i = 1; i <= items.count(); ++i) out << items.item(i).attributes().item(0x0008, 0x1155).text();
    return out;
  }

  // Counts a fragment over the whole log, so a test that wants a single request's lines empties
  // the log first.
  int count(const QString& fragment) const { return f.log.text().count(fragment); }
};

TEST_F(PrintServiceTest, FilmBoxListsItsImageBoxesInCreationOrder) {
  for (bool color : {false, true}) {
    SCOPED_TRACE(color ? "color" : "grayscale");
    // Changed on a running service: the setting decides the class of the image boxes at the
    // creation of each film box.
    f.settings.colorPrinting = color;
    const QString session = dicom::newUid();
    ASSERT_EQ(createSession(session).status, 0);
    // Two columns by three rows give the six image boxes expected below.
    const Answer box = createFilmBox("STANDARD\\2,3", session);
    ASSERT_EQ(box.status, 0);
    ASSERT_TRUE(box.response);

    // Looked up in the store by the UID of the answer, so the answer and the stored object are
    // checked against each other.
    const DataSet stored = svc.store().list().item(box.response->sopInstanceUid());
    EXPECT_FALSE(stored.sopInstanceUid().isEmpty());  // the server made it
    EXPECT_EQ(stored.sopClassUid(), FilmBox);
    const QStringList uids = imageBoxUids(*box.response);
    ASSERT_EQ(uids.size(), 6);
    const DataSetList children = stored.childList();
    ASSERT_EQ(children.count(), 6);
    for (int n = 1; n <= 6; ++n) {
      SCOPED_TRACE(n);
      // The children count from 1 and the list of UIDs from 0. Both must have the same order,
      // since a client fills the cells by their place in the sequence.
      EXPECT_EQ(children.item(n).sopInstanceUid(), uids[n - 1]);
      const DataSet imageBox = svc.store().list().item(uids[n - 1]);
      EXPECT_EQ(imageBox.attributes().item(0x0008, 0x1150).text(),
                color ? service::sop::ColorImageBox : service::sop::GrayscaleImageBox);
    }
    // removeDuplicates returns how many it took out; 0 means six different UIDs.
    EXPECT_EQ(QStringList(uids).removeDuplicates(), 0);
    // The film box hangs under its film session.
    EXPECT_TRUE(svc.store().list().item(session).childList().item(1).sameAs(stored));
  }
}

TEST_F(PrintServiceTest, NeverCopiedAttributesStayOutOfStoredObjects) {
  // The log line for a left-out attribute is written only with this option on, and the count at
  // the end relies on it.
  f.options.detailDialogs = true;
  DataSet data;
  // An ordinary attribute among the unwanted ones, to show that the rest of the data set is still
  // copied.
  data.attributes().add(0x2000, 0x0010, "2");
  data.attributes().add(0x07A3, 0x0010, "ELSCINT1");
  data.attributes().add(0x07A3, 0x1001, "x");
  data.attributes().add(0x2011, 0x1030, "y");
  data.attributes().add(0x2011, 0x1031, "z");
  const QString session = dicom::newUid();
  ASSERT_EQ(send(dicom::command::NCreate, FilmSession, session, data).status, 0);
  // value(0) gives an empty string when no box was made, so the N-SET below fails its check
  // instead of the test reading past the list.
  const QString imageBox = imageBoxUids(createFilmBox("STANDARD\\1,1", session).data()).value(0);
  ASSERT_EQ(send(dicom::command::NSet, service::sop::GrayscaleImageBox, imageBox, data).status, 0);

  for (const QString& uid : {session, imageBox}) {
    const dicom::AttributeList stored = svc.store().list().item(uid).attributes();
    EXPECT_EQ(stored.item(0x2000, 0x0010).text(), "2");
    for (auto [g, e] : {std::pair{0x07A3, 0x0010}, {0x07A3, 0x1001}, {0x2011, 0x1030}, {0x2011, 0x1031}})
      EXPECT_FALSE(stored.item(g, e).exists()) << std::hex << g << "," << e;
  }
  // Four unwanted attributes in each of two requests, the N-CREATE and the N-SET, make eight
  // lines.
  EXPECT_EQ(count("   IGNOROU RECURSOS ELCINT   "), 8);
}

TEST_F(PrintServiceTest, NGetOfThePrinterAnswersThePrinterObject) {
  // Asked by the second association: the printer object belongs to neither of them and can be read
  // by both.
  const Answer got = send(dicom::command::NGet, service::sop::Printer, service::sop::PrinterInstance, {}, b.get());
  EXPECT_EQ(got.status, 0);
  ASSERT_TRUE(got.response);
  const dicom::AttributeList p = got.response->attributes();
  EXPECT_EQ(p.item(0x0008, 0x0016).text(), service::sop::Printer);
  EXPECT_EQ(p.item(0x0008, 0x0018).text(), service::sop::PrinterInstance);
  EXPECT_EQ(p.item(0x0008, 0x0070).text(), "Tressan");
  EXPECT_EQ(p.item(0x0008, 0x1090).text(), "Lumivar");
  EXPECT_TRUE(p.item(0x0018, 0x1000).text().startsWith("Serial - "));
  // The prefix "Serial - " has 9 characters, which leaves 8 for the number itself.
  EXPECT_EQ(p.item(0x0018, 0x1000).text().size(), 17);
  EXPECT_EQ(p.item(0x0018, 0x1020).text(), "1.00.002");
  EXPECT_EQ(p.item(0x2110, 0x0010).text(), "NORMAL");
  EXPECT_EQ(p.item(0x2110, 0x0020).text(), "NORMAL");
  EXPECT_FALSE(timer2.isActive());  // on only while answering
  EXPECT_FALSE(timer1.isActive());  // every request stops the memory count-down
}

TEST_F(PrintServiceTest, ClosingOneAssociationRemovesOnlyItsObjects) {
  const QString sa = dicom::newUid(), sb = dicom::newUid();
  createSession(sa, a.get());
  createSession(sb, b.get());
  const QStringList boxesA = imageBoxUids(createFilmBox("STANDARD\\2,2", sa, a.get()).data());
  const QStringList boxesB = imageBoxUids(createFilmBox("STANDARD\\1,2", sb, b.get()).data());
  ASSERT_EQ(boxesA.size(), 4);
  ASSERT_EQ(boxesB.size(), 2);
  // Eleven objects: the printer, two sessions, two film boxes and 4 + 2 image boxes.
  const int before = svc.store().count();

  // Switched on only now, so that the closing is what writes the newest line, and new lines go to
  // the top of the log.
  f.options.logProcedures = true;
  svc.Viewer_AssociationClosed(a.get());
  // One session, one film box and its four image boxes go, which leaves five of the eleven.
  EXPECT_EQ(svc.store().count(), before - 1 - 1 - 4);
  EXPECT_FALSE(svc.store().contains(sa));
  for (const QString& uid : boxesA) EXPECT_FALSE(svc.store().contains(uid));
  EXPECT_TRUE(svc.store().contains(sb));
  for (const QString& uid : boxesB) EXPECT_TRUE(svc.store().contains(uid));
  EXPECT_TRUE(svc.store().contains(service::sop::PrinterInstance));
  EXPECT_TRUE(f.log.text().startsWith("Procedure : Viewer_AssociationClosed... : MODALITY_A\r\n"));
}

TEST_F(PrintServiceTest, ObjectsOfOtherClassesGoWithTheirAssociation) {
  const QString lut = dicom::newUid();
  DataSet data;
  data.attributes().add(0x2050, 0x0020, "IDENTITY");
  // The class is the Presentation LUT, which hangs under no film session. It must be tied to its
  // association some other way, or it would outlive it.
  EXPECT_EQ(send(dicom::command::NCreate, "1.2.840.10008.5.1.1.23", lut, data).status, 0);
  EXPECT_TRUE(svc.store().contains(lut));
  svc.Viewer_AssociationClosed(a.get());
  EXPECT_FALSE(svc.store().contains(lut));
}

TEST_F(PrintServiceTest, NSetKeepsTheIdentityAndReferencesTheServerGave) {
  const QString mine = dicom::newUid(), theirs = dicom::newUid();
  createSession(mine, a.get());
  createSession(theirs, b.get());
  const Answer box = createFilmBox("STANDARD\\1,1", mine, a.get());
  ASSERT_TRUE(box.response) << f.log.text().toStdString();
  const QString boxUid = box.response->sopInstanceUid();
  // A box of the second association, whose UID the first one then tries to bring into its own film
  // box.
  const QString theirImage = imageBoxUids(createFilmBox("STANDARD\\1,1", theirs, b.get()).data()).value(0);

  // A film box pointed at another association's image box and film session.
  DataSet forged;
  DataSetList refs;
  DataSet ref = refs.addNew();
  ref.attributes().add(0x0008, 0x1150, service::sop::GrayscaleImageBox);
  ref.attributes().add(0x0008, 0x1155, theirImage);
  // The same forged reference goes into both the image box list and the film session reference,
  // and the UID of the object itself is forged below.
  forged.attributes().add(0x2010, 0x0510, refs);
  forged.attributes().add(0x2010, 0x0500, refs);
  forged.attributes().add(0x0008, 0x0018, theirs);
  // A legitimate change in the same request, which has to take effect.
  forged.attributes().add(0x2010, 0x0040, "LANDSCAPE");
  // The forged attributes are passed over without refusing the request: it still answers success.
  EXPECT_EQ(send(dicom::command::NSet, FilmBox, boxUid, forged, a.get()).status, 0);

  const DataSet stored = svc.store().list().item(boxUid);
  EXPECT_EQ(stored.sopInstanceUid(), boxUid);
  EXPECT_EQ(stored.attributes().item(0x2010, 0x0040).text(), "LANDSCAPE");
  // The references are those the server gave at creation; otherwise printing or deleting this box
  // would reach the other association's objects.
  EXPECT_EQ(imageBoxUids(stored), imageBoxUids(*box.response));
  EXPECT_EQ(stored.attributes().item(0x2010, 0x0500).sequence().item(1).attributes().item(0x0008, 0x1155).text(),
            mine);
}

TEST_F(PrintServiceTest, NDeleteOfAFilmSessionRemovesItsTreeAndRestartsTheMemoryCheck) {
  // Both switches of the memory check are on, so the deletion can start its timer.
  f.settings.memoryWatchdog = true;
  f.options.timerGc = true;
  const QString session = dicom::newUid();
  createSession(session);
  const QStringList boxes = imageBoxUids(createFilmBox("STANDARD\\1,2", session).data());
  // A second film box makes the tree wider: one session, two film boxes and three image boxes must
  // all go.
  createFilmBox("STANDARD\\1,1", session);
  // Creating the objects has switched the timer off, so being on further down is the work of the
  // N-DELETE.
  EXPECT_FALSE(timer1.isActive());
  EXPECT_EQ(send(dicom::command::NDelete, FilmSession, session).status, 0);
  EXPECT_EQ(svc.store().count(), 1);  // the printer object alone
  EXPECT_TRUE(timer1.isActive());
  EXPECT_EQ(count("> Ligando Timer "), 1);
  // Deleting what is already gone is still answered with success.
  EXPECT_EQ(send(dicom::command::NDelete, FilmSession, session).status, 0);
}

TEST_F(PrintServiceTest, NActionPrintsTheRequestedObjectAndAnswersItsStatus) {
  const QString session = dicom::newUid();
  createSession(session);
  const QString imageBox = imageBoxUids(createFilmBox("STANDARD\\1,1", session).data()).value(0);
  // An image box set without any image sequence is still a box to print (blank).
  DataSet noImage;
  // Sets only the image position (2020,0010). Leaving the image sequence out is allowed, in
  // contrast to sending one that is empty.
  noImage.attributes().add(0x2020, 0x0010, 1);
  EXPECT_EQ(send(dicom::command::NSet, service::sop::GrayscaleImageBox, imageBox, noImage).status, 0);
  EXPECT_EQ(send(dicom::command::NAction, FilmSession, session).status, 0);
  ASSERT_EQ(filmPrinter.printed.size(), 1u);
  // The printer gets the UID the request named, here the session's; finding its film boxes is left
  // to the printer.
  EXPECT_EQ(filmPrinter.printed[0], session);
  EXPECT_EQ(filmPrinter.caller, "MODALITY_A");  // for the job's title

  // The print's status reaches the peer; with settings line 32 it stays with
  // the service and the peer gets plain success.
  for (std::int32_t result : {0x0110, 0xC600, 0xB603}) {
    SCOPED_TRACE(result);
    filmPrinter.result = result;
    f.settings.noStatusToPeers = false;
    // Compared with the full value, as failure and warning statuses alike have to reach the peer
    // unchanged.
    EXPECT_EQ(send(dicom::command::NAction, FilmSession, session).status, result);
    f.settings.noStatusToPeers = true;
    EXPECT_EQ(send(dicom::command::NAction, FilmSession, session).status, 0);
    // The real status stays readable in the service even though the peer was told 0.
    EXPECT_EQ(svc.lastPrintStatus(), result);
  }
  // One print before the loop and two for each of the three statuses.
  EXPECT_EQ(filmPrinter.printed.size(), 7u);
}

// An image the page could not draw is refused at its N-SET, naming the
// attribute, and the image box keeps what it had; the good images are kept.
TEST_F(PrintServiceTest, NSetRefusesAnImageThePageCannotDraw) {
  const QString session = dicom::newUid();
  createSession(session);
  // Two cells: the first takes the bad images, the second stays free for the colour image.
  const QStringList boxes = imageBoxUids(createFilmBox("STANDARD\\2,1", session).data());
  ASSERT_EQ(boxes.size(), 2);
  // Builds a good image of 8 x 6 pixels at two bytes each, 96 bytes in all, and lets the caller
  // spoil it. The attribute list is passed by value but shares its content with the image, so the
  // change lands in it.
  auto grey = [](std::function<void(dicom::AttributeList)> spoil) {
    testprint::Gray g;
    g.columns = 8;
    g.rows = 6;
    DataSet image = testprint::grayImage(g, [](int x, int) { return x; });
    spoil(image.attributes());
    return image;
  };
  // Shared by the case without a photometric interpretation and by the good colour image at the
  // end, so that case works on a clone.
  const DataSet colour = testprint::rgbImage(4, 4, [](int, int) { return 0xFF0000u; });

  struct Case {
    const char* what;
    DataSet image;
    const char* attribute;  // as logged
  };
  // The sizes are measured against the good image's 96 bytes: 40 is too short, 98 and 4000 too
  // long, and nine columns would need 9 x 6 x 2 = 108. In the other rows the pixel data fits, and
  // a single attribute or a pair contradicts the rest. The expected text is the attribute the log
  // has to name.
  const Case cases[] = {
      {"pixel data shorter than the image", grey([](auto a) { a.add(0x7FE0, 0x0010, QByteArray(40, '\0')); }),
       "(7FE0,0010) Pixel Data"},
      {"no pixel data", grey([](auto a) { a.remove(0x7FE0, 0x0010); }), "(7FE0,0010) Pixel Data"},
      {"rows 0", grey([](auto a) { a.add(0x0028, 0x0010, 0); }), "(0028,0010) Rows"},
      {"columns 0", grey([](auto a) { a.add(0x0028, 0x0011, 0); }), "(0028,0011) Columns"},
      {"more rows than the data holds", grey([](auto a) { a.add(0x0028, 0x0010, 60000); }), "(7FE0,0010) Pixel Data"},
      {"more columns than the data holds", grey([](auto a) { a.add(0x0028, 0x0011, 9); }), "(7FE0,0010) Pixel Data"},
      {"12 bits allocated", grey([](auto a) {
         // Bits stored is lowered along with bits allocated, so that only the allocation can be at
         // fault.
         a.add(0x0028, 0x0100, 12);
         a.add(0x0028, 0x0101, 12);
       }), "(0028,0100) Bits Allocated"},
      {"1 bit allocated", grey([](auto a) {
         a.add(0x0028, 0x0100, 1);
         a.add(0x0028, 0x0101, 1);
       }), "(0028,0100) Bits Allocated"},
      {"bits stored above bits allocated", grey([](auto a) { a.add(0x0028, 0x0101, 17); }), "(0028,0101) Bits Stored"},
      {"unknown photometric interpretation", grey([](auto a) { a.add(0x0028, 0x0004, "CMYK"); }),
       "(0028,0004) Photometric Interpretation"},
      {"two samples per pixel", grey([](auto a) { a.add(0x0028, 0x0002, 2); }), "(0028,0002) Samples per Pixel"},
      {"RGB with one sample", grey([](auto a) { a.add(0x0028, 0x0004, "RGB"); }), "(0028,0002) Samples per Pixel"},
      {"MONOCHROME2 with three samples", grey([](auto a) { a.add(0x0028, 0x0002, 3); }),
       "(0028,0002) Samples per Pixel"},
      {"PALETTE COLOR without its palette", grey([](auto a) { a.add(0x0028, 0x0004, "PALETTE COLOR"); }),
       "(0028,1101) Palette Color Lookup Table Descriptor"},
      {"PALETTE COLOR with descriptors only", grey([](auto a) {
         a.add(0x0028, 0x0004, "PALETTE COLOR");
         // The three descriptors are now there, so the check gets past them and has to find the
         // missing table data.
         for (quint16 e : {0x1101, 0x1102, 0x1103}) a.add(0x0028, e, QByteArray(6, '\1'));
       }), "(0028,1201) Palette Color Lookup Table Data"},
      {"high bit 3 with bits stored 8", grey([](auto a) {
         // Eight stored bits whose highest is bit 3 would reach below bit 0.
         a.add(0x0028, 0x0101, 8);
         a.add(0x0028, 0x0102, 3);
       }), "(0028,0102) High Bit"},
      {"high bit above bits allocated", grey([](auto a) { a.add(0x0028, 0x0102, 16); }), "(0028,0102) High Bit"},
      {"pixel data far longer than the image", grey([](auto a) { a.add(0x7FE0, 0x0010, QByteArray(4000, '\0')); }),
       "(7FE0,0010) Pixel Data"},
      {"two bytes past the image", grey([](auto a) { a.add(0x7FE0, 0x0010, QByteArray(98, '\0')); }),
       "(7FE0,0010) Pixel Data"},
      {"colour without a photometric interpretation", [&] {
         DataSet c = colour.clone();
         c.attributes().remove(0x0028, 0x0004);
         return c;
       }(), "(0028,0004) Photometric Interpretation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so that an attribute named by an earlier case cannot satisfy the
    // check.
    f.log.setText({});
    // Judged by the image, whichever box class carries it.
    for (const QString& boxClass : {service::sop::GrayscaleImageBox, service::sop::ColorImageBox}) {
      // The image travels in the grayscale sequence for both classes, and the answer is 0x0106,
      // invalid attribute value, for both.
      EXPECT_EQ(send(dicom::command::NSet, boxClass, boxes[0], testprint::grayImageBox(c.image)).status, 0x0106);
      EXPECT_TRUE(f.log.text().contains(QString::fromUtf8(c.attribute))) << f.log.text().toStdString();
      // The box had no image before, so none may appear after the refusal.
      EXPECT_FALSE(svc.store().list().item(boxes[0]).attributes().item(0x2020, 0x0110).exists());
    }
  }
  // An image sequence without an item draws nothing either.
  DataSet emptySequence;
  // Present but empty is refused, whereas a request without the sequence leaves a blank cell.
  emptySequence.attributes().add(0x2020, 0x0111, DataSetList());
  EXPECT_EQ(send(dicom::command::NSet, service::sop::ColorImageBox, boxes[0], emptySequence).status, 0x0106);
  EXPECT_TRUE(f.log.text().contains("(2020,0111) Basic Color Image Sequence"));

  // Good images: grey, and colour through a grayscale box as colour clients send it.
  EXPECT_EQ(send(dicom::command::NSet, service::sop::GrayscaleImageBox, boxes[0],
                 testprint::grayImageBox(grey([](auto) {})))
                .status,
            0);
  // The class says grayscale but the image is RGB; it is accepted because the image itself is what
  // is judged.
  EXPECT_EQ(send(dicom::command::NSet, service::sop::GrayscaleImageBox, boxes[1], testprint::grayImageBox(colour))
                .status,
            0);

  // With settings line 32 the peer gets success and the image is stored, as before.
  f.settings.noStatusToPeers = true;
  f.log.setText({});
  // The 40-byte image of the first case, sent to the box that now holds a good one.
  EXPECT_EQ(send(dicom::command::NSet, service::sop::GrayscaleImageBox, boxes[0],
                 testprint::grayImageBox(cases[0].image))
                .status,
            0);
  // The problem is still logged, although the peer is not told.
  EXPECT_TRUE(f.log.text().contains("(7FE0,0010) Pixel Data"));
  // 40 bytes show that the short image has replaced the 96 bytes stored before.
  EXPECT_EQ(svc.store()
                .list()
                .item(boxes[0])
                .attributes()
                .item(0x2020, 0x0110)
                .sequence()
                .item(1)
                .attributes()
                .item(0x7FE0, 0x0010)
                .bytes()
                .size(),
            40);
}

// What one association holds is bounded: a value an N-SET replaces gives its
// bytes back, and so do N-DELETE and the association's end; other
// associations have bounds of their own.
TEST_F(PrintServiceTest, WhatAnAssociationHoldsIsBounded) {
  // 32 columns at two bytes make 64 bytes a row, so 32 rows are 2048 bytes, 64 rows 4096 and 96
  // rows 6144.
  auto image = [](int rows) {
    testprint::Gray g;
    g.columns = 32;
    g.rows = rows;  // 64 bytes a row
    return testprint::grayImageBox(testprint::grayImage(g, [](int x, int) { return x; }));
  };
  // 9216 bytes in all; the 1024 to spare are less than one more small image.
  svc.setHeldBytesLimit(4 * 2048 + 1024);  // four images of 32 rows and a little
  const QString mine = dicom::newUid(), theirs = dicom::newUid();
  createSession(mine, a.get());
  createSession(theirs, b.get());
  const Answer created = createFilmBox("STANDARD\\2,2", mine, a.get());
  ASSERT_TRUE(created.response) << f.log.text().toStdString();
  const QString filmBox = created.response->sopInstanceUid();
  const QStringList boxes = imageBoxUids(svc.store().list().item(filmBox));
  // Fills the four boxes with 8192 bytes, close to the limit.
  for (const QString& box : boxes)
    EXPECT_EQ(send(dicom::command::NSet, service::sop::GrayscaleImageBox, box, image(32), a.get()).status, 0);
  // The same image again replaces the first.
  EXPECT_EQ(send(dicom::command::NSet, service::sop::GrayscaleImageBox, boxes[0], image(32), a.get()).status, 0);

  f.log.setText({});
  // 8192 - 2048 + 4096 = 10240 is above 9216, hence 0x0213, resource limitation.
  EXPECT_EQ(send(dicom::command::NSet, service::sop::GrayscaleImageBox, boxes[0], image(64), a.get()).status, 0x0213);
  EXPECT_TRUE(f.log.text().contains("status 0x0213")) << f.log.text().toStdString();
  // Still 32 rows: the refused image has not displaced the one that was there.
  EXPECT_EQ(svc.store().list().item(boxes[0]).attributes().item(0x2020, 0x0110).sequence().item(1).attributes()
                .item(0x0028, 0x0010).number(),
            32);
  // Another association is not held back by this one.
  const QStringList other = imageBoxUids(*createFilmBox("STANDARD\\1,1", theirs, b.get()).response);
  // The image size just refused to the first association is accepted here, as the second has a sum
  // of its own.
  EXPECT_EQ(send(dicom::command::NSet, service::sop::GrayscaleImageBox, other[0], image(64), b.get()).status, 0);

  // Deleting the film box gives its images back.
  EXPECT_EQ(send(dicom::command::NDelete, FilmBox, filmBox, DataSet(), a.get()).status, 0);
  const QStringList next = imageBoxUids(*createFilmBox("STANDARD\\1,2", mine, a.get()).response);
  // This image and the next take 8192 bytes. They fit only because the deleted film box gave its
  // own 8192 back.
  EXPECT_EQ(send(dicom::command::NSet, service::sop::GrayscaleImageBox, next[0], image(64), a.get()).status, 0);
  EXPECT_EQ(send(dicom::command::NSet, service::sop::GrayscaleImageBox, next[1], image(64), a.get()).status, 0);
  // 8192 - 4096 + 6144 = 10240, above the limit again, so the sum is still right after deletion
  // and refilling.
  EXPECT_EQ(send(dicom::command::NSet, service::sop::GrayscaleImageBox, next[1], image(96), a.get()).status, 0x0213);
}

TEST_F(PrintServiceTest, InhibitedPrintLogsSuccessWithOrWithoutStatus) {
  f.options.inhibitPrint = true;
  f.setTime(14, 2, 31);
  // No object has this UID, and the answer is success all the same: with printing inhibited the
  // request does not get as far as the printer.
  EXPECT_EQ(send(dicom::command::NAction, FilmSession, "1.2.3").status, 0);
  EXPECT_TRUE(f.log.text().startsWith("[ IMPRESSÃO REALIZADA COM SUCESSO ] - <14:02:31> 10.0.0.5 - MODALITY_A\r\n"));
  // Now the other wording of the success line is expected, the one for a status that is not
  // returned.
  f.settings.noStatusToPeers = true;
  EXPECT_EQ(send(dicom::command::NAction, FilmSession, "1.2.3").status, 0);
  EXPECT_TRUE(f.log.text().startsWith(
      "[ IMPRESSÃO REALIZADA COM SUCESSO S\\ DEV. STATUS ] - <14:02:31> 10.0.0.5 - MODALITY_A\r\n"));
  EXPECT_TRUE(filmPrinter.printed.empty());
}

TEST_F(PrintServiceTest, TraceLinesFollowTheirCheckBoxes) {
  f.options.logProcedures = true;
  f.options.logServices = true;
  f.options.detailDialogs = true;
  // One request writes all three lines; each new line goes to the top, so the log reads backwards
  // in time.
  send(dicom::command::NGet, service::sop::Printer, service::sop::PrinterInstance);
  // Newest first: closing line, service line, procedure line.
  EXPECT_EQ(f.log.text(),
            "Recebendo de :  < 272 >    N-GET    : 10.0.0.5 - MODALITY_A\r\n"
            "> Operação DICOM SOP  < 272 > \r\n"
            "Procedure : Viewer_NormalizeReceived... : MODALITY_A\r\n");
  // The blanks around the name are part of it and appear in the log line too.
  EXPECT_EQ(svc.currentOperationName(), "   N-GET   ");

  // An unhandled command keeps the last operation name in its closing line.
  f.log.setText({});
  // Leaves the closing line's own option on, so that this line is at the top of the log.
  f.options.logProcedures = f.options.logServices = false;
  // N-EVENT-REPORT is 0x0100, the 256 in the log; the service does not handle it, so the name from
  // the N-GET before is still set.
  EXPECT_EQ(send(dicom::command::NEventReport, service::sop::Printer, service::sop::PrinterInstance).status,
            dicom::status::UnrecognizedOperation);
  EXPECT_TRUE(f.log.text().startsWith("Recebendo de :  < 256 >    N-GET    : 10.0.0.5 - MODALITY_A\r\n"));
  EXPECT_EQ(count("não reconhecida < 256 >"), 1);

  f.log.setText({});
  f.options.detailDialogs = false;
  send(dicom::command::NGet, service::sop::Printer, service::sop::PrinterInstance);
  // With all three options off, a request that succeeds leaves no trace in the log.
  EXPECT_EQ(f.log.text(), "");
}

TEST_F(PrintServiceTest, ClosingLineNamesEachOperation) {
  f.options.detailDialogs = true;
  const QString session = dicom::newUid();
  struct Case {
    quint16 command;
    std::function<Answer()> send;
    const char* name;  // blanks as the log shows them
  };
  // The rows depend on their order: the first creates the session, those between use it and the
  // last deletes it. The numbers are the DICOM command codes in decimal, for example 320 for
  // 0x0140.
  const Case cases[] = {
      {320, [&] { return createSession(session); }, "   N-CREATE   "},
      {288, [&] { return send(dicom::command::NSet, FilmSession, session, DataSet()); }, "   N-SET (Imagem)   "},
      {304, [&] { return send(dicom::command::NAction, FilmSession, session); }, "   ACTION   "},
      {272, [&] { return send(dicom::command::NGet, FilmSession, session); }, "   N-GET   "},
      {336, [&] { return send(dicom::command::NDelete, FilmSession, session); }, "   DELETE (Remover serviço)  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.log.setText({});
    ASSERT_EQ(c.send().status, 0);
    // Compared with the whole log, so a successful request writes this one line and no other.
    EXPECT_EQ(f.log.text(), QStringLiteral("Recebendo de :  < %1 > ").arg(c.command) + QString::fromUtf8(c.name) +
                                QStringLiteral(" : 10.0.0.5 - MODALITY_A\r\n"));
    EXPECT_EQ(svc.currentOperationName(), QString::fromUtf8(c.name));
  }
  // Attributes left out are only reported while the same box is ticked.
  f.options.detailDialogs = false;
  f.log.setText({});
  DataSet elscint;
  elscint.attributes().add(0x07A3, 0x0010, "ELSCINT1");
  // The left-out attribute would be reported if the option were on; the empty log below shows both
  // lines belong to it.
  EXPECT_EQ(send(dicom::command::NCreate, FilmSession, dicom::newUid(), elscint).status, 0);
  EXPECT_EQ(f.log.text(), "");
}

TEST_F(PrintServiceTest, BadRequestsGetAStatusAndLeaveNothingBehind) {
  const QString session = dicom::newUid();
  createSession(session);
  const QString imageBox = imageBoxUids(createFilmBox("STANDARD\\1,1", session).data()).value(0);
  const QString missing = QStringLiteral("1.2.3.404");

  struct Case {
    const char* what;
    std::function<Answer()> send;
    quint16 status;
    const char* logged;  // fragment of the newest log lines
    // A film box refused for its session reference has already been made with its image boxes, and
    // these stay until the association closes: STANDARD\1,2 leaves 1 + 2 = 3 objects.
    int storeChange;     // objects made (and left) by the request
  };
  // Display formats are checked before anything is made, so those rows leave 0. 99999 does not fit
  // 16 bits, while 30000 does, so 30000 x 30000 has to be caught by the limit of 1024 images. An
  // object of another association gets 0x0112, the same status as one that does not exist; only
  // the log tells them apart. Command 0x0055 shows in the log as 85.
  const Case cases[] = {
      {"N-SET of an object that does not exist",
       [&] { return send(dicom::command::NSet, service::sop::GrayscaleImageBox, missing, DataSet()); }, 0x0112,
       "Erro na interpletação dos recursos : \r\nObjeto não encontrado: 1.2.3.404", 0},
      {"N-ACTION of an object that does not exist", [&] { return send(dicom::command::NAction, FilmSession, missing); },
       0x0112, "Objeto não encontrado", 0},
      {"N-GET of an object that does not exist", [&] { return send(dicom::command::NGet, FilmBox, missing); }, 0x0112,
       "Objeto não encontrado", 0},
      {"film box without its film session reference", [&] { return createFilmBox("STANDARD\\1,2", QString()); },
       0xA700, "!!! Rede sobrecarregada - Serviço abortado - Null Sesson Segment...", 3},
      {"film box whose reference has no UID", [&] { return createFilmBox("STANDARD\\1,1", QStringLiteral("")); },
       0xA700, "Null Sesson Segment", 2},
      {"film box of a film session that does not exist", [&] { return createFilmBox("STANDARD\\1,1", missing); },
       0x0112, "Objeto não encontrado: 1.2.3.404", 2},
      {"display format without a comma", [&] { return createFilmBox("STANDARD\\23", session); }, 0x0106,
       "Formato de exibição sem colunas e linhas: STANDARD\\23", 0},
      {"display format past 16 bits", [&] { return createFilmBox("STANDARD\\99999,1", session); }, 0x0106,
       "grande demais", 0},
      {"display format with no cells", [&] { return createFilmBox("STANDARD\\0,3", session); }, 0x0106,
       "Requisição recusada < 320 > status 0x0106 : formato de exibição sem imagens", 0},
      {"display format that would exhaust memory", [&] { return createFilmBox("STANDARD\\30000,30000", session); },
       0x0106, "formato de exibição com mais de 1024 imagens", 0},
      {"N-CREATE with a UID already in the store", [&] { return createSession(session); }, 0x0111,
       "instância SOP duplicada", 0},
      {"N-CREATE that takes the printer's UID",
       [&] { return createSession(service::sop::PrinterInstance); }, 0x0111, "instância SOP duplicada", 0},
      {"N-DELETE of the printer object",
       [&] { return send(dicom::command::NDelete, service::sop::Printer, service::sop::PrinterInstance); }, 0x0211,
       "só pode ser lido", 0},
      {"N-SET of the printer object",
       [&] { return send(dicom::command::NSet, service::sop::Printer, service::sop::PrinterInstance, DataSet()); },
       0x0211, "só pode ser lido", 0},
      {"another association's image box: N-SET",
       [&] { return send(dicom::command::NSet, service::sop::GrayscaleImageBox, imageBox, DataSet(), b.get()); },
       0x0112, "objeto de outra associação", 0},
      {"another association's film session: N-ACTION",
       [&] { return send(dicom::command::NAction, FilmSession, session, DataSet(), b.get()); }, 0x0112,
       "objeto de outra associação", 0},
      {"another association's film session: N-GET",
       [&] { return send(dicom::command::NGet, FilmSession, session, DataSet(), b.get()); }, 0x0112,
       "objeto de outra associação", 0},
      {"another association's film session: N-DELETE",
       [&] { return send(dicom::command::NDelete, FilmSession, session, DataSet(), b.get()); }, 0x0112,
       "objeto de outra associação", 0},
      {"a film box under another association's film session",
       [&] { return createFilmBox("STANDARD\\1,1", session, b.get()); }, 0x0112, "objeto de outra associação", 2},
      {"unknown command", [&] { return send(0x0055, FilmSession, session); }, 0x0211, "não reconhecida < 85 >", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.log.setText({});
    // Measured anew for each row, because objects left by earlier rows are still in the store.
    const int before = svc.store().count();
    const Answer got = c.send();
    EXPECT_EQ(got.status, c.status);
    // A refusal carries a status only, without a data set.
    EXPECT_FALSE(got.response);
    EXPECT_TRUE(f.log.text().contains(QString::fromUtf8(c.logged))) << f.log.text().toStdString();
    EXPECT_EQ(svc.store().count() - before, c.storeChange);
  }
  // What a refused request reached is as it was.
  EXPECT_TRUE(svc.store().contains(service::sop::PrinterInstance));
  // The session and image box were the targets of refused requests from the other association,
  // among them an N-DELETE of the session.
  EXPECT_TRUE(svc.store().contains(session));
  EXPECT_TRUE(svc.store().contains(imageBox));
  EXPECT_TRUE(filmPrinter.printed.empty());
  // Whatever association A left in the store goes with it; B made nothing.
  svc.Viewer_AssociationClosed(b.get());
  svc.Viewer_AssociationClosed(a.get());
  // After both associations have closed, the printer object alone is left, so the film boxes
  // refused above are gone as well.
  EXPECT_EQ(svc.store().count(), 1);
}

// With "close after errors" only the service's own failures restart it; a
// modality's stale UID or bad display format gets its failure status, and the
// other associations go on.
TEST_F(PrintServiceTest, PeerErrorsNeverRestartTheServiceOnlyItsOwnFailuresDo) {
  // The setting under which a failure may restart the service; with it off the checks in the loop
  // would prove nothing.
  f.settings.closeOnErrors = true;
  const QString session = dicom::newUid();
  createSession(session);
  const QString missing = QStringLiteral("1.2.3.404");
  struct Case {
    const char* what;
    std::function<Answer()> send;
    quint16 status;
  };
  // Every row is a mistake of the peer, found by the service before any printing starts.
  const Case cases[] = {
      {"N-GET of an object not there", [&] { return send(dicom::command::NGet, FilmBox, missing); }, 0x0112},
      {"N-SET of an object not there",
       [&] { return send(dicom::command::NSet, service::sop::GrayscaleImageBox, missing, DataSet()); }, 0x0112},
      {"N-ACTION of an object not there", [&] { return send(dicom::command::NAction, FilmSession, missing); }, 0x0112},
      {"film box of a film session not there", [&] { return createFilmBox("STANDARD\\1,1", missing); }, 0x0112},
      {"display format ROW\\2", [&] { return createFilmBox("ROW\\2", session); }, 0x0106},
      {"printer object changed", [&] { return send(dicom::command::NDelete, service::sop::Printer,
                                                   service::sop::PrinterInstance); }, 0x0211},
      {"display format without cells", [&] { return createFilmBox("STANDARD\\0,0", session); }, 0x0106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.send().status, c.status);
    // Checked after each row, so a restart is pinned on the request that caused it.
    EXPECT_TRUE(road.reasons.isEmpty());
    // The N-GET watchdog must be off as well, or its ticks would lead to a restart later.
    EXPECT_FALSE(timer2.isActive());
  }

  // A print that fails inside the service is its own failure.
  const QString box = createFilmBox("STANDARD\\1,1", session).data().sopInstanceUid();
  // From here on the print throws although the film box is in the store, so the fault cannot be
  // the peer's.
  filmPrinter.failure = "printer gone";
  // 0x0110, processing failure: the peer gets an answer even when a restart is asked for.
  EXPECT_EQ(send(dicom::command::NAction, FilmBox, box).status, 0x0110);
  // Exactly one reason is recorded, and it carries the text of the error that was thrown.
  EXPECT_EQ(road.reasons,
            QStringList{"- Reiniciando a aplicação automáticamente {Normalise Received} : Erro = printer gone"});
  // Without the setting nothing restarts.
  road.reasons.clear();
  f.settings.closeOnErrors = false;
  EXPECT_EQ(send(dicom::command::NAction, FilmBox, box).status, 0x0110);
  EXPECT_TRUE(road.reasons.isEmpty());
}

// The watchdog restarts the service for an N-GET left unanswered, never for
// one answered with a refusal: the restart would cut every other association.
TEST_F(PrintServiceTest, AnsweredNGetSwitchesItsWatchdogOffWhateverTheStatus) {
  const QString session = dicom::newUid();
  createSession(session);
  const Answer created = createFilmBox("STANDARD\\1,1", session);
  ASSERT_EQ(created.status, 0);
  ASSERT_TRUE(created.response.has_value());
  // Kept for two uses: an N-GET that is refused, and further down one that throws in debug mode.
  const QString deletedBox = created.response->sopInstanceUid();
  ASSERT_EQ(send(dicom::command::NDelete, FilmBox, deletedBox).status, 0);

  struct Case {
    const char* what;
    QString sopClass;
    QString instance;
  };
  // The first UID has one component more than the printer's own, so a comparison by prefix would
  // wrongly accept it.
  const Case cases[] = {
      {"a printer UID that is not the printer's", service::sop::Printer, QStringLiteral("1.2.840.10008.5.1.1.17.1")},
      {"a film box already deleted", FilmBox, deletedBox},
      {"printer configuration retrieval", QStringLiteral("1.2.840.10008.5.1.1.16.376"),
       QStringLiteral("1.2.840.10008.5.1.1.17.376")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(send(dicom::command::NGet, c.sopClass, c.instance).status, 0x0112);
    // The timer is switched on when the N-GET arrives, so a refusal path that skipped switching it
    // off would show here.
    EXPECT_FALSE(timer2.isActive());
    // The count of ticks is back at 0 too, which gives the next N-GET its full time.
    EXPECT_EQ(nget.count(), 0);
  }
  EXPECT_TRUE(road.reasons.isEmpty());

  // A handler that fails without answering (debug mode lets the error through)
  // keeps the watchdog on, and it restarts after 21 ticks.
  road.reasons.clear();
  f.settings.debugMode = true;
  // The error leaves the handler before an answer is set, the one state in this test where the
  // watchdog has to stay on.
  EXPECT_THROW(send(dicom::command::NGet, FilmBox, deletedBox), std::exception);
  EXPECT_TRUE(timer2.isActive());
  // The ticks are given by hand, so no time has to pass. One reason after 21 of them shows that
  // the restart is asked for once and not again at each tick.
  for (int tick = 0; tick < 21; ++tick) nget.onTick();
  ASSERT_EQ(road.reasons.size(), 1);
  EXPECT_EQ(road.reasons[0], service::restart_reason::blockedNGet());
}

TEST_F(PrintServiceTest, DebugModeLetsErrorsThrough) {
  f.settings.debugMode = true;
  // In normal mode the same request is answered with 0x0112; here the exception reaches the caller
  // instead.
  EXPECT_THROW(send(dicom::command::NSet, FilmBox, "1.2.3.404", DataSet()), std::exception);
  // The log line is written where errors are turned into a status, a step that debug mode leaves
  // out.
  EXPECT_EQ(count("Erro na interpletação"), 0);
}

// While the settings form is open nothing is done, and the modality must know
// it: a film answered with success then would be lost.
TEST_F(PrintServiceTest, PausedServiceDoesNothingAndRefusesSoThatTheModalityRetries) {
  // The session and its film box are made before the pause, so the requests below have real
  // objects they could change.
  const QString session = dicom::newUid();
  createSession(session);
  const DataSet box = createFilmBox("STANDARD\\1,1", session).data();
  const QString cell = imageBoxUids(box).value(0);
  // The requests above have switched the timer off; it is set by hand so that a paused request
  // touching it would be seen.
  timer1.setActive(true);  // as a memory feature leaves it after a job
  state.servicePaused = true;
  // With this option a served request writes its closing line, so its absence below shows that the
  // request stopped early.
  f.options.detailDialogs = true;
  struct Case {
    const char* what;
    std::function<Answer()> send;
  };
  const Case cases[] = {
      {"N-CREATE", [&] { return createSession(dicom::newUid()); }},
      {"N-SET", [&] { return send(dicom::command::NSet, service::sop::GrayscaleImageBox, cell, DataSet()); }},
      {"N-ACTION", [&] { return send(dicom::command::NAction, FilmSession, session); }},
      {"N-GET", [&] { return send(dicom::command::NGet, service::sop::Printer, service::sop::PrinterInstance); }},
      {"N-DELETE", [&] { return send(dicom::command::NDelete, FilmSession, session); }},
  };
  // Both values of the setting, as it changes the answer but must not change that nothing is done.
  for (bool noStatus : {false, true}) {
    f.settings.noStatusToPeers = noStatus;  // settings line 32
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (noStatus ? " with line 32" : ""));
      f.log.setText({});
      const int before = svc.store().count();
      const Answer got = c.send();
      EXPECT_EQ(got.status, noStatus ? 0x0000 : 0x0213);
      EXPECT_FALSE(got.response);
      EXPECT_EQ(svc.store().count(), before);
      EXPECT_TRUE(timer1.isActive());  // timers untouched
      // One line end means one line: the warning, without a closing line after it.
      EXPECT_EQ(count("\r\n"), 1);     // the warning line only
      EXPECT_TRUE(f.log.text().contains("Serviço em pausa"));
    }
  }
  EXPECT_TRUE(filmPrinter.printed.empty());
  // The N-DELETE ran twice, once for each setting, and the session is still there.
  EXPECT_TRUE(svc.store().contains(session));
}

TEST_F(PrintServiceTest, PrinterChoiceIgnoresCaseAndKeepsItsIndexWithoutAMatch) {
  // Lets the scan write its line, which is read at the end of each case.
  f.options.printerLog = true;
  struct Case {
    QStringList names;
    QString wanted;
    int start, index;
  };
  // Each row gives the printer names, the name wanted, the index before the scan and the index
  // after it. The third entry "LASER" wins over the second because the scan goes on after a match.
  const Case cases[] = {
      {{"PDF", "Laser", "Jato"}, "laser", 0, 1},
      {{"PDF", "Laser", "LASER"}, "Laser", 0, 2},  // the last match wins
      {{"PDF", "Laser"}, "Outra", 0, 0},
      {{"PDF", "Laser"}, "Outra", 1, 1},  // an earlier scan's choice holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted.toStdString());
    printers.names = c.names;
    f.settings.printerName = c.wanted;
    // The service holds a reference to this variable, so setting it here stands for the result of
    // an earlier scan.
    printerIndex = static_cast<std::int16_t>(c.start);
    svc.VENDOLETRAS();
    EXPECT_EQ(printerIndex, c.index);
    // The line shows the index counted from 0 beside the number of printers, as in "laser(1 de
    // 3)", and is written without a match too.
    EXPECT_TRUE(f.log.text().startsWith(QStringLiteral("31/12/2026 10:00:00 : A4 = %1(%2 de %3)\r\n")
                                            .arg(c.wanted)
                                            .arg(c.index)
                                            .arg(c.names.size())));
  }
}

TEST_F(PrintServiceTest, AssociationRequestChecksThePrinterWhenSetAndStartsAnEmptySessionList) {
  f.options.logProcedures = true;
  f.options.printerLog = true;
  // Makes every association request scan the printers again, so a printer change is noticed before
  // the next job.
  f.settings.checkPrinterEachJob = true;
  f.settings.printerName = "jato";
  auto c = dicom::Viewer::makeAssociation("127.0.0.1", "ANY_TITLE");
  svc.Viewer_AssociationRequest2(c.get());
  // "jato" is matched with "Jato", the third name, regardless of case.
  EXPECT_EQ(printerIndex, 2);
  // The newest line is on top: the request logs its procedure first, then the separator with
  // address and title, and last the printer scan.
  const QStringList lines = f.log.text().split("\r\n");
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], "31/12/2026 10:00:00 : A4 = jato(2 de 3)");
  // The rule of 206 hyphens is part of the line, so its length is checked too.
  EXPECT_EQ(lines[1], QString(206, u'-') + "<   127.0.0.1\\ANY_TITLE");
  EXPECT_EQ(lines[2], "Procedure : Viewer_AssociationRequest2... : ANY_TITLE");
  // The list hangs on the association object itself, which keeps the sessions of different peers
  // apart.
  auto sessions = c->objectAs<service::AssociationSessions>();
  ASSERT_TRUE(sessions);
  EXPECT_EQ(sessions->sessions.count(), 0);
}

TEST_F(PrintServiceTest, VerificationIsAppendedAtTheEnd) {
  // An older line has to be there, as otherwise adding at the top and at the end would look the
  // same.
  f.log.setText("older\r\n");
  // With the option off the log stays as it is.
  svc.Viewer_VerifyReceived(7);
  EXPECT_EQ(f.log.text(), "older\r\n");
  f.options.logProcedures = true;
  svc.Viewer_VerifyReceived(7);
  // Unlike the other procedure lines this one goes below the older text; the number is the
  // argument passed in.
  EXPECT_EQ(f.log.text(), "older\r\nProcedure : Viewer_VerifyReceived... : 7\r\n");
}

TEST(DecodeFormatTest, ColumnsAndRowsOfADisplayFormat) {
  struct Case {
    const char* format;
    int columns, rows;
  };
  // Each number is read up to the first character that is not a digit: "2.5" gives 2, "4x" gives
  // 4, and "x" or nothing gives 0. Leading blanks are skipped, a third number is ignored, and the
  // part before the backslash may be missing. A zero is no error here; the service refuses it when
  // it creates the film box.
  const Case cases[] = {
      {"STANDARD\\2,3", 2, 3}, {"STANDARD\\1,1", 1, 1}, {"2,3", 2, 3},        {"ROW\\2,1,2", 2, 1},
      {"STANDARD\\x,3", 0, 3}, {"STANDARD\\4,", 4, 0},  {"STANDARD\\2.5,3", 2, 3}, {"STANDARD\\ 3,4x", 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const auto [columns, rows] = service::DecodeFormat(QString::fromUtf8(c.format));
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(rows, c.rows);
  }
  // Only a "," after the "\" counts.
  for (const char* bad : {"STANDARD\\23", "", "STANDARD\\40000,1", "STANDARD\\1,-40000", "1,2\\STANDARD"}) {
    // 40000 and -40000 lie outside the signed 16-bit range of -32768 to 32767. In the last text
    // the comma stands before the backslash, so none is found behind it.
    SCOPED_TRACE(bad);
    try {
      service::DecodeFormat(QString::fromUtf8(bad));
      // Reached only when no exception was thrown; an exception of another type would pass the
      // catch below and fail the test.
      ADD_FAILURE() << "no error";
    } catch (const service::RequestError& e) {
      // The status travels with the exception, and it is the 0x0106 that the peer is answered
      // with.
      EXPECT_EQ(e.status(), dicom::status::InvalidAttributeValue);
    }
  }
}

}  // namespace
