#pragma once

#include <algorithm>

namespace quillmore {

// A rectangle in image pixels: origin top left, y downward, width and height positive.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }

    Rect grown(double dx, double dy) const
    {
        return {x - dx, y - dy, width + 2 * dx, height + 2 * dy};
    }
    Rect transposed() const { return {y, x, height, width}; }

    // The smallest rectangle holding both; an empty operand is ignored.
    Rect united(const Rect& other) const
    {
        if (isEmpty()) {
            return other;
        }
        if (other.isEmpty()) {
            return *this;
        }
        const double left = std::min(x, other.x);
        const double top = std::min(y, other.y);
        return {left, top, std::max(maxX(), other.maxX()) - left,
                std::max(maxY(), other.maxY()) - top};
    }

    // The common part; empty (all zero) when they do not overlap.
    Rect intersected(const Rect& other) const
    {
        const double left = std::max(x, other.x);
        const double top = std::max(y, other.y);
        const double right = std::min(maxX(), other.maxX());
        const double bottom = std::min(maxY(), other.maxY());
        if (!(right > left) || !(bottom > top)) {
            return {};
        }
        return {left, top, right - left, bottom - top};
    }

    bool intersects(const Rect& other) const { return !intersected(other).isEmpty(); }

    bool contains(const Rect& other) const
    {
        return other.x >= x && other.y >= y && other.maxX() <= maxX() && other.maxY() <= maxY();
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace quillmore
