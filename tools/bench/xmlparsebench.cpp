// xmlparsebench: CXmlDoc's parse time on well-formed files and, side by
// side, on hostile files of the same size whose elements are never ended,
// ended by stray or mismatched end tags, or lifted again and again.
//
//   xmlparsebench [--kb N] [--runs R] [--only NAME]
//
// Two well-formed references: a settings-like file (indented keys with
// values, few elements per byte) and a dense one with about as many elements
// per byte as the hostile files. Each row gives the CPU time of a load
// (fastest and median of R runs) and the ratios of the fastest to both
// references; the verdict fails when a hostile file takes more than three
// times as long as the dense well-formed file. A linear parse lands at 1.5-1.9x
// on the lifted file (a quarter more elements, each lift more work), so a
// bound of 2x failed now and then on a shared machine; a quadratic parse of
// a megabyte lands many times above it.
//
// The writer's case follows (--only set-data for it alone): on settings-like
// documents of 5,000 and 50,000 keys, every key's value set anew with
// CXmlDoc::SetData, walking forward as the settings writers do, each value
// longer than the old one so that everything after it moves; then the text
// is taken as a save takes it. Ten times the keys should take about ten
// times as long (a quadratic writer takes a hundred times); the caches are
// emptied before each run and the sizes take turns, yet on a shared machine
// a linear writer still lands a little above or below 10x, so the verdict
// (on the runs' medians) fails only beyond 15x (per key, half as slow again
// at the larger size).
//
// The files are written to a temporary folder and loaded from there
// (CXmlDoc::LoadFromFile), as the settings readers do. The heap keeps freed
// memory between runs, so the figures leave out the kernel's first mapping of
// fresh pages: that cost follows the memory the table takes (32 bytes per
// element), and in a virtual machine it can outweigh the parse itself.

#include "xmldoc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

namespace {

// Repeats unit until the text reaches size bytes (the last unit may overshoot).
void fill(std::string& out, size_t size, const char* unit)
{
    while (out.size() < size)
        out += unit;
}

std::string wellFormed(size_t size)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Configure>\r\n";
    const size_t end = size - 16;
    int n = 0;
    while (s.size() < end) {
        s += "\t<group>\r\n";
        for (int k = 0; k < 16; ++k)
            s += "\t\t<key>" + std::to_string(n++ % 100000) + "</key>\r\n";
        s += "\t</group>\r\n";
    }
    return s + "</Configure>\r\n";
}

// As dense as the hostile files: short elements, no text between tags.
std::string wellFormedDense(size_t size)
{
    std::string s = "<r>";
    fill(s, size - 4, "<i><k/><v>1</v></i>");
    return s + "</r>";
}

// Start tags only: the end of the text closes every one of them.
std::string unended(size_t size)
{
    std::string s;
    fill(s, size, "<a>");
    return s;
}

// Open elements, then end tags that match none of them.
std::string strayEndTags(size_t size)
{
    std::string s = "<r>";
    fill(s, size * 3 / 7, "<a>");
    fill(s, size - 4, "</b>");
    return s + "</r>";
}

// Open elements, each with a few complete children, all closed at once by
// the end tag of their common ancestor.
std::string mismatchedClose(size_t size)
{
    std::string s = "<r>";
    fill(s, size - 4, "<a><c/><c/>");
    return s + "</r>";
}

// "<a><b>" pairs, then end tags of "a": each closes one "b" unended and
// lifts everything below it one level up, again and again.
std::string liftedSubtrees(size_t size)
{
    std::string s;
    fill(s, size * 6 / 10, "<a><b>");
    fill(s, size, "</a>");
    return s;
}

// All of the above in one text, each a quarter of it.
std::string hostile(size_t size)
{
    const size_t q = size / 4;
    return unended(q) + strayEndTags(q) + mismatchedClose(q) + liftedSubtrees(size - 3 * q);
}

// A settings-like document of n keys.
std::string keysDocument(int n)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Configure>\r\n";
    for (int i = 0; i < n; ++i)
        s += "\t<key>" + std::to_string(i) + "</key>\r\n";
    return s + "</Configure>\r\n";
}

double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// CPU time of one load of the file.
double loadMs(const std::string& path, int* elements, bool* wellFormedOut)
{
    CXmlDoc doc;
    const double start = threadCpuMs();
    const bool ok = doc.LoadFromFile(path.c_str());
    const double stop = threadCpuMs();
    *elements = doc.ElemCount() - 1;
    *wellFormedOut = ok;
    return stop - start;
}

// Reads through more memory than the caches hold, so that what the parse
// left in them does not favour the smaller document.
void evictCaches()
{
    static std::vector<unsigned char> junk(64 << 20, 1);
    volatile unsigned sum = 0;
    for (size_t i = 0; i < junk.size(); i += 64)
        sum += junk[i]++;
}

// CPU time of setting every key of a parsed document and taking its text;
// *set is the number of keys set, *bytes the size of the text after.
double setDataMs(const std::string& text, int* set, size_t* bytes)
{
    CXmlDoc doc;
    doc.SetDocText(text.c_str());
    evictCaches();
    const double start = threadCpuMs();
    int n = 0;
    if (doc.FindElement("Configure") && doc.IntoElement()) {
        while (doc.FindElement("key"))
            doc.SetData(("value " + std::to_string(n++)).c_str());
    }
    *bytes = doc.GetDocText().size();
    const double stop = threadCpuMs();
    *set = n;
    return stop - start;
}

} // namespace

int main(int argc, char** argv)
{
    size_t kb = 1024;
    int runs = 15;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--kb") && i + 1 < argc)
            kb = std::max(1ul, strtoul(argv[++i], nullptr, 10));
        else if (!strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else {
            fprintf(stderr, "usage: %s [--kb N] [--runs R] [--only NAME]\n", argv[0]);
            return 2;
        }
    }
    const size_t size = kb * 1024;
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);

    char dirTemplate[] = "/tmp/xmlparsebench.XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        perror("mkdtemp");
        return 2;
    }
    const std::string dir = dirTemplate;

    struct Input
    {
        const char* name;
        std::function<std::string(size_t)> make;
    };
    const std::vector<Input> inputs = {
        {"well-formed", wellFormed},         {"well-formed-dense", wellFormedDense}, {"unended", unended},
        {"stray-end-tags", strayEndTags},    {"mismatched-close", mismatchedClose},
        {"lifted-subtrees", liftedSubtrees}, {"hostile", hostile},
    };

    const bool writerOnly = only == "set-data";
    // Ratios are taken of the fastest runs: on a busy machine the slower
    // ones measure the neighbours as much as the parser.
    if (!writerOnly)
        printf("%-18s %9s %9s %4s %8s %9s %12s %9s\n", "file", "bytes", "elements", "wf", "min ms", "median ms",
           "vs settings", "vs dense");
    struct Row
    {
        const Input* input;
        std::string path;
        size_t bytes = 0;
        int elements = 0;
        bool wf = false;
        std::vector<double> times;
    };
    std::vector<Row> rows;
    for (const Input& in : inputs) {
        const bool reference = !strncmp(in.name, "well-formed", 11);
        if (writerOnly || (!only.empty() && only != in.name && !reference))
            continue;
        const std::string text = in.make(size);
        Row row;
        row.input = &in;
        row.path = dir + "/" + in.name + ".xml";
        row.bytes = text.size();
        FILE* f = fopen(row.path.c_str(), "wb");
        if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
            perror(row.path.c_str());
            return 2;
        }
        rows.push_back(std::move(row));
    }
    // The files take turns, run by run, so that the references and the
    // hostile files meet the same state of a shared machine; the first,
    // warming round is not counted.
    for (int i = 0; i <= runs; ++i) {
        for (Row& row : rows) {
            const double ms = loadMs(row.path, &row.elements, &row.wf);
            if (i > 0)
                row.times.push_back(ms);
        }
    }
    double settingsMs = 0;
    double denseMs = 0;
    bool pass = true;
    for (Row& row : rows) {
        unlink(row.path.c_str());
        std::sort(row.times.begin(), row.times.end());
        const double ms = row.times.front();
        const char* name = row.input->name;
        const bool reference = !strncmp(name, "well-formed", 11);
        if (!strcmp(name, "well-formed"))
            settingsMs = ms;
        else if (!strcmp(name, "well-formed-dense"))
            denseMs = ms;
        if (!reference && ms > 3.0 * denseMs)
            pass = false;
        printf("%-18s %9zu %9d %4s %8.2f %9.2f %12.2f %9.2f\n", name, row.bytes, row.elements, row.wf ? "yes" : "no",
               ms, row.times[row.times.size() / 2], ms / settingsMs, denseMs > 0 ? ms / denseMs : 0.0);
    }
    fflush(stdout);
    rmdir(dir.c_str());
    if (!writerOnly)
        printf("verdict: %s (every hostile file within 3x of the dense well-formed file)\n", pass ? "PASS" : "FAIL");

    if (!only.empty() && !writerOnly)
        return pass ? 0 : 1;
    // The sizes take turns, so that both meet the same load on a shared
    // machine; the larger runs take seconds each where SetData is quadratic.
    const int writerRuns = std::max(1, runs / 3);
    const int keyCounts[2] = {5000, 50000};
    const std::string texts[2] = {keysDocument(keyCounts[0]), keysDocument(keyCounts[1])};
    std::vector<double> writerTimes[2];
    int set[2] = {0, 0};
    size_t bytes[2] = {0, 0};
    for (int i = 0; i <= writerRuns; ++i) {
        for (int k = 0; k < 2; ++k) {
            const double ms = setDataMs(texts[k], &set[k], &bytes[k]);
            if (i > 0) // the first, warming run not counted
                writerTimes[k].push_back(ms);
        }
    }
    printf("\n%-18s %9s %9s %8s %9s %9s\n", "set-data", "bytes", "set", "min ms", "median ms", "vs 5,000");
    bool writerPass = true;
    for (int k = 0; k < 2; ++k) {
        std::sort(writerTimes[k].begin(), writerTimes[k].end());
        // Medians: the small case's fastest run may land at half its others
        // (0.50 against 1.03 ms beside another benchmark), which made a
        // linear writer's 10x read as 19x.
        const double ratio = writerTimes[k][writerTimes[k].size() / 2] / writerTimes[0][writerTimes[0].size() / 2];
        if (ratio > 15.0)
            writerPass = false;
        printf("%-18s %9zu %9d %8.2f %9.2f %9.2f\n", (std::to_string(keyCounts[k]) + " keys").c_str(), bytes[k],
               set[k], writerTimes[k].front(), writerTimes[k][writerTimes[k].size() / 2], ratio);
    }
    printf("verdict: %s (50,000 keys about 10x of 5,000, at most 15x)\n", writerPass ? "PASS" : "FAIL");
    return pass && writerPass ? 0 : 1;
}
