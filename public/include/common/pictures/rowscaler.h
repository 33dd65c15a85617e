#pragma once

// RowScaler: scales a picture to a target size as its rows come out of a
// decoder, so that the picture is never held whole. Each axis on its own:
// shrunk, a target pixel is the average of up to samples source pixels
// spread over the span it covers (all of them when the span is that short);
// enlarged, it is interpolated between the two source pixels nearest its
// centre (bilinear), so every target pixel gets its source's colour. Rows
// come as 8-bit grey (1 channel) or 32-bit pixels in QImage's native order
// (4 channels). Rows normally come in order and only the few target rows
// they reach are held; an interlaced picture sends each row once a pass, a
// pass's pixels only, and the whole target is summed until the end. One
// decode, one thread.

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
    bool wantsRow(int y) const { return y >= 0 && y < m_rows.sources() && m_rows.tapsOf(y) > 0; }
    // The target picture (RGB32, or ARGB32 premultiplied); null when start failed.
    QImage finish();
    // A decoder's picture at target: the scaler's (scaledRows), else whole,
    // scaled to target when it is not that size. Null when memory ran out or
    // the picture came out at another size.
    static QImage Output(RowScaler& scaler, bool scaledRows, QImage& whole, const QSize& target,
                         Qt::TransformationMode mode);

    // How one axis is scaled: per source position, the target positions it
    // goes into and its weight in each; per target position, the sum of its
    // weights and its first and last source position.
    class Axis
    {
    public:
        // Weights of an enlarged axis are in these parts of a pixel.
        static constexpr int kParts = 128;
        void build(int source, int target, int samples);
        // The entries build() makes at most, for BytesFor.
        static qint64 EntriesFor(int source, int target);
        int sources() const { return int(m_first.size()) - 1; }
        int tapsOf(int s) const { return m_first[size_t(s)+1] - m_first[size_t(s)]; }
        int tap(int s, int k) const { return m_target[size_t(m_first[size_t(s)] + k)]; }
        std::uint32_t weight(int s, int k) const { return m_weight[size_t(m_first[size_t(s)] + k)]; }
        std::uint32_t total(int t) const { return m_total[size_t(t)]; }
        int firstSource(int t) const { return m_firstSource[size_t(t)]; }
        int lastSource(int t) const { return m_lastSource[size_t(t)]; }

    private:
        std::vector<int> m_first;      // per source position, and one past the last
        std::vector<int> m_target;     // per entry
        std::vector<std::uint32_t> m_weight; // per entry
        std::vector<std::uint32_t> m_total;  // per target position
        std::vector<int> m_firstSource;
        std::vector<int> m_lastSource;
    };

private:
    void flushRow(int ty);
    std::uint32_t* rowSums(int ty);

    QSize m_source;
    QSize m_target;
    int m_channels = 4;
    bool m_alpha = false;
    bool m_interlaced = false;
    Axis m_rows;
    Axis m_columns;
    std::vector<int> m_columnsUsed;    // source columns with any weight, in order
    int m_held = 1;                    // target rows summed at once
    int m_nextFlush = 0;               // the first target row not yet written
    int m_lastRow = -1;                // the last source row added
    std::vector<std::uint32_t> m_line; // a source row scaled across, per target pixel and channel
    std::vector<std::uint32_t> m_sums; // per held target row, pixel and channel
    QImage m_out;
};
