/*
 * Runs lists of packets through a ParameterSetFilter and compares what is left of each with an
 * expected packet. Both sides are written in a short text notation that packet() and nal() turn
 * into H.264 bytes, so one builder makes the input and the wanted output. The filter carries what
 * it saw from one packet to the next, so the order of packets within a row matters, while each row
 * starts with a new filter.
 */
#include "parametersetfilter.h"

#include <QTest>

// Packets are written as lists of NAL units; "S1" is a sequence set, "P1" a
// picture set, "I"/"p" key and other slices, "E" an SEI. Units take a
// four-byte start code, "'"-marked ones a three-byte one.
namespace {

// For example, "S1" becomes 00 00 00 01 67 42 00 1e 81 and "I'" becomes 00 00 01 65 88 84 80.
QByteArray nal(const QString& unit)
{
    const bool shortCode = unit.endsWith(QLatin1Char('\''));
    const QString name = shortCode ? unit.chopped(1) : unit;
    // The lengths are given because the literals hold zero bytes, at which a plain C string would
    // end.
    QByteArray bytes = shortCode ? QByteArray("\x00\x00\x01", 3) : QByteArray("\x00\x00\x00\x01", 4);
    const char kind = name.at(0).toLatin1();
    const int variant = name.size() > 1 ? name.mid(1).toInt() : 0;
    switch (kind) {
    case 'S': bytes += char(0x67); bytes += QByteArray("\x42\x00\x1e", 3); break;
    case 'P': bytes += char(0x68); bytes += QByteArray("\xce\x38", 2); break;
    case 'E': bytes += char(0x06); bytes += QByteArray("\x05\x01\x00", 3); break;
    case 'I': bytes += char(0x65); bytes += QByteArray("\x88\x84", 2); break;
    case 'p': bytes += char(0x41); bytes += QByteArray("\x9a\x02", 2); break;
    }
    // The high bit also keeps the last byte from being zero, so a unit never runs into the zeros
    // of the next start code.
    bytes += char(0x80 | variant); // the variant tells sets apart
    return bytes;
}

QByteArray packet(const QString& units)
{
    QByteArray bytes;
    for (const QString& u : units.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        bytes += nal(u);
    return bytes;
}

} // namespace

class TestParameterSetFilter : public QObject
{
    Q_OBJECT

private slots:
    void repeatedPictureSetsAreCut_data();
    void repeatedPictureSetsAreCut();
};

void TestParameterSetFilter::repeatedPictureSetsAreCut_data()
{
    // Packets given one after another ("|"), "!" = the decoder refused the
    // one before; expected: each packet as it leaves the filter.
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("same sets again") << QStringList{"S1 P1 I", "p", "S1 P1 I", "S1 P1 E I"}
                                     << QStringList{"S1 P1 I", "p", "S1 I", "S1 E I"};
    QTest::newRow("three-byte start codes") << QStringList{"S1' P1' I'", "S1' P1' I'", "S1 P1' I"}
                                            << QStringList{"S1' P1' I'", "S1' I'", "S1 I"};
    // P1 after P2 has to stay although it was sent before: what counts is the set in force, not
    // every set ever seen.
    QTest::newRow("a new picture set stays") << QStringList{"S1 P1 I", "S1 P2 I", "S1 P2 I", "S1 P1 I"}
                                             << QStringList{"S1 P1 I", "S1 P2 I", "S1 I", "S1 P1 I"};
    // A new sequence set makes the decoder drop its picture sets.
    QTest::newRow("a new sequence set keeps the picture set")
        << QStringList{"S1 P1 I", "S2 P1 I", "S2 P1 I", "S1 P1 I"}
        << QStringList{"S1 P1 I", "S2 P1 I", "S2 I", "S1 P1 I"};
    QTest::newRow("picture set without a sequence set seen") << QStringList{"P1 I", "P1 I"}
                                                             << QStringList{"P1 I", "P1 I"};
    QTest::newRow("sets after the first slice are not touched") << QStringList{"S1 P1 I", "I S1 P1"}
                                                                << QStringList{"S1 P1 I", "I S1 P1"};
    // "!" yields no packet, so four given entries have three expected ones.
    QTest::newRow("refused packet") << QStringList{"S1 P1 I", "!", "S1 P1 I", "S1 P1 I"}
                                    << QStringList{"S1 P1 I", "S1 P1 I", "S1 I"};
    QTest::newRow("set last in the packet") << QStringList{"S1 P1", "S1 P1", "I"}
                                            << QStringList{"S1 P1", "S1", "I"};
}

void TestParameterSetFilter::repeatedPictureSetsAreCut()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, expected);
    ParameterSetFilter filter;
    QStringList::const_iterator want = expected.cbegin();
    for (const QString& units : given) {
        if (units == QLatin1String("!")) {
            filter.forget();
            continue;
        }
        QByteArray bytes = packet(units);
        // The filter works in place and returns the new length; bytes beyond it are left over and
        // are not compared.
        const size_t size = filter.filter(reinterpret_cast<uint8_t*>(bytes.data()), size_t(bytes.size()));
        QVERIFY(want != expected.cend());
        QCOMPARE(bytes.left(int(size)).toHex(' '), packet(*want++).toHex(' '));
    }
    QVERIFY(want == expected.cend());
}

QTEST_APPLESS_MAIN(TestParameterSetFilter)
#include "tst_parametersetfilter.moc"
