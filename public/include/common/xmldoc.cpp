/*
 * Holds an XML document as one string and a table of element positions, and reads and edits it
 * through a cursor. Parse walks the text with ScanNode, fills the table and links parents,
 * children and siblings by index; broken text still gives a usable tree, with the errors flagged.
 * The cursor is a parent, a current element and a remembered child, and the find, read and add
 * calls work from it. SetData only queues its change; ApplyEdits writes all queued changes into
 * text and table in one pass, and must run before code that uses offsets as current ones.
 */
#include "xmldoc.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// nTagLengths packs two lengths: the start tag's in the low 22 bits (up to 4,194,303 bytes) and
// the end tag's in the high 10 (up to 1,023). "<a>x</a>" gives 3 | 4 << 22. An end length of 0
// means there is no end tag, either because the element is empty or because it carries EP_UNENDED.
const uint32_t kStartTagMask = 0x3FFFFF; // 22 bits
const uint32_t kEndTagShift = 22;
const uint32_t kMaxEndTag = 0x3FF;       // 10 bits

inline bool IsWs(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool IsNameStart(char ch)
{
    // Without the cast, bytes of 0x80 and up could be negative and fail the first test; as it is,
    // a name may start with any UTF-8 byte beyond ASCII.
    const unsigned char c = static_cast<unsigned char>(ch);
    return c > 0x60 || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

// End of a tag name as the scanner reads it.
size_t ScanNameEnd(const std::string& doc, size_t p)
{
    // Only white space, "/" and ">" end a name here, so the name in "<a=b>" is "a=b". The end
    // tag's name is cut the same way, which is what lets the two be compared byte by byte.
    while (p < doc.size()) {
        const char c = doc[p];
        if (IsWs(c) || c == '/' || c == '>')
            break;
        ++p;
    }
    return p;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof buf)
        return std::string(buf, n);
    // Long element names: format again into a buffer of the right size.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up ap, so it is started again. The buffer has one byte more than n
    // for the terminating zero, which resize then takes off.
    va_start(ap, fmt);
    vsnprintf(&out[0], out.size(), fmt, ap);
    va_end(ap);
    out.resize(n);
    return out;
}

inline uint32_t StartTagLen(const CXmlDoc::ElemPos& e)
{
    return e.nTagLengths & kStartTagMask;
}

inline uint32_t EndTagLen(const CXmlDoc::ElemPos& e)
{
    return e.nTagLengths >> kEndTagShift;
}

inline uint32_t Level(const CXmlDoc::ElemPos& e)
{
    return e.nFlags & CXmlDoc::EP_LEVEL_MASK;
}

void AppendUtf8(std::string& out, uint32_t v)
{
    // The lead byte tells the number of bytes and each following byte carries six bits: 0xE9
    // becomes C3 A9, and 0x20AC becomes E2 82 AC. Decode, the caller, keeps v at or below
    // 0x10FFFF.
    if (v < 0x80) {
        out += static_cast<char>(v);
    } else if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (v >> 18));
        out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// One node found by the scanner.
struct CXmlDoc::Token
{
    int kind = MNT_END_OF_TEXT;
    size_t start = 0;
    // Parse and GetData step forward by this, so every kind but MNT_END_OF_TEXT must cover at
    // least one byte, or their loops would not end.
    size_t length = 0;
    size_t nameStart = 0; // start and end tags
    size_t nameLen = 0;
    bool emptyElement = false;
    // Set when the error node takes all the rest of the text; ScanDoctype then makes the whole
    // doctype unterminated too.
    bool unterminated = false;
    std::string error;
};

// The position table, kept in segments of 65,536 entries so that growing it
// copies at most the last segment.
class CXmlDoc::PosArray
{
public:
    static constexpr uint32_t kSegBits = 16;
    static constexpr uint32_t kSegSize = 1u << kSegBits;

    void Reset(uint32_t capacity)
    {
        m_segs.clear();
        m_sizes.clear();
        m_capacity = 0;
        Grow(capacity);
    }

    uint32_t Capacity() const { return m_capacity; }

    // Only the last segment may be shorter than kSegSize, which is what lets an index be split
    // into segment and place by shift and mask. Growing from 8 to 12 entries copies 8 into a new
    // array; from 65,536 on, a whole new segment is added and nothing is copied. The capacity may
    // come out larger than wanted. References into a copied segment become invalid.
    void Grow(uint32_t wanted)
    {
        while (m_capacity < wanted) {
            const uint32_t missing = wanted - m_capacity;
            if (m_sizes.empty() || m_sizes.back() == kSegSize) {
                // Only the first segment is grown by copying; later ones come whole.
                const uint32_t size = m_sizes.empty() ? std::min(kSegSize, missing) : kSegSize;
                m_segs.emplace_back(new ElemPos[size]); // entries are set when taken
                m_sizes.push_back(size);
                m_capacity += size;
            } else {
                const uint32_t cur = m_sizes.back();
                const uint32_t size = std::min(kSegSize, cur + missing);
                std::unique_ptr<ElemPos[]> seg(new ElemPos[size]);
                std::copy(m_segs.back().get(), m_segs.back().get() + cur, seg.get());
                m_segs.back() = std::move(seg);
                m_sizes.back() = size;
                m_capacity += size - cur;
            }
        }
    }

    ElemPos& operator[](uint32_t i) { return m_segs[i >> kSegBits][i & (kSegSize - 1)]; }
    const ElemPos& operator[](uint32_t i) const { return m_segs[i >> kSegBits][i & (kSegSize - 1)]; }

private:
    std::vector<std::unique_ptr<ElemPos[]>> m_segs;
    std::vector<uint32_t> m_sizes;
    uint32_t m_capacity = 0;
};

namespace {

using Token = CXmlDoc::Token;

void SetUnterminated(Token& t, const std::string& doc, const char* word, bool inDoctype)
{
    t.kind = CXmlDoc::MNT_ERROR;
    // The error node covers everything up to the end of the text, so a scan that meets it has
    // nothing left to read.
    t.length = doc.size() - t.start;
    t.unterminated = true;
    t.error = Format("%s at offset %d unterminated", inDoctype ? "Doctype" : word, static_cast<int>(t.start));
}

// An error node runs to the first ">" (inclusive) or stops before the next "<".
void SetIncorrect(Token& t, const std::string& doc, const char* word)
{
    t.kind = CXmlDoc::MNT_ERROR;
    // The search starts past the node's own "<". "<1a>" gives a node of 4 bytes, while "<1<b>"
    // gives one of 2, so that the tag after it is still read.
    const size_t p = doc.find_first_of("<>", t.start + 1);
    if (p == std::string::npos)
        t.length = doc.size() - t.start;
    else
        t.length = (doc[p] == '>' ? p + 1 : p) - t.start;
    t.error = Format("Incorrect %s at offset %d", word, static_cast<int>(t.start));
}

// First ">" at or after p that is not inside single or double quotes.
size_t FindTagEnd(const std::string& doc, size_t p)
{
    char quote = 0;
    for (; p < doc.size(); ++p) {
        const char c = doc[p];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return p;
        }
    }
    return std::string::npos;
}

void ScanNode(const std::string& doc, size_t pos, Token& t, bool inDoctype = false);

void ScanDoctype(const std::string& doc, size_t pos, Token& t)
{
    // Starts past "<!". Each "<" met is scanned as a node of its own and stepped over whole, so a
    // ">" inside a nested declaration or comment does not end the doctype; the first ">" outside
    // them does. In "<!DOCTYPE r [<!ENTITY x 'a>b'>]>" the last one counts.
    size_t p = pos + 2;
    for (;;) {
        const size_t q = doc.find_first_of("<>", p);
        if (q == std::string::npos) {
            SetUnterminated(t, doc, "Doctype", true);
            return;
        }
        if (doc[q] == '>') {
            t.kind = CXmlDoc::MNT_DOCUMENT_TYPE;
            t.length = q + 1 - pos;
            return;
        }
        Token inner;
        ScanNode(doc, q, inner, true);
        if (inner.kind == CXmlDoc::MNT_ERROR) {
            if (inner.unterminated) {
                SetUnterminated(t, doc, "Doctype", true);
            } else {
                t.kind = CXmlDoc::MNT_ERROR;
                // The error node ends where the inner error ends, not at the doctype's end; the
                // rest of the doctype is then scanned as ordinary nodes.
                t.length = inner.start + inner.length - pos;
                t.error = inner.error;
            }
            return;
        }
        p = q + inner.length;
    }
}

void ScanNode(const std::string& doc, size_t pos, Token& t, bool inDoctype)
{
    const size_t len = doc.size();
    // Resets what an earlier node left, since callers pass the same token again and again.
    t = Token();
    t.start = pos;
    if (pos >= len) {
        t.kind = CXmlDoc::MNT_END_OF_TEXT;
        return;
    }
    // Text runs up to the next "<"; it counts as white space only when every byte of it is.
    if (doc[pos] != '<') {
        bool ws = true;
        size_t p = pos;
        for (; p < len && doc[p] != '<'; ++p) {
            if (ws && !IsWs(doc[p]))
                ws = false;
        }
        t.kind = ws ? CXmlDoc::MNT_WHITESPACE : CXmlDoc::MNT_TEXT;
        t.length = p - pos;
        return;
    }
    if (pos + 1 >= len) {
        SetUnterminated(t, doc, "tag", inDoctype);
        return;
    }
    const char c1 = doc[pos + 1];
    if (IsNameStart(c1)) {
        t.nameStart = pos + 1;
        const size_t nameEnd = ScanNameEnd(doc, t.nameStart);
        t.nameLen = nameEnd - t.nameStart;
        const size_t gt = FindTagEnd(doc, nameEnd);
        if (gt == std::string::npos) {
            SetUnterminated(t, doc, "Element tag", inDoctype);
            return;
        }
        t.kind = CXmlDoc::MNT_ELEMENT;
        t.length = gt + 1 - pos;
        // The "/" closes the element only when it follows the name, white space or a quote. "<a/>"
        // and "<a b='1'/>" are empty elements, but in "<a b=1/>" the "/" belongs to the unquoted
        // value and the element stays open.
        if (doc[gt - 1] == '/' && gt - 1 >= nameEnd) {
            const char before = doc[gt - 2];
            t.emptyElement = gt - 1 == nameEnd || IsWs(before) || before == '"' || before == '\'';
        }
        return;
    }
    if (c1 == '/') {
        t.nameStart = pos + 2;
        t.nameLen = ScanNameEnd(doc, t.nameStart) - t.nameStart;
        // Quotes have no meaning in an end tag: the first ">" ends it, unlike in a start tag.
        const size_t gt = doc.find('>', pos + 2);
        if (gt == std::string::npos) {
            SetUnterminated(t, doc, "Element end tag", inDoctype);
            return;
        }
        t.kind = CXmlDoc::MNT_END_TAG;
        t.length = gt + 1 - pos;
        return;
    }
    if (c1 == '?') {
        // The search begins after "<?", so the question mark of the opening cannot also serve as
        // the closing one.
        const size_t e = doc.find("?>", pos + 2);
        if (e == std::string::npos) {
            SetUnterminated(t, doc, "Processing instruction", inDoctype);
            return;
        }
        t.kind = CXmlDoc::MNT_PROCESSING_INSTRUCTION;
        t.length = e + 2 - pos;
        return;
    }
    if (c1 != '!') {
        SetIncorrect(t, doc, "tag name character");
        return;
    }
    if (pos + 2 >= len) {
        SetUnterminated(t, doc, "tag", inDoctype);
        return;
    }
    const char c2 = doc[pos + 2];
    if (c2 == '-') {
        if (pos + 3 >= len) {
            SetUnterminated(t, doc, "Comment", inDoctype);
            return;
        }
        if (doc[pos + 3] != '-') {
            SetIncorrect(t, doc, "comment tag");
            return;
        }
        // Starting at pos + 4 keeps the two opening dashes from being part of the end: "<!-->" is
        // not a complete comment.
        const size_t e = doc.find("-->", pos + 4);
        if (e == std::string::npos) {
            SetUnterminated(t, doc, "Comment", inDoctype);
            return;
        }
        t.kind = CXmlDoc::MNT_COMMENT;
        t.length = e + 3 - pos;
        return;
    }
    if (c2 == '[') {
        if (pos + 3 >= len) {
            SetUnterminated(t, doc, "tag", inDoctype);
            return;
        }
        if (doc[pos + 3] != 'C') {
            SetIncorrect(t, doc, "tag");
            return;
        }
        const size_t e = doc.find("]]>", pos + 4);
        if (e == std::string::npos) {
            SetUnterminated(t, doc, "CDATA Section", inDoctype);
            return;
        }
        t.kind = CXmlDoc::MNT_CDATA_SECTION;
        t.length = e + 3 - pos;
        return;
    }
    if (c2 == 'D') {
        ScanDoctype(doc, pos, t);
        return;
    }
    // Declarations such as ELEMENT, ENTITY, ATTLIST and NOTATION are told by their first letter
    // alone, and are taken outside a doctype as well. A ">" within quotes does not end them.
    if (c2 == 'E' || c2 == 'A' || c2 == 'N') {
        const size_t gt = FindTagEnd(doc, pos + 2);
        if (gt == std::string::npos) {
            SetUnterminated(t, doc, "Doctype", true);
            return;
        }
        t.kind = CXmlDoc::MNT_DOCUMENT_TYPE;
        t.length = gt + 1 - pos;
        return;
    }
    SetIncorrect(t, doc, "! tag");
}

} // namespace

CXmlDoc::CXmlDoc()
    : m_pPos(new PosArray)
{
    // Leaves a table that already holds entry 0, so the cursor calls work on a new object and
    // simply find nothing.
    SetDocText(nullptr);
}

CXmlDoc::~CXmlDoc() = default;

CXmlDoc::ElemPos& CXmlDoc::Elem(uint32_t i)
{
    // Unchecked: i must be below m_nElemCount. A reference taken here may not outlive the next
    // NewEntry, which can move the last segment.
    return (*m_pPos)[i];
}

const CXmlDoc::ElemPos& CXmlDoc::Elem(uint32_t i) const
{
    return (*m_pPos)[i];
}

const CXmlDoc::ElemPos& CXmlDoc::ElemAt(int index) const
{
    static const ElemPos kNone = {};
    if (index < 0 || index >= m_nElemCount)
        return kNone;
    // The caller gets offsets, so queued edits are written first and the offsets fit the text as
    // it now is. An index out of range gives a zeroed entry instead.
    ApplyEdits();
    return Elem(static_cast<uint32_t>(index));
}

uint32_t CXmlDoc::NewEntry()
{
    const uint32_t i = static_cast<uint32_t>(m_nElemCount);
    // Grows by half, 8 to 12 to 18 entries, so that adding elements one at a time does not copy
    // the segment each time.
    if (i >= m_pPos->Capacity())
        m_pPos->Grow(m_pPos->Capacity() + std::max<uint32_t>(m_pPos->Capacity() / 2, 1));
    ++m_nElemCount;
    // Storage taken by Grow holds no set values, so the entry is zeroed here; a link of 0 then
    // means none.
    Elem(i) = ElemPos();
    return i;
}

void CXmlDoc::RecordError(const std::string& error)
{
    // The first error stays, as later ones are often its consequences.
    if (m_strError.empty())
        m_strError = error;
}

std::string CXmlDoc::ElemName(uint32_t iElem) const
{
    const size_t start = Elem(iElem).nStart + 1;
    return m_strDoc.substr(start, ScanNameEnd(m_strDoc, start) - start);
}

void CXmlDoc::LinkLastChild(uint32_t iParent, uint32_t iChild)
{
    // Siblings form a half ring: iElemNext ends with 0 at the last child, but the first child's
    // iElemPrev names the last one, so appending needs no walk. With children 5 and 7, entry 5 has
    // prev 7, and 7 has prev 5 and next 0. The caller sets iElemParent itself.
    const uint32_t iFirst = Elem(iParent).iElemChild;
    ElemPos& child = Elem(iChild);
    child.iElemNext = 0;
    if (!iFirst) {
        Elem(iParent).iElemChild = iChild;
        child.iElemPrev = iChild;
        child.nFlags |= EP_FIRST;
        return;
    }
    const uint32_t iLast = Elem(iFirst).iElemPrev;
    Elem(iLast).iElemNext = iChild;
    child.iElemPrev = iLast;
    Elem(iFirst).iElemPrev = iChild;
}

// Closes the open elements open[from..] as not ended, the innermost first:
// each one ends with its start tag and its children follow it as siblings.
// Done for the whole run at once, the result is the run flattened in document
// order under the parent of open[from], so every child is relinked once
// instead of once per closed ancestor. Levels are set at the end of the parse.
void CXmlDoc::CloseUnended(std::vector<OpenElem>& open, size_t from, const char* endName, size_t endNameLen,
                           size_t endOffset)
{
    if (from >= open.size())
        return;
    Elem(0).nFlags |= EP_ILLFORMED;
    if (m_strError.empty()) {
        const OpenElem& inner = open.back();
        const std::string name(m_strDoc, inner.nameStart, inner.nameLen);
        const int innerStart = static_cast<int>(Elem(inner.index).nStart);
        if (endName)
            RecordError(Format("End tag '%s' at offset %d does not match start tag '%s' at offset %d",
                               std::string(endName, endNameLen).c_str(), static_cast<int>(endOffset), name.c_str(),
                               innerStart));
        else
            RecordError(Format("Element '%s' at offset %d not ended", name.c_str(), innerStart));
    }

    // In "<a><b><c></a>" the end tag closes a, and b and c are the run. Afterwards both are
    // children of a: b is followed by c, and b, the first child, names c as the last.
    const uint32_t iParent = Elem(open[from].index).iElemParent;
    // The last element of the flattened run: the innermost one's last child, or itself.
    const uint32_t iInner = open.back().index;
    const uint32_t iInnerFirst = Elem(iInner).iElemChild;
    const uint32_t iLast = iInnerFirst ? Elem(iInnerFirst).iElemPrev : iInner;
    bool error = false;
    for (size_t k = from; k < open.size(); ++k) {
        const uint32_t i = open[k].index;
        ElemPos& e = Elem(i);
        e.nTagLengths &= kStartTagMask;
        // With the end tag's bits cleared, the field is just the start tag's length, and that is
        // now the whole element.
        e.nLength = e.nTagLengths;
        e.nFlags |= EP_UNENDED;
        // The element no longer encloses the text where the error was, so the flag moves up to the
        // parent, which does.
        if (e.nFlags & EP_ERROR) {
            e.nFlags &= ~static_cast<uint32_t>(EP_ERROR);
            error = true;
        }
        const uint32_t iFirst = e.iElemChild;
        // Its children (the next open element is the last of them) now follow it.
        e.iElemNext = iFirst;
        e.iElemChild = 0;
        if (iFirst) {
            // It is a first child no more: its iElemPrev, which named the last child, now names
            // the element it follows.
            Elem(iFirst).nFlags &= ~static_cast<uint32_t>(EP_FIRST);
            Elem(iFirst).iElemPrev = i;
            // Ends at the next open element, still the last child with no next.
            for (uint32_t c = iFirst; c; c = Elem(c).iElemNext)
                Elem(c).iElemParent = iParent;
        }
    }
    // Innermost first: each pop puts back the stack index its element had hidden. With the same
    // name open at 1 and 3, the other order would leave 1 in the index after both were closed.
    for (size_t k = open.size(); k-- > from;)
        PopName(open[k]);
    // The closed run was the parent's last child: the ring ends at its last element.
    Elem(Elem(iParent).iElemChild).iElemPrev = iLast;
    if (error)
        Elem(iParent).nFlags |= EP_ERROR;
    open.resize(from);
    m_bLevelsStale = true;
}

// The name index is built on the first end tag that does not close the
// innermost element (well-formed text never needs it) and kept from then on:
// each distinct name gets a number, and per number the stack index of the
// innermost open element of that name.
uint32_t CXmlDoc::NameId(std::string_view name)
{
    // The new number is the current size of m_innermostById, so a number is also the place in that
    // list. The keys are views into m_strDoc, which must not change while the index is in use;
    // Parse clears the index when its scan is over.
    const auto [it, inserted] = m_nameIds.try_emplace(name, static_cast<uint32_t>(m_innermostById.size()));
    if (inserted)
        m_innermostById.push_back(kNoOpen);
    return it->second;
}

void CXmlDoc::IndexName(OpenElem& e, uint32_t depth)
{
    // Must be called from the outermost element inwards, because prevSame takes whatever depth was
    // noted for the name before.
    e.nameId = NameId(std::string_view(m_strDoc.data() + e.nameStart, e.nameLen));
    e.prevSame = m_innermostById[e.nameId];
    m_innermostById[e.nameId] = depth;
}

void CXmlDoc::PopName(const OpenElem& e)
{
    // Without the index, nameId and prevSame were not filled in and there is nothing to put back.
    if (m_bNameIndex)
        m_innermostById[e.nameId] = e.prevSame;
}

uint32_t CXmlDoc::FindOpen(std::vector<OpenElem>& open, std::string_view name)
{
    if (open.empty())
        return kNoOpen;
    // The usual case, an end tag that closes the innermost element, is settled by one comparison
    // and needs no index.
    const OpenElem& inner = open.back();
    const char* innerName = m_strDoc.data() + inner.nameStart;
    if (inner.nameLen == name.size()
        && (name.empty() || (innerName[0] == name[0] && memcmp(innerName, name.data(), name.size()) == 0)))
        return static_cast<uint32_t>(open.size() - 1);
    if (!m_bNameIndex) {
        for (size_t k = 0; k < open.size(); ++k)
            IndexName(open[k], static_cast<uint32_t>(k));
        m_bNameIndex = true;
    }
    // Looked up without inserting: a name no indexed start tag had gets no number and gives
    // kNoOpen.
    const auto it = m_nameIds.find(name);
    return it == m_nameIds.end() ? kNoOpen : m_innermostById[it->second];
}

bool CXmlDoc::Parse()
{
    // Queued edits point into the old text and table, so they are dropped, not applied.
    m_edits.clear();
    m_editBytes.clear();
    m_editOf.clear();
    m_iPosParent = m_iPos = m_iPosChild = 0;
    m_nNodeType = 0;
    m_strError.clear();
    const size_t len = m_strDoc.size();
    // Guesses an element per 64 bytes: 6,400 bytes of text give room for 108 entries. NewEntry
    // grows the table when the guess is low.
    m_pPos->Reset(static_cast<uint32_t>(len / 64 + 8));
    m_nElemCount = 0;
    // Entry 0 stands for the document and is the parent of the top-level elements. No element has
    // index 0, so links and cursor can use 0 for none.
    NewEntry();
    Elem(0).nLength = static_cast<uint32_t>(len);
    if (len == 0) {
        m_strError = "Empty document";
        return false;
    }

    std::vector<OpenElem> open; // innermost last
    // An open element takes at least three bytes ("<a>"): with room for that
    // many the stack never moves, however deep the text nests. Pages of it
    // that are never reached are never touched.
    open.reserve(len / 3 + 1);
    m_bNameIndex = false;
    m_bLevelsStale = false;
    Token t;
    size_t pos = 0;
    for (;;) {
        ScanNode(m_strDoc, pos, t);
        if (t.kind == MNT_END_OF_TEXT)
            break;
        // A tag longer than its table field can say is taken as an error.
        if ((t.kind == MNT_ELEMENT && t.length > kStartTagMask) || (t.kind == MNT_END_TAG && t.length > kMaxEndTag)) {
            // The length stays as scanned, so the whole tag is stepped over; what follows an
            // overlong start tag goes to the element around it.
            t.kind = MNT_ERROR;
            t.error = Format("Incorrect tag length at offset %d", static_cast<int>(t.start));
        }
        if (t.kind == MNT_ELEMENT) {
            const uint32_t iParent = open.empty() ? 0 : open.back().index;
            const uint32_t level = open.empty() ? 0 : open.back().level + 1;
            const uint32_t i = NewEntry();
            ElemPos& e = Elem(i);
            e.nStart = static_cast<uint32_t>(t.start);
            e.nTagLengths = static_cast<uint32_t>(t.length);
            e.nFlags = level & EP_LEVEL_MASK;
            e.iElemParent = iParent;
            LinkLastChild(iParent, i);
            // An empty element is complete at once and is not put on the stack, so it cannot
            // become a parent.
            if (t.emptyElement) {
                Elem(i).nLength = static_cast<uint32_t>(t.length);
            } else {
                OpenElem& o = open.emplace_back();
                o.index = i;
                o.nameStart = static_cast<uint32_t>(t.nameStart);
                o.nameLen = static_cast<uint32_t>(t.nameLen);
                o.level = level;
                // Once the index exists, each element opened later must enter it too, or FindOpen
                // would miss it.
                if (m_bNameIndex)
                    IndexName(o, static_cast<uint32_t>(open.size() - 1));
            }
        } else if (t.kind == MNT_END_TAG) {
            const char* name = m_strDoc.data() + t.nameStart;
            const uint32_t match = FindOpen(open, std::string_view(name, t.nameLen));
            // A stray end tag closes nothing: it is flagged on the innermost open element and the
            // scan goes on.
            if (match == kNoOpen) {
                Elem(0).nFlags |= EP_ILLFORMED;
                if (!open.empty())
                    Elem(open.back().index).nFlags |= EP_ERROR;
                if (m_strError.empty())
                    RecordError(Format("No start tag for end tag '%s' at offset %d",
                                       std::string(name, t.nameLen).c_str(), static_cast<int>(t.start)));
            } else {
                // Everything opened inside the matched element and not closed ends first, which
                // leaves the match on top of the stack. For "<a><b></a>", match is 0 and b is
                // closed as unended; a then gets 10 as its length, and the message names offsets 7
                // and 3.
                CloseUnended(open, match + 1, name, t.nameLen, t.start + 1);
                ElemPos& e = Elem(open.back().index);
                e.nTagLengths = (e.nTagLengths & kStartTagMask) | (static_cast<uint32_t>(t.length) << kEndTagShift);
                e.nLength = static_cast<uint32_t>(t.start + t.length - e.nStart);
                PopName(open.back());
                open.pop_back();
            }
        } else if (t.kind == MNT_ERROR) {
            Elem(0).nFlags |= EP_ILLFORMED;
            if (!open.empty())
                Elem(open.back().index).nFlags |= EP_ERROR;
            RecordError(t.error);
        }
        pos += t.length;
    }
    // What is still open when the text ends has no end tag, hence no name to report.
    CloseUnended(open, 0, nullptr, 0, 0);
    m_nameIds.clear();
    m_innermostById.clear();
    m_bNameIndex = false;
    // Flattening moves elements up: c in "<a><b><c></a>" was read at level 2 and ends at level 1.
    if (m_bLevelsStale) {
        // A parent always has a lower index than its children.
        for (int i = 1; i < m_nElemCount; ++i) {
            ElemPos& e = Elem(static_cast<uint32_t>(i));
            const uint32_t level = e.iElemParent ? Level(Elem(e.iElemParent)) + 1 : 0;
            e.nFlags = (e.nFlags & ~static_cast<uint32_t>(EP_LEVEL_MASK)) | (level & EP_LEVEL_MASK);
        }
    }

    // These two messages replace one recorded earlier. In "<a><b/>" the unended a is flattened, b
    // becomes its sibling, and the result reads "Root element has sibling" instead of "not ended".
    const uint32_t iRoot = Elem(0).iElemChild;
    if (!iRoot) {
        m_strError = "No root element";
        Elem(0).nFlags |= EP_ILLFORMED;
    } else if (Elem(iRoot).iElemNext) {
        m_strError = "Root element has sibling";
        Elem(0).nFlags |= EP_ILLFORMED;
    }
    m_iPosParent = m_iPos = m_iPosChild = 0;
    m_nNodeType = 0;
    return IsWellFormed();
}

bool CXmlDoc::IsWellFormed() const
{
    // Judges the tag structure alone: exactly one top-level element and no error flag from the
    // parse. Text outside the root is not held against it, while a second top-level element added
    // later is.
    if (m_nElemCount == 0 || (Elem(0).nFlags & EP_ILLFORMED))
        return false;
    const uint32_t iRoot = Elem(0).iElemChild;
    return iRoot && !Elem(iRoot).iElemNext;
}

bool CXmlDoc::SetDocText(const char* text)
{
    // Null is taken as empty text, and the text ends at its first zero byte. m_strResult is left
    // empty on success, unlike after LoadFromFile.
    m_strDoc.assign(text ? text : "");
    m_strResult.clear();
    const bool ok = Parse();
    m_strResult = m_strError;
    return ok;
}

bool CXmlDoc::LoadFromFile(const char* path)
{
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        m_strResult = strerror(path ? errno : EINVAL);
        return false;
    }
    std::string text;
    struct stat st;
    // The file's size only saves regrowing the string; the loop below reads until nothing more
    // comes, whatever the size said.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        text.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    const bool readFailed = ferror(f) != 0;
    // Kept before fclose, which may change errno.
    const int err = errno;
    fclose(f);
    if (readFailed) {
        m_strResult = strerror(err);
        return false;
    }
    // Reached only after a complete read: a file that cannot be opened or read leaves the
    // document, its table and its queued edits as they were.
    m_strDoc.swap(text);
    const bool ok = Parse();
    m_strResult = std::to_string(m_strDoc.size()) + " bytes";
    if (!m_strError.empty())
        m_strResult += ", " + m_strError;
    return ok;
}

namespace {

bool WriteAllTo(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // One write may take only part of the bytes, and a signal may interrupt it before any are
        // taken; both cases go round again. On failure errno is left for the caller.
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes the bytes into a new file beside target and renames it over the
// target, so a failed write (disk full, size limit) leaves the old file whole.
// The new file gets the old one's mode (and owner, where allowed). Returns 0
// or the error number.
int ReplaceFile(const std::string& target, const struct stat* old, const std::string& bytes)
{
    const size_t slash = target.rfind('/');
    // The temporary file must be in the target's own directory, as rename does not work across
    // file systems. For "/x/a.xml" the name starts with "/x/.a.xml.", followed by the process id
    // and the counter.
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    static std::atomic<unsigned> s_counter {0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(s_counter++) + ".tmp";
        // O_EXCL makes the open fail when the name exists, so another writer's file is never
        // written into; the next counter value is tried then, up to 100 times.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? (old->st_mode & 07777) : 0666);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    if (old) {
        if (fchown(fd, old->st_uid, old->st_gid) != 0) {
            // Not ours to give away: the file becomes the writer's.
        }
        // Set again after the open, whose mode the umask cuts, and after fchown, which may clear
        // the set-id bits.
        fchmod(fd, old->st_mode & 07777);
    }
    int err = 0;
    // The bytes are forced to the disk before the rename; otherwise a crash could leave the
    // target's name on a file whose contents were never stored.
    if (!WriteAllTo(fd, bytes.data(), bytes.size()) || fsync(fd) != 0)
        err = errno;
    // Some file systems report a failed write only at close, so its error counts as well, unless
    // an earlier one is already noted.
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err && rename(temp.c_str(), target.c_str()) != 0)
        err = errno;
    if (err)
        unlink(temp.c_str());
    return err;
}

} // namespace

bool CXmlDoc::SaveToFile(const char* path)
{
    if (!path || !*path) {
        m_strResult = strerror(path ? ENOENT : EINVAL);
        return false;
    }
    ApplyEdits();
    // A link stays a link: the file it names is replaced.
    std::string target(path);
    // realpath gives null for a file that does not exist yet; the path is then used as given and
    // the file is created.
    if (char* resolved = realpath(path, nullptr)) {
        target = resolved;
        free(resolved);
    }
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    int err = 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe cannot be replaced: written in place.
        FILE* f = fopen(target.c_str(), "wb");
        if (!f) {
            err = errno;
        } else {
            // fwrite may fail without setting errno, and an err of 0 would be reported as success,
            // hence EIO.
            if (!m_strDoc.empty() && fwrite(m_strDoc.data(), 1, m_strDoc.size(), f) != m_strDoc.size())
                err = errno ? errno : EIO;
            if (fclose(f) != 0 && !err)
                err = errno;
        }
    } else {
        err = ReplaceFile(target, exists ? &st : nullptr, m_strDoc);
    }
    m_strResult = err ? std::string(strerror(err)) : std::to_string(m_strDoc.size()) + " bytes";
    return err == 0;
}

bool CXmlDoc::FindElement(const char* name)
{
    if (!name)
        return false;
    const size_t nameLen = strlen(name);
    // The search goes on after the current element, or starts at the parent's first child when
    // there is none, so repeated calls walk through the siblings of one name. A failed search
    // leaves the cursor where it was. Queued edits need not be applied, as they change neither
    // names nor links.
    uint32_t i = m_iPos ? Elem(m_iPos).iElemNext : Elem(m_iPosParent).iElemChild;
    for (; i; i = Elem(i).iElemNext) {
        // Names for look-up end at any of these bytes, unlike the scanner's.
        const size_t start = Elem(i).nStart + 1;
        // The name in "<a=b>" is found as "a" here. A zero byte ends a name too, because strchr
        // also matches its string's terminator.
        size_t end = start;
        while (end < m_strDoc.size() && !strchr(" \t\r\n<>=\\/?!", m_strDoc[end]))
            ++end;
        if (end - start == nameLen && memcmp(m_strDoc.data() + start, name, nameLen) == 0) {
            m_iPos = i;
            m_iPosChild = 0;
            m_nNodeType = MNT_ELEMENT;
            return true;
        }
    }
    return false;
}

bool CXmlDoc::IntoElement()
{
    if (!m_iPos || m_nNodeType != MNT_ELEMENT)
        return false;
    m_iPosParent = m_iPos;
    // After OutOfElement this is the child that was current before, so going out and in again
    // returns to the same place. Otherwise it is 0, the place before the first child.
    m_iPos = m_iPosChild;
    m_iPosChild = 0;
    m_nNodeType = m_iPos ? MNT_ELEMENT : 0;
    return true;
}

bool CXmlDoc::OutOfElement()
{
    if (!m_iPosParent)
        return false;
    // Remembers the element being left for a later IntoElement; FindElement and AddElement forget
    // it when they move the cursor.
    m_iPosChild = m_iPos;
    m_iPos = m_iPosParent;
    m_iPosParent = Elem(m_iPos).iElemParent;
    m_nNodeType = MNT_ELEMENT;
    return true;
}

std::string CXmlDoc::Decode(const char* s, size_t len)
{
    static const struct
    {
        const char* ref;
        size_t len;
        char ch;
    } kNamed[] = {{"&lt;", 4, '<'}, {"&amp;", 5, '&'}, {"&gt;", 4, '>'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'}};

    std::string out;
    out.reserve(len);
    size_t i = 0;
    while (i < len) {
        // One pass, and what it writes is not read again: "&amp;lt;" becomes "&lt;" and not "<". A
        // reference that is not recognised is copied as it stands.
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        const size_t rest = len - i;
        bool done = false;
        for (const auto& n : kNamed) {
            if (rest >= n.len && memcmp(s + i, n.ref, n.len) == 0) {
                out += n.ch;
                i += n.len;
                done = true;
                break;
            }
        }
        if (done)
            continue;
        if (rest > 2 && s[i + 1] == '#') {
            size_t j = i + 2;
            const bool hex = s[j] == 'x';
            if (hex)
                ++j;
            const size_t digits = j;
            uint32_t value = 0;
            // Seven digits at most keep value within 32 bits, even in hex. With an eighth digit
            // the ";" is not where it is looked for, and the reference stays as written.
            while (j < len && j - digits < 7) {
                const int d = hex ? HexValue(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
                if (d < 0)
                    break;
                value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
                ++j;
            }
            // 0 and values beyond Unicode stay as written.
            if (j > digits && j < len && s[j] == ';' && value != 0 && value <= 0x10FFFF) {
                AppendUtf8(out, value);
                i = j + 1;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

std::string CXmlDoc::Escape(const char* text)
{
    std::string out;
    if (!text)
        return out;
    // Quotes are left alone, so the result suits element text but not a quoted attribute value.
    // Decode turns it back into exactly the same text.
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '<': out += "&lt;"; break;
        case '&': out += "&amp;"; break;
        case '>': out += "&gt;"; break;
        default: out += *p; break;
        }
    }
    return out;
}

std::string CXmlDoc::GetData() const
{
    if (!m_iPos || m_nNodeType != MNT_ELEMENT)
        return std::string();
    // A queued value is read from m_editBytes directly, so setting and reading data in turns does
    // not rewrite the document each time.
    if (const PendingEdit* edit = EditOf(m_iPos)) {
        // Escaped text: no markup in it.
        return Decode(m_editBytes.data() + edit->bytes + edit->valueOffset, edit->valueLength);
    }
    const ElemPos& e = Elem(m_iPos);
    // Only an element without children and with an end tag has data; others give an empty string.
    if (e.iElemChild || EndTagLen(e) == 0)
        return std::string();
    const size_t cStart = e.nStart + StartTagLen(e);
    const size_t cEnd = e.nStart + e.nLength - EndTagLen(e);
    if (cEnd <= cStart)
        return std::string();
    const char* doc = m_strDoc.data();
    // Content without markup is decoded whole, its white space included. The loop below drops
    // nodes that are only white space, along with comments and instructions.
    if (!memchr(doc + cStart, '<', cEnd - cStart))
        return Decode(doc + cStart, cEnd - cStart);

    std::string out;
    Token t;
    size_t p = cStart;
    while (p < cEnd) {
        ScanNode(m_strDoc, p, t);
        if (t.kind == MNT_END_OF_TEXT)
            break;
        // Text is decoded but CDATA is copied as it is, less the 9 bytes of "<![CDATA[" and the 3
        // of "]]>". "<![CDATA[x]]>" has 13 bytes, which leaves 1.
        const size_t n = std::min(t.length, cEnd - p);
        if (t.kind == MNT_TEXT)
            out += Decode(doc + p, n);
        else if (t.kind == MNT_CDATA_SECTION && n >= 12)
            out.append(doc + p + 9, n - 12);
        p += t.length;
    }
    return out;
}

std::string CXmlDoc::GetAttrib(const char* name) const
{
    if (!name || !m_iPos || m_nNodeType != MNT_ELEMENT)
        return std::string();
    if (m_edits.empty())
        return ScanAttrib(name, nullptr);
    // An empty-element tag being opened loses its "/", which an unquoted
    // value may end with.
    const PendingEdit* own = EditOf(m_iPos);
    if (own && own->removed == 1 && own->valueOffset == 1) {
        ApplyEdits();
        return ScanAttrib(name, nullptr);
    }
    // The start tag is as it was; only a quote left open in it reads on into
    // text that may have changed.
    size_t stop = 0;
    std::string value = ScanAttrib(name, &stop);
    const ElemPos& e = Elem(m_iPos);
    // stop tells how far the reading went. A place at or past the end of the start tag means it
    // used text that queued edits may change, so it is done again after they are applied.
    if (stop >= size_t(e.nStart) + StartTagLen(e)) {
        ApplyEdits();
        value = ScanAttrib(name, nullptr);
    }
    return value;
}

// The attribute's value as GetAttrib reads it; *stop, when given, is the
// offset where the reading ended.
std::string CXmlDoc::ScanAttrib(const char* name, size_t* stop) const
{
    const std::string& doc = m_strDoc;
    const size_t len = doc.size();
    const size_t nameLen = strlen(name);

    // One token: a quoted string, or an unquoted run. A value ends only at
    // white space or ">"; other tokens also at "=", "/" and "?".
    auto readToken = [&](size_t& p, bool isValue, size_t& tokStart, size_t& tokLen) {
        if (p < len && (doc[p] == '"' || doc[p] == '\'')) {
            const char q = doc[p];
            tokStart = p + 1;
            size_t e = doc.find(q, tokStart);
            if (e == std::string::npos) {
                tokLen = len - tokStart;
                p = len;
            } else {
                tokLen = e - tokStart;
                p = e + 1;
            }
            return;
        }
        tokStart = p;
        while (p < len) {
            // "/" ends a name but not an unquoted value, so b=x/y gives "x/y".
            const char c = doc[p];
            if (IsWs(c) || c == '>' || (!isValue && (c == '=' || c == '/' || c == '?')))
                break;
            ++p;
        }
        tokLen = p - tokStart;
    };
    auto skipWs = [&](size_t& p) {
        while (p < len && IsWs(doc[p]))
            ++p;
    };

    size_t p = ScanNameEnd(doc, Elem(m_iPos).nStart + 1);
    for (;;) {
        skipWs(p);
        if (stop)
            *stop = p;
        if (p >= len || doc[p] == '/' || doc[p] == '>' || doc[p] == '?')
            return std::string();
        // Each turn moves p forward: a token that starts with "=" is empty, but the "=" itself is
        // then consumed. A name without "=" is passed over.
        size_t attrStart, attrLen;
        readToken(p, false, attrStart, attrLen);
        skipWs(p);
        if (p < len && doc[p] == '=') {
            ++p;
            skipWs(p);
            size_t valStart, valLen;
            readToken(p, true, valStart, valLen);
            if (stop)
                *stop = p;
            // The first attribute of that name wins. A missing attribute and an empty value both
            // give an empty string.
            if (attrLen == nameLen && memcmp(doc.data() + attrStart, name, nameLen) == 0)
                return Decode(doc.data() + valStart, valLen);
        }
    }
}

void CXmlDoc::Replace(size_t offset, size_t removeLen, const std::string& insert)
{
    const size_t needed = m_strDoc.size() - removeLen + insert.size();
    // Room for half as much again keeps a run of insertions from moving the whole text each time.
    // Only the text changes here: the caller must correct the table with ShiftAfter and
    // GrowAncestors.
    if (needed > m_strDoc.capacity())
        m_strDoc.reserve(needed + needed / 2 + 128);
    m_strDoc.replace(offset, removeLen, insert);
}

// Moves every element that starts at or after offset (but iSkip) by diff.
void CXmlDoc::ShiftAfter(uint32_t offset, int64_t diff, uint32_t iSkip)
{
    // Every entry is looked at, because elements added later stand at the table's end whatever
    // their place in the text.
    for (int i = 1; i < m_nElemCount; ++i) {
        ElemPos& e = Elem(static_cast<uint32_t>(i));
        if (static_cast<uint32_t>(i) != iSkip && e.nStart >= offset)
            e.nStart = static_cast<uint32_t>(e.nStart + diff);
    }
}

// Adds diff to the length of iParent, its ancestors and the document.
void CXmlDoc::GrowAncestors(uint32_t iParent, int64_t diff)
{
    for (uint32_t i = iParent;; i = Elem(i).iElemParent) {
        Elem(i).nLength = static_cast<uint32_t>(Elem(i).nLength + diff);
        // Entry 0 is handled before the loop ends, so the document's length stays equal to the
        // text's size.
        if (!i)
            break;
    }
}

const CXmlDoc::PendingEdit* CXmlDoc::EditOf(uint32_t iElem) const
{
    // m_editOf holds the edit's index plus one, so that 0 can mean none; it may also be shorter
    // than the table, for elements added since.
    if (iElem >= m_editOf.size() || !m_editOf[iElem])
        return nullptr;
    return &m_edits[m_editOf[iElem] - 1];
}

bool CXmlDoc::SetData(const char* text)
{
    if (!m_iPos || m_nNodeType != MNT_ELEMENT || Elem(m_iPos).iElemChild)
        return false;
    // The edit is made against the element as the table has it, which is as
    // it was before any pending edit of it: a later one replaces an earlier.
    const ElemPos& e = Elem(m_iPos);
    const uint32_t stl = StartTagLen(e);
    const uint32_t etl = EndTagLen(e);
    std::string name;
    if ((e.nFlags & EP_UNENDED) || etl == 0) {
        name = ElemName(m_iPos);
        // The end tag takes the name and three more bytes and must fit in 10 bits, so a name
        // longer than 1,020 bytes is refused before anything is queued.
        if (name.size() + 3 > kMaxEndTag)
            return false;
    }
    PendingEdit edit;
    edit.iElem = m_iPos;
    edit.elemStart = e.nStart;
    edit.bytes = m_editBytes.size();
    edit.valueOffset = 0;
    // The new content replaces what was flagged, and the element will have an end tag. The table
    // keeps the old flags until ApplyEdits.
    edit.flags = e.nFlags & ~static_cast<uint32_t>(EP_ERROR | EP_UNENDED);
    const uint32_t newEtl = static_cast<uint32_t>(name.size() + 3);
    if (e.nFlags & EP_UNENDED) {
        // Text and an end tag go right after the start tag.
        edit.at = e.nStart + stl;
        edit.removed = 0;
        edit.tagLengths = stl | (newEtl << kEndTagShift);
    } else if (etl == 0) {
        // "<a/>": the "/" becomes ">" text "</a", the tag's ">" closes it.
        edit.at = e.nStart + stl - 2;
        // For "<a/>" at offset 0 and the text x, at is 2 and the one "/" goes. The inserted
        // ">x</a" and the tag's old ">" make "<a>x</a>", with 3 and 4 as the tag lengths.
        edit.removed = 1;
        edit.valueOffset = 1;
        edit.tagLengths = (stl - 1) | (newEtl << kEndTagShift);
        m_editBytes += '>';
    } else {
        edit.at = e.nStart + stl;
        edit.removed = e.nLength - stl - etl;
        edit.tagLengths = e.nTagLengths;
    }
    const size_t value = m_editBytes.size();
    // Null text is escaped to nothing, so it empties the element.
    m_editBytes += Escape(text);
    edit.valueLength = static_cast<uint32_t>(m_editBytes.size() - value);
    if (e.nFlags & EP_UNENDED)
        m_editBytes += "</" + name + ">";
    else if (etl == 0)
        m_editBytes += "</" + name;
    edit.length = static_cast<uint32_t>(m_editBytes.size() - edit.bytes);

    if (m_editOf.size() < static_cast<size_t>(m_nElemCount))
        m_editOf.resize(static_cast<size_t>(m_nElemCount), 0);
    // An element has at most one queued edit, which is what keeps edits from overlapping. The
    // bytes of a replaced one stay unused in m_editBytes until ApplyEdits clears it.
    if (m_editOf[m_iPos]) {
        m_edits[m_editOf[m_iPos] - 1] = edit;
    } else {
        m_edits.push_back(edit);
        m_editOf[m_iPos] = static_cast<uint32_t>(m_edits.size());
    }
    return true;
}

namespace {

// The first index at or after from whose value is not below x, found by
// steps that double (the answer is mostly close to from).
size_t AdvanceTo(const std::vector<uint32_t>& sorted, size_t from, uint32_t x)
{
    size_t step = 1;
    size_t lo = from;
    // Everything before lo is below x, so the answer lies from lo to hi. In {10, 20, 30, 40} with
    // x = 25, lo goes to 1, the probe at 30 stops the loop, and the search between 1 and 3 gives
    // 2.
    while (lo + step <= sorted.size() && sorted[lo + step - 1] < x) {
        lo += step;
        step *= 2;
    }
    const size_t hi = std::min(sorted.size(), lo + step);
    return static_cast<size_t>(std::lower_bound(sorted.begin() + lo, sorted.begin() + hi, x) - sorted.begin());
}

} // namespace

// Pending edits lie inside elements without children, so they never overlap
// and each one moves exactly what starts after its element: an offset x
// becomes x plus the size changes of the edited elements starting before x.
// That holds for starts and for ends (an element grows by the edits inside
// it), so one pass over the text and one over the table write them all.
void CXmlDoc::ApplyEdits() const
{
    if (m_edits.empty())
        return;
    const auto byStart = [](const PendingEdit& a, const PendingEdit& b) { return a.elemStart < b.elemStart; };
    // Sorting makes the indices in m_editOf wrong; nothing looks them up before they are reset
    // below.
    if (!std::is_sorted(m_edits.begin(), m_edits.end(), byStart))
        std::sort(m_edits.begin(), m_edits.end(), byStart);

    size_t needed = m_strDoc.size();
    for (const PendingEdit& edit : m_edits)
        needed = needed - edit.removed + edit.length;
    std::string text;
    text.reserve(needed > m_strDoc.capacity() ? needed + needed / 2 + 128 : m_strDoc.capacity());
    size_t from = 0;
    for (const PendingEdit& edit : m_edits) {
        // Copies the untouched text since the last edit, then the new bytes, and goes on after the
        // bytes removed.
        text.append(m_strDoc, from, edit.at - from);
        text.append(m_editBytes, edit.bytes, edit.length);
        from = size_t(edit.at) + edit.removed;
    }
    text.append(m_strDoc, from, std::string::npos);
    m_strDoc.swap(text);

    // starts: the edited elements' starts in order; moved[k]: the size
    // change of the edits before the k-th.
    std::vector<uint32_t> starts(m_edits.size());
    std::vector<int64_t> moved(m_edits.size() + 1, 0);
    for (size_t k = 0; k < m_edits.size(); ++k) {
        starts[k] = m_edits[k].elemStart;
        moved[k + 1] = moved[k] + static_cast<int64_t>(m_edits[k].length) - m_edits[k].removed;
    }
    // Parsed elements come in the order of their starts: each search goes on
    // from the one before.
    PosArray& table = *m_pPos;
    size_t atStart = 0;
    uint32_t lastStart = 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(m_nElemCount); ++i) {
        ElemPos& e = table[i];
        const uint32_t start = e.nStart;
        const uint32_t end = e.nStart + e.nLength;
        // Say the edits are at elements starting at 3 (2 bytes more) and 10 (1 less), so moved is
        // 0, 2, 1. An element from 3 to 9 keeps its start, and its end moves by 2. Entries from
        // AddElement can stand earlier in the text than the entry before them; the search then
        // starts again from 0.
        atStart = AdvanceTo(starts, start >= lastStart ? atStart : 0, start);
        lastStart = start;
        const size_t atEnd = AdvanceTo(starts, atStart, end);
        const int64_t newStart = start + moved[atStart];
        e.nStart = static_cast<uint32_t>(newStart);
        e.nLength = static_cast<uint32_t>(end + moved[atEnd] - newStart);
    }
    for (const PendingEdit& edit : m_edits) {
        // Done only now, since the pass above moves starts and lengths but knows nothing of tags
        // added or changed.
        table[edit.iElem].nTagLengths = edit.tagLengths;
        table[edit.iElem].nFlags = edit.flags;
        m_editOf[edit.iElem] = 0;
    }
    m_edits.clear();
    m_editBytes.clear();
}

bool CXmlDoc::AddElement(const char* name, const char* text)
{
    if (!name || !*name)
        return false;
    const std::string strName(name);
    if (strName.size() + 3 > kMaxEndTag)
        return false;
    // The code below cuts the text at the table's offsets, so both must be up to date first.
    ApplyEdits();
    const bool hasText = text && *text;
    std::string elem;
    uint32_t stl, etl;
    if (hasText) {
        elem = "<" + strName + ">" + Escape(text) + "</" + strName + ">";
        stl = static_cast<uint32_t>(strName.size() + 2);
        etl = static_cast<uint32_t>(strName.size() + 3);
    } else {
        elem = "<" + strName + "/>";
        stl = static_cast<uint32_t>(strName.size() + 3);
        etl = 0;
    }
    // Taken before the line break is added: the break belongs to the parent's content, not to the
    // element.
    const uint32_t elemLen = static_cast<uint32_t>(elem.size());
    elem += "\r\n";

    const uint32_t iParent = m_iPosParent;
    const uint32_t iAfter = m_iPos;
    size_t newStart;
    if (iAfter) {
        // Take the place, and so the indentation, of the next tag.
        const ElemPos& cur = Elem(iAfter);
        size_t pos = cur.nStart + cur.nLength;
        size_t q = pos;
        while (q < m_strDoc.size() && IsWs(m_strDoc[q]))
            ++q;
        // Only white space is skipped this way. When text follows, the new element goes directly
        // after the current one.
        if (q >= m_strDoc.size() || m_strDoc[q] == '<')
            pos = q;
        Replace(pos, 0, elem);
        newStart = pos;
        ShiftAfter(static_cast<uint32_t>(pos), static_cast<int64_t>(elem.size()), 0);
        GrowAncestors(iParent, static_cast<int64_t>(elem.size()));
    } else if (!iParent) {
        newStart = m_strDoc.size();
        Replace(newStart, 0, elem);
        GrowAncestors(0, static_cast<int64_t>(elem.size()));
    } else {
        ElemPos p = Elem(iParent);
        const uint32_t pstl = StartTagLen(p);
        const uint32_t petl = EndTagLen(p);
        std::string insert;
        size_t at;
        size_t removed = 0;
        if ((p.nFlags & EP_UNENDED) || petl == 0) {
            const std::string pname = ElemName(iParent);
            if (pname.size() + 3 > kMaxEndTag)
                return false;
            const uint32_t newEtl = static_cast<uint32_t>(pname.size() + 3);
            if (p.nFlags & EP_UNENDED) {
                // "<p>" becomes "<p>", a line break, the new element with its own break, and
                // "</p>". The element starts 2 bytes after the insertion point, past the first
                // break.
                at = p.nStart + pstl;
                insert = "\r\n" + elem + "</" + pname + ">";
                newStart = at + 2;
                p.nFlags &= ~static_cast<uint32_t>(EP_UNENDED);
                p.nTagLengths = pstl | (newEtl << kEndTagShift);
            } else {
                // For "<p/>" at offset 0 the "/" at 2 is replaced, and the new element starts at
                // 5, after "<p>" and the line break. The tag's old ">" closes the new "</p".
                at = p.nStart + pstl - 2;
                removed = 1;
                insert = ">\r\n" + elem + "</" + pname;
                newStart = at + 3;
                p.nTagLengths = (pstl - 1) | (newEtl << kEndTagShift);
            }
            Elem(iParent) = p;
            Replace(at, removed, insert);
            ShiftAfter(p.nStart + 1, static_cast<int64_t>(insert.size()) - static_cast<int64_t>(removed), iParent);
        } else {
            at = p.nStart + p.nLength - petl;
            // A parent with nothing between its tags first gets a line break after its start tag;
            // newStart allows for it.
            insert = p.nLength == pstl + petl ? "\r\n" + elem : elem;
            newStart = at + insert.size() - elem.size();
            Replace(at, 0, insert);
            ShiftAfter(static_cast<uint32_t>(at), static_cast<int64_t>(insert.size()), iParent);
        }
        GrowAncestors(iParent, static_cast<int64_t>(insert.size()) - static_cast<int64_t>(removed));
    }

    const uint32_t level = iParent ? Level(Elem(iParent)) + 1 : 0;
    // The entry goes to the end of the table, so from here on table order may differ from text
    // order.
    const uint32_t iNew = NewEntry();
    ElemPos& n = Elem(iNew);
    n.nStart = static_cast<uint32_t>(newStart);
    n.nLength = elemLen;
    n.nTagLengths = stl | (etl << kEndTagShift);
    n.nFlags = level & EP_LEVEL_MASK;
    n.iElemParent = iParent;
    if (iAfter) {
        const uint32_t iNext = Elem(iAfter).iElemNext;
        Elem(iNew).iElemPrev = iAfter;
        Elem(iNew).iElemNext = iNext;
        // As the new last child, it must be the one the parent's first child names in iElemPrev,
        // or the next LinkLastChild would append in the wrong place.
        if (iNext)
            Elem(iNext).iElemPrev = iNew;
        else
            Elem(Elem(iParent).iElemChild).iElemPrev = iNew;
        Elem(iAfter).iElemNext = iNew;
    } else {
        LinkLastChild(iParent, iNew);
    }
    // The new element becomes current, so another AddElement puts a sibling after it, and
    // IntoElement followed by AddElement gives it a child.
    m_iPos = iNew;
    m_iPosChild = 0;
    m_nNodeType = MNT_ELEMENT;
    return true;
}
