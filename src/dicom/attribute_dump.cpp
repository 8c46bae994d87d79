#include "dicom/attribute_dump.h"

#include <QStringList>

namespace dicom {
namespace {

const QLatin1String kCrLf("\r\n");
constexpr int kListedValues = 32;  // longer arrays are only counted

bool isBinary(const QString& vr) {
  return vr == QLatin1String("OB") || vr == QLatin1String("OW") || vr == QLatin1String("OF") ||
         vr == QLatin1String("OD") || vr == QLatin1String("OL") || vr == QLatin1String("OV") ||
         vr == QLatin1String("UN");
}

// The size in bytes of one value of a binary VR.
int unitOf(const QString& vr) {
  if (vr == QLatin1String("OW")) return 2;
  if (vr == QLatin1String("OF") || vr == QLatin1String("OL")) return 4;
  if (vr == QLatin1String("OD") || vr == QLatin1String("OV")) return 8;
  return 1;
}

// The values of a binary attribute as numbers; only counted (left empty) when
// there are more than `listed`, so a large value is never spelt out.
QStringList binaryValues(const Attribute& a, int listed, int& count) {
  const QByteArray b = a.bytes();
  const int unit = unitOf(a.vr());
  count = static_cast<int>(b.size() / unit);
  QStringList out;
  if (count > listed) return out;
  for (int i = 0; i + unit <= b.size(); i += unit) {
    quint64 v = 0;
    for (int k = unit - 1; k >= 0; --k) v = (v << 8) | static_cast<quint8>(b[i + k]);
    out << QString::number(v);
  }
  return out;
}

}  // namespace

QString Hex4(long number) {
  return (QStringLiteral("000") + QString::number(number, 16).toUpper()).right(4);
}

void DumpDicomAttributes(QString& text, const QString& prefix, const AttributeList& attributes) {
  for (const Attribute& a : attributes.all()) {
    text += prefix + '(' + Hex4(a.group()) + ',' + Hex4(a.element()) + ") : " +
            (a.description() + QString(30, ' ')).left(30) + ": ";
    if (a.group() == 0x7FE0) {
      text += QStringLiteral("Pixel data") + kCrLf;
      continue;
    }
    if (a.isSequence()) {
      const DataSetList items = a.sequence();
      text += QStringLiteral("Sequence of ") + QString::number(items.count()) + QStringLiteral(" items:") + kCrLf;
      for (int i = 1; i <= items.count(); ++i) {
        text += prefix + QStringLiteral(">----S") + QString::number(i) + QStringLiteral("-----------") + kCrLf;
        DumpDicomAttributes(text, prefix + '>', items.item(i).attributes());
        text += prefix + QStringLiteral(">-----E") + QString::number(i) + QStringLiteral("----------") + kCrLf;
      }
      text += prefix + QStringLiteral(">==============================") + kCrLf;
      continue;
    }
    const bool binary = isBinary(a.vr());
    int upper = 0;  // an array counted from 1: its upper bound is its number of values
    QStringList values;
    if (binary) {
      values = binaryValues(a, kListedValues, upper);
    } else {
      values = a.array();
      upper = static_cast<int>(values.size());
    }
    if (upper > 1 || binary) {
      text += QStringLiteral("Multiple values :") + kCrLf + QString(14, ' ');
      if (upper <= kListedValues)
        text += values.join(QStringLiteral(" : "));
      else
        text += QStringLiteral("Array of ") + QString::number(upper) + QStringLiteral(" elements");
      text += kCrLf;
      continue;
    }
    text += a.text() + kCrLf;
  }
}

}  // namespace dicom
