#pragma once

// CXmlDoc: the product's own XML document class.
//
// It keeps the document as raw bytes plus a table of element positions, and
// edits the bytes in place, so everything it does not touch (byte-order mark,
// declaration, indentation, comments, line ends, character set) survives a
// load and save unchanged. Parsing is lenient: the first error is kept as the
// result text and a navigable tree is still built.
//
// Texts are 8-bit byte strings; no character set is decoded.
// A document belongs to one thread at a time; it has no locks.

#include <cstdint>
#include <memory>
#include <string>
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
    // Writes the text over the file byte for byte; true when written.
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
    const std::string& GetDocText() const { return m_strDoc; }

    // Read-only view of the position table, for diagnostics and tests.
    int ElemCount() const { return m_nElemCount; }
    const ElemPos& ElemAt(int index) const;
    int CurrentIndex() const { return m_iPos; }

    static std::string Decode(const char* text, size_t length);
    static std::string Escape(const char* text);

    struct Token;
    class PosArray;

private:
    bool Parse();
    uint32_t NewEntry();
    ElemPos& Elem(uint32_t i);
    const ElemPos& Elem(uint32_t i) const;
    void LinkLastChild(uint32_t iParent, uint32_t iChild);
    void CloseUnended(uint32_t iElem, const std::string& error);
    void SetLevelBelow(uint32_t iElem, int delta);
    void RecordError(const std::string& error);
    std::string ElemName(uint32_t iElem) const;
    void Replace(size_t offset, size_t removeLen, const std::string& insert);
    void ShiftAfter(uint32_t offset, int64_t diff, uint32_t iSkip);
    void GrowAncestors(uint32_t iParent, int64_t diff);

    std::string m_strDoc;
    std::string m_strResult;
    std::string m_strError; // first parse error of the current text
    uint32_t m_iPosParent = 0;
    uint32_t m_iPos = 0;
    uint32_t m_iPosChild = 0;
    int m_nNodeType = 0;
    std::unique_ptr<PosArray> m_pPos;
    int m_nElemCount = 0; // entries in use, the document entry included
};
