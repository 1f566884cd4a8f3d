#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The mascot's poses: what the eye looks like in each scene at a moment of its loop. Pure
// functions in the eye's 200 x 200 design space (centre 100, 100; y downward).
namespace quillmore {

enum class EyeScene {
    loading,
    manga,
    translating,
    listening,
    camera,
    meaning,
    done,
    offline,
    nomatch,
    refreshing,
    reloading,
    nothing
};

struct EyePose {
    double h = 44; // half-height of the opening: 44 open, 0 closed
    double x = 0;  // iris offset from the centre
    double y = 0;
    double r = 28;  // iris radius; 0 hides it
    double rot = 0; // degrees
    double opacity = 1;
    double split = 0;  // upper part up, lower part down
    std::string glyph; // drawn in the middle of the eye
    std::vector<double> bars;
    std::optional<double> tick;                    // check mark progress 0 to 1
    std::optional<double> scan;                    // scan line height
    std::optional<std::pair<double, double>> rays; // grow, fade
};

struct EyeTiming {
    double loop;  // seconds
    double still; // the moment shown when motion is reduced
};

EyeTiming timing(EyeScene scene);

// The pose of `scene` at `t` seconds into its loop (0 <= t < loop).
EyePose pose(EyeScene scene, double t);

// The pose to draw `elapsed` seconds after the scene started: the still pose when `calm`, the
// rest pose once a scene played `once` has run its length, the looping pose otherwise.
EyePose poseAt(EyeScene scene, double elapsed, bool once, bool calm);

namespace eyecurves {
double ease(double d);
double fall(double d);
double blink(double e);
double track(const std::vector<std::pair<double, double>>& keys, double t);
} // namespace eyecurves

} // namespace quillmore
