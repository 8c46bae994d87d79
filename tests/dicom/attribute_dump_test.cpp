#include <gtest/gtest.h>

#include "dicom/attribute_dump.h"
#include "dicom/dataset.h"

namespace {

using dicom::DataSet;
using dicom::DataSetList;

QString dump(const DataSet& ds) {
  QString text;
  dicom::DumpDicomAttributes(text, QString(), ds.attributes());
  return text;
}

QString head(const char* tag, const char* description) {
  return QString::fromLatin1(tag) + " : " + (QString::fromLatin1(description) + QString(30, ' ')).left(30) + ": ";
}

TEST(Hex4, FourUpperCaseHexDigits) {
  EXPECT_EQ(dicom::Hex4(40), "0028");
  EXPECT_EQ(dicom::Hex4(32736), "7FE0");
  EXPECT_EQ(dicom::Hex4(0), "0000");
  EXPECT_EQ(dicom::Hex4(0xABCDE), "BCDE");
}

TEST(DumpDicomAttributes, PadsOrCutsTheDescriptionAndWritesPlainValues) {
  DataSet ds;
  ds.attributes().add(0x0010, 0x0010, "SILVA^ANA");
  ds.attributes().add(0x0008, 0x0018, "1.2.3");  // "SOPInstanceUID": padded
  ds.attributes().add(0x0018, 0x1164, QStringList{"0.5", "0.5"});  // "ImagerPixelSpacing"
  ds.attributes().add(0x0008, 0x1032, DataSetList());  // "ProcedureCodeSequence", empty
  ds.attributes().add(0x7FE0, 0x0010, QByteArray(4, '\x01'));
  const QString text = dump(ds);
  EXPECT_TRUE(text.contains(head("(0008,0018)", "SOPInstanceUID") + "1.2.3\r\n")) << text.toStdString();
  EXPECT_TRUE(text.contains(head("(0010,0010)", "PatientName") + "SILVA^ANA\r\n"));
  EXPECT_TRUE(text.contains(head("(0018,1164)", "ImagerPixelSpacing") + "Multiple values :\r\n" + QString(14, ' ') +
                            "0.5 : 0.5\r\n"));
  EXPECT_TRUE(text.contains(head("(0008,1032)", "ProcedureCodeSequence") + "Sequence of 0 items:\r\n>==============================\r\n"));
  EXPECT_TRUE(text.contains(head("(7FE0,0010)", "PixelData") + "Pixel data\r\n"));
  // A description over 30 characters is cut.
  DataSet longer;
  longer.attributes().add(0x0020, 0x0200, "1.2");  // SynchronizationFrameOfReferenceUID
  EXPECT_EQ(dump(longer), "(0020,0200) : SynchronizationFrameOfReferenc: 1.2\r\n");
  // Attributes in tag order.
  EXPECT_LT(text.indexOf("(0008,0018)"), text.indexOf("(0010,0010)"));
}

TEST(DumpDicomAttributes, ListsUpTo32ValuesAndCountsLongerArrays) {
  QStringList v32, v33;
  for (int i = 1; i <= 32; ++i) v32 << QString::number(i);
  v33 = v32;
  v33 << "33";
  DataSet a, b;
  a.attributes().add(0x0018, 0x1310, v32.mid(0, 4));
  a.attributes().add(0x0042, 0x0011, QByteArray(32, '\0'));  // OB: 32 bytes, each a value
  a.attributes().add(0x0008, 0x0008, v32);
  b.attributes().add(0x0008, 0x0008, v33);
  const QString ta = dump(a), tb = dump(b);
  EXPECT_TRUE(ta.contains("Multiple values :\r\n" + QString(14, ' ') + QStringList(32, "0").join(" : ") + "\r\n"))
      << ta.toStdString();
  EXPECT_TRUE(ta.contains("Multiple values :\r\n" + QString(14, ' ') + v32.join(" : ") + "\r\n")) << ta.toStdString();
  EXPECT_TRUE(tb.contains("Multiple values :\r\n" + QString(14, ' ') + "Array of 33 elements\r\n")) << tb.toStdString();
  EXPECT_TRUE(ta.contains(QString(14, ' ') + "1 : 2 : 3 : 4\r\n")) << ta.toStdString();
}

TEST(DumpDicomAttributes, NestsSequencesWithOneMoreMarkPerLevel) {
  DataSet inner;
  inner.attributes().add(0x0008, 0x0100, "T-D1100");
  DataSetList innerItems;
  innerItems.add(inner);
  DataSet outer1, outer2;
  outer1.attributes().add(0x0008, 0x1150, "1.2.840.10008.5.1.1.4");
  outer1.attributes().add(0x0040, 0xA043, innerItems);  // Concept Name Code Sequence
  outer2.attributes().add(0x0008, 0x1155, "1.2.3.4");
  DataSetList items;
  items.add(outer1);
  items.add(outer2);
  DataSet ds;
  ds.attributes().add(0x2010, 0x0510, items);  // Referenced Image Box Sequence
  const QStringList lines = dump(ds).split("\r\n");
  const QStringList want{
      head("(2010,0510)", "ReferencedImageBoxSequence") + "Sequence of 2 items:",
      ">----S1-----------",
      ">" + head("(0008,1150)", "ReferencedSOPClassUID") + "1.2.840.10008.5.1.1.4",
      ">" + head("(0040,A043)", "ConceptNameCodeSequence") + "Sequence of 1 items:",
      ">>----S1-----------",
      ">>" + head("(0008,0100)", "CodeValue") + "T-D1100",
      ">>-----E1----------",
      ">>==============================",
      ">-----E1----------",
      ">----S2-----------",
      ">" + head("(0008,1155)", "ReferencedSOPInstanceUID") + "1.2.3.4",
      ">-----E2----------",
      ">==============================",
      "",
  };
  EXPECT_EQ(lines, want);
}

}  // namespace
