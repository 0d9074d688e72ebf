// Sine and cosine in double-double arithmetic: the argument is reduced by a
// multiple of π/2 held to 212 bits, and the series of the remainder, at most
// π/4, is summed, quickly to about 2^-62 and, where that is too close to a
// halfway point to tell the rounding, to about 2^-100.
#include "base/exact_sine.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace {

// A value as the unevaluated sum of two doubles, `lo` below half an ulp of `hi`.
struct DoubleDouble {
    double hi;
    double lo;
};

// π/2 as four doubles, each the nearest to what the ones before leave.
constexpr double HalfPi1 = 0x1.921fb54442d18p+0;
constexpr double HalfPi2 = 0x1.1a62633145c07p-54;
constexpr double HalfPi3 = -0x1.f1976b7ed8fbcp-110;
constexpr double HalfPi4 = 0x1.4cf98e804177dp-164;
// The double nearest 2/π; the quotient need only be near the nearest whole.
constexpr double TwoOverPi = 0x1.45f306dc9c883p-1;
// Below this the remainder by four parts of π/2 is exact to double-double;
// above it the argument is first brought below by the double nearest 2π.
constexpr double ReductionLimit = 0x1p30;
constexpr double TwoPi = 2 * HalfPi1;
// Veltkamp's splitting constant, 2^27 + 1: halves of 26 bits multiply exactly.
constexpr double SplitFactor = 134217729.0;
constexpr int32_t QuadrantsPerTurn = 4;

// a + b exactly, when |a| >= |b|.
constexpr DoubleDouble AddOrdered(double a, double b) {
    const double sum = a + b;
    return {sum, b - (sum - a)};
}

// a + b exactly, whatever their sizes.
constexpr DoubleDouble AddExactly(double a, double b) {
    const double sum = a + b;
    const double bPart = sum - a;
    return {sum, (a - (sum - bPart)) + (b - bPart)};
}

// a × b exactly, from halves that multiply without rounding.
constexpr DoubleDouble MultiplyExactly(double a, double b) {
    const double product = a * b;
    const double aSplit = SplitFactor * a;
    const double aHi = aSplit - (aSplit - a);
    const double aLo = a - aHi;
    const double bSplit = SplitFactor * b;
    const double bHi = bSplit - (bSplit - b);
    const double bLo = b - bHi;
    return {product, ((aHi * bHi - product) + aHi * bLo + aLo * bHi) + aLo * bLo};
}

constexpr DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble high = AddExactly(a.hi, b.hi);
    const DoubleDouble low = AddExactly(a.lo, b.lo);
    const DoubleDouble sum = AddOrdered(high.hi, high.lo + low.hi);
    return AddOrdered(sum.hi, sum.lo + low.lo);
}

constexpr DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble product = MultiplyExactly(a.hi, b.hi);
    return AddOrdered(product.hi, product.lo + (a.hi * b.lo + a.lo * b.hi));
}

constexpr DoubleDouble Divide(DoubleDouble a, double b) {
    const double first = a.hi / b;
    const DoubleDouble back = MultiplyExactly(first, b);
    const DoubleDouble rest = AddExactly(a.hi, -back.hi);
    const double second = (rest.hi + ((rest.lo - back.lo) + a.lo)) / b;
    return AddOrdered(first, second);
}

constexpr DoubleDouble Negate(DoubleDouble a) {
    return {-a.hi, -a.lo};
}

// The series of sin(r)/r and cos(r) in powers of r²: the coefficients
// ±1/(2n+1)! and ±1/(2n)!, in double-double, worked out when compiled by
// the same exact steps as at run time.
constexpr int32_t SeriesTerms = 15;
using Series = std::array<DoubleDouble, SeriesTerms>;

// `first` is 1 for the sine's series, 0 for the cosine's.
constexpr Series MakeSeries(int32_t first) {
    Series series{};
    DoubleDouble term{1.0, 0.0};
    for (int32_t n = 0; n < SeriesTerms; ++n) {
        series[n] = term;
        const int32_t power = first + 2 * n;
        term = Negate(Divide(term, static_cast<double>((power + 1) * (power + 2))));
    }
    return series;
}

constexpr Series SineSeries = MakeSeries(1);
constexpr Series CosineSeries = MakeSeries(0);

// How many terms of a series are summed, and how many of them in
// double-double; the rest are summed in double precision alone.
struct SeriesSum {
    int32_t terms;
    int32_t doubleDoubleTerms;
};
// For the sine's series and the cosine's: the first term left out is below
// 2^-107 of the sum, and every term left to double precision below 2^-53, so
// the result is within a few units of 2^-100.
constexpr SeriesSum PreciseSums[2] = {{15, 8}, {15, 9}};
// The first term left out is below 2^-68 of the sum, and every term left to
// double precision below 2^-13: the result is within QuickError of the exact
// value, relative, and so usually rounds as the precise one does.
constexpr SeriesSum QuickSums[2] = {{10, 3}, {10, 4}};
constexpr double QuickError = 0x1p-62;

// The series at r², summed from its smallest term. Each term is at most a
// tenth of the one before, so the sums in double-double never cancel.
DoubleDouble SumSeries(const Series& series, SeriesSum sum, DoubleDouble square) {
    double tail = series[sum.terms - 1].hi;
    for (int32_t n = sum.terms - 2; n >= sum.doubleDoubleTerms; --n) {
        tail = series[n].hi + square.hi * tail;
    }
    DoubleDouble total{tail, 0.0};
    for (int32_t n = sum.doubleDoubleTerms - 1; n >= 0; --n) {
        const DoubleDouble product = Multiply(square, total);
        const DoubleDouble high = AddExactly(series[n].hi, product.hi);
        total = AddOrdered(high.hi, high.lo + (series[n].lo + product.lo));
    }
    return total;
}

// x less the nearest multiple of π/2, and that multiple's quadrant, 0 to 3.
DoubleDouble ReduceArgument(double x, int32_t* quadrant) {
    if (std::fabs(x) >= ReductionLimit) {
        x = std::fmod(x, TwoPi);
    }
    const double k = std::floor(x * TwoOverPi + 0.5);
    // Below 2^30 the multiple is a whole number far inside 64 bits.
    *quadrant = static_cast<int32_t>(static_cast<int64_t>(k) & (QuadrantsPerTurn - 1));
    if (k == 0.0) {
        return {x, 0.0};
    }
    // x and k × HalfPi1 lie within a factor of two: their difference is exact.
    const DoubleDouble first = MultiplyExactly(k, HalfPi1);
    DoubleDouble rest = AddExactly(x - first.hi, -first.lo);
    rest = Add(rest, Negate(MultiplyExactly(k, HalfPi2)));
    rest = Add(rest, Negate(MultiplyExactly(k, HalfPi3)));
    return Add(rest, {-k * HalfPi4, 0.0});
}

// sin(r) for an even quadrant, cos(r) for an odd one.
DoubleDouble EvaluateRemainder(DoubleDouble r, int32_t quadrant, const SeriesSum (&sums)[2]) {
    const DoubleDouble square = Multiply(r, r);
    if (quadrant % 2 == 0) {
        return Multiply(r, SumSeries(SineSeries, sums[0], square));
    }
    return SumSeries(CosineSeries, sums[1], square);
}

// sin(x + quarterTurns × π/2), rounded to nearest: from the quick sum when
// both ends of its error round alike, else from the precise one.
double ComputeTurnedSine(double x, int32_t quarterTurns) {
    int32_t quadrant = 0;
    const DoubleDouble r = ReduceArgument(x, &quadrant);
    quadrant = (quadrant + quarterTurns) % QuadrantsPerTurn;
    const DoubleDouble quick = EvaluateRemainder(r, quadrant, QuickSums);
    const double error = std::fabs(quick.hi) * QuickError;
    const double below = quick.hi + (quick.lo - error);
    const double above = quick.hi + (quick.lo + error);
    const double rounded = below == above ? below : EvaluateRemainder(r, quadrant, PreciseSums).hi;
    return quadrant >= QuadrantsPerTurn / 2 ? -rounded : rounded;
}

}  // namespace

double ComputeSine(double x) {
    // Zero keeps its sign; infinities and NaN give NaN.
    if (x == 0.0 || !std::isfinite(x)) {
        return x == 0.0 ? x : x - x;
    }
    return ComputeTurnedSine(x, 0);
}

double ComputeCosine(double x) {
    if (!std::isfinite(x)) {
        return x - x;
    }
    return ComputeTurnedSine(x, 1);
}
