// libFuzzer target: CXmlDoc on any bytes. Parsing must not crash, hang or
// read out of bounds, and the position table must always describe one
// consistent tree over the text: links that agree with each other, elements
// in document order inside their parents, levels that are the depths. The
// same holds after the edits the settings writers make.
//
// The same bytes also spell a text of whole tags (one tag per byte), whose
// tree and first error are checked against a plain model of the parse rules:
// unended elements closed one by one, each handing its children to its parent.

#include "xmldoc.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Require(bool ok, const char* what)
{
    // Unlike assert, this also works in builds with NDEBUG; libFuzzer reports the abort and keeps
    // the input.
    if (!ok) {
        fprintf(stderr, "table broken: %s\n", what);
        abort();
    }
}

// Walks the tree from entry 0 with a stack of its own, so deep nesting cannot exhaust the call
// stack. Each frame hands down the byte range in which a parent's children must lie.
void CheckTable(const CXmlDoc& d)
{
    const std::string& text = d.GetDocText();
    const uint32_t count = static_cast<uint32_t>(d.ElemCount());
    Require(count >= 1, "no document entry");
    Require(d.ElemAt(0).nLength == text.size(), "document length");
    std::vector<bool> seen(count, false);

    // Children lie in their parent's content, siblings one after another.
    struct Frame
    {
        uint32_t parent;
        // The level the children must carry, not the parent's own: 0 for top elements.
        uint32_t depth;
        size_t contentStart;
        size_t contentEnd;
    };
    std::vector<Frame> frames {{0, 0, 0, text.size()}};
    while (!frames.empty()) {
        const Frame f = frames.back();
        frames.pop_back();
        const uint32_t first = d.ElemAt(static_cast<int>(f.parent)).iElemChild;
        uint32_t last = 0;
        // The first byte not yet taken by an earlier sibling.
        size_t free = f.contentStart;
        // Entry 0 is the document itself, so a link of 0 means there is none.
        for (uint32_t i = first; i; i = d.ElemAt(static_cast<int>(i)).iElemNext) {
            // The bound comes before i is used as an index, and the seen check before the next
            // link is followed, which ends a walk round a loop of links.
            Require(i < count, "index beyond the table");
            Require(!seen[i], "element reached twice");
            seen[i] = true;
            const CXmlDoc::ElemPos& e = d.ElemAt(static_cast<int>(i));
            Require(e.iElemParent == f.parent, "parent link");
            Require(bool(e.nFlags & CXmlDoc::EP_FIRST) == (i == first), "first-child flag");
            Require(i == first || d.ElemAt(static_cast<int>(e.iElemPrev)).iElemNext == i, "previous link");
            Require((e.nFlags & CXmlDoc::EP_LEVEL_MASK) == (f.depth & CXmlDoc::EP_LEVEL_MASK), "level");
            // The two tag lengths share one number: the start tag in the low 22 bits, the end tag
            // above them. For <a>x</a> that is 3 + (4 << 22) = 16777219.
            const uint32_t startTag = e.nTagLengths & 0x3FFFFF;
            const uint32_t endTag = e.nTagLengths >> 22;
            Require(e.nStart < text.size() && text[e.nStart] == '<', "start offset");
            Require(e.nStart >= free && size_t(e.nStart) + e.nLength <= f.contentEnd, "element out of place");
            Require(startTag > 0 && startTag <= e.nLength, "start-tag length");
            // An unended element shrinks to its start tag, so it has no content and cannot keep
            // children.
            Require(!(e.nFlags & CXmlDoc::EP_UNENDED) || (endTag == 0 && e.nLength == startTag), "unended element");
            if (endTag) {
                const size_t at = e.nStart + e.nLength - endTag;
                Require(text.compare(at, 2, "</") == 0, "end tag");
            }
            Require(endTag || e.nLength == startTag, "content without an end tag");
            free = size_t(e.nStart) + e.nLength;
            // For <a>x</a> at offset 0, free is 8 and the content runs from 3 to 8 - 4 = 4.
            // Without an end tag the range is empty, and a child there fails the place check.
            frames.push_back({i, f.depth + 1, size_t(e.nStart) + startTag, free - endTag});
            last = i;
        }
        // Backward links form a ring, the first child pointing at the last, while forward links
        // stop at 0. An only child points at itself.
        Require(!first || d.ElemAt(static_cast<int>(first)).iElemPrev == last, "sibling ring");
    }
    // Catches entries that take up a place in the table but hang from no parent.
    for (uint32_t i = 1; i < count; ++i)
        Require(seen[i], "element not in the tree");
}

// The walks and edits of the settings writers, on the first element's first child.
void Edit(CXmlDoc& doc)
{
    // The document's entry alone means there is no element to edit.
    if (doc.ElemCount() < 2)
        return;
    const CXmlDoc::ElemPos& root = doc.ElemAt(static_cast<int>(doc.ElemAt(0).iElemChild));
    const std::string& text = doc.GetDocText();
    size_t end = root.nStart + 1;
    while (end < text.size() && !strchr(" \t\r\n<>=\\/?!", text[end]))
        ++end;
    // A copy, so nothing below reads root or text once the edits begin.
    const std::string name = text.substr(root.nStart + 1, end - root.nStart - 1);
    if (!doc.FindElement(name.c_str()) || !doc.IntoElement())
        return;
    doc.GetAttrib("a");
    if (doc.FindElement("k")) {
        doc.GetData();
        // Holds characters that need escaping to remain plain data when the edited text is parsed
        // again.
        doc.SetData("v&<>");
    } else {
        doc.AddElement("k", "v");
    }
    doc.GetData();
    doc.OutOfElement();
    doc.AddElement("z", nullptr);
}

// The tags the model knows: start, end and empty tags of three names, text,
// and a tag name that is an error.
struct Piece
{
    const char* text;
    int kind; // 0 start, 1 end, 2 empty element, 3 text, 4 error
    char name;
};
const Piece kPieces[] = {{"<a>", 0, 'a'}, {"<b>", 0, 'b'}, {"<c>", 0, 'c'}, {"</a>", 1, 'a'}, {"</b>", 1, 'b'},
                         {"</c>", 1, 'c'}, {"<a/>", 2, 'a'}, {"x", 3, 0},     {"<1>", 4, 0}};

// Elements refer to each other by index into one vector, since pointers would dangle when it
// grows. Length equals startTag unless an end tag was matched.
struct ModelElem
{
    size_t start;
    size_t length;
    size_t startTag;
    size_t endTag = 0;
    bool unended = false;
    bool error = false;
    int parent; // -1: the document
    std::vector<int> children;
};

// Writes the tree as one line in document order, so that two trees compare as strings. <a><b></a>
// gives "0+10/3/4 L0;3+3/3/0 L1U;": start, length, both tag lengths, level and flags.
std::string Describe(const std::vector<ModelElem>& elems, const std::vector<int>& top)
{
    std::string out;
    std::vector<std::pair<int, int>> todo; // element, depth; pre-order
    for (auto it = top.rbegin(); it != top.rend(); ++it)
        todo.push_back({*it, 0});
    while (!todo.empty()) {
        const auto [i, depth] = todo.back();
        todo.pop_back();
        const ModelElem& e = elems[size_t(i)];
        char line[128];
        snprintf(line, sizeof line, "%zu+%zu/%zu/%zu L%d%s%s;", e.start, e.length, e.startTag, e.endTag,
                 depth & 0xFFFF, e.unended ? "U" : "", e.error ? "E" : "");
        out += line;
        // Pushed in reverse, so the first child is popped first.
        for (auto c = e.children.rbegin(); c != e.children.rend(); ++c)
            todo.push_back({*c, depth + 1});
    }
    return out;
}

std::string DescribeDoc(const CXmlDoc& d)
{
    std::string out;
    std::vector<uint32_t> todo;
    // Inserting at the front leaves the first top element at the back, where it is popped first.
    for (uint32_t i = d.ElemAt(0).iElemChild; i; i = d.ElemAt(int(i)).iElemNext)
        todo.insert(todo.begin(), i);
    while (!todo.empty()) {
        const uint32_t i = todo.back();
        todo.pop_back();
        const CXmlDoc::ElemPos& e = d.ElemAt(int(i));
        char line[128];
        // The level is the one stored in the table, not one counted on the walk, so a wrong level
        // shows up against the model's depth.
        snprintf(line, sizeof line, "%u+%u/%u/%u L%u%s%s;", e.nStart, e.nLength, e.nTagLengths & 0x3FFFFF,
                 e.nTagLengths >> 22, e.nFlags & CXmlDoc::EP_LEVEL_MASK,
                 (e.nFlags & CXmlDoc::EP_UNENDED) ? "U" : "", (e.nFlags & CXmlDoc::EP_ERROR) ? "E" : "");
        out += line;
        std::vector<uint32_t> children;
        for (uint32_t c = e.iElemChild; c; c = d.ElemAt(int(c)).iElemNext)
            children.push_back(c);
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            todo.push_back(*c);
    }
    return out;
}

void CompareWithModel(const uint8_t* data, size_t size)
{
    std::string text;
    std::vector<ModelElem> elems;
    std::vector<int> top;   // children of the document
    std::vector<int> open;  // innermost last
    std::string error;
    auto children = [&](int parent) -> std::vector<int>& { return parent < 0 ? top : elems[size_t(parent)].children; };
    // Later errors are dropped, because the result compared at the end is the first one.
    auto note = [&](const std::string& e) {
        if (error.empty())
            error = e;
    };
    // The model of closing one unended element (always the innermost open one).
    auto closeUnended = [&](const std::string& why) {
        const int i = open.back();
        open.pop_back();
        ModelElem& e = elems[size_t(i)];
        e.unended = true;
        e.length = e.startTag;
        note(why);
        // The error mark moves up to the parent along with the children; at the top level it is
        // dropped.
        if (e.error) {
            e.error = false;
            if (e.parent >= 0)
                elems[size_t(e.parent)].error = true;
        }
        std::vector<int>& siblings = children(e.parent);
        const std::vector<int> moved = std::move(e.children);
        e.children.clear();
        for (const int c : moved)
            elems[size_t(c)].parent = e.parent;
        // In <a><b><c></c></a>, closing b makes c a child of a, right behind b and at level 1
        // instead of 2.
        siblings.insert(siblings.end(), moved.begin(), moved.end()); // e was the last child
    };
    for (size_t n = 0; n < size && n < 512; ++n) {
        // A byte picks its piece by remainder: with nine pieces, 10 gives <b>.
        const Piece& p = kPieces[data[n] % (sizeof kPieces / sizeof kPieces[0])];
        const size_t at = text.size();
        const size_t len = strlen(p.text);
        text += p.text;
        if (p.kind == 0 || p.kind == 2) {
            ModelElem e;
            e.start = at;
            e.startTag = len;
            e.length = len;
            e.parent = open.empty() ? -1 : open.back();
            elems.push_back(e);
            const int i = int(elems.size() - 1);
            children(e.parent).push_back(i);
            if (p.kind == 0)
                open.push_back(i);
        } else if (p.kind == 1) {
            // Looks outwards from the innermost open element. Names are one letter, so the
            // character after "<" is the whole name. Afterwards k counts the open elements up to
            // and including the match, or is 0.
            size_t k = open.size();
            while (k > 0 && text[elems[size_t(open[k - 1])].start + 1] != p.name)
                --k;
            // A stray end tag closes nothing; it only marks the innermost open element.
            if (k == 0) {
                if (!open.empty())
                    elems[size_t(open.back())].error = true;
                note(std::string("No start tag for end tag '") + p.name + "' at offset " + std::to_string(at));
                continue;
            }
            // Innermost first, which decides the error kept: <a><b></a> reports end tag 'a' at
            // offset 7, the slash, against start tag 'b' at offset 3.
            while (open.size() > k) {
                const ModelElem& inner = elems[size_t(open.back())];
                closeUnended(std::string("End tag '") + p.name + "' at offset " + std::to_string(at + 1) +
                             " does not match start tag '" + text[inner.start + 1] + "' at offset " +
                             std::to_string(inner.start));
            }
            ModelElem& e = elems[size_t(open.back())];
            e.endTag = len;
            e.length = at + len - e.start;
            open.pop_back();
        } else if (p.kind == 4) {
            if (!open.empty())
                elems[size_t(open.back())].error = true;
            note("Incorrect tag name character at offset " + std::to_string(at));
        }
    }
    while (!open.empty()) {
        const ModelElem& inner = elems[size_t(open.back())];
        closeUnended(std::string("Element '") + text[inner.start + 1] + "' at offset " + std::to_string(inner.start) +
                     " not ended");
    }
    // These replace an error noted earlier. In <a><b></b>, a is unended and hands b to the
    // document, so the result is "Root element has sibling", not the missing end of a.
    if (text.empty())
        error = "Empty document";
    else if (top.empty())
        error = "No root element";
    else if (top.size() > 1)
        error = "Root element has sibling";

    CXmlDoc doc;
    doc.SetDocText(text.c_str());
    CheckTable(doc);
    Require(DescribeDoc(doc) == Describe(elems, top), "tree differs from the model");
    Require(doc.GetResult() == error, "first error differs from the model");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parser is given no length, so it sees the input only up to the first zero byte.
    const std::string text(reinterpret_cast<const char*>(data), size); // NUL-terminated copy
    CXmlDoc doc;
    doc.SetDocText(text.c_str());
    CheckTable(doc);
    Edit(doc);
    CheckTable(doc);
    CXmlDoc again;
    // What the edits wrote must also parse into a consistent table from scratch, not just leave
    // the edited one in order.
    again.SetDocText(doc.GetDocText().c_str());
    CheckTable(again);
    CompareWithModel(data, size);
    return 0;
}
