/*
 * Averages a picture down to a target size while its rows arrive. start chooses the source rows
 * and columns that count for each target row and column, addRow adds their values to 32-bit sums,
 * and flushRow divides the sums and writes one target row. Rows in order share a single row of
 * sums, flushed when the target row changes; an interlaced picture keeps sums for the whole target
 * until finish. start has to succeed before rows are added, and finish gives the image away, so
 * another picture needs another start.
 */
#include "rowscaler.h"

#include <algorithm>
#include <new>

namespace {

// The source positions sampled for each target position along one axis:
// per source position its target, -1 when not sampled; per target position
// how many are sampled.
void Sample(int source, int target, int samples, std::vector<int>* toTarget, std::vector<int>* counts)
{
    toTarget->assign(size_t(source), -1);
    counts->assign(size_t(target), 0);
    for (int t = 0; t < target; ++t) {
        // Neighbouring spans meet without gap or overlap when shrinking: 10 source positions on 4
        // targets give 0-1, 2-4, 5-6 and 7-9.
        const int s0 = int(qint64(t) * source / target);
        const int s1 = std::max(s0 + 1, int(qint64(t + 1) * source / target));
        const int span = s1 - s0;
        // A span of 10 with 4 samples takes offsets 1, 3, 6 and 8; a span of 4 or fewer is taken
        // whole.
        const int n = std::min(span, samples);
        for (int k = 0; k < n; ++k) {
            // Spread over the span, at the middle of each of n parts.
            const int s = n == span ? s0 + k : s0 + int((2 * qint64(k) + 1) * span / (2 * n));
            // A source position has one slot, so it serves one target. The count rises only along
            // with it, which keeps flushRow's divisor in step with what addRow sums.
            if ((*toTarget)[size_t(s)] < 0) {
                (*toTarget)[size_t(s)] = t;
                ++(*counts)[size_t(t)];
            }
        }
    }
}

} // namespace

qint64 RowScaler::BytesFor(const QSize& source, const QSize& target, int channels, bool interlaced)
{
    const qint64 tw = target.width(), th = target.height();
    // Has to follow what start allocates. For 1920 x 1080 to 320 x 180 in 4 channels this is 34400
    // bytes, plus 5120 for one row of sums and 230400 for the image; interlaced, the sums take
    // 921600.
    const qint64 axes = (qint64(source.width()) * 3 + source.height() * 2 + tw + th * 2) * qint64(sizeof(int));
    const qint64 sums = (interlaced ? th : 1) * tw * channels * qint64(sizeof(std::uint32_t));
    return axes + sums + tw * th * 4;
}

bool RowScaler::start(const QSize& source, const QSize& target, int channels, bool alpha, int samples,
                      bool interlaced)
{
    m_source = source;
    m_target = target;
    m_channels = channels == 1 ? 1 : 4;
    m_alpha = alpha && m_channels == 4;
    m_interlaced = interlaced;
    m_openRow = -1;
    try {
        // With no samples no source position would be chosen and the target would stay empty.
        samples = std::max(1, samples);
        Sample(source.height(), target.height(), samples, &m_rowTarget, &m_rowCount);
        std::vector<int> colTarget;
        Sample(source.width(), target.width(), samples, &colTarget, &m_colCount);
        m_cols.clear();
        m_colTarget.clear();
        // Turns the table round into a list of the sampled columns, so that addRow need not step
        // through the others in every row.
        for (int x = 0; x < source.width(); ++x) {
            if (colTarget[size_t(x)] >= 0) {
                m_cols.push_back(x);
                m_colTarget.push_back(colTarget[size_t(x)]);
            }
        }
        const size_t rows = interlaced ? size_t(target.height()) : 1;
        m_sums.assign(rows * size_t(target.width()) * size_t(m_channels), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_out = QImage(target, m_alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (m_out.isNull())
        return false;
    m_out.fill(0); // rows a cut picture never sends stay black
    return true;
}

void RowScaler::addRow(int y, const uchar* row, int firstX, int stepX)
{
    if (!wantsRow(y) || m_out.isNull())
        return;
    const int ty = m_rowTarget[size_t(y)];
    // A new target row means the last one is complete. This relies on rows coming in order: going
    // back would flush a finished row again, over its first result.
    if (!m_interlaced && ty != m_openRow) {
        if (m_openRow >= 0)
            flushRow(m_openRow);
        m_openRow = ty;
    }
    const size_t tw = size_t(m_target.width());
    std::uint32_t* sums = m_sums.data() + (m_interlaced ? size_t(ty) * tw * size_t(m_channels) : 0);
    const size_t n = m_cols.size();
    for (size_t i = 0; i < n; ++i) {
        const int x = m_cols[i];
        // With firstX 4 and stepX 8, columns 4, 12, 20 and so on are taken. The row is still
        // indexed by full column, so a pass's pixels must lie at their final places.
        if (stepX != 1 && (x < firstX || (x - firstX) % stepX != 0))
            continue;
        if (m_channels == 1) {
            sums[size_t(m_colTarget[i])] += row[x];
            continue;
        }
        const uchar* p = row + size_t(x) * 4;
        std::uint32_t* s = sums + size_t(m_colTarget[i]) * 4;
        // In memory the pixel's order is QImage's: blue, green, red, alpha.
        const QRgb px = *reinterpret_cast<const QRgb*>(p);
        // Weighting by alpha keeps the colour of transparent pixels out of the average. The sums
        // set a limit on samples: 256 x 256 of them reach at most 65536 * 255 * 255 = 4261478400,
        // just within 32 bits.
        if (m_alpha) {
            const std::uint32_t a = qAlpha(px);
            s[0] += std::uint32_t(qRed(px)) * a;
            s[1] += std::uint32_t(qGreen(px)) * a;
            s[2] += std::uint32_t(qBlue(px)) * a;
            s[3] += a;
        } else {
            s[0] += std::uint32_t(qRed(px));
            s[1] += std::uint32_t(qGreen(px));
            s[2] += std::uint32_t(qBlue(px));
        }
    }
}

void RowScaler::flushRow(int ty)
{
    const size_t tw = size_t(m_target.width());
    std::uint32_t* sums = m_sums.data() + (m_interlaced ? size_t(ty) * tw * size_t(m_channels) : 0);
    auto* out = reinterpret_cast<QRgb*>(m_out.scanLine(ty));
    for (size_t x = 0; x < tw; ++x) {
        // The number of samples planned, not received, so rows that never came count as black. The
        // floor of 1 prevents a division by zero; adding n / 2 below rounds to nearest, a sum of
        // 1000 over 16 giving 63.
        const std::uint32_t n = std::uint32_t(std::max(1, m_colCount[x] * m_rowCount[size_t(ty)]));
        if (m_channels == 1) {
            const int v = int((sums[x] + n / 2) / n);
            out[x] = qRgb(v, v, v);
            continue;
        }
        const std::uint32_t* s = sums + x * 4;
        // An opaque red of 200 averaged with a transparent pixel sums to 51000; over 2 * 255 that
        // is 100, with alpha 128.
        if (m_alpha) {
            // Sums of colour times alpha: divided by 255 they are premultiplied.
            const std::uint32_t d = n * 255;
            out[x] = qRgba(int((s[0] + d / 2) / d), int((s[1] + d / 2) / d), int((s[2] + d / 2) / d),
                           int((s[3] + n / 2) / n));
        } else {
            out[x] = qRgb(int((s[0] + n / 2) / n), int((s[1] + n / 2) / n), int((s[2] + n / 2) / n));
        }
    }
    // The one row of sums is used again for the next target row. Interlaced rows have their own
    // sums, flushed once in finish.
    if (!m_interlaced)
        std::fill(m_sums.begin(), m_sums.end(), 0);
}

QImage RowScaler::finish()
{
    if (m_out.isNull())
        return QImage();
    if (m_interlaced) {
        for (int ty = 0; ty < m_target.height(); ++ty)
            flushRow(ty);
    } else if (m_openRow >= 0) {
        // No later row came to push out the last one, so it is flushed here.
        flushRow(m_openRow);
    }
    m_openRow = -1;
    // Moving leaves m_out null, so a second finish returns a null image and addRow ignores further
    // rows.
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
    // Also catches a null image, whose size of 0 x 0 is not the target's.
    return out.size() == target ? out : QImage();
}
