#include "dicom/dataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

using dicom::Attribute;
using dicom::AttributeList;
using dicom::DataSet;
using dicom::DataSetList;

namespace {

TEST(DataSetTest, AddedValuesReadBackInEveryForm) {
  struct Case {
    const char* what;
    quint16 group, element;
    std::function<void(DataSet&)> add;
    QString vr, text;
    double number;
    QStringList array;
    QVariant value;
  };
  const Case cases[] = {
      {"text in a UI", 0x0008, 0x0018, [](DataSet& d) { d.attributes().add(0x0008, 0x0018, "1.2.3"); }, "UI",
       "1.2.3", 0, {"1.2.3"}, QString("1.2.3")},
      {"number in an IS", 0x2000, 0x0010, [](DataSet& d) { d.attributes().add(0x2000, 0x0010, 3); }, "IS", "3", 3,
       {"3"}, qlonglong(3)},
      {"number in a US", 0x0028, 0x0010, [](DataSet& d) { d.attributes().add(0x0028, 0x0010, 512); }, "US", "512",
       512, {"512"}, qlonglong(512)},
      {"decimal in a DS", 0x0028, 0x1051, [](DataSet& d) { d.attributes().add(0x0028, 0x1051, 400.5); }, "DS",
       "400.5", 400.5, {"400.5"}, 400.5},
      {"two values", 0x2010, 0x0010,
       [](DataSet& d) { d.attributes().add(0x2010, 0x0010, QStringList{"STANDARD", "2,3"}); }, "ST",
       "STANDARD\\2,3", 0, {"STANDARD\\2,3"}, QString("STANDARD\\2,3")},
      {"multi-valued CS", 0x0008, 0x0008, [](DataSet& d) { d.attributes().add(0x0008, 0x0008, "ORIGINAL\\PRIMARY"); },
       "CS", "ORIGINAL\\PRIMARY", 0, {"ORIGINAL", "PRIMARY"}, QStringList{"ORIGINAL", "PRIMARY"}},
      {"Portuguese text", 0x0010, 0x0010, [](DataSet& d) { d.attributes().add(0x0010, 0x0010, "João^Conceição"); },
       "PN", "João^Conceição", 0, {"João^Conceição"}, QString("João^Conceição")},
      {"tag no dictionary knows", 0x07A3, 0x1001, [](DataSet& d) { d.attributes().add(0x07A3, 0x1001, "x"); }, "LO",
       "x", 0, {"x"}, QString("x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSet ds;
    c.add(ds);
    const Attribute a = ds.attributes().item(c.group, c.element);
    EXPECT_TRUE(a.exists());
    EXPECT_EQ(a.group(), c.group);
    EXPECT_EQ(a.element(), c.element);
    EXPECT_EQ(a.vr(), c.vr);
    EXPECT_EQ(a.text(), c.text);
    EXPECT_DOUBLE_EQ(a.number(), c.number);
    EXPECT_EQ(a.array(), c.array);
    EXPECT_EQ(a.value(), c.value);
  }
}

TEST(DataSetTest, MissingAttributeSaysSoAndReadsEmpty) {
  DataSet ds;
  const Attribute a = ds.attributes().item(0x2010, 0x0500);
  EXPECT_FALSE(a.exists());
  EXPECT_EQ(a.text(), "");
  EXPECT_EQ(a.number(), 0);
  EXPECT_TRUE(a.array().isEmpty());
  EXPECT_EQ(a.sequence().count(), 0);
  EXPECT_FALSE(a.value().isValid());
  EXPECT_EQ(a.description(), "ReferencedFilmSessionSequence");
  EXPECT_TRUE(ds.isEmpty());
}

TEST(DataSetTest, AddReplacesAndAttributeReadsTheCurrentValue) {
  DataSet ds;
  const Attribute copies = ds.attributes().item(0x2000, 0x0010);
  ds.attributes().add(0x2000, 0x0010, 1);
  ds.attributes().add(0x2000, 0x0010, 4);
  EXPECT_EQ(copies.number(), 4);
  EXPECT_EQ(ds.attributes().count(), 1);
  EXPECT_TRUE(ds.attributes().remove(0x2000, 0x0010));
  EXPECT_FALSE(copies.exists());
}

TEST(DataSetTest, ValueTheVrCannotHoldIsRefused) {
  DataSet ds;
  EXPECT_THROW(ds.attributes().add(0x0028, 0x0010, "not a number"), dicom::Error);
}

TEST(DataSetTest, SequenceItemsAreDataSetsCopiedWhenAdded) {
  DataSetList boxes;
  for (const char* uid : {"1.2.1", "1.2.2", "1.2.3"}) {
    DataSet box = boxes.addNew();
    box.setSopInstanceUid(uid);
    box.attributes().add(0x0008, 0x1155, uid);
    box.attributes().add(0x0008, 0x1150, "1.2.840.10008.5.1.1.4");
  }
  DataSet filmBox;
  filmBox.attributes().add(0x2010, 0x0510, boxes);
  boxes.item(1).attributes().add(0x0008, 0x1155, "9.9.9");

  const Attribute seq = filmBox.attributes().item(0x2010, 0x0510);
  EXPECT_TRUE(seq.isSequence());
  EXPECT_EQ(seq.vr(), "SQ");
  const DataSetList items = seq.sequence();
  ASSERT_EQ(items.count(), 3);
  EXPECT_EQ(items.item(1).attributes().item(0x0008, 0x1155).text(), "1.2.1");
  EXPECT_EQ(items.item(3).sopInstanceUid(), "1.2.3");
  EXPECT_EQ(seq.value().value<DataSetList>().count(), 3);
  // An item handle keeps its data set alive after the owner's handle is gone.
  DataSet second = items.item(2);
  filmBox = DataSet();
  EXPECT_EQ(second.attributes().item(0x0008, 0x1150).text(), "1.2.840.10008.5.1.1.4");
}

TEST(DataSetTest, AttributeCopyKeepsVrAndDeepCopiesSequences) {
  DataSet image;
  image.attributes().add(0x0028, 0x0010, 2);
  image.attributes().add(0x7FE0, 0x0010, QByteArray("\x01\x02\x03\x04", 4));
  DataSetList items;
  items.add(image);
  DataSet request;
  request.attributes().add(0x2020, 0x0110, items);

  DataSet box;
  for (const Attribute& a : request.attributes().all()) box.attributes().add(a.group(), a.element(), a);
  request.attributes().remove(0x2020, 0x0110);

  const DataSet copied = box.attributes().item(0x2020, 0x0110).sequence().item(1);
  EXPECT_EQ(copied.attributes().item(0x0028, 0x0010).vr(), "US");
  EXPECT_EQ(copied.attributes().item(0x0028, 0x0010).number(), 2);
  EXPECT_EQ(copied.attributes().item(0x7FE0, 0x0010).bytes(), QByteArray("\x01\x02\x03\x04", 4));
  // Copying a missing attribute removes it.
  box.attributes().add(0x2020, 0x0110, request.attributes().item(0x2020, 0x0110));
  EXPECT_FALSE(box.attributes().item(0x2020, 0x0110).exists());
}

// A kept item reads what its sequence held when it was taken, whatever its data
// set does with the attribute later; the data set itself shows the change.
TEST(DataSetTest, KeptItemOutlivesItsAttributeBeingReplacedOrRemoved) {
  auto imageItem = [](int rows) {
    DataSet image;
    image.attributes().add(0x0028, 0x0010, rows);
    DataSetList items;
    items.add(image);
    return items;
  };
  struct Case {
    const char* name;
    std::function<void(DataSet& box)> change;
    int after;  // rows the box reads afterwards, 0 for none
  };
  const Case cases[] = {
      {"replaced by add", [&](DataSet& box) { box.attributes().add(0x2020, 0x0110, imageItem(2)); }, 2},
      {"replaced by take",
       [&](DataSet& box) {
         DataSet request;
         request.attributes().add(0x2020, 0x0110, imageItem(3));
         dicom::AttributeList from = request.attributes();
         box.attributes().take(from, 0x2020, 0x0110);
       },
       3},
      {"replaced by a copied attribute",
       [&](DataSet& box) {
         DataSet other;
         other.attributes().add(0x2020, 0x0110, imageItem(4));
         box.attributes().add(0x2020, 0x0110, other.attributes().item(0x2020, 0x0110));
       },
       4},
      {"removed", [](DataSet& box) { box.attributes().remove(0x2020, 0x0110); }, 0},
      {"taken away", [](DataSet& box) {
         DataSet elsewhere;
         dicom::AttributeList from = box.attributes();
         elsewhere.attributes().take(from, 0x2020, 0x0110);
         EXPECT_EQ(elsewhere.attributes().item(0x2020, 0x0110).sequence().item(1).attributes().item(0x0028, 0x0010).number(), 1);
       }, 0},
      {"data set dropped", [](DataSet& box) { box = DataSet(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSet box;
    box.attributes().add(0x2020, 0x0110, imageItem(1));
    const DataSet kept = box.attributes().item(0x2020, 0x0110).keptItem(1);
    const DataSet twice = box.attributes().item(0x2020, 0x0110).keptItem(1);
    c.change(box);
    EXPECT_EQ(kept.attributes().item(0x0028, 0x0010).number(), 1);
    EXPECT_EQ(twice.attributes().item(0x0028, 0x0010).number(), 1);
    const Attribute now = box.attributes().item(0x2020, 0x0110);
    if (c.after) EXPECT_EQ(now.sequence().item(1).attributes().item(0x0028, 0x0010).number(), c.after);
    else EXPECT_FALSE(now.exists());
  }
  DataSet plain;
  plain.attributes().add(0x0028, 0x0010, 1);
  EXPECT_THROW(plain.attributes().item(0x0028, 0x0010).keptItem(1), dicom::Error);
  DataSet box;
  box.attributes().add(0x2020, 0x0110, imageItem(1));
  EXPECT_THROW(box.attributes().item(0x2020, 0x0110).keptItem(2), dicom::Error);
}

TEST(DataSetListTest, ItemsByIndexAndByUid) {
  DataSetList store;
  EXPECT_EQ(store.count(), 0);
  DataSet a = store.addNew();
  a.setSopInstanceUid("1.1");
  DataSet b;
  b.setSopInstanceUid("1.2");
  store.add(b);
  EXPECT_EQ(store.count(), 2);
  EXPECT_TRUE(store.item(1).sameAs(a));
  EXPECT_TRUE(store.item(2).sameAs(b));
  EXPECT_TRUE(store.item("1.2").sameAs(b));
  EXPECT_TRUE(store.contains("1.1"));
  // Handles share: a change through the store shows in the caller's copy.
  store.item("1.1").attributes().add(0x2000, 0x0010, 2);
  EXPECT_EQ(a.attributes().item(0x2000, 0x0010).number(), 2);

  struct Bad {
    const char* what;
    std::function<void()> call;
  };
  const Bad bad[] = {
      {"index 0", [&] { store.item(0); }},
      {"index past the end", [&] { store.item(3); }},
      {"unknown uid", [&] { store.item(QStringLiteral("9.9")); }},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(c.call(), dicom::Error);
  }

  EXPECT_TRUE(store.remove("1.1"));
  EXPECT_FALSE(store.remove("1.1"));
  EXPECT_EQ(store.count(), 1);
  EXPECT_FALSE(store.contains("1.1"));
}

// A list finds an item by UID exactly when the item's sopInstanceUid() is that
// UID, however the stored value is padded or written.
TEST(DataSetListTest, FindingByUidAgreesWithTheUidAsRead) {
  const char* const stored[] = {"1.2.3", "1.2.3 ", " 1.2.3", "1.2.30", "1.2", "", "1.2.3\\4.5", nullptr};
  const QString wanted[] = {"1.2.3", "1.2.3 ", "1.2", "", "1.2.3\\4.5", QString::fromUtf8("1.2.\u00e93"),
                            QString::fromUtf8("1.2.\u20ac3")};
  for (const char* value : stored) {
    // Written before the list is searched, and after (an N-CREATE fills its
    // object once it is in the store).
    for (const bool writtenLater : {false, true}) {
      DataSet ds;
      DataSetList list;
      list.add(ds);
      auto write = [&] {
        if (value) ds.attributes().add(0x0008, 0x0018, QString::fromLatin1(value));
      };
      if (writtenLater) {
        EXPECT_FALSE(list.contains(QStringLiteral("9.9")));
      }
      write();
      for (const QString& uid : wanted) {
        SCOPED_TRACE(std::string("stored \"") + (value ? value : "(none)") + "\", wanted \"" + uid.toStdString() +
                     "\"" + (writtenLater ? ", written later" : ""));
        const bool same = ds.sopInstanceUid() == uid;
        EXPECT_EQ(list.contains(uid), same);
        if (same) EXPECT_TRUE(list.item(uid).sameAs(ds));
        else EXPECT_THROW(list.item(uid), dicom::Error);
      }
    }
  }
}

// The list's index follows what happens to its items: a UID written, replaced,
// taken away or moved to another data set, items removed among many, the same
// UID twice (the first one wins, as in list order).
TEST(DataSetListTest, FindingByUidFollowsChangesToTheItems) {
  DataSetList list;
  std::vector<DataSet> items;
  for (int i = 0; i < 200; ++i) {
    DataSet ds = list.addNew();
    ds.setSopInstanceUid(QStringLiteral("1.%1").arg(i));
    items.push_back(ds);
  }
  ASSERT_TRUE(list.item(QStringLiteral("1.150")).sameAs(items[150]));

  items[150].setSopInstanceUid(QStringLiteral("2.150"));
  EXPECT_FALSE(list.contains(QStringLiteral("1.150")));
  EXPECT_TRUE(list.item(QStringLiteral("2.150")).sameAs(items[150]));

  items[151].attributes().remove(0x0008, 0x0018);
  EXPECT_FALSE(list.contains(QStringLiteral("1.151")));
  EXPECT_TRUE(list.item(QString()).sameAs(items[151]));

  DataSet request;
  request.setSopInstanceUid(QStringLiteral("3.1"));
  AttributeList from = request.attributes();
  items[152].attributes().take(from, 0x0008, 0x0018);
  EXPECT_TRUE(list.item(QStringLiteral("3.1")).sameAs(items[152]));

  for (int i = 0; i < 100; ++i) EXPECT_TRUE(list.remove(QStringLiteral("1.%1").arg(i)));
  EXPECT_EQ(list.count(), 100);
  EXPECT_TRUE(list.item(1).sameAs(items[100]));
  EXPECT_TRUE(list.item(100).sameAs(items[199]));
  EXPECT_TRUE(list.item(QStringLiteral("1.199")).sameAs(items[199]));
  EXPECT_TRUE(list.remove(items[199]));
  EXPECT_FALSE(list.remove(items[199]));
  EXPECT_FALSE(list.contains(QStringLiteral("1.199")));

  // A data set taken out of the list no longer moves anything in it.
  items[0].setSopInstanceUid(QStringLiteral("1.100"));
  EXPECT_TRUE(list.item(QStringLiteral("1.100")).sameAs(items[100]));

  DataSet twin = list.addNew();
  twin.setSopInstanceUid(QStringLiteral("1.101"));
  EXPECT_TRUE(list.item(QStringLiteral("1.101")).sameAs(items[101]));
  EXPECT_TRUE(list.remove(QStringLiteral("1.101")));
  EXPECT_TRUE(list.item(QStringLiteral("1.101")).sameAs(twin));

  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_FALSE(list.contains(QStringLiteral("1.102")));
}

TEST(DataSetTest, ChildListSlotIsSharedAndCloneIsIndependent) {
  DataSet session;
  EXPECT_EQ(session.childList().count(), 0);
  DataSetList boxes;
  session.setChildList(boxes);
  boxes.addNew();
  EXPECT_EQ(session.childList().count(), 1);

  session.attributes().add(0x2000, 0x0010, 1);
  DataSet copy = session.clone();
  copy.attributes().add(0x2000, 0x0010, 5);
  EXPECT_EQ(session.attributes().item(0x2000, 0x0010).number(), 1);
  EXPECT_EQ(copy.childList(), session.childList());
}

TEST(DataSetTest, FileRoundTripAndUnreadableFile) {
  QTemporaryDir dir;
  DataSet ds;
  ds.attributes().add(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
  ds.setSopInstanceUid(dicom::newUid());
  ds.attributes().add(0x0010, 0x0010, "Silva^Ana");
  const QString path = dir.filePath("a.dcm");
  ds.writeFile(path);
  const DataSet back = DataSet::readFile(path);
  EXPECT_EQ(back.sopInstanceUid(), ds.sopInstanceUid());
  EXPECT_EQ(back.sopClassUid(), "1.2.840.10008.5.1.4.1.1.7");
  EXPECT_EQ(back.attributes().item(0x0010, 0x0010).text(), "Silva^Ana");
  EXPECT_THROW(DataSet::readFile(dir.filePath("missing.dcm")), dicom::Error);
  EXPECT_THROW(ds.writeFile(dir.filePath("x.dcm"), "9.9.9"), dicom::Error);
}

TEST(DataSetTest, NewUidsAreUniqueValidUids) {
  QSet<QString> seen;
  const QRegularExpression uidForm(QStringLiteral("^[0-9]+(\\.[0-9]+)+$"));
  for (int i = 0; i < 1000; ++i) {
    const QString uid = dicom::newUid();
    EXPECT_TRUE(uidForm.match(uid).hasMatch()) << uid.toStdString();
    EXPECT_LE(uid.size(), 64);
    seen.insert(uid);
  }
  EXPECT_EQ(seen.size(), 1000);
}

}  // namespace
