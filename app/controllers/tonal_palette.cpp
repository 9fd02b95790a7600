/*
 * Converts colours between sRGB and CIE L*a*b* under a D65 white point and builds colours of one
 * fixed hue and chroma at any lightness. Colours go in through toLab, which linearizes the sRGB
 * channels, maps them to XYZ and then to Lab. fromColor keeps only the polar hue and chroma of
 * that Lab value. tone() goes the other way: from Lab to linear RGB, then to an 8-bit QColor,
 * shrinking chroma when the colour falls outside sRGB. luminance and contrast compute the WCAG
 * measures from the same linearized channels.
 */
#include "tonal_palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// D65 white point.
constexpr double kWhiteX = 0.95047, kWhiteY = 1.0, kWhiteZ = 1.08883;
// Threshold and slope where the Lab curve switches between its cube-root and straight-line parts;
// labF and labFInverse use the same pair so the two directions meet.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

// Takes a gamma-encoded sRGB channel in 0..1 to linear light; values up to 0.04045 are on the
// straight-line segment.
double linearize(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double delinearize(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double labF(double t) {
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

// Dark values, whose cube falls below the threshold, take the linear branch, so low L* round-trips
// through toLab.
double labFInverse(double f) {
    const double cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

// The result may fall outside 0..1 on any channel; inGamut relies on that to reject colours sRGB
// cannot show.
std::array<double, 3> labToLinearRgb(double l, double a, double b) {
    const double fy = (l + 16.0) / 116.0;
    const double x = kWhiteX * labFInverse(fy + a / 500.0);
    const double y = kWhiteY * labFInverse(fy);
    const double z = kWhiteZ * labFInverse(fy - b / 200.0);
    return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
            -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

bool inGamut(const std::array<double, 3> &rgb) {
    // Tolerates rounding error, so a colour lying exactly on the gamut edge still counts as
    // inside.
    constexpr double slack = 1e-9;
    return std::all_of(rgb.cbegin(), rgb.cend(),
                       [](double c) { return c >= -slack && c <= 1.0 + slack; });
}

QColor fromLinear(const std::array<double, 3> &rgb) {
    const auto channel = [](double c) {
        return std::clamp(int(std::lround(delinearize(std::clamp(c, 0.0, 1.0)) * 255.0)), 0, 255);
    };
    return QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}

} // namespace

TonalPalette::Lab TonalPalette::toLab(const QColor &color) {
    const QColor rgb = color.toRgb();
    const double r = linearize(rgb.redF()), g = linearize(rgb.greenF()), b = linearize(rgb.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kWhiteX), fy = labF(y / kWhiteY), fz = labF(z / kWhiteZ);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

TonalPalette TonalPalette::fromColor(const QColor &color) {
    const Lab lab = toLab(color);
    // Hue in degrees, moved into 0..360: a = 0, b = -10 gives atan2 = -90°, stored as 270°, and
    // chroma 10.
    double hue = std::atan2(lab.b, lab.a) * 180.0 / std::numbers::pi;
    if (hue < 0)
        hue += 360.0;
    return TonalPalette(hue, std::hypot(lab.a, lab.b));
}

QColor TonalPalette::tone(double tone) const {
    // The ends skip the search and return exact black or white.
    if (tone <= 0)
        return QColor(0, 0, 0);
    if (tone >= 100)
        return QColor(255, 255, 255);
    const double radians = m_hue * std::numbers::pi / 180.0;
    const auto at = [&](double chroma) {
        return labToLinearRgb(tone, chroma * std::cos(radians), chroma * std::sin(radians));
    };
    if (inGamut(at(m_chroma)))
        return fromLinear(at(m_chroma));
    // The most colourful in-gamut colour of this tone and hue.
    double low = 0, high = m_chroma;
    // Each round halves [low, high], so 24 rounds leave a width of m_chroma / 2^24, about 6e-6 for
    // chroma 100; low only ever takes chromas that tested in gamut.
    for (int i = 0; i < 24; ++i) {
        const double mid = (low + high) / 2;
        (inGamut(at(mid)) ? low : high) = mid;
    }
    return fromLinear(at(low));
}

double TonalPalette::luminance(const QColor &color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linearize(rgb.redF()) + 0.7152 * linearize(rgb.greenF()) +
           0.0722 * linearize(rgb.blueF());
}

double TonalPalette::contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    // The order of the arguments does not matter: black against white gives (1 + 0.05) / (0 +
    // 0.05) = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
