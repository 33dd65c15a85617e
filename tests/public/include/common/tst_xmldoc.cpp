/*
 * Tests CXmlDoc, an XML text kept together with a numbered table of its elements, on sound and
 * broken input. A test loads a text with SetDocText or LoadFromFile, moves the position with
 * FindElement, IntoElement and OutOfElement, and then reads or edits at that position, so the
 * order of these calls decides which element is meant. Tree turns the table into one string, which
 * the parse test compares with a literal and VerifyLikeFreshParse compares with a new parse of the
 * edited text. The file tests compare the saved bytes, and the tests with very long texts guard
 * against work that grows with the square of the size.
 */
#include "xmldoc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Test rows need this wrapper: Qt Test stores a bare literal streamed into a row as a QString,
// which would not match a QByteArray column. Bare literals in the rows below therefore belong to
// QString columns.
QByteArray B(const char* s)
{
    return QByteArray(s);
}

// The element tree in document order, one item per element:
// name@start+length/startTag/endTag L<level> and the flags F(irst child),
// U(nended), E(rror). Broken links show up as "BAD...".
QString Tree(const CXmlDoc& d)
{
    // Entry 0 stands for the document itself and is the parent of the top-level elements. That
    // leaves index 0 free to mean "none" in the child and next links, which is what ends the loop.
    QStringList items;
    const std::string& text = d.GetDocText();
    std::function<void(uint32_t)> walk = [&](uint32_t parent) {
        const uint32_t first = d.ElemAt(static_cast<int>(parent)).iElemChild;
        uint32_t last = 0;
        for (uint32_t i = first; i; i = d.ElemAt(static_cast<int>(i)).iElemNext) {
            const CXmlDoc::ElemPos& e = d.ElemAt(static_cast<int>(i));
            // The name starts one past the "<" and runs to a blank, "/" or ">". For "<a/>" at 0,
            // end goes from 1 to 2 and gives "a". A zero byte stops it as well, since strchr also
            // finds the terminator of its list.
            size_t end = e.nStart + 1;
            while (end < text.size() && !strchr(" \t\r\n/>", text[end]))
                ++end;
            QString item = QString::fromStdString(text.substr(e.nStart + 1, end - e.nStart - 1));
            // nTagLengths packs two lengths: the low 22 bits hold the start tag's, the bits above
            // them the end tag's. In "<a><b/>t</a>" element a shows 3 and 4. The low 16 bits of
            // nFlags hold the nesting level, 0 for a root.
            item += QStringLiteral("@%1+%2/%3/%4 L%5")
                        .arg(e.nStart)
                        .arg(e.nLength)
                        .arg(e.nTagLengths & 0x3FFFFF)
                        .arg(e.nTagLengths >> 22)
                        .arg(e.nFlags & 0xFFFF);
            QString flags;
            if (e.nFlags & CXmlDoc::EP_FIRST)
                flags += 'F';
            if (e.nFlags & CXmlDoc::EP_UNENDED)
                flags += 'U';
            if (e.nFlags & CXmlDoc::EP_ERROR)
                flags += 'E';
            if (!flags.isEmpty())
                item += ' ' + flags;
            if (e.iElemParent != parent)
                item += " BADPARENT";
            // The first child is left out here, because its iElemPrev does not point to a
            // neighbour before it but round to the last child. That link is checked after the
            // loop.
            if (i != first && d.ElemAt(static_cast<int>(e.iElemPrev)).iElemNext != i)
                item += " BADPREV";
            items << item;
            // Going down before the next sibling gives document order. The recursion is as deep as
            // the nesting, so this helper is not meant for a text like the one in deepNesting.
            walk(i);
            last = i;
        }
        // Siblings form a ring backwards only: first's iElemPrev is the last child, while the last
        // child's iElemNext is 0.
        if (first && d.ElemAt(static_cast<int>(first)).iElemPrev != last)
            items << QStringLiteral("BADRING");
    };
    walk(0);
    return items.join(QStringLiteral("; "));
}

// After an edit the table must equal what a fresh parse of the new text gives.
void VerifyLikeFreshParse(const CXmlDoc& edited)
{
    CXmlDoc fresh;
    fresh.SetDocText(edited.GetDocText().c_str());
    // A failing QCOMPARE returns from this helper alone. The test is marked as failed, but its
    // caller goes on with the next line.
    QCOMPARE(Tree(edited), Tree(fresh));
    // Tree does not print entry 0, so its length, which has to follow the size of the whole text
    // through each edit, is compared separately.
    QCOMPARE(edited.ElemAt(0).nLength, static_cast<uint32_t>(edited.GetDocText().size()));
}

// A file that can't be opened gives a marker text instead of nothing, so that a comparison with an
// empty file can't pass by mistake.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// Replaces the old content. The file is closed, and so flushed, when f goes out of scope, before
// the caller lets the document read it.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// A settings file as installed: byte-order mark, declaration, CR LF, tabs,
// a comment and a value with an entity.
const char kSettings[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!-- per-installation settings -->\r\n"
    "<Configure>\r\n"
    "\t<snap_folder>D:/a &amp; b</snap_folder>\r\n"
    "\t<video_level>2</video_level>\r\n"
    "\t<open_ai/>\r\n"
    "</Configure>\r\n";

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test: it fills the rows for the slot of the same name, which then runs once for each
// row.
class TestXmlDoc : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void construction();
    void navigation();
    void findUsesLookupNameRule();
    void getData_data();
    void getData();
    void getAttrib_data();
    void getAttrib();
    void setData_data();
    void setData();
    void setDataRefused();
    void setDataOnManyBeforeReading();
    void setDataOnEveryElementInLinearTime();
    void addElement_data();
    void addElement();
    void addElementSequence();
    void fileRoundTrip();
    void editAndSaveKeepsOtherBytes();
    void fileErrors();
    void saveReplacesTheFile();
    void largeDocument();
    void deepNesting();
    void hostileTextParsesInLinearTime_data();
    void hostileTextParsesInLinearTime();
};

// Each row holds the text, what SetDocText should return, the message of GetResult and the table
// as Tree prints it. Broken texts still get a table, and its exact shape is part of what is
// checked.
void TestXmlDoc::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("tree");

    QTest::newRow("empty element") << B("<a/>") << true << "" << "a@0+4/4/0 L0 F";
    // Element a covers all 12 bytes, with a start tag of 3 and an end tag of 4. Element b starts
    // at 3 and has end tag length 0, the mark of an empty-element tag in this notation.
    QTest::newRow("nested") << B("<a><b/>t</a>") << true << ""
                            << "a@0+12/3/4 L0 F; b@3+4/4/0 L1 F";
    QTest::newRow("siblings ring") << B("<r><a/><b></b><c/></r>") << true << ""
                                   << "r@0+22/3/4 L0 F; a@3+4/4/0 L1 F; b@7+7/3/4 L1; c@14+4/4/0 L1";
    QTest::newRow("empty text") << B("") << false << "Empty document" << "";
    QTest::newRow("text only") << B("hello") << false << "No root element" << "";
    // An unended element is cut down to its start tag: b keeps length 3, while a still spans all
    // 10 bytes. In this message the end tag's offset is that of its "/", 7 here with the "<" at 6;
    // the start tag's offset is that of its "<".
    QTest::newRow("mismatched end tag") << B("<a><b></a>") << false
                                        << "End tag 'a' at offset 7 does not match start tag 'b' at offset 3"
                                        << "a@0+10/3/4 L0 F; b@3+3/3/0 L1 FU";
    // An end tag that matches no open element is skipped and sets E on the element open at that
    // point. Here the offset is that of the "<", and a still ends normally at its own end tag.
    QTest::newRow("no start tag") << B("<a></b></a>") << false << "No start tag for end tag 'b' at offset 3"
                                  << "a@0+11/3/4 L0 FE";
    QTest::newRow("lone start tag") << B("<a>") << false << "Element 'a' at offset 0 not ended"
                                    << "a@0+3/3/0 L0 FU";
    QTest::newRow("root sibling") << B("<a/><b/>") << false << "Root element has sibling"
                                  << "a@0+4/4/0 L0 F; b@4+4/4/0 L0";
    QTest::newRow("digit tag, nothing else") << B("<1>") << false << "No root element" << "";
    // Since b never ends, it can't keep children: c and d are linked after it as children of a, at
    // level 1, although they were read while b was open.
    QTest::newRow("children of unended move up")
        << B("<a><b><c/><d/></a>") << false << "End tag 'a' at offset 15 does not match start tag 'b' at offset 3"
        << "a@0+18/3/4 L0 F; b@3+3/3/0 L1 FU; c@6+4/4/0 L1; d@10+4/4/0 L1";
    // The stray end tag is met inside b, but b turns out to be unended, so E is shown on a, the
    // element that really encloses the place.
    QTest::newRow("error flag moves to parent")
        << B("<a><b></x></a>") << false << "No start tag for end tag 'x' at offset 6"
        << "a@0+14/3/4 L0 FE; b@3+3/3/0 L1 FU";
    QTest::newRow("case-sensitive names") << B("<a></A>") << false << "No start tag for end tag 'A' at offset 3"
                                          << "a@0+3/3/0 L0 FU";
    QTest::newRow("tag name character") << B("<r><-x></r>") << false << "Incorrect tag name character at offset 3"
                                        << "r@0+11/3/4 L0 FE";
    QTest::newRow("bang tag") << B("<r><!x></r>") << false << "Incorrect ! tag at offset 3" << "r@0+11/3/4 L0 FE";
    QTest::newRow("comment tag") << B("<r><!-x></r>") << false << "Incorrect comment tag at offset 3"
                                 << "r@0+12/3/4 L0 FE";
    QTest::newRow("bracket tag") << B("<r><![x></r>") << false << "Incorrect tag at offset 3"
                                 << "r@0+12/3/4 L0 FE";
    // The faulty piece covers "< b", offsets 3 to 5. It stops before the next "<", so c at 6 is
    // still read as an element.
    QTest::newRow("error node stops before <") << B("<r>< b<c/></r>") << false
                                               << "Incorrect tag name character at offset 3"
                                               << "r@0+14/3/4 L0 FE; c@6+4/4/0 L1 F";
    QTest::newRow("unterminated start tag") << B("<r><a b='x") << false << "Element tag at offset 3 unterminated"
                                            << "r@0+3/3/0 L0 FU";
    QTest::newRow("unterminated end tag") << B("<r></r") << false << "Element end tag at offset 3 unterminated"
                                          << "r@0+3/3/0 L0 FU";
    QTest::newRow("unterminated pi") << B("<r><?pi") << false << "Processing instruction at offset 3 unterminated"
                                     << "r@0+3/3/0 L0 FU";
    QTest::newRow("unterminated comment") << B("<r><!-- x") << false << "Comment at offset 3 unterminated"
                                          << "r@0+3/3/0 L0 FU";
    QTest::newRow("unterminated cdata") << B("<r><![CDATA[x") << false << "CDATA Section at offset 3 unterminated"
                                        << "r@0+3/3/0 L0 FU";
    QTest::newRow("unterminated doctype") << B("<r/><!DOCTYPE r [<!ENTITY x 'y'>") << false
                                          << "Doctype at offset 4 unterminated" << "r@0+4/4/0 L0 F";
    // The comment is what lacks its end, yet the message names the doctype around it, at 4, and
    // not the inner construct.
    QTest::newRow("unterminated inside doctype") << B("<r/><!DOCTYPE r [<!-- x") << false
                                                 << "Doctype at offset 4 unterminated" << "r@0+4/4/0 L0 F";
    QTest::newRow("unterminated declaration") << B("<r/><!ELEMENT x") << false << "Doctype at offset 4 unterminated"
                                              << "r@0+4/4/0 L0 F";
    QTest::newRow("unterminated bare <") << B("<r><") << false << "tag at offset 3 unterminated"
                                         << "r@0+3/3/0 L0 FU";
    // A ">" within quotes does not end the tag, and neither kind of quote ends the other. The
    // start tag is therefore 15 bytes long and c starts at 15.
    QTest::newRow("quoted > in tag") << B("<r a='>' b=\"'\"><c/></r>") << true << ""
                                     << "r@0+23/15/4 L0 F; c@15+4/4/0 L1 F";
    // A "/" right behind an unquoted attribute counts as part of the attribute, so "<a b/>" is a
    // plain start tag of 6 bytes that is never ended. The next row has the two cases where the "/"
    // does close the tag: after a quote and after a blank.
    QTest::newRow("slash after attribute is no empty tag")
        << B("<r><a b/></r>") << false << "End tag 'r' at offset 10 does not match start tag 'a' at offset 3"
        << "r@0+13/3/4 L0 F; a@3+6/6/0 L1 FU";
    QTest::newRow("slash after quote or blank") << B("<r><a b='1'/><c /></r>") << true << ""
                                                << "r@0+22/3/4 L0 F; a@3+10/10/0 L1 F; c@13+5/5/0 L1";
    // The ">" in the comment and the one in quotes must not end the doctype. Its 65 bytes and the
    // line break put r at 67.
    QTest::newRow("doctype with internal subset")
        << B("<!DOCTYPE r [<!ELEMENT r ANY><!-- > --><!ATTLIST r a CDATA '>'>]>\r\n<r/>") << true << ""
        << "r@67+4/4/0 L0 F";
    // Offsets count the byte-order mark: 3 bytes, 21 of declaration, 2 of line break and 8 of
    // comment put r at 34. The "</x>" inside the CDATA section is text and closes nothing.
    QTest::newRow("bom, declaration, comment, cdata, pi")
        << B("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!--c--><r><![CDATA[</x>]]><?p ?></r>\r\n") << true << ""
        << "r@34+29/3/4 L0 F";
    // Lengths are in bytes, not characters. The name is one character of three bytes, which makes
    // the tags 5 and 6 bytes long and the element 12.
    QTest::newRow("high bytes in names") << B("<\xE5\x90\x8D>x</\xE5\x90\x8D>") << true << ""
                                         << "\xE5\x90\x8D@0+12/5/6 L0 F";
    // The end tag of r closes over a, b and c at once. The message names c, the innermost one, and
    // all elements of the run, with the children x, y and z, end up as children of r at level 1.
    QTest::newRow("outer end tag closes a run of unended elements")
        << B("<r><a><x/><b><y/><c><z/></r>") << false
        << "End tag 'r' at offset 25 does not match start tag 'c' at offset 17"
        << "r@0+28/3/4 L0 F; a@3+3/3/0 L1 FU; x@6+4/4/0 L1; b@10+3/3/0 L1 U; y@13+4/4/0 L1; "
           "c@17+3/3/0 L1 U; z@20+4/4/0 L1";
    // None of the three ends, so b and c move out to level 0 beside a. The result then reports the
    // extra root elements, not the stray "</x>", and no element is left with E.
    QTest::newRow("end of text closes a run, error moves out")
        << B("<a><b><c></x>") << false << "Root element has sibling"
        << "a@0+3/3/0 L0 FU; b@3+3/3/0 L0 U; c@6+3/3/0 L0 U";
    // The end tag of b passes over the open inner a, which becomes unended. The last end tag must
    // then match the outer a at 0 and not the one that was given up.
    QTest::newRow("end tag skips an inner element of the same name")
        << B("<a><b><a></b></a>") << false << "End tag 'b' at offset 10 does not match start tag 'a' at offset 6"
        << "a@0+17/3/4 L0 F; b@3+10/3/4 L1 F; a@6+3/3/0 L2 FU";
    // Guards the record of open elements by name. By the last end tag the a at 6 and the a at 23
    // are closed and the a at 16 was given up, so a search for an open a has to come back to the
    // one at 0.
    QTest::newRow("names found again after elements of that name closed")
        << B("<a><b><a><c></a><a></b><a></a></a>") << false
        << "End tag 'a' at offset 13 does not match start tag 'c' at offset 9"
        << "a@0+34/3/4 L0 F; b@3+20/3/4 L1 F; a@6+10/3/4 L2 F; c@9+3/3/0 L3 FU; a@16+3/3/0 L2 U; "
           "a@23+7/3/4 L1";
    // When r ends, both elements named a are given up together. The "</a>" that follows finds no
    // open match and so sets E on q, but the first message stays.
    QTest::newRow("no match left after a run with a name twice")
        << B("<q><r><a><a><c></r></a></q>") << false
        << "End tag 'r' at offset 16 does not match start tag 'c' at offset 12"
        << "q@0+27/3/4 L0 FE; r@3+16/3/4 L1 F; a@6+3/3/0 L2 FU; a@9+3/3/0 L2 U; c@12+3/3/0 L2 U";
    QTest::newRow("only the first error is kept")
        << B("<r><-><!x></q></r>") << false << "Incorrect tag name character at offset 3" << "r@0+18/3/4 L0 FE";
}

void TestXmlDoc::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, wellFormed);
    QFETCH(QString, result);
    QFETCH(QString, tree);

    CXmlDoc doc;
    QCOMPARE(doc.SetDocText(text.constData()), wellFormed);
    QCOMPARE(doc.IsWellFormed(), wellFormed);
    QCOMPARE(QString::fromStdString(doc.GetResult()), result);
    QCOMPARE(Tree(doc), tree);
    QCOMPARE(doc.ElemAt(0).nStart, 0u);
    QCOMPARE(doc.ElemAt(0).nLength, static_cast<uint32_t>(text.size()));
    // An empty text makes SetDocText return false as well, but entry 0 doesn't carry the
    // ill-formed flag for it.
    QCOMPARE(bool(doc.ElemAt(0).nFlags & CXmlDoc::EP_ILLFORMED), !wellFormed && !text.isEmpty());
    QCOMPARE(doc.GetDocText(), text.toStdString());
}

// A document that was never given a text must answer these calls with false or an empty string. A
// null text is refused in the same way.
void TestXmlDoc::construction()
{
    CXmlDoc doc;
    QCOMPARE(QString::fromStdString(doc.GetResult()), QStringLiteral("Empty document"));
    QVERIFY(!doc.IsWellFormed());
    QVERIFY(!doc.FindElement("a"));
    QVERIFY(!doc.IntoElement());
    QVERIFY(!doc.OutOfElement());
    QCOMPARE(doc.GetData(), std::string());
    QCOMPARE(doc.GetAttrib("a"), std::string());
    QVERIFY(!doc.SetData("x"));
    QVERIFY(!doc.SetDocText(nullptr));
}

// The position has two parts: a current element and a place among its children. FindElement looks
// only at siblings after the position, IntoElement goes down a level and OutOfElement goes back up
// while keeping the place below.
void TestXmlDoc::navigation()
{
    CXmlDoc doc;
    // "b" is not ended but can still be found under "a".
    doc.SetDocText("<a><b></a>");
    // Also shows that a new text puts the position back to the start: each search after SetDocText
    // begins at the top level again.
    QVERIFY(doc.FindElement("a"));
    QVERIFY(doc.IntoElement());
    QVERIFY(doc.FindElement("b"));

    doc.SetDocText("<a/><b/>"); // not well formed, both still found
    QVERIFY(doc.FindElement("a"));
    QVERIFY(doc.FindElement("b"));

    doc.SetDocText("<r><x>1</x><y>2</y><x>3</x><z><x>4</x></z></r>");
    // The first search needs the right level: x exists twice below r and once below z, but a
    // search does not go down by itself.
    QVERIFY(!doc.FindElement("x")); // not at the top level
    QVERIFY(doc.FindElement("r"));
    QVERIFY(doc.IntoElement());
    QVERIFY(doc.FindElement("x"));
    QCOMPARE(doc.GetData(), std::string("1"));
    QVERIFY(doc.FindElement("x")); // the next one after the current position
    QCOMPARE(doc.GetData(), std::string("3"));
    const int at = doc.CurrentIndex();
    QVERIFY(!doc.FindElement("x")); // a failed search keeps the position
    QCOMPARE(doc.CurrentIndex(), at);
    QVERIFY(!doc.FindElement("y")); // "y" lies before the current position
    QVERIFY(doc.FindElement("z"));
    QVERIFY(doc.IntoElement());
    QVERIFY(doc.FindElement("x"));
    QCOMPARE(doc.GetData(), std::string("4"));
    QVERIFY(doc.OutOfElement()); // back to "z" as current, "x" as child position
    // Empty because z has a child element, which is how to tell that z and not x is current here.
    QCOMPARE(doc.GetData(), std::string());
    QVERIFY(doc.IntoElement()); // the child position becomes current again
    QCOMPARE(doc.GetData(), std::string("4"));
    QVERIFY(doc.OutOfElement());
    QVERIFY(doc.OutOfElement()); // "r"
    QVERIFY(!doc.OutOfElement()); // top level
    QVERIFY(!doc.FindElement(nullptr));
}

void TestXmlDoc::findUsesLookupNameRule()
{
    // The scanner's name is "k!x", look-up stops at "!".
    CXmlDoc doc;
    doc.SetDocText("<r><k!x/><m=1/></r>");
    QVERIFY(doc.FindElement("r"));
    QVERIFY(doc.IntoElement());
    QVERIFY(!doc.FindElement("k!x"));
    QVERIFY(doc.FindElement("k"));
    // The "=" stops the look-up name too, so "<m=1/>" is found as "m".
    QVERIFY(doc.FindElement("m"));
}

// GetData joins the text and CDATA pieces of an element and decodes the references in the text.
// What it can't decode is kept as written, not dropped.
void TestXmlDoc::getData_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("entity") << B("<a>x &lt; y</a>") << B("x < y");
    // The number 0x4E2D becomes its three UTF-8 bytes. The name copy is not one of XML's five
    // built-in ones, so "&copy;" stays as it is.
    QTest::newRow("hex reference, unknown name")
        << B("<a>&lt;&#x4E2D;&copy;</a>") << B("<\xE4\xB8\xAD&copy;");
    QTest::newRow("comment and cdata") << B("<a> 1 <!--c--><![CDATA[<2>]]></a>") << B(" 1 <2>");
    // Only the first two references are decoded, both to "A". Zero, the eight-digit number,
    // references without digits and a name without its ";" come back unchanged.
    QTest::newRow("numeric limits") << B("<a>&#65;&#x41;&#0;&#12345678;&#;&#x;&amp</a>")
                                    << B("AA&#0;&#12345678;&#;&#x;&amp");
    QTest::newRow("two-byte") << B("<a>&#233;</a>") << B("\xC3\xA9");
    QTest::newRow("above 0xFFFF") << B("<a>&#x1F600;</a>") << B("\xF0\x9F\x98\x80");
    // One above the highest code point, 0x10FFFF, so it is not encoded.
    QTest::newRow("beyond unicode") << B("<a>&#x110000;</a>") << B("&#x110000;");
    QTest::newRow("all five") << B("<a>&quot;&apos;&gt;&amp;&lt;</a>") << B("\"'>&<");
    QTest::newRow("whitespace kept without markup") << B("<a>  </a>") << B("  ");
    // With markup in the content, pieces made up of blanks alone are left out, whereas the row
    // before keeps blanks that are the whole content. The " 1 " in the comment and CDATA row keeps
    // its blanks because it holds more than blanks.
    QTest::newRow("whitespace nodes dropped") << B("<a>\r\n  <!-- c -->\r\n</a>") << B("");
    QTest::newRow("pi dropped") << B("<a>x<?p?>y</a>") << B("xy");
    QTest::newRow("empty element") << B("<a/>") << B("");
    // An element with a child element gives no data, even though it has text of its own. An
    // unended element gives none either.
    QTest::newRow("has child") << B("<a>t<b/></a>") << B("");
    QTest::newRow("not ended") << B("<a>text") << B("");
}

void TestXmlDoc::getData()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, data);
    CXmlDoc doc;
    doc.SetDocText(text.constData());
    QVERIFY(doc.FindElement("a"));
    QCOMPARE(QByteArray::fromStdString(doc.GetData()), data);
}

void TestXmlDoc::getAttrib_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("double quotes") << B("<a b=\"1\" c='2'/>") << B("b") << B("1");
    QTest::newRow("single quotes") << B("<a b=\"1\" c='2'/>") << B("c") << B("2");
    QTest::newRow("missing") << B("<a b=\"1\" c='2'/>") << B("d") << B("");
    // An unquoted value runs up to the ">", so the "/" belongs to it.
    QTest::newRow("unquoted keeps slash") << B("<a b=1/>") << B("b") << B("1/");
    QTest::newRow("blanks and entity") << B("<a b = \"x&amp;y&#x41;\"/>") << B("b") << B("x&yA");
    QTest::newRow("exact name") << B("<a bb=\"1\" b=\"2\"/>") << B("b") << B("2");
    QTest::newRow("after valueless attribute") << B("<a c b=\"2\"></a>") << B("b") << B("2");
    QTest::newRow("other quote inside") << B("<a x='\"' b='q'>t</a>") << B("b") << B("q");
    QTest::newRow("first of two") << B("<a b='1' b='2'/>") << B("b") << B("1");
    // A "?" ends the search through the tag, so attributes behind it are not found.
    QTest::newRow("scan stops at ?") << B("<a ? b='1'/>") << B("b") << B("");
    QTest::newRow("multi-line tag") << B("<a\r\n\tb='1'\r\n\tc=\"2\"\r\n/>") << B("c") << B("2");
}

void TestXmlDoc::getAttrib()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    CXmlDoc doc;
    doc.SetDocText(text.constData());
    QVERIFY(doc.FindElement("a"));
    QCOMPARE(QByteArray::fromStdString(doc.GetAttrib(name.constData())), value);
}

void TestXmlDoc::setData_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("path"); // elements to walk down, "/"-separated
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("open empty element") << B("<a/>") << B("a") << B("x") << B("<a>x</a>");
    // Just the "/" is taken out when an empty-element tag is opened. The blank before it stays,
    // which gives "<a k='1' >".
    QTest::newRow("open empty element with attribute")
        << B("<r>\r\n\t<a k='1' />\r\n</r>") << B("r/a") << B("v") << B("<r>\r\n\t<a k='1' >v</a>\r\n</r>");
    QTest::newRow("shorter, later elements shift")
        << B("<r><a>long text</a><b>z</b></r>") << B("r/a") << B("s") << B("<r><a>s</a><b>z</b></r>");
    // The characters "&", "<" and ">" are escaped. Quotes may stand as they are, since this is
    // element content and not an attribute value.
    QTest::newRow("escaped, quotes kept")
        << B("<r><a>old</a><b>z</b></r>") << B("r/a") << B("n&<>\"'") << B("<r><a>n&amp;&lt;&gt;\"'</a><b>z</b></r>");
    QTest::newRow("empty value") << B("<r><a>old</a></r>") << B("r/a") << B("") << B("<r><a></a></r>");
    // Element a grows from 8 to 12 bytes. The same 4 bytes must be added to the lengths of s and
    // r, and the start of t moves from 18 to 22.
    QTest::newRow("deep, ancestors grow")
        << B("<r><s><a>1</a></s><t/></r>") << B("r/s/a") << B("12345") << B("<r><s><a>12345</a></s><t/></r>");
    QTest::newRow("not ended gets an end tag")
        << B("<r><a></r>") << B("r/a") << B("v") << B("<r><a>v</a></r>");
}

// Takes the first match for each name and leaves the position on the last element. Searches go
// forward from the position, so call it right after loading; on failure the position stays where
// the walk got to.
static bool WalkTo(CXmlDoc& doc, const QByteArray& path)
{
    const QList<QByteArray> names = path.split('/');
    for (int i = 0; i < names.size(); ++i) {
        // The first name is looked up at the level the position is already on; only the later
        // names need a step down.
        if (i > 0 && !doc.IntoElement())
            return false;
        if (!doc.FindElement(names[i].constData()))
            return false;
    }
    return true;
}

void TestXmlDoc::setData()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, expected);

    CXmlDoc doc;
    doc.SetDocText(text.constData());
    QVERIFY(WalkTo(doc, path));
    QVERIFY(doc.SetData(value.constData()));
    QCOMPARE(QByteArray::fromStdString(doc.GetDocText()), expected);
    QCOMPARE(QByteArray::fromStdString(doc.GetData()), value);
    const CXmlDoc::ElemPos& e = doc.ElemAt(doc.CurrentIndex());
    // Matters for the row whose element was not ended: writing its end tag has to clear the flag
    // in the table too.
    QVERIFY(!(e.nFlags & (CXmlDoc::EP_UNENDED | CXmlDoc::EP_ERROR)));
    VerifyLikeFreshParse(doc);
    // Every element is still found where the table says.
    CXmlDoc again;
    again.SetDocText(doc.GetDocText().c_str());
    QVERIFY(WalkTo(again, path));
    QCOMPARE(QByteArray::fromStdString(again.GetData()), value);
}

// A refused SetData must leave the text untouched. Replacing the content of an element that has
// children would remove entries the table still links to.
void TestXmlDoc::setDataRefused()
{
    CXmlDoc doc;
    const char* text = "<r><a><b/></a></r>";
    doc.SetDocText(text);
    QVERIFY(!doc.SetData("x")); // no current element
    QVERIFY(WalkTo(doc, "r/a"));
    QVERIFY(!doc.SetData("x")); // has a child element
    QCOMPARE(doc.GetDocText(), std::string(text));
}

void TestXmlDoc::setDataOnManyBeforeReading()
{
    // Values set one after another, without the text being read in between,
    // on every kind of element: with content, an empty-element tag (and an
    // attribute value that ends at its "/"), nested ones, an unended one, and
    // one set twice. Reads in between see the new values.
    CXmlDoc doc;
    doc.SetDocText("<r>\r\n\t<a>1</a>\r\n\t<b k=x\"y\"/>\r\n\t<s><d>2</d><e/></s>\r\n\t<f>\r\n</r>\r\n");
    QVERIFY(WalkTo(doc, "r/a"));
    QVERIFY(doc.SetData("one"));
    QVERIFY(doc.FindElement("b"));
    // The quote before the "/" makes this an empty-element tag, yet the unquoted value reaches to
    // the ">" and includes the "/". SetData takes the "/" out to open the tag, so the same
    // attribute reads one character shorter afterwards.
    QCOMPARE(doc.GetAttrib("k"), std::string("x\"y\"/"));
    QVERIFY(doc.SetData("<2>"));
    QCOMPARE(doc.GetData(), std::string("<2>"));
    QCOMPARE(doc.GetAttrib("k"), std::string("x\"y\""));
    QVERIFY(doc.FindElement("s"));
    QVERIFY(!doc.SetData("x")); // has children
    QVERIFY(doc.IntoElement());
    QVERIFY(doc.FindElement("d"));
    QVERIFY(doc.SetData("first"));
    // The second value for the same element replaces the first, so the text read below has
    // "<d></d>" and no trace of "first".
    QVERIFY(doc.SetData(""));
    QVERIFY(doc.FindElement("e"));
    QVERIFY(doc.SetData("e&e"));
    QVERIFY(doc.OutOfElement());
    QVERIFY(doc.FindElement("f"));
    QVERIFY(doc.SetData("ff"));
    QCOMPARE(doc.GetData(), std::string("ff"));
    // Up to r and down again: the place among the children is kept, so f is current once more and
    // its new value can be read.
    QVERIFY(doc.OutOfElement());
    QVERIFY(doc.IntoElement());
    QCOMPARE(doc.GetData(), std::string("ff"));

    QCOMPARE(doc.GetDocText(), std::string("<r>\r\n\t<a>one</a>\r\n\t<b k=x\"y\">&lt;2&gt;</b>\r\n\t<s><d></d><e>e&amp;e</e></s>"
                                           "\r\n\t<f>ff</f>\r\n</r>\r\n"));
    VerifyLikeFreshParse(doc);
    // Written in once; edits go on from there.
    QVERIFY(doc.SetData("f2"));
    // The new element goes to the start of the line after f, which is current, and brings its own
    // line break; hence "</f>", a line break and "<g>new</g>" in the text below.
    QVERIFY(doc.AddElement("g", "new"));
    QCOMPARE(doc.GetDocText(), std::string("<r>\r\n\t<a>one</a>\r\n\t<b k=x\"y\">&lt;2&gt;</b>\r\n\t<s><d></d><e>e&amp;e</e></s>"
                                           "\r\n\t<f>f2</f>\r\n<g>new</g>\r\n</r>\r\n"));
    VerifyLikeFreshParse(doc);
}

void TestXmlDoc::setDataOnEveryElementInLinearTime()
{
    // Setting every value of a settings-like document, walking forward as
    // the settings writers do, each value longer than the old one. Took
    // over 40 s at this size while each edit moved the rest of the text and
    // of the table; now it takes tens of milliseconds.
    const int keys = 200000;
    std::string text = "<Configure>\r\n";
    for (int i = 0; i < keys; ++i)
        text += "\t<key>" + std::to_string(i) + "</key>\r\n";
    text += "</Configure>\r\n";
    CXmlDoc doc;
    QVERIFY(doc.SetDocText(text.c_str()));
    QElapsedTimer timer;
    // Started after the parse, so that only the edits and the reading of the text are measured.
    timer.start();
    QVERIFY(WalkTo(doc, "Configure/key"));
    int set = 0;
    // WalkTo already stands on the first key, so the value is set before searching for the next
    // one.
    do {
        QVERIFY(doc.SetData(("value " + std::to_string(set++)).c_str()));
    } while (doc.FindElement("key"));
    // Read inside the measured time on purpose: work that the edits put off until the text is
    // asked for is counted as well.
    const size_t size = doc.GetDocText().size();
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed()) + " ms"));
    QCOMPARE(set, keys);
    QCOMPARE(doc.ElemAt(0).nLength, static_cast<uint32_t>(size));
    QCOMPARE(doc.GetData(), "value " + std::to_string(keys - 1));
    const CXmlDoc::ElemPos& last = doc.ElemAt(doc.CurrentIndex());
    // Each value grew by the 6 bytes of "value ", so the last element has to start 199999 * 6 =
    // 1199994 bytes later than before. An offset that missed any of the earlier edits would cut
    // out the wrong piece.
    QCOMPARE(doc.GetDocText().substr(last.nStart, last.nLength),
             "<key>value " + std::to_string(keys - 1) + "</key>");
}

void TestXmlDoc::addElement_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("path");   // position before the add
    QTest::addColumn<bool>("into");         // enter the last element of path first
    QTest::addColumn<QByteArray>("text2");  // text of the new element "k"
    QTest::addColumn<QByteArray>("expected");

    // After IntoElement no child is current, so the element is added behind the last child. It
    // starts on the line after x without a tab, and its own line break keeps "</p>" on a line of
    // its own.
    QTest::newRow("last child, start of line")
        << B("<p>\r\n\t<x/>\r\n</p>") << B("p") << true << B("v") << B("<p>\r\n\t<x/>\r\n<k>v</k>\r\n</p>");
    // The new element takes the place where y started, and so the tab in front of it. A line break
    // follows it, which leaves y at the start of the next line.
    QTest::newRow("after current takes next tag's place")
        << B("<p>\r\n\t<x/>\r\n\t<y/>\r\n</p>") << B("p/x") << false << B("v")
        << B("<p>\r\n\t<x/>\r\n\t<k>v</k>\r\n<y/>\r\n</p>");
    QTest::newRow("after current, text follows")
        << B("<p><x/>t<y/></p>") << B("p/x") << false << B("v") << B("<p><x/><k>v</k>\r\nt<y/></p>");
    // A parent with no content is opened and gets a line break before the child as well, so the
    // child stands on a line of its own.
    QTest::newRow("into empty-element parent")
        << B("<r><p/></r>") << B("r/p") << true << B("v") << B("<r><p>\r\n<k>v</k>\r\n</p></r>");
    QTest::newRow("into parent without content")
        << B("<r><p></p><q/></r>") << B("r/p") << true << B("v") << B("<r><p>\r\n<k>v</k>\r\n</p><q/></r>");
    QTest::newRow("no text gives empty element")
        << B("<p>\r\n</p>") << B("p") << true << B("") << B("<p>\r\n<k/>\r\n</p>");
    QTest::newRow("escaped text") << B("<p></p>") << B("p") << true << B("a<&>b")
                                  << B("<p>\r\n<k>a&lt;&amp;&gt;b</k>\r\n</p>");
    // Element p grows by 10 bytes, 8 for "<k>v</k>" and 2 for the line break, so q moves from 14
    // to 24 and r grows by the same 10.
    QTest::newRow("later elements and ancestors shift")
        << B("<r><p><x/></p><q>1</q></r>") << B("r/p") << true << B("v")
        << B("<r><p><x/><k>v</k>\r\n</p><q>1</q></r>");
}

void TestXmlDoc::addElement()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, path);
    QFETCH(bool, into);
    QFETCH(QByteArray, text2);
    QFETCH(QByteArray, expected);

    CXmlDoc doc;
    doc.SetDocText(text.constData());
    QVERIFY(WalkTo(doc, path));
    // Decides between the two ways to add: inside the found element behind its last child, or,
    // without this step, next to it as its sibling.
    if (into)
        QVERIFY(doc.IntoElement());
    QVERIFY(doc.AddElement("k", text2.constData()));
    QCOMPARE(QByteArray::fromStdString(doc.GetDocText()), expected);
    // Shows that the added element has become the current one.
    QCOMPARE(QByteArray::fromStdString(doc.GetData()), text2);
    VerifyLikeFreshParse(doc);
}

void TestXmlDoc::addElementSequence()
{
    // Inserted elements link in order and can be edited at once.
    CXmlDoc doc;
    doc.SetDocText("<Configure>\r\n\t<a>1</a>\r\n</Configure>\r\n");
    QVERIFY(doc.FindElement("Configure"));
    QVERIFY(doc.IntoElement());
    QVERIFY(doc.AddElement("b", "2"));
    // Element b is current after its own insertion, so c goes behind it.
    QVERIFY(doc.AddElement("c", "3"));
    QVERIFY(doc.SetData("33"));
    QCOMPARE(doc.GetDocText(),
             std::string("<Configure>\r\n\t<a>1</a>\r\n<b>2</b>\r\n<c>33</c>\r\n</Configure>\r\n"));
    VerifyLikeFreshParse(doc);
    QVERIFY(doc.OutOfElement());
    QVERIFY(doc.IntoElement()); // back at "c" as the child position
    QCOMPARE(doc.GetData(), std::string("33"));
    doc.OutOfElement();
    // Parsing its own text again rebuilds the table, so the searches below go by parsed links and
    // no longer by those the insertions made.
    doc.SetDocText(doc.GetDocText().c_str());
    QVERIFY(WalkTo(doc, "Configure/a"));
    QVERIFY(doc.FindElement("b"));
    QVERIFY(doc.FindElement("c"));

    // Without a name there is no tag to write, so null and empty names are refused.
    QVERIFY(!doc.AddElement(nullptr, "x"));
    QVERIFY(!doc.AddElement("", "x"));
}

void TestXmlDoc::fileRoundTrip()
{
    QTemporaryDir dir;
    const QString in = dir.filePath("global_cfg.cfg");
    const QString out = dir.filePath("copy.cfg");
    WriteAll(in, QByteArray(kSettings));

    CXmlDoc doc;
    QVERIFY(doc.LoadFromFile(in.toLocal8Bit().constData()));
    // After a load or a save that worked, GetResult holds the number of bytes, the byte-order mark
    // included.
    QCOMPARE(doc.GetResult(), std::to_string(strlen(kSettings)) + " bytes");
    QVERIFY(WalkTo(doc, "Configure/snap_folder"));
    QCOMPARE(doc.GetData(), std::string("D:/a & b"));
    QVERIFY(doc.SaveToFile(out.toLocal8Bit().constData()));
    QCOMPARE(doc.GetResult(), std::to_string(strlen(kSettings)) + " bytes");
    // Nothing may be normalised on the way: mark, tabs, line ends and the escaped "&" come back
    // byte for byte, although GetData gave the decoded value.
    QCOMPARE(ReadAll(out), QByteArray(kSettings));
}

void TestXmlDoc::editAndSaveKeepsOtherBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("global_cfg.cfg");
    WriteAll(path, QByteArray(kSettings));

    CXmlDoc doc;
    QVERIFY(doc.LoadFromFile(path.toLocal8Bit().constData()));
    QVERIFY(WalkTo(doc, "Configure/video_level"));
    QVERIFY(doc.SetData("3"));
    QVERIFY(doc.FindElement("open_ai"));
    QVERIFY(doc.SetData("1"));
    // Going up and down again leaves open_ai current, so the new element is added directly behind
    // it.
    QVERIFY(doc.OutOfElement());
    QVERIFY(doc.IntoElement());
    QVERIFY(doc.AddElement("greenhand_guid", "0"));
    QVERIFY(doc.SaveToFile(path.toLocal8Bit().constData()));

    QByteArray expected(kSettings);
    expected.replace("<video_level>2<", "<video_level>3<");
    expected.replace("<open_ai/>", "<open_ai>1</open_ai>");
    // Relies on the replacement before it, since it searches for open_ai in its opened form. The
    // new line has no tab because the element is put at the start of the line.
    expected.replace("\t<open_ai>1</open_ai>\r\n", "\t<open_ai>1</open_ai>\r\n<greenhand_guid>0</greenhand_guid>\r\n");
    QCOMPARE(ReadAll(path), expected);
}

void TestXmlDoc::fileErrors()
{
    QTemporaryDir dir;
    CXmlDoc doc;
    doc.SetDocText("<kept/>");

    // A missing file leaves the document as it was.
    QVERIFY(!doc.LoadFromFile(dir.filePath("missing.xml").toLocal8Bit().constData()));
    QCOMPARE(doc.GetResult(), std::string(strerror(ENOENT)));
    QCOMPARE(doc.GetDocText(), std::string("<kept/>"));
    QVERIFY(doc.FindElement("kept"));

    const QString empty = dir.filePath("empty.xml");
    WriteAll(empty, QByteArray());
    // The file is read, but an empty document is not well formed. False therefore doesn't mean
    // that the file could not be read; GetResult tells the cases apart, with the byte count first
    // when there was something to parse.
    QVERIFY(!doc.LoadFromFile(empty.toLocal8Bit().constData()));
    QCOMPARE(doc.GetResult(), std::string("0 bytes, Empty document"));

    const QString bad = dir.filePath("bad.xml");
    WriteAll(bad, "<a><b></a>");
    QVERIFY(!doc.LoadFromFile(bad.toLocal8Bit().constData()));
    QCOMPARE(doc.GetResult(),
             std::string("10 bytes, End tag 'a' at offset 7 does not match start tag 'b' at offset 3"));

    QVERIFY(!doc.SaveToFile(dir.filePath("no/such/folder.xml").toLocal8Bit().constData()));
    QCOMPARE(doc.GetResult(), std::string(strerror(ENOENT)));

    // An empty document writes an empty file.
    CXmlDoc blank;
    const QString out = dir.filePath("out.xml");
    // Given some content first, so that the check below shows the old bytes are gone and not
    // merely that nothing was written.
    WriteAll(out, "old");
    QVERIFY(blank.SaveToFile(out.toLocal8Bit().constData()));
    QCOMPARE(blank.GetResult(), std::string("0 bytes"));
    QCOMPARE(ReadAll(out), QByteArray());
}

void TestXmlDoc::saveReplacesTheFile()
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real.cfg");
    const QString link = dir.filePath("link.cfg");
    WriteAll(real, "<old/>");
    // A mode that newly created files seldom get by default, so that a save which makes a new file
    // without carrying the mode over shows up below.
    QCOMPARE(chmod(real.toLocal8Bit().constData(), 0640), 0);
    QVERIFY(QFile::link(real, link));

    CXmlDoc doc;
    doc.SetDocText("<new/>");
    QVERIFY(doc.SaveToFile(link.toLocal8Bit().constData()));
    QCOMPARE(doc.GetResult(), std::string("6 bytes"));
    // Saving through a link has to change the file it points to. Putting the new file in the
    // link's own place would leave real.cfg with the old text.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(ReadAll(real), QByteArray("<new/>"));
    struct stat st {};
    QCOMPARE(stat(real.toLocal8Bit().constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0640u);
    // Hidden and system entries are listed too, so that a temporary file left behind by the save
    // would be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList({"link.cfg", "real.cfg"}));

    // A new file is created as before.
    QVERIFY(doc.SaveToFile(dir.filePath("fresh.cfg").toLocal8Bit().constData()));
    QCOMPARE(ReadAll(dir.filePath("fresh.cfg")), QByteArray("<new/>"));
}

void TestXmlDoc::largeDocument()
{
    // More entries than one table segment holds.
    const int count = 70000;
    std::string text = "<r>";
    for (int i = 0; i < count; ++i)
        text += "<e>" + std::to_string(i) + "</e>";
    text += "</r>";
    CXmlDoc doc;
    QVERIFY(doc.SetDocText(text.c_str()));
    // The elements named e, their parent r and entry 0 for the document.
    QCOMPARE(doc.ElemCount(), count + 2);
    QVERIFY(WalkTo(doc, "r/e"));
    int seen = 1;
    while (doc.FindElement("e"))
        ++seen;
    QCOMPARE(seen, count);
    QCOMPARE(doc.GetData(), std::to_string(count - 1));
    QVERIFY(doc.SetData("last"));
    QVERIFY(doc.AddElement("f", "x"));
    const CXmlDoc::ElemPos& f = doc.ElemAt(doc.CurrentIndex());
    QCOMPARE(doc.GetDocText().substr(f.nStart, f.nLength), std::string("<f>x</f>"));
    // Entry 1 is the root, the first element parsed. It spans the whole text here, so its length
    // has to include both edits.
    QCOMPARE(doc.ElemAt(1).nLength, static_cast<uint32_t>(doc.GetDocText().size()));
}

void TestXmlDoc::deepNesting()
{
    const int depth = 20000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<d>";
    text += "x";
    for (int i = 0; i < depth; ++i)
        text += "</d>";
    CXmlDoc doc;
    QVERIFY(doc.SetDocText(text.c_str()));
    // Entries are numbered in the order of their start tags, so entry 20000 is the innermost
    // element, at level 19999. The level has 16 bits, which this depth still fits.
    QCOMPARE(doc.ElemAt(depth).nFlags & 0xFFFF, static_cast<uint32_t>(depth - 1));
}

void TestXmlDoc::hostileTextParsesInLinearTime_data()
{
    // Each took minutes at this size while parsing grew with the square of
    // the unended elements; now each takes milliseconds.
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QByteArray>("tail");
    QTest::newRow("never ended") << B("<a>") << B("");
    QTest::newRow("stray end tags") << B("<a>") << B("</b>");
    QTest::newRow("closed by the outermost end tag") << B("<a><c/>") << B("</r>");
    // Each "</a>" closes the innermost open a and gives up the b inside it. What that b held moves
    // up to the a, so closed elements are moved at one level after another.
    QTest::newRow("lifted again and again") << B("<a><b>") << B("</a>");
}

void TestXmlDoc::hostileTextParsesInLinearTime()
{
    QFETCH(QByteArray, unit);
    QFETCH(QByteArray, tail);
    const int size = 512 * 1024;
    QByteArray text = "<r>";
    while (text.size() < size / 2)
        text += unit;
    // An empty tail would never make the text longer, so it has to be ruled out or the loop would
    // not end. That row's text stays at about half the size.
    while (!tail.isEmpty() && text.size() < size)
        text += tail;
    CXmlDoc doc;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!doc.SetDocText(text.constData()));
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed()) + " ms"));
    QVERIFY(doc.FindElement("r"));
    // Shows that the time was not saved by stopping early. The unit "<a><c/>" yields the fewest
    // elements, two for 7 bytes, about 74900 in the first half alone, well above the 32768 asked
    // for.
    QVERIFY(doc.ElemCount() > size / 16);
}

// Supplies a main with a QCoreApplication, so no display is needed. The include after it holds the
// generated meta-object code, which a class with Q_OBJECT defined in a source file needs in order
// to link.
QTEST_GUILESS_MAIN(TestXmlDoc)
#include "tst_xmldoc.moc"
