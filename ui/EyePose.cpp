/*
 * Computes how the eye looks at a given second, without keeping state or drawing. poseAt chooses
 * the moment from the scene's loop length or still time, and pose builds the EyePose for it out of
 * the small curves; fields a scene doesn't set keep their resting values. The lengths in timing
 * and the key times in pose belong together: changing one alone can make the motion jump or be cut
 * off where the loop wraps.
 */
#include "EyePose.h"

#include <algorithm>
#include <cmath>

namespace quillmore {

namespace eyecurves {

// Rises from 0 to 1, slow at both ends: 0.25 gives 4 * 0.25^3 = 0.0625. The clamp lets callers
// pass moments before or after their step.
double ease(double d)
{
    d = std::clamp(d, 0.0, 1.0);
    return d < 0.5 ? 4 * d * d * d : 1 - std::pow(2 - 2 * d, 3) / 2;
}

// Drops from 1 to 0, fastest at the start: 0.5 gives 0.125. It holds 1 before its step and 0 after
// it, so 1 - fall(...) is the matching rise.
double fall(double d)
{
    d = std::clamp(d, 0.0, 1.0);
    return std::pow(1 - d, 3);
}

// A factor for the lid height: 1 outside the blink, 0.125 at e = 0.2, 0 at 0.4 and 0.875 at 0.7.
double blink(double e)
{
    if (!(e > 0 && e < 1)) {
        return 1;
    }
    // The lid shuts in the first 40 % and reopens in the rest.
    return e < 0.4 ? std::pow(1 - e / 0.4, 3) : 1 - std::pow(1 - (e - 0.4) / 0.6, 3);
}

// Eases between timed values and holds the first and last outside their range. Keys must be
// non-empty and sorted by time. With {0, 0} and {0.4, 20}, t = 0.1 gives d = 0.25 and the value 20
// * 0.0625 = 1.25.
double track(const std::vector<std::pair<double, double>>& keys, double t)
{
    if (t <= keys.front().first) {
        return keys.front().second;
    }
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (t <= keys[i].first) {
            const auto& [t0, v0] = keys[i - 1];
            const auto& [t1, v1] = keys[i];
            const double d = t1 > t0 ? (t - t0) / (t1 - t0) : 1;
            return v0 + (v1 - v0) * ease(d);
        }
    }
    return keys.back().second;
}

} // namespace eyecurves

using namespace eyecurves;

// The still time has to be a telling moment of the scene: done stops at 1.2 s, after the tick is
// complete at 0.8 s and before it goes at 2.15 s.
EyeTiming timing(EyeScene scene)
{
    switch (scene) {
    case EyeScene::loading:
    case EyeScene::manga:
        return {2.6, 0.5};
    case EyeScene::translating:
        return {5, 0.5};
    case EyeScene::listening:
        return {2, 0.3};
    case EyeScene::camera:
        return {2.8, 1.2};
    case EyeScene::meaning:
        return {3, 1.0};
    case EyeScene::done:
        return {2.8, 1.2};
    case EyeScene::offline:
        return {4.4, 1.6};
    case EyeScene::nomatch:
        return {2.8, 0.5};
    case EyeScene::refreshing:
        return {2.2, 0.3};
    case EyeScene::reloading:
        return {2.4, 0.0};
    case EyeScene::nothing:
        return {3.2, 0.8};
    }
    return {1, 0};
}

EyePose pose(EyeScene scene, double t)
{
    EyePose p;
    constexpr double kPi = 3.14159265358979323846;
    switch (scene) {
    case EyeScene::loading:
    case EyeScene::manga: {
        // Two sweeps, the second lower, as in reading two lines; manga mirrors x and so reads from
        // right to left.
        const double x =
            track({{0, -28}, {0.95, 28}, {1.15, -28}, {2.1, 28}, {2.4, 28}, {2.6, -28}}, t);
        p.x = scene == EyeScene::manga ? -x : x;
        p.y = track({{0, -7}, {0.95, -7}, {1.15, 7}, {2.4, 7}, {2.6, -7}}, t);
        p.h = 44 * blink((t - 2.3) / 0.32);
        break;
    }
    case EyeScene::translating: {
        static const char* kGlyphs[] = {"A", "\u3042", "\u0639", "\u0905", "\u6587"};
        // The glyph changes 0.13 s before each full second, as the blink begins. At t = 4.9 the
        // sum 5.03 wraps to 0.03, which brings back the first glyph.
        const int index = static_cast<int>(std::floor(std::fmod(t + 0.13, 5.0))) % 5;
        p.glyph = kGlyphs[index < 0 ? 0 : index];
        p.r = 35;
        const double f = t - std::floor(t);
        // The blink starts at 0.87 and lasts 0.32 s, past the end of the second. The second term
        // covers that tail: at f = 0.1 it is at 0.23 / 0.32, about 0.72, and still reopening.
        p.h = 44 * std::min(blink((f - 0.87) / 0.32), blink((f + 1 - 0.87) / 0.32));
        break;
    }
    case EyeScene::listening: {
        p.r = 0;
        const double u = kPi * t;
        const auto wave = [](double v) { return 0.5 * std::sin(v) + 0.5; };
        // Each wave has a whole multiple of u, which grows by 2 pi over the 2 s loop, so the bars
        // join without a jump.
        p.bars = {10 + 15 * wave(3 * u), 10 + 30 * wave(2 * u + 1.3), 10 + 42 * wave(4 * u + 2.6),
                  10 + 30 * wave(3 * u + 3.9), 10 + 15 * wave(2 * u + 5.2)};
        break;
    }
    case EyeScene::camera: {
        const double scan = track({{0, -16}, {1.2, 216}, {1.4, 216}, {2.6, -16}, {2.8, -16}}, t);
        p.scan = scan;
        // k is 1 as the line crosses the centre and 0 from 60 units away, so the iris shrinks to
        // 19 and the lids narrow to 36 as it passes.
        const double k = std::max(0.0, 1 - std::abs(scan - 100) / 60);
        p.r = 28 - 9 * k;
        p.h = 44 - 8 * k;
        break;
    }
    case EyeScene::meaning: {
        // a falls early and b rises late, so 1 - a - b goes from 0 to 1 and back, swelling the
        // iris from 28 to 36.
        const double a = fall((t - 0.35) / 0.4);
        const double b = t < 2.2 ? 0 : ease((t - 2.2) / 0.4);
        p.r = 28 + 8 * (1 - a - b);
        p.h = 10 * (1 - a - b) + 44 * blink((t - 0.1) / 0.32);
        p.rays = std::make_pair(1 - fall((t - 0.45) / 0.4), fall((t - 2) / 0.4));
        break;
    }
    case EyeScene::done:
        // The iris is gone by 0.35 s, when the tick starts to draw. At 2.15 s the resting iris
        // returns, during the blink that begins at 2 s.
        if (t < 2.15) {
            p.r = 28 * fall((t - 0.1) / 0.25);
            const double tick = 1 - fall((t - 0.35) / 0.45);
            if (tick > 0) {
                p.tick = tick;
            }
        }
        p.h = 44 * blink((t - 2) / 0.32);
        break;
    case EyeScene::offline:
        p.h = track({{0, 44}, {1.1, 17}, {1.5, 22}, {2.3, 0}, {3.7, 0}, {4.1, 44}, {4.4, 44}}, t);
        p.y = track({{0, 0}, {1.1, 9}, {3.7, 9}, {4.1, 0}}, t);
        p.opacity = track({{0, 1}, {2.3, 0.55}, {3.7, 0.55}, {4.1, 1}}, t);
        break;
    case EyeScene::nomatch:
        p.x = track({{0, 0}, {0.3, -30}, {0.6, -30}, {0.95, 30}, {1.3, 30}, {1.6, 0}}, t);
        p.h = (44 - 10 * (fall((t - 1.6) / 0.4) - fall((t - 0.1) / 0.3))) * blink((t - 2) / 0.32);
        break;
    case EyeScene::refreshing: {
        const double angle = 2 * kPi * ease(t / 1.1);
        // Zero at both ends, so the iris spirals out of the centre, circles and settles back into
        // it.
        const double m = fall((t - 0.9) / 0.3) - fall(4 * t);
        p.x = 30 * m * std::sin(angle);
        p.y = -12 * m * std::cos(angle);
        p.h = 44 * blink((t - 1.35) / 0.32);
        break;
    }
    case EyeScene::reloading: {
        // The lids close by 0.22 s, the turn happens while they are shut, and they reopen from
        // 1.05 s.
        const double c = fall(t / 0.22);
        p.rot = 360 * ease((t - 0.2) / 0.9);
        p.h = 44 * (1 - fall((t - 1.05) / 0.35) + c);
        p.r = 28 * (1 - fall((t - 1.1) / 0.35) + c);
        break;
    }
    case EyeScene::nothing:
        p.x = track({{0, 0}, {0.4, 20}, {1.3, 20}, {1.6, 0}}, t);
        p.y = track({{0, 0}, {0.4, -12}, {1.3, -12}, {1.6, 0}}, t);
        p.h = 44 * blink((t - 1.8) / 0.8);
        break;
    }
    return p;
}

EyePose poseAt(EyeScene scene, double elapsed, bool once, bool calm)
{
    const EyeTiming time = timing(scene);
    // Calm is tested first and so wins over a scene that plays once.
    if (calm) {
        return pose(scene, time.still);
    }
    if (once && elapsed >= time.loop) {
        return EyePose{};
    }
    // fmod keeps the sign of its first argument, so negative times are raised to 0. Loading after
    // 6 s shows 6 - 2 * 2.6 = 0.8 s.
    return pose(scene, std::fmod(std::max(0.0, elapsed), time.loop));
}

} // namespace quillmore
