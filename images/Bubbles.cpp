/*
 * Finds speech bubbles by joining touching light pixels into regions and testing the shape of
 * each. findBubbles runs the whole path: grayOf, labels merged through UnionFind, one Region of
 * totals per root label, cheap tests on those totals, then a flood fill that builds the mask and
 * the tests that need it. The order matters, since the mask tests assume filled holes and the
 * panel check compares finished bubbles. Each Bubble carries its rect and mask, which inside reads
 * and innerRect probes to find room for text.
 */
#include "Bubbles.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quillmore {
namespace {

constexpr uint8_t kLight = 200;           // gray level from which a pixel counts as paper
constexpr double kMinRadiusShare = 0.012; // of the page's shorter side
// Compared with the region's bounding box, not with its pixel count.
constexpr double kMaxAreaShare = 0.3;     // of the page
constexpr double kMinFill = 0.45;         // inside / bounding box
constexpr double kMinLightShare = 0.5;    // light pixels / inside
constexpr double kMinInkShare = 0.004;    // dark pixels / inside
constexpr double kMinMeanLevel = 215;     // mean gray of the light pixels

std::vector<uint8_t> grayOf(const Bitmap& page)
{
    const std::size_t count = std::size_t(page.width) * std::size_t(page.height);
    std::vector<uint8_t> gray(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Reads four bytes per pixel, alpha last, with no padding between rows.
        const uint8_t* p = page.pixels.data() + i * 4;
        const int white = 255 - p[3]; // transparent counts as white paper
        // Adding 255 - alpha blends premultiplied colour over white: a pixel of 0,0,0,0 gives 255.
        // The cap keeps the cast from wrapping when a colour byte exceeds alpha and the sum passes
        // 255.
        gray[i] = static_cast<uint8_t>(std::min(
            255, (299 * (p[0] + white) + 587 * (p[1] + white) + 114 * (p[2] + white)) / 1000));
    }
    return gray;
}

// Records which labels belong to one region. A parent's number is not larger than its child's, so
// the root is the smallest label of its set and find cannot loop.
struct UnionFind {
    std::vector<uint32_t> parent;
    uint32_t add()
    {
        parent.push_back(uint32_t(parent.size()));
        return parent.back();
    }
    uint32_t find(uint32_t x)
    {
        while (parent[x] != x) {
            // Halves the path while walking it, so later lookups are shorter.
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    }
    void unite(uint32_t a, uint32_t b)
    {
        a = find(a);
        b = find(b);
        if (a != b) {
            parent[std::max(a, b)] = std::min(a, b);
        }
    }
};

struct Region {
    int left = 0, top = 0, right = 0, bottom = 0; // inclusive
    std::size_t area = 0;
    uint64_t levels = 0;
    bool edge = false;
};

// Largest distance (chamfer 3-4, in pixels) from a set pixel of `mask` to an unset one.
double maxInscribedRadius(const std::vector<uint8_t>& mask, int w, int h)
{
    // Large enough to lose against a real distance, yet small enough that adding 4 cannot overflow
    // an int.
    constexpr int kFar = 1 << 28;
    std::vector<int> d(mask.size());
    for (std::size_t i = 0; i < mask.size(); ++i) {
        d[i] = mask[i] ? kFar : 0;
    }
    auto at = [&](int x, int y) -> int {
        // Pixels beyond the box count as unset, so a set pixel on the box's border gets distance
        // 3.
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : d[std::size_t(y) * w + x];
    };
    // This pass carries distances down from the top left, the next one back up from the bottom
    // right. A straight step costs 3 and a diagonal one 4.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int& v = d[std::size_t(y) * w + x];
            if (v) {
                v = std::min({v, at(x - 1, y) + 3, at(x, y - 1) + 3, at(x - 1, y - 1) + 4,
                              at(x + 1, y - 1) + 4});
            }
        }
    }
    int best = 0;
    for (int y = h - 1; y >= 0; --y) {
        for (int x = w - 1; x >= 0; --x) {
            int& v = d[std::size_t(y) * w + x];
            if (v) {
                v = std::min({v, at(x + 1, y) + 3, at(x, y + 1) + 3, at(x + 1, y + 1) + 4,
                              at(x - 1, y + 1) + 4});
                // Values are final only in this pass, so the maximum is taken here. In a full 3 by
                // 3 mask the rim has 3 and the centre 6, a radius of 2.
                best = std::max(best, v);
            }
        }
    }
    return best / 3.0;
}

} // namespace

// Takes page coordinates; the right and bottom edges are exclusive. The bounds test must come
// before the mask lookup. With rect at 10,20 and width 5, point 12,21 reads mask index 1 * 5 + 2 =
// 7.
bool Bubble::inside(int x, int y) const
{
    const int left = int(rect.x);
    const int top = int(rect.y);
    const int w = int(rect.width);
    if (x < left || y < top || x >= left + w || y >= top + int(rect.height)) {
        return false;
    }
    return mask[std::size_t(y - top) * std::size_t(w) + std::size_t(x - left)] != 0;
}

Rect Bubble::innerRect() const
{
    // Grow rectangles of several proportions from the inside's centre while they stay inside,
    // and keep the largest: a translation wraps best in the widest room the bubble has.
    const double cx = rect.midX();
    const double cy = rect.midY();
    // Tests 25 evenly spaced points on each of the four sides. The far sides use - 1 because they
    // are exclusive: centre 20 with half height 10 has its last row at 29.
    const auto fits = [&](double halfW, double halfH) {
        const int steps = 24;
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            const double x = cx - halfW + 2 * halfW * t;
            const double y = cy - halfH + 2 * halfH * t;
            if (!inside(int(x), int(cy - halfH)) || !inside(int(x), int(cy + halfH - 1)) ||
                !inside(int(cx - halfW), int(y)) || !inside(int(cx + halfW - 1), int(y))) {
                return false;
            }
        }
        return true;
    };
    Rect best{cx, cy, 0, 0};
    for (const double widen : {0.6, 0.75, 0.9, 1.0, 1.15, 1.35, 1.6}) {
        // One side shrinks while the other stays full: 0.6 gives 0.6 of the width at full height,
        // 1.6 the full width at 0.625 of the height.
        const double width = std::min(rect.width, rect.width * widen);
        const double height = std::min(rect.height, rect.height / widen);
        // Half sizes as a share of the box, so 0.5 is full size. low moves only to a size that
        // fits and stays 0 when none does, which leaves a room of no area.
        double low = 0;
        double high = 0.5;
        for (int i = 0; i < 16; ++i) {
            const double mid = (low + high) / 2;
            if (fits(width * mid, height * mid)) {
                low = mid;
            } else {
                high = mid;
            }
        }
        const Rect room{cx - width * low, cy - height * low, 2 * width * low, 2 * height * low};
        if (room.width * room.height > best.width * best.height) {
            best = room;
        }
    }
    return best;
}

std::vector<Bubble> findBubbles(const Bitmap& page)
{
    const int w = page.width;
    const int h = page.height;
    // grayOf indexes by width and height alone, so a short pixel buffer has to be turned away
    // first.
    if (page.isEmpty() || page.pixels.size() < Bitmap::byteCount(w, h)) {
        return {};
    }
    const std::vector<uint8_t> gray = grayOf(page);

    // Two-pass labelling of the light pixels, 4-neighbourhood, so an outline with a diagonal
    // gap still encloses its inside.
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> label(gray.size(), kNone);
    UnionFind sets;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            if (gray[i] < kLight) {
                continue;
            }
            // In this scan order only the pixels above and to the left can have labels already.
            const uint32_t up = y > 0 ? label[i - w] : kNone;
            const uint32_t left = x > 0 ? label[i - 1] : kNone;
            if (up == kNone && left == kNone) {
                label[i] = sets.add();
            } else if (up == kNone || left == kNone) {
                label[i] = up == kNone ? left : up;
            } else {
                // The two arms of a U start with different labels and meet here. Only the sets are
                // joined; pixels labelled earlier keep their old number until the second pass.
                label[i] = std::min(up, left);
                sets.unite(up, left);
            }
        }
    }
    std::vector<uint32_t> root(sets.parent.size());
    for (uint32_t i = 0; i < root.size(); ++i) {
        root[i] = sets.find(i);
    }
    // One slot per label; a label that is not a root keeps area 0 and is skipped below.
    std::vector<Region> regions(root.size());
    for (auto& r : regions) {
        // Inverted bounds, so the region's first pixel sets all four.
        r.left = w;
        r.top = h;
        r.right = -1;
        r.bottom = -1;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            if (label[i] == kNone) {
                continue;
            }
            const uint32_t id = root[label[i]];
            // Storing the root lets inRegion test membership with one comparison.
            label[i] = id;
            Region& r = regions[id];
            r.left = std::min(r.left, x);
            r.right = std::max(r.right, x);
            r.top = std::min(r.top, y);
            r.bottom = std::max(r.bottom, y);
            ++r.area;
            r.levels += gray[i];
            r.edge = r.edge || x == 0 || y == 0 || x == w - 1 || y == h - 1;
        }
    }

    // The floor of 8 pixels rules on small pages: the share passes it when the shorter side is
    // above about 667 pixels, and 1000 pixels give 12.
    const double minRadius = std::max(8.0, kMinRadiusShare * std::min(w, h));
    const double pageArea = double(w) * double(h);
    std::vector<Bubble> found;
    for (uint32_t id = 0; id < regions.size(); ++id) {
        const Region& r = regions[id];
        if (r.area == 0 || r.edge) {
            continue;
        }
        const int bw = r.right - r.left + 1;
        const int bh = r.bottom - r.top + 1;
        const double boxArea = double(bw) * double(bh);
        // The area floor is 0.45 * 0.5 * 0.5 = 0.1125 of the box, half of the 0.225 that the fill
        // and light tests below demand together. It therefore drops nothing they would keep, and
        // spares hopeless regions the flood fill.
        if (bw < 2 * minRadius || bh < 2 * minRadius || boxArea > kMaxAreaShare * pageArea ||
            double(r.area) < kMinFill * kMinLightShare * boxArea * 0.5 ||
            double(r.levels) / double(r.area) < kMinMeanLevel) {
            continue;
        }
        // The inside: the region and every hole in it, which is everything in the box that
        // the box's border cannot reach without crossing the region.
        std::vector<uint8_t> outside(std::size_t(bw) * bh, 0);
        std::vector<int> stack;
        const auto inRegion = [&](int x, int y) {
            return label[std::size_t(y + r.top) * w + std::size_t(x + r.left)] == id;
        };
        // Marks a pixel before pushing it, so it enters the stack at most once. Callers must keep
        // x and y within the box, hence the tests in the loop below.
        const auto seed = [&](int x, int y) {
            const std::size_t i = std::size_t(y) * bw + x;
            if (!outside[i] && !inRegion(x, y)) {
                outside[i] = 1;
                stack.push_back(int(i));
            }
        };
        for (int x = 0; x < bw; ++x) {
            seed(x, 0);
            seed(x, bh - 1);
        }
        for (int y = 0; y < bh; ++y) {
            seed(0, y);
            seed(bw - 1, y);
        }
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % bw;
            const int y = i / bw;
            if (x > 0) {
                seed(x - 1, y);
            }
            if (x + 1 < bw) {
                seed(x + 1, y);
            }
            if (y > 0) {
                seed(x, y - 1);
            }
            if (y + 1 < bh) {
                seed(x, y + 1);
            }
        }
        Bubble bubble;
        bubble.rect = {double(r.left), double(r.top), double(bw), double(bh)};
        bubble.mask.resize(outside.size());
        for (std::size_t i = 0; i < outside.size(); ++i) {
            bubble.mask[i] = outside[i] ? 0 : 1;
            bubble.area += bubble.mask[i];
        }
        const double filled = double(bubble.area);
        // filled minus r.area is the size of the holes, which includes light islands within
        // letters. For 10000 filled pixels the region must hold at least 5000 and the holes at
        // least 40.
        if (filled < kMinFill * boxArea || double(r.area) < kMinLightShare * filled ||
            filled - double(r.area) < kMinInkShare * filled) {
            continue;
        }
        // Measured on the filled mask, so lettering does not cut the disc short.
        if (maxInscribedRadius(bubble.mask, bw, bh) < minRadius) {
            continue;
        }
        found.push_back(std::move(bubble));
    }

    // A region holding another is a panel around bubbles.
    std::vector<bool> panel(found.size(), false);
    for (std::size_t a = 0; a < found.size(); ++a) {
        for (std::size_t b = 0; b < found.size() && !panel[a]; ++b) {
            // A box within another may still lie in a corner outside the other's outline, so its
            // centre is looked up in the mask as well.
            if (a != b && found[a].rect.contains(found[b].rect) &&
                found[a].inside(int(found[b].rect.midX()), int(found[b].rect.midY()))) {
                panel[a] = true;
            }
        }
    }
    std::vector<Bubble> bubbles;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!panel[i]) {
            // Moving takes the mask away, so it has to wait until the panel check is done.
            bubbles.push_back(std::move(found[i]));
        }
    }
    std::sort(bubbles.begin(), bubbles.end(),
              [](const Bubble& a, const Bubble& b) { return a.area > b.area; });
    return bubbles;
}

} // namespace quillmore
