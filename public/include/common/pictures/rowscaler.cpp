/*
 * Scales a picture by weighted integer sums. The start call builds one weight table per axis and
 * sizes the buffers; addRow spreads a row over the target columns into m_line, then adds that line
 * to the sums of the target rows it reaches; flushRow divides a row's sums by their total weight
 * and writes the pixels. m_sums is a ring of m_held rows, so rows that are not interlaced must
 * come in ascending order. Finish writes what is left and hands the picture over.
 */
#include "rowscaler.h"

#include <algorithm>
#include <new>

namespace {

// Samples a shrunk axis's target pixel averages at most (the sums stay
// within 32 bits).
constexpr int kMostSamples = 64;

struct Entry
{
    int source;
    int target;
    std::uint32_t weight;
};

} // namespace

// Enlarged, a target position takes at most two source positions; shrunk or kept, the targets'
// spans split the source without overlap, so no source position is entered twice.
qint64 RowScaler::Axis::EntriesFor(int source, int target)
{
    return target > source ? 2 * qint64(target) : qint64(source);
}

void RowScaler::Axis::build(int source, int target, int samples)
{
    std::vector<Entry> entries;
    entries.reserve(size_t(EntriesFor(source, target)));
    m_total.assign(size_t(target), 0);
    m_firstSource.assign(size_t(target), 0);
    m_lastSource.assign(size_t(target), 0);
    // A zero total marks a target not seen yet, which works because the weights added are above
    // zero. Sources come in ascending order for a target, so the last one added is the highest.
    auto add = [&](int s, int t, std::uint32_t w) {
        if (m_total[size_t(t)] == 0)
            m_firstSource[size_t(t)] = s;
        m_lastSource[size_t(t)] = s;
        m_total[size_t(t)] += w;
        entries.push_back({s, t, w});
    };
    if (target > source) {
        // Enlarged: the target pixel's centre, (t + 1/2) * source / target
        // in source pixels, between the centres of two source pixels; at
        // the edges the outer pixel alone.
        const qint64 den = 2 * qint64(target);
        for (int t = 0; t < target; ++t) {
            // num / den is the target centre's distance from source pixel 0's centre. For 2 pixels
            // enlarged to 4, t = 1 gives num = 2 and den = 8: s0 = 0 and f = (2 * 128 + 4) / 8 =
            // 32, so the weights are 96 and 32.
            const qint64 num = (2 * qint64(t) + 1) * source - target;
            int s0 = 0;
            int f = 0;
            if (num > 0) {
                s0 = int(num / den);
                f = int(((num % den) * kParts + den / 2) / den);
            }
            if (s0 >= source - 1) {
                s0 = source - 1;
                f = 0;
            } else if (f == kParts) {
                // The fraction rounded up to a whole pixel, so the next pixel takes all the
                // weight; s0 was below source - 1 and stays in range.
                ++s0;
                f = 0;
            }
            add(s0, t, std::uint32_t(kParts - f));
            if (f > 0)
                add(s0 + 1, t, std::uint32_t(f));
        }
    } else {
        // Shrunk (or kept): up to samples source pixels of the span the
        // target pixel covers, spread over it at the middle of each part.
        for (int t = 0; t < target; ++t) {
            const int s0 = int(qint64(t) * source / target);
            const int s1 = std::max(s0 + 1, int(qint64(t + 1) * source / target));
            const int span = s1 - s0;
            const int n = std::min(span, samples);
            // A span of 10 with 4 samples takes offsets 1, 3, 6 and 8.
            for (int k = 0; k < n; ++k)
                add(n == span ? s0 + k : s0 + int((2 * qint64(k) + 1) * span / (2 * n)), t, 1);
        }
    }
    // By source position, targets in order within each.
    m_first.assign(size_t(source) + 1, 0);
    // Counted one slot up, so that the running sum turns counts into start offsets: 1, 0, 2 become
    // 0, 1, 1, 3.
    for (const Entry& e : entries)
        ++m_first[size_t(e.source) + 1];
    for (size_t s = 0; s < size_t(source); ++s)
        m_first[s + 1] += m_first[s];
    m_target.resize(entries.size());
    m_weight.resize(entries.size());
    std::vector<int> next(m_first.begin(), m_first.end() - 1);
    for (const Entry& e : entries) {
        const size_t i = size_t(next[size_t(e.source)]++);
        m_target[i] = e.target;
        m_weight[i] = e.weight;
    }
}

qint64 RowScaler::BytesFor(const QSize& source, const QSize& target, int channels, bool interlaced)
{
    const qint64 tw = target.width(), th = target.height();
    const qint64 sw = source.width(), sh = source.height();
    // Per axis: the entries twice while they are sorted, and per source
    // and target position.
    auto axis = [](qint64 s, qint64 t) {
        return Axis::EntriesFor(int(s), int(t)) * qint64(sizeof(Entry) + 2 * sizeof(int)) + (s + 1 + 3 * t) * 4;
    };
    // Shrunk, one target row is open at a time; enlarged, the ratio is rounded up: 100 rows to 250
    // give 2 * 3 + 2 = 8.
    const qint64 held = interlaced ? th : std::min(th, th > sh ? 2 * ((th + sh - 1) / sh) + 2 : 1);
    const qint64 sums = (held + 1) * tw * channels * qint64(sizeof(std::uint32_t));
    return axis(sh, th) + axis(sw, tw) + sw * qint64(sizeof(int)) + sums + tw * th * 4;
}

bool RowScaler::start(const QSize& source, const QSize& target, int channels, bool alpha, int samples,
                      bool interlaced)
{
    m_source = source;
    m_target = target;
    m_channels = channels == 1 ? 1 : 4;
    m_alpha = alpha && m_channels == 4;
    m_interlaced = interlaced;
    m_nextFlush = 0;
    m_lastRow = -1;
    // Cleared first, so that after a failed start addRow does nothing and finish returns a null
    // picture.
    m_out = QImage();
    if (source.isEmpty() || target.isEmpty())
        return false;
    try {
        // The largest sums come from enlarging both axes: 128 * 128 * 255 * 255 = 1,065,369,600,
        // within 32 bits.
        samples = std::clamp(samples, 1, kMostSamples);
        m_rows.build(source.height(), target.height(), samples);
        m_columns.build(source.width(), target.width(), samples);
        m_columnsUsed.clear();
        for (int x = 0; x < source.width(); ++x) {
            if (m_columns.tapsOf(x) > 0)
                m_columnsUsed.push_back(x);
        }
        // Rows in order: a target row is written once its last source row
        // is in, so those from the first still open to the last that a
        // source row reaches are held.
        m_held = 1;
        if (interlaced) {
            m_held = target.height();
        } else {
            int open = 0;
            for (int y = 0; y < source.height(); ++y) {
                const int taps = m_rows.tapsOf(y);
                if (taps == 0)
                    continue;
                // Follows the flushing in addRow, and stops in range because a target fed by y has
                // its last source at y or later. For 2 rows to 4, row 0 reaches targets 0 to 2 and
                // row 1 targets 1 to 3, so 3 are held.
                while (m_rows.lastSource(open) < y)
                    ++open;
                m_held = std::max(m_held, m_rows.tap(y, taps - 1) - open + 1);
            }
        }
        const size_t width = size_t(target.width()) * size_t(m_channels);
        m_line.assign(width, 0);
        m_sums.assign(size_t(m_held) * width, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_out = QImage(target, m_alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (m_out.isNull())
        return false;
    m_out.fill(0); // rows a cut picture never sends stay black
    return true;
}

std::uint32_t* RowScaler::rowSums(int ty)
{
    return m_sums.data() + size_t(ty % m_held) * size_t(m_target.width()) * size_t(m_channels);
}

void RowScaler::addRow(int y, const uchar* row, int firstX, int stepX)
{
    if (!wantsRow(y) || m_out.isNull())
        return;
    if (!m_interlaced) {
        // Finished rows are written before this one is added, because its sums may need their
        // slots: with 3 held, target row 3 reuses the slot of row 0.
        while (m_nextFlush < m_target.height() && m_rows.lastSource(m_nextFlush) < y)
            flushRow(m_nextFlush++);
    }
    m_lastRow = std::max(m_lastRow, y);

    // The row scaled across.
    std::uint32_t* line = m_line.data();
    for (const int x : m_columnsUsed) {
        // Columns of other passes are left out, or they would be summed more than once. With
        // firstX 4 and stepX 8, columns 4, 12 and 20 count.
        if (stepX != 1 && (x < firstX || (x - firstX) % stepX != 0))
            continue;
        const int taps = m_columns.tapsOf(x);
        if (m_channels == 1) {
            const std::uint32_t v = row[x];
            for (int k = 0; k < taps; ++k)
                line[m_columns.tap(x, k)] += m_columns.weight(x, k) * v;
            continue;
        }
        // In memory the pixel's order is QImage's: blue, green, red, alpha.
        const QRgb px = *reinterpret_cast<const QRgb*>(row + size_t(x) * 4);
        std::uint32_t r = std::uint32_t(qRed(px)), g = std::uint32_t(qGreen(px)), b = std::uint32_t(qBlue(px));
        std::uint32_t a = 0;
        if (m_alpha) {
            a = std::uint32_t(qAlpha(px));
            // Weighting colour by alpha keeps the hidden colour of transparent pixels out of the
            // average.
            r *= a;
            g *= a;
            b *= a;
        }
        for (int k = 0; k < taps; ++k) {
            const std::uint32_t w = m_columns.weight(x, k);
            std::uint32_t* s = line + size_t(m_columns.tap(x, k)) * 4;
            s[0] += w * r;
            s[1] += w * g;
            s[2] += w * b;
            s[3] += w * a;
        }
    }
    // Into each target row it reaches, by its weight there.
    const size_t width = m_line.size();
    const int taps = m_rows.tapsOf(y);
    for (int k = 0; k < taps; ++k) {
        const std::uint32_t w = m_rows.weight(y, k);
        std::uint32_t* sums = rowSums(m_rows.tap(y, k));
        for (size_t i = 0; i < width; ++i)
            sums[i] += w * line[i];
    }
    std::fill(m_line.begin(), m_line.end(), 0);
}

void RowScaler::flushRow(int ty)
{
    const size_t tw = size_t(m_target.width());
    std::uint32_t* sums = rowSums(ty);
    auto* out = reinterpret_cast<QRgb*>(m_out.scanLine(ty));
    const std::uint32_t rowTotal = m_rows.total(ty);
    for (size_t x = 0; x < tw; ++x) {
        // The axes' weights multiply: 4 columns by 4 rows make n = 16, and a sum of 1000 gives
        // (1000 + 8) / 16 = 63.
        const std::uint32_t n = std::max<std::uint32_t>(1, m_columns.total(int(x)) * rowTotal);
        if (m_channels == 1) {
            const int v = int((sums[x] + n / 2) / n);
            out[x] = qRgb(v, v, v);
            continue;
        }
        const std::uint32_t* s = sums + x * 4;
        if (m_alpha) {
            // Sums of colour times alpha: divided by 255 they are premultiplied.
            const std::uint32_t d = n * 255;
            // Alpha carries no second factor, so it is divided by n alone. A single pixel of red
            // 200 at alpha 128 sums to 25600, and (25600 + 127) / 255 gives 100.
            out[x] = qRgba(int((s[0] + d / 2) / d), int((s[1] + d / 2) / d), int((s[2] + d / 2) / d),
                           int((s[3] + n / 2) / n));
        } else {
            out[x] = qRgb(int((s[0] + n / 2) / n), int((s[1] + n / 2) / n), int((s[2] + n / 2) / n));
        }
    }
    // The next target row to use this slot must start from zero.
    std::fill(sums, sums + tw * size_t(m_channels), 0);
}

QImage RowScaler::finish()
{
    if (m_out.isNull())
        return QImage();
    // A later pass can still add to a target row, so none is written before the end.
    if (m_interlaced) {
        for (int ty = 0; ty < m_target.height(); ++ty)
            flushRow(ty);
    } else {
        // Rows that a cut picture never reached stay black.
        while (m_nextFlush < m_target.height() && m_rows.firstSource(m_nextFlush) <= m_lastRow)
            flushRow(m_nextFlush++);
    }
    m_nextFlush = 0;
    m_lastRow = -1;
    // The move leaves m_out null, so further rows are ignored until the next start.
    return std::move(m_out);
}

QImage RowScaler::Output(RowScaler& scaler, bool scaledRows, QImage& whole, const QSize& target,
                         Qt::TransformationMode mode)
{
    QImage out;
    try {
        if (scaledRows)
            out = scaler.finish();
        else if (whole.size() != target)
            out = whole.scaled(target, Qt::IgnoreAspectRatio, mode);
        else
            out = std::move(whole);
    } catch (const std::bad_alloc&) {
        return QImage();
    }
    // A null picture from a failed scaling has size 0 by 0, so this test turns it away too.
    return out.size() == target ? out : QImage();
}
