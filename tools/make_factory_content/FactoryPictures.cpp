#include "FactoryPictures.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace FactoryPictures
{
    namespace
    {
        using FactoryCatalogue::Drawing;

        constexpr double pi = 3.14159265358979323846;
        constexpr double pixel = 1.0 / coverSize;

        struct Rgb
        {
            double r, g, b;
        };

        Rgb rgbOf (juce::uint32 argb)
        {
            return { ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0 };
        }

        Rgb mix (Rgb a, Rgb b, double t)
        {
            t = std::clamp (t, 0.0, 1.0);
            return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
        }

        Rgb shade (Rgb a, double k)     { return { a.r * k, a.g * k, a.b * k }; }
        Rgb add (Rgb a, Rgb b)          { return { a.r + b.r, a.g + b.g, a.b + b.b }; }

        const Rgb white { 1.0, 1.0, 1.0 };
        const Rgb black { 0.0, 0.0, 0.0 };

        /** Coverage of a shape at a signed distance (negative inside), smoothed over a pixel. */
        double fill (double distance, double soft = pixel)
        {
            return std::clamp (0.5 - distance / soft, 0.0, 1.0);
        }

        double smoothstep (double from, double to, double x)
        {
            const double t = std::clamp ((x - from) / (to - from), 0.0, 1.0);
            return t * t * (3.0 - 2.0 * t);
        }

        double circle (double x, double y, double cx, double cy, double r)
        {
            return std::hypot (x - cx, y - cy) - r;
        }

        /** A rectangle centred at (cx, cy) of half sizes hx, hy, its corners rounded by r. */
        double box (double x, double y, double cx, double cy, double hx, double hy, double r = 0.0)
        {
            const double qx = std::abs (x - cx) - hx + r, qy = std::abs (y - cy) - hy + r;
            return std::hypot (std::max (qx, 0.0), std::max (qy, 0.0)) + std::min (std::max (qx, qy), 0.0) - r;
        }

        double segment (double x, double y, double ax, double ay, double bx, double by)
        {
            const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
            const double h = std::clamp ((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            return std::hypot (px - dx * h, py - dy * h);
        }

        /** A repeatable hash of a lattice point, 0..1. */
        double hash (int x, int y, int seed)
        {
            uint32_t h = (uint32_t) x * 374761393u + (uint32_t) y * 668265263u + (uint32_t) seed * 2246822519u;
            h = (h ^ (h >> 13)) * 1274126177u;
            h ^= h >> 16;
            return h / 4294967295.0;
        }

        double valueNoise (double x, double y, int seed)
        {
            const int ix = (int) std::floor (x), iy = (int) std::floor (y);
            const double fx = x - ix, fy = y - iy;
            const double sx = fx * fx * (3.0 - 2.0 * fx), sy = fy * fy * (3.0 - 2.0 * fy);
            const double a = hash (ix, iy, seed), b = hash (ix + 1, iy, seed);
            const double c = hash (ix, iy + 1, seed), d = hash (ix + 1, iy + 1, seed);
            return a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy;
        }

        /** Noise of several octaves, about 0..1. */
        double fbm (double x, double y, int octaves, int seed)
        {
            double sum = 0.0, amplitude = 0.5, total = 0.0;
            for (int o = 0; o < octaves; ++o)
            {
                sum += amplitude * valueNoise (x, y, seed + o * 101);
                total += amplitude;
                x *= 2.03;
                y *= 2.03;
                amplitude *= 0.5;
            }
            return sum / total;
        }

        struct Palette
        {
            Rgb background, main, accent;
        };

        //==========================================================================================
        // The covers

        // Three glowing traces of a sound wave across a dark screen with a faint grid.
        Rgb waveform (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, shade (p.main, 0.25), 1.0 - std::hypot (x - 0.5, y - 0.5));
            const double grid = std::min (std::abs (std::fmod (x * 8.0, 1.0) - 0.5), std::abs (std::fmod (y * 8.0, 1.0) - 0.5));
            colour = mix (colour, shade (p.main, 0.35), 0.25 * fill (0.5 - grid - 0.02, 0.02));

            const double envelope = std::sin (pi * x);
            const struct { double frequency, amplitude, phase, width; } traces[] = {
                { 2.0, 0.28, 0.00, 0.010 }, { 5.0, 0.16, 0.30, 0.007 }, { 11.0, 0.07, 0.70, 0.005 } };
            for (const auto& trace : traces)
            {
                const double ty = 0.5 + trace.amplitude * envelope * std::sin (2.0 * pi * (trace.frequency * x + trace.phase));
                const double d = std::abs (y - ty);
                colour = add (colour, shade (p.main, 0.5 * std::exp (-d / 0.03)));
                colour = mix (colour, p.accent, fill (d - trace.width));
            }
            return colour;
        }

        // A mixing desk from above: six fader slots, their caps at different heights, meters lit.
        Rgb faders (const Palette& p, double x, double y)
        {
            auto colour = mix (shade (p.background, 1.4), p.background, y);
            for (int i = 0; i < 6; ++i)
            {
                const double cx = 0.14 + i * 0.145;
                const double level = 0.25 + 0.5 * hash (i, 3, 7);
                colour = mix (colour, black, 0.8 * fill (box (x, y, cx, 0.52, 0.012, 0.36, 0.01)));
                for (int tick = 0; tick < 9; ++tick)
                    colour = mix (colour, shade (p.main, 0.7), fill (box (x, y, cx - 0.045, 0.2 + tick * 0.08, 0.012, 0.002)));
                const bool lit = y > 0.16 + 0.72 * (1.0 - level);
                const double meter = box (x, y, cx + 0.04, 0.52, 0.008, 0.36, 0.004);
                colour = mix (colour, lit ? mix (p.accent, p.main, (y - 0.2) * 1.2) : shade (p.background, 0.7), fill (meter));
                const double cap = box (x, y, cx, 0.16 + 0.72 * (1.0 - level), 0.04, 0.028, 0.008);
                colour = mix (colour, black, 0.5 * fill (cap - 0.01, 0.02));
                colour = mix (colour, mix (p.main, white, 0.3 + 0.4 * (0.16 + 0.72 * (1.0 - level) - y) / 0.03), fill (cap));
                colour = mix (colour, shade (p.main, 0.4), fill (box (x, y, cx, 0.16 + 0.72 * (1.0 - level), 0.036, 0.002)));
            }
            return colour;
        }

        // Bands of waves from a pale sky down into the deep, each crest lit.
        Rgb waves (const Palette& p, double x, double y)
        {
            auto colour = mix (p.accent, p.main, y * 2.5);
            for (int band = 0; band < 6; ++band)
            {
                const double base = 0.3 + band * 0.13;
                const double crest = base + 0.035 * std::sin (2.0 * pi * (x * (1.5 + band * 0.4) + band * 0.37))
                                     + 0.02 * std::sin (2.0 * pi * (x * (3.7 + band) + band * 0.11))
                                     + 0.015 * (fbm (x * 6.0, band * 3.0, 3, 11) - 0.5);
                const double depth = band / 5.0;
                const auto water = mix (p.main, p.background, depth * 0.9 + (y - crest) * 1.5);
                colour = mix (colour, water, fill (crest - y, 1.5 * pixel));
                colour = mix (colour, mix (p.accent, white, 0.4), fill (std::abs (y - crest) - 0.004) * (1.0 - depth * 0.7));
            }
            return colour;
        }

        // Sparks rising from a glow at the bottom of a dark frame.
        Rgb embers (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, p.main, 0.8 * std::pow (std::max (0.0, y - 0.2), 2.0) * (1.0 - std::abs (x - 0.5)));
            colour = add (colour, shade (p.accent, 0.35 * std::exp (-circle (x, y, 0.5, 1.05, 0.0) / 0.25)));
            for (int i = 0; i < 90; ++i)
            {
                const double sy = hash (i, 1, 3);
                const double sx = hash (i, 2, 3) + 0.05 * std::sin (sy * 12.0 + i);
                const double radius = 0.003 + 0.01 * hash (i, 3, 3) * sy;
                const double d = circle (x, y, sx, sy, radius);
                const auto spark = mix (p.accent, p.main, 1.0 - sy);
                colour = add (colour, shade (spark, 0.5 * std::exp (-std::max (d, 0.0) / (radius * 2.0)) * sy));
                colour = mix (colour, mix (spark, white, 0.5), fill (d));
            }
            return colour;
        }

        // The sun coming up behind three ranges of hills.
        Rgb sunrise (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, p.main, std::pow (y / 0.62, 1.6));
            const double sun = circle (x, y, 0.62, 0.6, 0.14);
            colour = add (colour, shade (p.accent, 0.4 * std::exp (-std::max (sun, 0.0) / 0.08)));
            colour = mix (colour, p.accent, fill (sun));
            for (int range = 0; range < 3; ++range)
            {
                const double ridge = 0.58 + range * 0.12 - 0.06 * std::sin (2.0 * pi * (x * (0.7 + range * 0.45) + range * 0.3))
                                     - 0.03 * std::sin (2.0 * pi * (x * (2.1 + range) + 0.5));
                const auto hill = mix (shade (p.main, 0.55), shade (p.background, 0.35), range / 2.0 + (y - ridge) * 0.5);
                colour = mix (colour, hill, fill (ridge - y, 1.5 * pixel));
            }
            return colour;
        }

        // Panes of coloured glass between dark leading, lit from the middle.
        Rgb stainedGlass (const Palette& p, double x, double y)
        {
            const double scale = 7.0;
            const double gx = x * scale, gy = y * scale;
            double nearest = 10.0, second = 10.0;
            int cellX = 0, cellY = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                {
                    const int cx = (int) std::floor (gx) + i, cy = (int) std::floor (gy) + j;
                    const double px = cx + 0.15 + 0.7 * hash (cx, cy, 21), py = cy + 0.15 + 0.7 * hash (cx, cy, 22);
                    const double d = std::hypot (gx - px, gy - py);
                    if (d < nearest)
                    {
                        second = nearest;
                        nearest = d;
                        cellX = cx;
                        cellY = cy;
                    }
                    else if (d < second)
                    {
                        second = d;
                    }
                }
            const double pick = hash (cellX, cellY, 23);
            auto pane = pick < 0.4 ? p.main : pick < 0.7 ? p.accent : pick < 0.85 ? mix (p.main, p.accent, 0.5) : mix (p.accent, white, 0.5);
            pane = shade (pane, 0.55 + 0.6 * (1.0 - std::hypot (x - 0.5, y - 0.45)) * (0.8 + 0.2 * hash (cellX, cellY, 24)));
            const double lead = (second - nearest) / scale;
            return mix (shade (p.background, 0.6), pane, fill (0.006 - lead, 1.5 * pixel));
        }

        // A road to the horizon under a striped setting sun, the ground a glowing grid.
        Rgb nightRoad (const Palette& p, double x, double y)
        {
            const double horizon = 0.58;
            if (y < horizon)
            {
                auto colour = mix (p.background, shade (p.main, 0.6), std::pow (y / horizon, 2.0));
                const double sun = circle (x, y, 0.5, horizon - 0.02, 0.2);
                const bool cut = y > horizon - 0.14 && std::fmod ((horizon - y) * 60.0, 2.0) < 0.7 + (horizon - y) * 8.0;
                colour = add (colour, shade (p.main, 0.3 * std::exp (-std::max (sun, 0.0) / 0.06)));
                if (! cut)
                    colour = mix (colour, mix (p.accent, p.main, (y - 0.36) / 0.2), fill (sun));
                return colour;
            }
            const double depth = (y - horizon) / (1.0 - horizon);
            auto colour = mix (p.background, shade (p.main, 0.15), depth);
            const double z = 0.06 / (depth + 0.02);
            const double rows = std::abs (std::fmod (z * 4.0, 1.0) - 0.5);
            const double lane = (x - 0.5) / (depth + 0.02);
            const double columns = std::abs (std::fmod (lane * 2.0 + 100.5, 1.0) - 0.5);
            colour = add (colour, shade (p.main, 0.5 * std::exp (-rows / 0.08) * depth));
            colour = mix (colour, p.main, fill (rows - 0.04, 0.04) * depth);
            colour = add (colour, shade (p.accent, 0.4 * std::exp (-columns / 0.06) * depth));
            colour = mix (colour, p.accent, fill (columns - 0.03, 0.03) * std::sqrt (depth));
            colour = mix (colour, black, 0.7 * fill (std::abs (x - 0.5) - 0.04 * depth - 0.002));
            return colour;
        }

        // Copper traces and pads on a circuit board around a chip.
        Rgb circuit (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, shade (p.background, 1.5), fbm (x * 30.0, y * 30.0, 2, 5) * 0.5);
            const double cells = 12.0;
            const double gx = x * cells, gy = y * cells;
            const int ix = (int) std::floor (gx), iy = (int) std::floor (gy);
            double trace = 1.0, pad = 1.0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                {
                    const int cx = ix + i, cy = iy + j;
                    const double h = hash (cx, cy, 41);
                    const double ax = cx + 0.5, ay = cy + 0.5;
                    if (h < 0.35)
                        trace = std::min (trace, segment (gx, gy, ax, ay, ax + 1.0, ay));
                    else if (h < 0.65)
                        trace = std::min (trace, segment (gx, gy, ax, ay, ax, ay + 1.0));
                    else if (h < 0.8)
                        trace = std::min (trace, segment (gx, gy, ax, ay, ax + 1.0, ay + 1.0));
                    if (hash (cx, cy, 42) < 0.3)
                        pad = std::min (pad, std::hypot (gx - ax, gy - ay) - 0.16);
                }
            colour = mix (colour, p.main, fill (trace / cells - 0.006));
            colour = mix (colour, p.accent, fill (pad / cells));
            colour = mix (colour, p.background, fill (pad / cells + 0.006));
            const double chip = box (x, y, 0.5, 0.5, 0.16, 0.16, 0.01);
            for (int pin = 0; pin < 6; ++pin)
            {
                const double along = 0.37 + pin * 0.052;
                const double pins = std::min ({ box (x, y, along, 0.5, 0.008, 0.2), box (x, y, 0.5, along, 0.2, 0.008) });
                colour = mix (colour, p.accent, fill (pins));
            }
            colour = mix (colour, black, 0.5 * fill (chip - 0.012, 0.02));
            colour = mix (colour, mix (shade (p.background, 0.4), black, y - 0.34), fill (chip));
            colour = mix (colour, shade (p.main, 0.6), fill (circle (x, y, 0.4, 0.4, 0.018)));
            return colour;
        }

        // Sand dunes under a pale sky, each lit on one side of its ridge.
        Rgb dunes (const Palette& p, double x, double y)
        {
            auto colour = mix (mix (p.background, white, 0.35), p.background, y * 2.0);
            colour = mix (colour, mix (p.main, white, 0.7), fill (circle (x, y, 0.78, 0.2, 0.06)));
            for (int dune = 0; dune < 4; ++dune)
            {
                const double peakX = 0.15 + 0.27 * dune + 0.1 * hash (dune, 0, 61);
                const double height = 0.42 + dune * 0.13;
                const double top = height - 0.16 * std::exp (-std::pow ((x - peakX) / (0.22 + 0.05 * dune), 2.0));
                const bool lit = x < peakX + 0.04 * (y - top) * 10.0;
                auto sand = lit ? mix (p.main, white, 0.25 - dune * 0.05) : mix (p.main, p.accent, 0.45 + dune * 0.05);
                sand = mix (sand, p.accent, (y - top) * 0.8 + 0.06 * std::sin ((x * 60.0 + y * 140.0) + dune));
                colour = mix (colour, sand, fill (top - y, 1.5 * pixel));
            }
            return colour;
        }

        // A flower seen from above: three rings of petals round a bright heart.
        Rgb bloom (const Palette& p, double x, double y)
        {
            const double dx = x - 0.5, dy = y - 0.5;
            const double r = std::hypot (dx, dy), a = std::atan2 (dy, dx);
            auto colour = mix (shade (p.main, 0.25), p.background, r * 1.8);
            const struct { int petals; double length, turn, light; } rings[] = {
                { 8, 0.46, 0.0, 0.55 }, { 8, 0.34, pi / 8.0, 0.8 }, { 6, 0.22, 0.2, 1.05 } };
            for (const auto& ring : rings)
            {
                const double petal = std::abs (std::cos (ring.petals * 0.5 * (a + ring.turn)));
                const double edge = ring.length * std::pow (petal, 0.6);
                const auto tint = shade (mix (p.main, white, 0.35 * (1.0 - r / ring.length)), ring.light);
                colour = mix (colour, mix (tint, shade (p.main, 0.5), petal < 0.2 ? 0.5 : 0.0), fill (r - edge, 1.5 * pixel));
            }
            const double heart = r - 0.07;
            colour = mix (colour, mix (p.accent, white, 0.5 * fbm (x * 60.0, y * 60.0, 2, 71)), fill (heart));
            return colour;
        }

        //==========================================================================================
        // The stock images

        // Shapes on paper, overlapping: a disc, a triangle, a tilted bar, a half disc and stripes.
        Rgb abstract (const Palette& p, double x, double y)
        {
            auto colour = p.background;
            colour = mix (colour, p.main, 0.9 * fill (circle (x, y, 0.36, 0.4, 0.24)));
            const double tx = x - 0.66, ty = y - 0.62;
            const double triangle = std::max ({ -ty - 0.22, ty * 0.5 + tx * 0.866 - 0.11, ty * 0.5 - tx * 0.866 - 0.11 });
            colour = mix (colour, mix (colour, p.accent, 0.85), fill (triangle));
            const double c = std::cos (0.5), s = std::sin (0.5);
            const double bx = (x - 0.55) * c + (y - 0.3) * s, by = -(x - 0.55) * s + (y - 0.3) * c;
            colour = mix (colour, shade (p.accent, 0.25), fill (box (bx, by, 0.0, 0.0, 0.32, 0.025)));
            const double half = std::max (circle (x, y, 0.22, 0.84, 0.14), 0.84 - y);
            colour = mix (colour, mix (p.main, p.background, 0.4), fill (half));
            if (x > 0.72 && y < 0.3)
                colour = mix (colour, shade (p.main, 0.35), fill (std::abs (std::fmod (x * 40.0, 1.0) - 0.5) - 0.22, 0.04));
            return colour;
        }

        // A sewing button with four holes and a cross of thread, on woven cloth.
        Rgb button (const Palette& p, double x, double y)
        {
            const double weave = 0.5 + 0.25 * std::sin (x * 2.0 * pi * 48.0) * std::sin (y * 2.0 * pi * 48.0)
                                 + 0.25 * (fbm (x * 20.0, y * 20.0, 2, 81) - 0.5);
            auto colour = shade (p.background, 0.8 + 0.35 * weave);
            const double body = circle (x, y, 0.5, 0.5, 0.34);
            colour = mix (colour, black, 0.45 * fill (circle (x, y, 0.52, 0.53, 0.34), 0.04));
            colour = mix (colour, mix (shade (p.main, 1.15), shade (p.main, 0.7), (x + y) * 0.7 - 0.2), fill (body));
            colour = mix (colour, shade (p.main, 0.75), fill (std::abs (circle (x, y, 0.5, 0.5, 0.27)) - 0.012));
            for (int h = 0; h < 4; ++h)
            {
                const double hx = 0.5 + (h % 2 == 0 ? -0.08 : 0.08), hy = 0.5 + (h < 2 ? -0.08 : 0.08);
                colour = mix (colour, p.accent, fill (circle (x, y, hx, hy, 0.035)));
            }
            const double thread = std::min (segment (x, y, 0.42, 0.42, 0.58, 0.58), segment (x, y, 0.58, 0.42, 0.42, 0.58));
            colour = mix (colour, mix (white, p.background, 0.3), fill (thread - 0.012));
            return colour;
        }

        // A dartboard: twenty sectors, the double and treble rings, the bull.
        Rgb darts (const Palette& p, double x, double y)
        {
            const double dx = x - 0.5, dy = y - 0.5;
            const double r = std::hypot (dx, dy);
            const int sector = (int) std::floor ((std::atan2 (dy, dx) + pi + pi / 20.0) / (2.0 * pi) * 20.0) % 20;
            const bool even = sector % 2 == 0;
            const Rgb green { 0.1, 0.55, 0.25 };
            auto colour = mix (p.background, shade (p.background, 1.6), 0.3 * fbm (x * 8.0, y * 8.0, 3, 91));
            const auto face = even ? shade (p.background, 0.4) : p.main;
            const auto ring = even ? p.accent : green;
            colour = mix (colour, shade (p.background, 0.2), fill (r - 0.47));
            colour = mix (colour, face, fill (r - 0.4));
            colour = mix (colour, ring, fill (std::abs (r - 0.385) - 0.018));
            colour = mix (colour, ring, fill (std::abs (r - 0.24) - 0.018));
            colour = mix (colour, green, fill (r - 0.045));
            colour = mix (colour, p.accent, fill (r - 0.02));
            const double wire = std::abs (std::sin ((std::atan2 (dy, dx) + pi / 20.0) * 10.0)) * r;
            colour = mix (colour, mix (white, p.main, 0.5), 0.7 * fill (wire - 0.0015) * fill (r - 0.4) * (r > 0.045 ? 1.0 : 0.0));
            return colour;
        }

        // Polished marble: pale stone crossed by turbulent grey veins and a warmer seam.
        Rgb marble (const Palette& p, double x, double y)
        {
            const double turbulence = fbm (x * 3.0, y * 3.0, 5, 101);
            const double vein = std::abs (std::sin ((x * 2.5 + y * 1.5 + turbulence * 4.0) * pi));
            const double seam = std::abs (std::sin ((x * 1.2 - y * 0.8 + fbm (x * 2.0, y * 2.0, 5, 102) * 3.0) * pi));
            auto colour = mix (p.background, shade (p.background, 0.92), fbm (x * 16.0, y * 16.0, 3, 103));
            colour = mix (colour, mix (p.background, p.main, 0.45), std::pow (1.0 - vein, 5.0));
            colour = mix (colour, p.main, 0.8 * std::pow (1.0 - vein, 40.0));
            colour = mix (colour, p.accent, 0.7 * std::pow (1.0 - seam, 12.0));
            return colour;
        }

        // A crescent moon with its craters in a sky of stars.
        Rgb moon (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, shade (p.accent, 0.35), y * 0.8);
            for (int i = 0; i < 70; ++i)
            {
                const double d = circle (x, y, hash (i, 0, 111), hash (i, 1, 111), 0.0);
                const double brightness = 0.4 + 0.6 * hash (i, 2, 111);
                colour = add (colour, shade (white, brightness * std::exp (-d / 0.004)));
            }
            const double disc = circle (x, y, 0.55, 0.45, 0.27);
            const double shadow = circle (x, y, 0.67, 0.38, 0.25);
            colour = add (colour, shade (p.accent, 0.35 * std::exp (-std::max (disc, 0.0) / 0.06)));
            const double crescent = std::max (disc, -shadow);
            const double craters = fbm (x * 14.0, y * 14.0, 4, 112);
            colour = mix (colour, shade (p.main, 0.8 + 0.35 * craters), fill (crescent));
            return colour;
        }

        // A peppermint candy: a red and white spiral, a shine, on mint green.
        Rgb peppermint (const Palette& p, double x, double y)
        {
            const double dx = x - 0.5, dy = y - 0.5;
            const double r = std::hypot (dx, dy), a = std::atan2 (dy, dx);
            auto colour = mix (p.background, shade (p.background, 0.8), r);
            colour = mix (colour, black, 0.3 * fill (circle (x, y, 0.52, 0.53, 0.36), 0.05));
            const double swirl = std::sin (a * 8.0 + r * 18.0);
            const auto candy = mix (p.main, p.accent, smoothstep (-0.1, 0.1, swirl));
            colour = mix (colour, candy, fill (r - 0.36));
            colour = mix (colour, shade (p.accent, 0.7), fill (std::abs (r - 0.36) - 0.008));
            colour = mix (colour, white, 0.6 * fill (circle (x, y, 0.4, 0.36, 0.07), 0.05));
            return colour;
        }

        // A persimmon with its four-leafed calyx and stem, lit from the upper left.
        Rgb persimmon (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, shade (p.background, 0.85), y);
            colour = mix (colour, shade (p.background, 0.6), 0.6 * fill (circle (x, y * 1.6, 0.52, 0.86 * 1.6, 0.3), 0.05));
            const double fx = (x - 0.5) / 1.12, fy = y - 0.56;
            const double fruit = std::hypot (fx, fy) - 0.3;
            const double light = 1.0 - std::hypot (x - 0.38, y - 0.42) * 1.6;
            colour = mix (colour, mix (shade (p.main, 0.65), mix (p.main, white, 0.35), light), fill (fruit));
            const double dx = x - 0.5, dy = y - 0.3;
            const double a = std::atan2 (dy, dx), r = std::hypot (dx, dy);
            const double leaf = r - 0.13 * std::pow (std::abs (std::cos (2.0 * (a + pi / 4.0))), 0.5);
            colour = mix (colour, mix (p.accent, black, r * 2.0), fill (leaf));
            colour = mix (colour, shade (p.accent, 0.5), fill (box (x, y, 0.5, 0.24, 0.012, 0.05, 0.008)));
            return colour;
        }

        // A cup of tea from above on its saucer, on a wooden table.
        Rgb tea (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, shade (p.background, 1.25), 0.5 + 0.5 * std::sin (y * 90.0 + fbm (x * 3.0, y * 20.0, 3, 121) * 8.0));
            colour = mix (colour, black, 0.35 * fill (circle (x, y, 0.5, 0.53, 0.42), 0.05));
            colour = mix (colour, mix (p.main, shade (p.main, 0.8), std::hypot (x - 0.45, y - 0.45) * 2.0), fill (circle (x, y, 0.48, 0.5, 0.4)));
            colour = mix (colour, shade (p.main, 0.85), fill (std::abs (circle (x, y, 0.48, 0.5, 0.28)) - 0.01));
            colour = mix (colour, p.main, fill (box (x, y, 0.8, 0.5, 0.09, 0.04, 0.04)));
            colour = mix (colour, shade (p.main, 0.7), fill (box (x, y, 0.8, 0.5, 0.05, 0.012, 0.012)));
            colour = mix (colour, shade (p.main, 0.95), fill (circle (x, y, 0.48, 0.5, 0.25)));
            const double liquid = circle (x, y, 0.48, 0.5, 0.21);
            colour = mix (colour, mix (p.accent, shade (p.accent, 0.5), std::hypot (x - 0.42, y - 0.44) * 4.0), fill (liquid));
            colour = mix (colour, white, 0.5 * fill (circle (x, y, 0.42, 0.43, 0.04), 0.04));
            return colour;
        }

        // A tennis ball with its curved seam, lying on a hard court by a white line.
        Rgb tennis (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, shade (p.background, 0.85), fbm (x * 40.0, y * 40.0, 2, 131));
            colour = mix (colour, white, fill (std::abs (x + y * 0.2 - 0.2) - 0.02));
            colour = mix (colour, black, 0.4 * fill (circle (x, y, 0.6, 0.66, 0.3), 0.06));
            const double ball = circle (x, y, 0.55, 0.55, 0.3);
            const double light = 1.0 - std::hypot (x - 0.45, y - 0.45) * 1.8;
            const double fuzz = fbm (x * 80.0, y * 80.0, 2, 132);
            colour = mix (colour, shade (p.main, 0.6 + 0.45 * light + 0.15 * fuzz), fill (ball));
            const double seam = std::min (std::abs (circle (x, y, 0.2, 0.55, 0.28)), std::abs (circle (x, y, 0.9, 0.55, 0.28)));
            colour = mix (colour, mix (p.accent, p.main, 0.2), fill (seam - 0.01) * fill (ball));
            return colour;
        }

        // Planed wood: growth rings bent round a knot, and fine grain.
        Rgb wood (const Palette& p, double x, double y)
        {
            const double warp = fbm (x * 1.5, y * 0.6, 4, 141);
            const double knot = std::exp (-std::pow (std::hypot ((x - 0.64) * 1.6, y - 0.42) / 0.12, 2.0));
            const double u = x + 0.08 * std::sin (y * 3.0) + warp * 0.5;
            const double rings = std::fmod (std::abs (u - 1.4) * 16.0 + knot * 2.5, 1.0);
            auto colour = mix (p.main, p.background, smoothstep (0.55, 0.95, rings));
            colour = mix (colour, p.accent, 0.35 * fill (0.01 - std::abs (rings - 0.97), 0.02));
            colour = mix (colour, shade (colour, 0.85), fbm (x * 3.0, y * 120.0, 2, 142));
            colour = mix (colour, p.accent, 0.8 * fill (std::hypot ((x - 0.64) * 1.6, y - 0.42) - 0.035, 0.02));
            return colour;
        }

        //==========================================================================================
        using Painter = Rgb (*) (const Palette&, double, double);

        Painter painterFor (Drawing drawing)
        {
            switch (drawing)
            {
                case Drawing::waveform:     return waveform;
                case Drawing::faders:       return faders;
                case Drawing::waves:        return waves;
                case Drawing::embers:       return embers;
                case Drawing::sunrise:      return sunrise;
                case Drawing::stainedGlass: return stainedGlass;
                case Drawing::nightRoad:    return nightRoad;
                case Drawing::circuit:      return circuit;
                case Drawing::dunes:        return dunes;
                case Drawing::bloom:        return bloom;
                case Drawing::abstract:     return abstract;
                case Drawing::button:       return button;
                case Drawing::darts:        return darts;
                case Drawing::marble:       return marble;
                case Drawing::moon:         return moon;
                case Drawing::peppermint:   return peppermint;
                case Drawing::persimmon:    return persimmon;
                case Drawing::tea:          return tea;
                case Drawing::tennis:       return tennis;
                case Drawing::wood:         return wood;
            }
            return waveform;
        }

        juce::uint8 channel (double value)
        {
            return (juce::uint8) std::lround (std::clamp (value, 0.0, 1.0) * 255.0);
        }
    }

    juce::MemoryBlock drawCover (const FactoryCatalogue::Cover& cover)
    {
        const Palette palette { rgbOf (cover.backgroundArgb), rgbOf (cover.mainArgb), rgbOf (cover.accentArgb) };
        const auto paint = painterFor (cover.drawing);
        juce::Image image (juce::Image::RGB, coverSize, coverSize, false, juce::SoftwareImageType());

        {
            // Four samples a pixel, on a rotated grid.
            constexpr double offsets[4][2] = { { 0.375, 0.125 }, { 0.875, 0.375 }, { 0.125, 0.625 }, { 0.625, 0.875 } };
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < coverSize; ++y)
                for (int x = 0; x < coverSize; ++x)
                {
                    Rgb sum { 0.0, 0.0, 0.0 };
                    for (const auto& offset : offsets)
                        sum = add (sum, paint (palette, (x + offset[0]) * pixel, (y + offset[1]) * pixel));
                    pixels.setPixelColour (x, y, juce::Colour (channel (sum.r / 4.0), channel (sum.g / 4.0), channel (sum.b / 4.0)));
                }
        }

        juce::MemoryOutputStream out;
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, out))
            return {};
        return out.getMemoryBlock();
    }
}
