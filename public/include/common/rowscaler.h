#pragma once

// RowScaler: shrinks a picture to a target size as its rows come out of a
// decoder, so that the picture is never held whole. Each target pixel is
// the average of up to samples x samples source pixels spread over the area
// it covers (all of them when the area is that small). Rows come as 8-bit
// grey (1 channel) or 32-bit pixels in QImage's native order (4 channels).
// Rows normally come in order and one target row is held at a time; an
// interlaced picture sends each row once a pass, a pass's pixels only, and
// the whole target is summed until the end. One decode, one thread.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

class RowScaler
{
public:
    RowScaler() = default;
    // alpha: 4-channel rows carry transparency (the result is premultiplied).
    bool start(const QSize& source, const QSize& target, int channels, bool alpha, int samples, bool interlaced);
    // What start() allocates at most, in bytes.
    static qint64 BytesFor(const QSize& source, const QSize& target, int channels, bool interlaced);

    // Source row y; of an interlaced pass, its pixels at firstX + k * stepX only.
    void addRow(int y, const uchar* row, int firstX = 0, int stepX = 1);
    // Whether addRow would use row y at all (a decoder may skip converting it).
    bool wantsRow(int y) const { return y >= 0 && y < int(m_rowTarget.size()) && m_rowTarget[size_t(y)] >= 0; }
    // The target picture (RGB32, or ARGB32 premultiplied); null when start failed.
    QImage finish();
    // A decoder's picture at target: the scaler's (scaledRows), else whole,
    // scaled to target when it is not that size. Null when memory ran out or
    // the picture came out at another size.
    static QImage Output(RowScaler& scaler, bool scaledRows, QImage& whole, const QSize& target,
                         Qt::TransformationMode mode);

private:
    void flushRow(int ty);

    QSize m_source;
    QSize m_target;
    int m_channels = 4;
    bool m_alpha = false;
    bool m_interlaced = false;
    int m_openRow = -1;                // the target row summed now (rows in order)
    std::vector<int> m_rowTarget;      // per source row: its target row, -1 when not sampled
    std::vector<int> m_rowCount;       // per target row: source rows sampled
    std::vector<int> m_cols;           // source columns sampled, in order
    std::vector<int> m_colTarget;      // their target columns
    std::vector<int> m_colCount;       // per target column: source columns sampled
    std::vector<std::uint32_t> m_sums; // per held target pixel and channel
    QImage m_out;
};
