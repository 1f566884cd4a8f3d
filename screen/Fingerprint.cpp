#include "Fingerprint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quillmore {
namespace {

// How much of each source column (or row) falls into each of the 48 cells along one side: for
// cell c, the first source index, and the weight of every index up to the last one it touches.
struct Span {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Span> spans(int length)
{
    std::vector<Span> out(kFingerprintSide);
    const double step = double(length) / kFingerprintSide;
    for (int cell = 0; cell < kFingerprintSide; ++cell) {
        const double begin = cell * step;
        const double end = (cell + 1) * step;
        Span& span = out[std::size_t(cell)];
        span.first = std::min(length - 1, int(std::floor(begin)));
        const int last = std::min(length - 1, std::max(span.first, int(std::ceil(end)) - 1));
        for (int i = span.first; i <= last; ++i) {
            const double covered = std::min(end, double(i + 1)) - std::max(begin, double(i));
            span.weights.push_back(float(std::max(0.0, covered) / step));
        }
    }
    return out;
}

} // namespace

std::vector<uint8_t> fingerprint(const Bitmap& picture)
{
    if (picture.isEmpty() ||
        picture.pixels.size() < Bitmap::byteCount(picture.width, picture.height)) {
        return {};
    }
    const std::vector<Span> columns = spans(picture.width);
    const std::vector<Span> rows = spans(picture.height);

    // Gray of one source row, then each row's gray spread over the cells it touches.
    std::vector<float> gray(std::size_t(picture.width));
    std::vector<float> cells(std::size_t(kFingerprintSide) * kFingerprintSide, 0.0f);
    std::vector<float> rowCells(kFingerprintSide);
    // For each source row, the cells (and weights) of the rows it falls into; at most two.
    for (int cellRow = 0; cellRow < kFingerprintSide; ++cellRow) {
        const Span& rowSpan = rows[std::size_t(cellRow)];
        for (std::size_t r = 0; r < rowSpan.weights.size(); ++r) {
            const int y = rowSpan.first + int(r);
            const uint8_t* p = picture.pixel(0, y);
            for (int x = 0; x < picture.width; ++x, p += 4) {
                gray[std::size_t(x)] =
                    0.299f * float(p[0]) + 0.587f * float(p[1]) + 0.114f * float(p[2]);
            }
            for (int cellColumn = 0; cellColumn < kFingerprintSide; ++cellColumn) {
                const Span& columnSpan = columns[std::size_t(cellColumn)];
                float sum = 0;
                for (std::size_t c = 0; c < columnSpan.weights.size(); ++c) {
                    sum += gray[std::size_t(columnSpan.first) + c] * columnSpan.weights[c];
                }
                rowCells[std::size_t(cellColumn)] = sum;
            }
            const float weight = rowSpan.weights[r];
            float* out = cells.data() + std::size_t(cellRow) * kFingerprintSide;
            for (int i = 0; i < kFingerprintSide; ++i) {
                out[i] += rowCells[std::size_t(i)] * weight;
            }
        }
    }
    std::vector<uint8_t> bytes(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        bytes[i] = uint8_t(std::clamp(std::lround(cells[i]), 0L, 255L));
    }
    return bytes;
}

bool differs(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size()) {
        return true;
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(int(a[i]) - int(b[i])) >= 15) {
            ++changed;
        }
    }
    return changed > a.size() / 200;
}

} // namespace quillmore
