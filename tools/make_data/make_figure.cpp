// The generator's figure: the leg model's points and the walk's poses, checked
// against the demo's renderer before they are written.
#include "make_data/make_figure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "assets/data_set.h"
#include "figure/figure_data.h"
#include "figure/figure_renderer.h"
#include "make_data/write_file.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// The leg in model units: u runs down the limb from the pivot, b forward
// within the bending plane, s sideways off it.
constexpr double LegSide = 72.0;  // the leg's axis beside the centre plane
constexpr double HipTop = 148.0;
constexpr double SoleU = 671.0;

double SmoothStep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// A bump of height 1 at `centre`, falling to 0 at `centre` ± `halfWidth`.
double Bump(double centre, double halfWidth, double x) {
    const double t = (x - centre) / halfWidth;
    return std::abs(t) >= 1.0 ? 0.0 : 0.5 + 0.5 * std::cos(Pi * t);
}

// The cross-section at depth u: a superellipse spanning back..front along b,
// halfWidth either side of the leg's axis, with the given squareness.
struct Section {
    double back, front, halfWidth, power;
};

Section SectionAt(double u) {
    // Hip and thigh: a rounded top, tapering to the knee.
    double radius = 33.0 + 19.0 * (1.0 - SmoothStep(185.0, 320.0, u));
    radius *= std::sqrt(1.0 - std::pow(std::max(0.0, (188.0 - u) / 46.0), 2.0));
    double centre = 4.0 * Bump(230.0, 60.0, u);  // the front of the thigh
    // Knee: the kneecap in front.
    centre += 4.0 * Bump(300.0, 30.0, u);
    radius += 1.5 * Bump(300.0, 30.0, u);
    // Shin: the calf behind, then the slim ankle.
    const double calf = Bump(405.0, 75.0, u);
    radius += 6.0 * calf - 12.0 * SmoothStep(420.0, 560.0, u);
    centre -= 7.0 * calf;
    double back = centre - radius;
    double front = centre + radius;
    double halfWidth = 0.92 * radius;
    // Foot: the heel juts back, the instep slopes down to the toes.
    const double foot = SmoothStep(600.0, 640.0, u);
    back -= 12.0 * foot;
    front += 100.0 * SmoothStep(605.0, 652.0, u);
    halfWidth += 7.0 * foot;
    return {back, front, halfWidth, 2.0 + 1.5 * foot};
}

// Point at angle theta around the section at u, as (u, b, s).
struct Vec3 {
    double u, b, s;
};

Vec3 SurfacePoint(double u, double theta) {
    const Section section = SectionAt(u);
    const double c = std::cos(theta);
    const double n = std::sin(theta);
    const double e = 2.0 / section.power;
    const double x = std::copysign(std::pow(std::abs(c), e), c);
    const double y = std::copysign(std::pow(std::abs(n), e), n);
    const double middle = 0.5 * (section.back + section.front);
    const double half = 0.5 * (section.front - section.back);
    return {u, middle + half * x, LegSide + section.halfWidth * y};
}

// Grey from a light above, in front of and outside the leg. The second leg
// is mirrored and draws 255 - g, so the first leg is kept near white (170..250)
// and the second near black (5..85): whatever the background's brightness,
// one of them stands far from it and the other no nearer than half their
// difference. The light darkens only the turned-away side, so the form still
// shows. Both stay off 0, the see-through grey.
int32_t Brightness(const Vec3& normal) {
    const Vec3 light = {-0.35, 0.45, 0.82};
    const double lit = (normal.u * light.u + normal.b * light.b + normal.s * light.s) /
                       std::sqrt(normal.u * normal.u + normal.b * normal.b + normal.s * normal.s) /
                       std::sqrt(light.u * light.u + light.b * light.b + light.s * light.s);
    constexpr double Brightest = 250.0, ShadowDepth = 80.0, ShadowFalloff = 1.6;
    return static_cast<int32_t>(
        std::lround(Brightest - ShadowDepth * std::pow((1.0 - lit) / 2.0, ShadowFalloff)));
}

int32_t ShadeAt(double u, double theta) {
    // The outward normal within the section, from the superellipse's gradient.
    const Section section = SectionAt(u);
    const double e = 2.0 / section.power;
    const double x = std::copysign(std::pow(std::abs(std::cos(theta)), e), std::cos(theta));
    const double y = std::copysign(std::pow(std::abs(std::sin(theta)), e), std::sin(theta));
    const double half = 0.5 * (section.front - section.back);
    double normalB = std::copysign(std::pow(std::abs(x), section.power - 1.0), x) / half;
    double normalS =
        std::copysign(std::pow(std::abs(y), section.power - 1.0), y) / section.halfWidth;
    const double sectionLength = std::hypot(normalB, normalS);
    normalB /= sectionLength;
    normalS /= sectionLength;
    // Tilted up or down as far as the surface widens or narrows down the leg.
    const double du = 0.5;
    const Vec3 above = SurfacePoint(u - du, theta);
    const Vec3 below = SurfacePoint(u + du, theta);
    const double normalU =
        -(normalB * (below.b - above.b) + normalS * (below.s - above.s)) / (2 * du);
    return Brightness({normalU, normalB, normalS});
}

constexpr int32_t RingSamples = 2048;

// Arc length of the ring at u from theta 0 to each of RingSamples + 1 steps.
void MeasureRing(double u, double arc[RingSamples + 1]) {
    arc[0] = 0.0;
    Vec3 last = SurfacePoint(u, 0.0);
    for (int32_t i = 1; i <= RingSamples; ++i) {
        const Vec3 next = SurfacePoint(u, 2.0 * Pi * i / RingSamples);
        arc[i] = arc[i - 1] + std::hypot(next.b - last.b, next.s - last.s);
        last = next;
    }
}

double PerimeterAt(double u) {
    double arc[RingSamples + 1];
    MeasureRing(u, arc);
    return arc[RingSamples];
}

// The angle at which the arc from theta 0 reaches `fraction` of the ring: the
// points go evenly around even the squarish foot, leaving no gaps.
double ThetaAtArc(const double arc[RingSamples + 1], double fraction) {
    const double target = fraction * arc[RingSamples];
    const int32_t i =
        static_cast<int32_t>(std::upper_bound(arc, arc + RingSamples + 1, target) - arc - 1);
    const int32_t j = std::clamp(i, 0, RingSamples - 1);
    const double step = arc[j + 1] - arc[j];
    const double t = step > 0.0 ? (target - arc[j]) / step : 0.0;
    return 2.0 * Pi * (j + t) / RingSamples;
}

// Depth of each drawn slice's ring: its middle, except that slice 0 starts at
// the very top of the hip.
double SliceU(int32_t slice) {
    return slice == 0 ? HipTop + 2.0 : 151.0 + 3.0 * slice;
}

// The hip's top and the sole are closed by smaller rings inside the outer
// ones, so that no view looks into the hollow leg.
struct CapRing {
    int32_t slice;
    double scale;
    double facing;  // -1 up, +1 down
};
// The rings lie close enough that the splats of neighbours touch: no view
// finds a hole in a cap.
constexpr CapRing CapRings[] = {
    {0, 0.15, -1.0},  {0, 0.3, -1.0},  {0, 0.45, -1.0},  {0, 0.6, -1.0},
    {0, 0.75, -1.0},  {1, 0.88, -1.0}, {170, 0.85, 1.0}, {171, 0.7, 1.0},
    {172, 0.55, 1.0}, {173, 0.4, 1.0}, {173, 0.25, 1.0}, {173, 0.1, 1.0},
};
constexpr double CapSpacing = 3.0;

int32_t CapRingCount(const CapRing& cap) {
    return static_cast<int32_t>(PerimeterAt(SliceU(cap.slice)) * cap.scale / CapSpacing);
}

// Spreads the records left after the caps over the drawn slices' outer
// rings, in proportion to their lengths.
void CountPointsPerSlice(int32_t counts[DrawnSliceCount]) {
    int32_t capacity[DrawnSliceCount];
    int32_t target = FigureRecordCount;
    std::fill(capacity, capacity + DrawnSliceCount, SliceCapacity);
    for (const CapRing& cap : CapRings) {
        capacity[cap.slice] -= CapRingCount(cap);
        target -= CapRingCount(cap);
    }
    double perimeter[DrawnSliceCount];
    for (int32_t l = 0; l < DrawnSliceCount; ++l) {
        perimeter[l] = PerimeterAt(SliceU(l));
    }
    double spacing = 1.0;
    for (int32_t step = 0; step < 60; ++step) {
        int32_t total = 0;
        for (int32_t l = 0; l < DrawnSliceCount; ++l) {
            total += std::min<int32_t>(capacity[l], static_cast<int32_t>(perimeter[l] / spacing));
        }
        spacing *= total > target ? 1.01 : 0.995;
    }
    int32_t total = 0;
    for (int32_t l = 0; l < DrawnSliceCount; ++l) {
        counts[l] = std::min<int32_t>(capacity[l], static_cast<int32_t>(perimeter[l] / spacing));
        total += counts[l];
    }
    // Settle the last few points on the most sparsely covered rings.
    while (total != target) {
        const int32_t change = total < target ? 1 : -1;
        int32_t pick = -1;
        for (int32_t l = 0; l < DrawnSliceCount; ++l) {
            const bool allowed = change > 0 ? counts[l] < capacity[l] : counts[l] > 8;
            if (!allowed) {
                continue;
            }
            const double gap = perimeter[l] / counts[l];
            const double best = pick < 0 ? 0.0 : perimeter[pick] / counts[pick];
            if (pick < 0 || (change > 0 ? gap > best : gap < best)) {
                pick = l;
            }
        }
        counts[pick] += change;
        total += change;
    }
}

void PutInt32(std::vector<uint8_t>& bytes, int32_t value) {
    const uint32_t word = static_cast<uint32_t>(value);
    for (int32_t shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
}

std::vector<uint8_t> MakeModelBytes() {
    int32_t counts[DrawnSliceCount];
    CountPointsPerSlice(counts);
    std::vector<uint8_t> bytes;
    for (int32_t l = 0; l < DrawnSliceCount; ++l) {
        const double u = SliceU(l);
        // Alternate rings are turned half a step, so the points interleave.
        const double offset = (l % 2 == 0) ? 0.0 : 0.5;
        double arc[RingSamples + 1];
        MeasureRing(u, arc);
        for (int32_t k = 0; k < counts[l]; ++k) {
            const double theta = ThetaAtArc(arc, (k + offset) / counts[l]);
            const Vec3 point = SurfacePoint(u, theta);
            PutInt32(bytes, static_cast<int32_t>(u));
            PutInt32(bytes, static_cast<int32_t>(std::lround(point.s)) - 120);
            PutInt32(bytes, static_cast<int32_t>(std::lround(point.b)) + 256);
            PutInt32(bytes, ShadeAt(u, theta));
        }
        for (const CapRing& cap : CapRings) {
            if (cap.slice != l) {
                continue;
            }
            const Section section = SectionAt(u);
            const double middle = 0.5 * (section.back + section.front);
            const int32_t count = CapRingCount(cap);
            for (int32_t k = 0; k < count; ++k) {
                const Vec3 point = SurfacePoint(u, ThetaAtArc(arc, (k + offset) / count));
                PutInt32(bytes, static_cast<int32_t>(u));
                PutInt32(bytes, static_cast<int32_t>(
                                    std::lround(LegSide + (point.s - LegSide) * cap.scale)) -
                                    120);
                PutInt32(bytes, static_cast<int32_t>(
                                    std::lround(middle + (point.b - middle) * cap.scale)) +
                                    256);
                PutInt32(bytes, Brightness({cap.facing, 0.0, 0.0}));
            }
        }
    }
    return bytes;
}

// One joint's course over the cycle: keys at phases 0..1, closed periodically
// by a cubic through them. In the stance the knee is not taken from the keys
// but bent just enough to keep the foot on the ground.
struct Key {
    double phase, hip, knee, foot;  // degrees: thigh forward, knee bent, toes up
};

constexpr Key WalkKeys[] = {
    {0.00, 16.0, 4.0, 9.0},      // heel strikes
    {0.12, 13.0, 10.0, 0.0},     // foot flat
    {0.32, 3.0, 10.0, 0.0},      // mid stance
    {0.48, -8.0, 6.0, -8.0},     // heel rises
    {0.60, -13.0, 20.0, -30.0},  // toes push off
    {0.72, -2.0, 44.0, -16.0},   // swing, knee most bent
    {0.86, 14.0, 26.0, -2.0},    // leg reaches forward
    {0.95, 18.0, 8.0, 8.0},      // knee straightens before the heel lands
};
constexpr int32_t WalkKeyCount = sizeof WalkKeys / sizeof WalkKeys[0];
// The foot is on the ground from the heel strike at phase 0 to toe-off.
constexpr double StanceEnd = 0.6;
// A swinging foot stays this many pixels clear of the ground.
constexpr int64_t SwingClearance = 4;

double KeyValue(int32_t index, int32_t joint) {
    const Key& key = WalkKeys[(index % WalkKeyCount + WalkKeyCount) % WalkKeyCount];
    return joint == 0 ? key.hip : joint == 1 ? key.knee : key.foot;
}

double KeyPhase(int32_t index) {
    const int32_t wraps = index < 0 ? -1 : index / WalkKeyCount;
    return WalkKeys[index - wraps * WalkKeyCount].phase + wraps;
}

double JointAt(double phase, int32_t joint) {
    int32_t i = 0;
    while (i + 1 < WalkKeyCount && WalkKeys[i + 1].phase <= phase) {
        ++i;
    }
    const double p0 = KeyPhase(i), p1 = KeyPhase(i + 1);
    const double v0 = KeyValue(i, joint), v1 = KeyValue(i + 1, joint);
    const double m0 = (v1 - KeyValue(i - 1, joint)) / (p1 - KeyPhase(i - 1)) * (p1 - p0);
    const double m1 = (KeyValue(i + 2, joint) - v0) / (KeyPhase(i + 2) - p0) * (p1 - p0);
    const double t = (phase - p0) / (p1 - p0);
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * v0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * v1 +
           (t3 - t2) * m1;
}

// Angle-table steps (256 to half a turn), to the nearest step.
int32_t Steps(double degrees) {
    return static_cast<int32_t>(std::lround(degrees * 256.0 / 180.0));
}

// A leg's pose as the motion file's three column values, divided by 16.
struct LegPose {
    int32_t upper, middle, lower;
};

// The pose for thigh, knee and foot angles in steps. The foot settles at
// (shin + 19 lower) / 20: pick the lower angle for it.
LegPose MakeLegPose(int32_t thigh, int32_t knee, int32_t foot) {
    const int32_t shin = thigh - knee;
    const int32_t lower = static_cast<int32_t>(std::lround((20.0 * foot - shin) / 19.0));
    return {128 - thigh, 128 - shin, 12 - lower};
}

// The screen row of the leg's lowest point, from the slice tables. The turn
// moves only columns, so the row depends on the pose alone.
int64_t LowestRow(const LegPose& pose) {
    SlicePlace places[DrawnSliceCount];
    PlaceSlices(pose.upper, pose.middle, pose.lower, places);
    int64_t lowest = 0;
    for (int32_t l = 0; l < DrawnSliceCount; ++l) {
        for (int32_t k = 0; k < SliceCount[l]; ++k) {
            lowest = std::max(lowest, ScreenRowOf(PointVertical(places[l], SliceAcross[l][k])));
        }
    }
    return lowest;
}

// The least knee bend, from `knee` on, that lifts the leg's lowest point to
// `row` or above: bending the knee only raises the foot.
LegPose BendUntilAbove(int32_t thigh, int32_t knee, int32_t foot, int64_t row) {
    constexpr int32_t MostKnee = 100;
    LegPose pose = MakeLegPose(thigh, knee, foot);
    while (LowestRow(pose) > row && knee < MostKnee) {
        pose = MakeLegPose(thigh, ++knee, foot);
    }
    return pose;
}

// The walk on the spot, from the slice tables of the model. The ground is
// where the straight stance leg reaches least far, so that every stance pose
// can meet it by bending the knee.
void MakeWalk(LegPose poses[PoseCount]) {
    int64_t ground = INT64_MAX;
    for (int32_t row = 0; row < PoseCount * StanceEnd; ++row) {
        const double phase = row / static_cast<double>(PoseCount);
        ground = std::min(
            ground, LowestRow(MakeLegPose(Steps(JointAt(phase, 0)), 0, Steps(JointAt(phase, 2)))));
    }
    for (int32_t row = 0; row < PoseCount; ++row) {
        const double phase = row / static_cast<double>(PoseCount);
        const int32_t thigh = Steps(JointAt(phase, 0));
        const int32_t foot = Steps(JointAt(phase, 2));
        if (phase < StanceEnd) {
            poses[row] = BendUntilAbove(thigh, 0, foot, ground);
        } else {
            poses[row] =
                BendUntilAbove(thigh, Steps(JointAt(phase, 1)), foot, ground - SwingClearance);
        }
    }
}

void PutLegPose(std::vector<uint8_t>& bytes, const LegPose& pose) {
    PutInt32(bytes, pose.upper * 16);
    PutInt32(bytes, pose.middle * 16);
    PutInt32(bytes, pose.lower * 16);
}

// The second leg walks the same cycle half a cycle later.
std::vector<uint8_t> MakeMotionBytes() {
    LegPose poses[PoseCount];
    MakeWalk(poses);
    std::vector<uint8_t> bytes;
    for (int32_t row = 0; row < PoseCount; ++row) {
        PutLegPose(bytes, poses[row]);
        PutLegPose(bytes, poses[(row + PoseCount / 2) % PoseCount]);
    }
    return bytes;
}

// Every splat of every pose at every turn must lie inside the frame. Rows
// don't depend on the turn; a column is monotonic in sinTurn * P + cosTurn * a,
// so per horizontal P only the points of least and greatest a can be extreme.
bool CheckFigureBounds(char* reason, size_t reasonSize) {
    std::vector<std::pair<int64_t, int64_t>> points;
    for (int32_t row = 0; row < PoseCount; ++row) {
        points.clear();
        for (int32_t limb = 0; limb < 2; ++limb) {
            const int32_t* motion = &MotionTable[row][3 * limb];
            const int64_t mirror = limb == 0 ? 1 : -1;
            SlicePlace places[DrawnSliceCount];
            PlaceSlices(motion[0], motion[1], motion[2], places);
            for (int32_t l = 0; l < DrawnSliceCount; ++l) {
                for (int32_t k = 0; k < SliceCount[l]; ++k) {
                    const int64_t screenRow =
                        ScreenRowOf(PointVertical(places[l], SliceAcross[l][k]));
                    if (screenRow < 0 || screenRow > SplatRowMax) {
                        std::snprintf(reason, reasonSize, "pose %d reaches row %lld", row,
                                      static_cast<long long>(screenRow));
                        return false;
                    }
                    points.emplace_back(PointHorizontal(places[l], SliceAcross[l][k]),
                                        mirror * SliceSide[l][k]);
                }
            }
        }
        std::sort(points.begin(), points.end());
        std::vector<std::pair<int64_t, int64_t>> extremes;
        for (size_t i = 0; i < points.size(); ++i) {
            if (i == 0 || i + 1 == points.size() || points[i - 1].first != points[i].first ||
                points[i + 1].first != points[i].first) {
                extremes.push_back(points[i]);
            }
        }
        for (int32_t turn = 0; turn < 512; ++turn) {
            for (const auto& [horizontal, a] : extremes) {
                const int64_t column =
                    ScreenColumnOf(horizontal, a, SineTable[turn], CosineTable[turn]);
                if (column < 0 || column > SplatColumnMax) {
                    std::snprintf(reason, reasonSize, "pose %d at turn %d reaches column %lld", row,
                                  turn, static_cast<long long>(column));
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

bool MakeFigure(const std::filesystem::path& dir) {
    const std::vector<uint8_t> model = MakeModelBytes();
    char reason[160];
    if (BuildSliceTables(model.data(), reason, sizeof reason) >= 0) {
        std::fprintf(stderr, "pliv-make-data: the figure model is unusable: %s\n", reason);
        return false;
    }
    BuildAngleTables();
    const std::vector<uint8_t> motion = MakeMotionBytes();
    BuildMotionTable(motion.data(), motion.size());
    if (!CheckFigureBounds(reason, sizeof reason)) {
        std::fprintf(stderr, "pliv-make-data: the figure leaves the frame: %s\n", reason);
        return false;
    }
    return WriteWholeFile(dir / ModelFileName, model.data(), model.size()) &&
           WriteWholeFile(dir / MotionFileName, motion.data(), motion.size());
}
