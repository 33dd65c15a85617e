#pragma once

// CXmlDoc: the product's own XML document class.
//
// It keeps the document as raw bytes plus a table of element positions, and
// edits the bytes in place, so everything it does not touch (byte-order mark,
// declaration, indentation, comments, line ends, character set) survives a
// load and save unchanged. Parsing is lenient: the first error is kept as the
// result text and a navigable tree is still built.
//
// SetData does not move the text after the element at once: its edits are
// kept aside and written in, all in one pass, when the whole text or table is
// next needed (GetDocText, SaveToFile, ElemAt, AddElement). Setting every
// value of a large document so stays linear.
//
// Texts are 8-bit byte strings; no character set is decoded.
// A document belongs to one thread at a time; it has no locks.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CXmlDoc
{
public:
    // One entry of the position table. Index 0 is the document itself.
    struct ElemPos
    {
        uint32_t nStart;      // offset of the element's "<"
        uint32_t nLength;     // up to the end of its end tag (or of its start tag)
        uint32_t nTagLengths; // start-tag length (low 22 bits), end-tag length (high 10 bits)
        uint32_t nFlags;      // level (low 16 bits) and the EP_* bits
        uint32_t iElemParent;
        uint32_t iElemChild;  // first child element, 0 for none
        uint32_t iElemNext;   // next sibling, 0 for the last one
        uint32_t iElemPrev;   // previous sibling; the first child's holds the last child
    };

    enum ElemFlag : uint32_t
    {
        EP_LEVEL_MASK = 0xFFFF,
        EP_FIRST = 1u << 19,      // first child of its parent
        EP_UNENDED = 1u << 20,    // no end tag was found
        EP_ERROR = 1u << 21,      // a parse error occurred inside the element
        EP_ILLFORMED = 1u << 23,  // on the document entry: not well formed
    };

    // Kinds of the nodes the scanner finds between elements.
    enum NodeKind : int
    {
        MNT_END_TAG = 0,
        MNT_ELEMENT = 1,
        MNT_TEXT = 2,
        MNT_WHITESPACE = 4,
        MNT_CDATA_SECTION = 8,
        MNT_PROCESSING_INSTRUCTION = 16,
        MNT_COMMENT = 32,
        MNT_DOCUMENT_TYPE = 64,
        MNT_ERROR = -1,
        MNT_END_OF_TEXT = -2,
    };

    CXmlDoc();
    ~CXmlDoc();
    CXmlDoc(const CXmlDoc&) = delete;
    CXmlDoc& operator=(const CXmlDoc&) = delete;

    // Replaces the text (null: empty) and parses it; true when well formed.
    bool SetDocText(const char* text);
    // Reads the whole file and parses it; true only when it was read and is
    // well formed. A file that cannot be opened leaves the document as it was.
    bool LoadFromFile(const char* path);
    // Replaces the file with the text byte for byte, through a new file that
    // is renamed over it (the old file stays whole when writing fails; mode
    // kept, a link's target replaced). True when written.
    bool SaveToFile(const char* path);
    bool IsWellFormed() const;

    // Navigation with a current position (parent, current, child).
    bool FindElement(const char* name);
    bool IntoElement();
    bool OutOfElement();

    std::string GetData() const;
    std::string GetAttrib(const char* name) const;
    bool SetData(const char* text);
    bool AddElement(const char* name, const char* text);

    // What the last load, parse or save said ("Empty document", "123 bytes",
    // the first parse error, or the C library's error message).
    const std::string& GetResult() const { return m_strResult; }
    const std::string& GetDocText() const
    {
        ApplyEdits();
        return m_strDoc;
    }

    // Read-only view of the position table, for diagnostics and tests.
    int ElemCount() const { return m_nElemCount; }
    // Writes pending edits in first: the positions are those of GetDocText.
    const ElemPos& ElemAt(int index) const;
    int CurrentIndex() const { return m_iPos; }

    static std::string Decode(const char* text, size_t length);
    static std::string Escape(const char* text);

    struct Token;
    class PosArray;

private:
    // An element whose end tag has not come yet, while parsing.
    struct OpenElem
    {
        uint32_t index;
        uint32_t nameStart; // the name as the scanner reads it, in m_strDoc
        uint32_t nameLen;
        uint32_t level; // as in the table, unmasked
        // Set while the name index is kept: the name's number, and the stack
        // index of the next open element outward with the same name.
        uint32_t nameId;
        uint32_t prevSame;
    };
    static constexpr uint32_t kNoOpen = ~uint32_t(0);

    bool Parse();
    uint32_t NewEntry();
    ElemPos& Elem(uint32_t i);
    const ElemPos& Elem(uint32_t i) const;
    void LinkLastChild(uint32_t iParent, uint32_t iChild);
    // endName null: the text ended; otherwise the end tag that closed them.
    void CloseUnended(std::vector<OpenElem>& open, size_t from, const char* endName, size_t endNameLen,
                      size_t endOffset);
    // A SetData not yet written into the text: bytes [at, at + removed) of
    // the text become the edit's bytes (kept in m_editBytes), whose value
    // part is the escaped text.
    struct PendingEdit
    {
        uint32_t iElem;
        uint32_t elemStart;
        uint32_t at;
        uint32_t removed;
        size_t bytes; // offset in m_editBytes
        uint32_t length;
        uint32_t valueOffset; // in the edit's bytes
        uint32_t valueLength;
        uint32_t tagLengths;  // the element's once written
        uint32_t flags;
    };

    // Writes the pending edits into the text and the table.
    void ApplyEdits() const;
    const PendingEdit* EditOf(uint32_t iElem) const;
    std::string ScanAttrib(const char* name, size_t* stop) const;
    uint32_t NameId(std::string_view name);
    void IndexName(OpenElem& e, uint32_t depth);
    void PopName(const OpenElem& e);
    // Stack index of the innermost open element of that name, or kNoOpen.
    uint32_t FindOpen(std::vector<OpenElem>& open, std::string_view name);
    void RecordError(const std::string& error);
    std::string ElemName(uint32_t iElem) const;
    void Replace(size_t offset, size_t removeLen, const std::string& insert);
    void ShiftAfter(uint32_t offset, int64_t diff, uint32_t iSkip);
    void GrowAncestors(uint32_t iParent, int64_t diff);

    // The text and the pending edits change under const readers too: those
    // that need the whole text write the edits in first.
    mutable std::string m_strDoc;
    mutable std::deque<PendingEdit> m_edits; // grows without moving what it holds
    mutable std::string m_editBytes;
    mutable std::vector<uint32_t> m_editOf; // element -> 1 + index of its edit, 0 for none
    std::string m_strResult;
    std::string m_strError; // first parse error of the current text
    uint32_t m_iPosParent = 0;
    uint32_t m_iPos = 0;
    uint32_t m_iPosChild = 0;
    int m_nNodeType = 0;
    std::unique_ptr<PosArray> m_pPos;
    int m_nElemCount = 0; // entries in use, the document entry included
    // The name index while parsing (see NameId): name (a view into
    // m_strDoc) -> number, number -> innermost open element's stack index.
    std::unordered_map<std::string_view, uint32_t> m_nameIds;
    std::vector<uint32_t> m_innermostById;
    bool m_bNameIndex = false;
    bool m_bLevelsStale = false; // elements moved up; levels are set after the parse
};
