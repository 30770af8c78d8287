/*
 * Draws a cover picture and returns it as PNG bytes. Each drawing is a function from a palette and
 * a point in the unit square (y grows downwards) to a colour, with nothing kept between calls, so
 * the samples can be taken in any order. A painter starts from a background and lays shapes over
 * it from back to front: a distance function says how far the point is from a shape, fill turns
 * that into coverage, and mix paints with it, while add lays light on top. Scatter and texture
 * come from a hash with fixed seeds, so the same cover gives the same picture each time. drawCover
 * looks the painter up, averages four samples a pixel, and clamps to 8 bits at the very end.
 */
#include "FactoryPictures.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace FactoryPictures
{
    namespace
    {
        using FactoryCatalogue::Drawing;

        constexpr double pi = 3.14159265358979323846;
        // The side of one pixel in the 0..1 coordinates the painters work in. It is the default
        // softness of an edge, so outlines stay equally sharp when coverSize changes, while shapes
        // keep their proportions.
        constexpr double pixel = 1.0 / coverSize;

        // A colour with 1.0 as full intensity. Channels may pass 1.0 while a picture is built up,
        // since add and shade do not limit them; channel() clamps them once the samples are
        // averaged.
        struct Rgb
        {
            double r, g, b;
        };

        // Reads the low 24 bits and ignores alpha, so a cover is opaque whatever its top byte
        // holds. For example 0xffff8000 gives 1.0, 0.502, 0.0.
        Rgb rgbOf (juce::uint32 argb)
        {
            return { ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0 };
        }

        // Blends from a (t = 0) to b (t = 1), and is how shapes are painted: a is the picture so
        // far, b the paint, t the coverage.
        Rgb mix (Rgb a, Rgb b, double t)
        {
            // The clamp lets callers pass plain gradients that run outside 0..1, such as y * 2.5,
            // which then hold at the end colour instead of overshooting it.
            t = std::clamp (t, 0.0, 1.0);
            return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
        }

        // A factor above 1 brightens, and may take a channel past 1.0.
        Rgb shade (Rgb a, double k)     { return { a.r * k, a.g * k, a.b * k }; }
        // Adds light, so a glow brightens what lies beneath instead of covering it. A shape mixed
        // in afterwards hides the glow, which is why the order of the two matters in the painters.
        Rgb add (Rgb a, Rgb b)          { return { a.r + b.r, a.g + b.g, a.b + b.b }; }

        const Rgb white { 1.0, 1.0, 1.0 };
        const Rgb black { 0.0, 0.0, 0.0 };

        /** Coverage of a shape at a signed distance (negative inside), smoothed over a pixel. */
        double fill (double distance, double soft = pixel)
        {
            // An edge at distance 0 gives 0.5; full coverage is reached at -soft / 2 and none is
            // left at +soft / 2. The distance and soft must be in the same units, so a distance
            // measured in cells or in a shape's own scale has to be brought back to frame units
            // first, and soft must be above zero.
            return std::clamp (0.5 - distance / soft, 0.0, 1.0);
        }

        // Eases from 0 to 1 with a level slope at both ends. The limits may be given in falling
        // order: with from = 0.03 and to = -0.04, x = 0.03 gives 0 and x = -0.04 gives 1. They
        // must differ, as their difference is the divisor.
        double smoothstep (double from, double to, double x)
        {
            const double t = std::clamp ((x - from) / (to - from), 0.0, 1.0);
            return t * t * (3.0 - 2.0 * t);
        }

        // The signed distance to a circle, negative inside. A radius of 0 gives the plain distance
        // to a point, as the glows use it, and the absolute value of the result turns the disc
        // into a ring.
        double circle (double x, double y, double cx, double cy, double r)
        {
            return std::hypot (x - cx, y - cy) - r;
        }

        /** A rectangle centred at (cx, cy) of half sizes hx, hy, its corners rounded by r. */
        double box (double x, double y, double cx, double cy, double hx, double hy, double r = 0.0)
        {
            // The sides are first drawn in by r, and the r taken off at the end pushes them out
            // again with round corners. Keep r no larger than the smaller half size, or the shape
            // no longer reaches the sides it was given.
            const double qx = std::abs (x - cx) - hx + r, qy = std::abs (y - cy) - hy + r;
            // The first part is the distance outside the box and is 0 inside; the second is the
            // negative depth inside and is 0 outside. One of them therefore always vanishes.
            return std::hypot (std::max (qx, 0.0), std::max (qy, 0.0)) + std::min (std::max (qx, qy), 0.0) - r;
        }

        // The distance to the line from a to b. It is never negative, so callers subtract half a
        // thickness to get a stroke with round ends. The two ends must differ, because the squared
        // length is a divisor.
        double segment (double x, double y, double ax, double ay, double bx, double by)
        {
            const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
            // How far along the line the nearest point lies, 0 at a and 1 at b. The clamp stops
            // the line at its ends; without it the stroke would run on across the frame.
            const double h = std::clamp ((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            return std::hypot (px - dx * h, py - dy * h);
        }

        /** A repeatable hash of a lattice point, 0..1. */
        double hash (int x, int y, int seed)
        {
            // The arithmetic is unsigned because it is meant to wrap: signed overflow would be
            // undefined. The casts also give negative lattice points, which neighbour searches
            // reach at the frame's edge, a definite value.
            uint32_t h = (uint32_t) x * 374761393u + (uint32_t) y * 668265263u + (uint32_t) seed * 2246822519u;
            h = (h ^ (h >> 13)) * 1274126177u;
            h ^= h >> 16;
            // The divisor is the largest 32-bit value, so both 0 and 1 can come out. Code that
            // turns the result into an index has to allow for 1.0 itself.
            return h / 4294967295.0;
        }

        // Smooth noise: the hashes of the four lattice points round (x, y), blended by the
        // position between them. The result stays within 0..1 because it is a weighted mean of
        // hashes.
        double valueNoise (double x, double y, int seed)
        {
            // Rounding down, not towards zero, keeps the fractions in 0..1 for negative input:
            // -0.3 belongs to cell -1 with fraction 0.7.
            const int ix = (int) std::floor (x), iy = (int) std::floor (y);
            const double fx = x - ix, fy = y - iy;
            // The eased weights have no slope at the cell borders, so the lattice does not show as
            // creases.
            const double sx = fx * fx * (3.0 - 2.0 * fx), sy = fy * fy * (3.0 - 2.0 * fy);
            const double a = hash (ix, iy, seed), b = hash (ix + 1, iy, seed);
            const double c = hash (ix, iy + 1, seed), d = hash (ix + 1, iy + 1, seed);
            // The two-way blend multiplied out. With both weights at 1 the terms cancel down to d,
            // the opposite corner, and with both at 0 it is a.
            return a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy;
        }

        /** Noise of several octaves, about 0..1. */
        double fbm (double x, double y, int octaves, int seed)
        {
            // Each octave counts half as much as the one before. Three octaves weigh 0.5 + 0.25 +
            // 0.125 = 0.875, and dividing by that total brings the range back to 0..1. At least
            // one octave is needed, as with none the total is 0.
            double sum = 0.0, amplitude = 0.5, total = 0.0;
            for (int o = 0; o < octaves; ++o)
            {
                // Every octave gets its own seed, so the finer ones are not shrunken copies of the
                // first.
                sum += amplitude * valueNoise (x, y, seed + o * 101);
                total += amplitude;
                // A factor slightly off 2 makes the lattices of successive octaves drift apart
                // instead of sharing their lines.
                x *= 2.03;
                y *= 2.03;
                amplitude *= 0.5;
            }
            return sum / total;
        }

        // The three colours of a cover. Painters derive their other tints by shading these or
        // mixing them with each other, white or black, so a drawing follows its palette almost
        // throughout.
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

            // Zero at the left and right edges and 1 in the middle, so the traces meet on the
            // centre line at both sides of the frame.
            const double envelope = std::sin (pi * x);
            const struct { double frequency, amplitude, phase, width; } traces[] = {
                { 2.0, 0.28, 0.00, 0.010 }, { 5.0, 0.16, 0.30, 0.007 }, { 11.0, 0.07, 0.70, 0.005 } };
            for (const auto& trace : traces)
            {
                const double ty = 0.5 + trace.amplitude * envelope * std::sin (2.0 * pi * (trace.frequency * x + trace.phase));
                // The distance is measured straight up or down, not at right angles to the curve,
                // so a trace looks thinner where it climbs steeply.
                const double d = std::abs (y - ty);
                // The glow goes on before the line, so the line keeps the pure accent colour; the
                // glow of a later trace does brighten the earlier ones.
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
                // A fixed hash sets each fader somewhere between 0.25 and 0.75 of its travel, the
                // same in every run.
                const double level = 0.25 + 0.5 * hash (i, 3, 7);
                colour = mix (colour, black, 0.8 * fill (box (x, y, cx, 0.52, 0.012, 0.36, 0.01)));
                for (int tick = 0; tick < 9; ++tick)
                    colour = mix (colour, shade (p.main, 0.7), fill (box (x, y, cx - 0.045, 0.2 + tick * 0.08, 0.012, 0.002)));
                // The slot runs from y = 0.16 to 0.88, so 0.16 + 0.72 * (1 - level) is the height
                // of the cap: level 0.75 gives 0.34. The meter is lit below that line. The same
                // expression places the cap, its highlight and its mark further down, and the four
                // have to change together.
                const bool lit = y > 0.16 + 0.72 * (1.0 - level);
                const double meter = box (x, y, cx + 0.04, 0.52, 0.008, 0.36, 0.004);
                colour = mix (colour, lit ? mix (p.accent, p.main, (y - 0.2) * 1.2) : shade (p.background, 0.7), fill (meter));
                const double cap = box (x, y, cx, 0.16 + 0.72 * (1.0 - level), 0.04, 0.028, 0.008);
                // A larger, softer black copy of the cap goes down first as its shadow.
                colour = mix (colour, black, 0.5 * fill (cap - 0.01, 0.02));
                // White falls off down the cap: about 0.67 at its upper edge, 0.3 in the middle,
                // and below zero at the lower edge, where mix holds it at the plain colour.
                colour = mix (colour, mix (p.main, white, 0.3 + 0.4 * (0.16 + 0.72 * (1.0 - level) - y) / 0.03), fill (cap));
                colour = mix (colour, shade (p.main, 0.4), fill (box (x, y, cx, 0.16 + 0.72 * (1.0 - level), 0.036, 0.002)));
            }
            return colour;
        }

        // Bands of waves from a pale sky down into the deep, each crest lit.
        Rgb waves (const Palette& p, double x, double y)
        {
            auto colour = mix (p.accent, p.main, y * 2.5);
            // The bands run from far to near. Each one covers the frame from its crest down, so a
            // later band hides the lower part of the earlier ones and the order makes the depth.
            for (int band = 0; band < 6; ++band)
            {
                const double base = 0.3 + band * 0.13;
                // Two sines whose frequency and phase depend on the band, with a little noise of
                // at most 0.0075 either way, so that no two crests run parallel.
                const double crest = base + 0.035 * std::sin (2.0 * pi * (x * (1.5 + band * 0.4) + band * 0.37))
                                     + 0.02 * std::sin (2.0 * pi * (x * (3.7 + band) + band * 0.11))
                                     + 0.015 * (fbm (x * 6.0, band * 3.0, 3, 11) - 0.5);
                const double depth = band / 5.0;
                const auto water = mix (p.main, p.background, depth * 0.9 + (y - crest) * 1.5);
                // As y grows downwards, crest - y is negative below the crest, and that is the
                // side which fills with water.
                colour = mix (colour, water, fill (crest - y, 1.5 * pixel));
                colour = mix (colour, mix (p.accent, white, 0.4), fill (std::abs (y - crest) - 0.004) * (1.0 - depth * 0.7));
            }
            return colour;
        }

        // Sparks rising from a glow at the bottom of a dark frame.
        Rgb embers (const Palette& p, double x, double y)
        {
            // The limit at 0 matters because the power is even: without it the part above y = 0.2
            // would brighten again towards the top.
            auto colour = mix (p.background, p.main, 0.8 * std::pow (std::max (0.0, y - 0.2), 2.0) * (1.0 - std::abs (x - 0.5)));
            // The light's centre lies just below the frame at y = 1.05, so its brightest point
            // stays out of sight.
            colour = add (colour, shade (p.accent, 0.35 * std::exp (-circle (x, y, 0.5, 1.05, 0.0) / 0.25)));
            for (int i = 0; i < 90; ++i)
            {
                // The height of a spark also sets its age. Low in the frame (sy near 1) it is
                // large, bright and close to the accent; near the top it shrinks to a radius of
                // 0.003, loses its halo and turns towards the main colour.
                const double sy = hash (i, 1, 3);
                const double sx = hash (i, 2, 3) + 0.05 * std::sin (sy * 12.0 + i);
                const double radius = 0.003 + 0.01 * hash (i, 3, 3) * sy;
                const double d = circle (x, y, sx, sy, radius);
                const auto spark = mix (p.accent, p.main, 1.0 - sy);
                // The halo fades over twice the spark's radius, so small sparks glow less widely.
                // The limit at 0 keeps the halo even inside the spark.
                colour = add (colour, shade (spark, 0.5 * std::exp (-std::max (d, 0.0) / (radius * 2.0)) * sy));
                colour = mix (colour, mix (spark, white, 0.5), fill (d));
            }
            return colour;
        }

        // The sun coming up behind three ranges of hills.
        Rgb sunrise (const Palette& p, double x, double y)
        {
            // Past y = 0.62 the power exceeds 1 and mix holds the sky at the main colour.
            auto colour = mix (p.background, p.main, std::pow (y / 0.62, 1.6));
            const double sun = circle (x, y, 0.62, 0.6, 0.14);
            colour = add (colour, shade (p.accent, 0.4 * std::exp (-std::max (sun, 0.0) / 0.08)));
            // The sun is painted before the hills, so the ranges cover its lower part.
            colour = mix (colour, p.accent, fill (sun));
            for (int range = 0; range < 3; ++range)
            {
                // Subtracting the sines raises the ridge, since a smaller y is higher. Each range
                // sits 0.12 lower than the one behind it and is painted after it.
                const double ridge = 0.58 + range * 0.12 - 0.06 * std::sin (2.0 * pi * (x * (0.7 + range * 0.45) + range * 0.3))
                                     - 0.03 * std::sin (2.0 * pi * (x * (2.1 + range) + 0.5));
                // The first term goes 0, 0.5, 1 over the three ranges, so the nearest hills are
                // the darkest.
                const auto hill = mix (shade (p.main, 0.55), shade (p.background, 0.35), range / 2.0 + (y - ridge) * 0.5);
                colour = mix (colour, hill, fill (ridge - y, 1.5 * pixel));
            }
            return colour;
        }

        // Panes of coloured glass between dark leading, lit from the middle.
        Rgb stainedGlass (const Palette& p, double x, double y)
        {
            // The panes are the regions nearest to scattered points, one point to each cell of a 7
            // by 7 grid over the frame.
            const double scale = 7.0;
            const double gx = x * scale, gy = y * scale;
            double nearest = 10.0, second = 10.0;
            int cellX = 0, cellY = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                {
                    const int cx = (int) std::floor (gx) + i, cy = (int) std::floor (gy) + j;
                    // The point keeps 0.15 away from its cell's borders, so points of neighbouring
                    // cells cannot fall together. It depends on the cell alone, so samples in
                    // different cells agree on where it is.
                    const double px = cx + 0.15 + 0.7 * hash (cx, cy, 21), py = cy + 0.15 + 0.7 * hash (cx, cy, 22);
                    const double d = std::hypot (gx - px, gy - py);
                    if (d < nearest)
                    {
                        // The old nearest point has to move to second place before it is
                        // overwritten. Both distances are needed, because their difference finds
                        // the border.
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
            // The hash belongs to the winning cell, so a pane has one colour throughout. About 40
            // in 100 get the main colour, 30 the accent, 15 a blend of both and 15 a pale accent.
            const double pick = hash (cellX, cellY, 23);
            auto pane = pick < 0.4 ? p.main : pick < 0.7 ? p.accent : pick < 0.85 ? mix (p.main, p.accent, 0.5) : mix (p.accent, white, 0.5);
            pane = shade (pane, 0.55 + 0.6 * (1.0 - std::hypot (x - 0.5, y - 0.45)) * (0.8 + 0.2 * hash (cellX, cellY, 24)));
            // Two points are equally far away on the border between their panes, so the difference
            // is 0 there and grows inwards. Dividing by scale takes it from cells to frame units.
            const double lead = (second - nearest) / scale;
            // The coverage is that of the glass: where lead is below 0.006 the dark leading shows,
            // above it the pane.
            return mix (shade (p.background, 0.6), pane, fill (0.006 - lead, 1.5 * pixel));
        }

        // A road to the horizon under a striped setting sun, the ground a glowing grid.
        Rgb nightRoad (const Palette& p, double x, double y)
        {
            const double horizon = 0.58;
            // The sky is finished and returned here, so the perspective below is worked out for
            // the ground alone.
            if (y < horizon)
            {
                auto colour = mix (p.background, shade (p.main, 0.6), std::pow (y / horizon, 2.0));
                const double sun = circle (x, y, 0.5, horizon - 0.02, 0.2);
                // Stripes with a period of 2 / 60 = 0.033 of the frame, in the last 0.14 above the
                // horizon. In a cut the disc is left out, but the glow added below still lies over
                // the sky.
                const bool cut = y > horizon - 0.14 && std::fmod ((horizon - y) * 60.0, 2.0) < 0.7 + (horizon - y) * 8.0;
                colour = add (colour, shade (p.main, 0.3 * std::exp (-std::max (sun, 0.0) / 0.06)));
                if (! cut)
                    colour = mix (colour, mix (p.accent, p.main, (y - 0.36) / 0.2), fill (sun));
                return colour;
            }
            const double depth = (y - horizon) / (1.0 - horizon);
            auto colour = mix (p.background, shade (p.main, 0.15), depth);
            // The distance from the viewer, as perspective has it: one over the depth on screen.
            // The added 0.02 keeps it finite at the horizon, where z is 3; at the bottom edge it
            // is about 0.06.
            const double z = 0.06 / (depth + 0.02);
            // Rows fall where z * 4 is a half past a whole number. For 0.5, 1.5 and 2.5 the depths
            // are 0.46, 0.14 and 0.076, so the rows crowd together towards the horizon.
            const double rows = std::abs (std::fmod (z * 4.0, 1.0) - 0.5);
            const double lane = (x - 0.5) / (depth + 0.02);
            // std::fmod keeps the sign of its input, and lane * 2 goes down to -50 at the
            // horizon's left end. Adding 100.5 keeps it positive, and the half puts a line at lane
            // 0, the middle of the road.
            const double columns = std::abs (std::fmod (lane * 2.0 + 100.5, 1.0) - 0.5);
            colour = add (colour, shade (p.main, 0.5 * std::exp (-rows / 0.08) * depth));
            // Weighting by depth fades the grid out towards the horizon, where the rows lie closer
            // than a pixel and would flicker into noise.
            colour = mix (colour, p.main, fill (rows - 0.04, 0.04) * depth);
            colour = add (colour, shade (p.accent, 0.4 * std::exp (-columns / 0.06) * depth));
            colour = mix (colour, p.accent, fill (columns - 0.03, 0.03) * std::sqrt (depth));
            // The road is a dark strip that widens with depth, its half width going from 0.002 at
            // the horizon to 0.042 at the bottom.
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
            // Distances here are in cells. The starting value of 1.0 is far enough away to paint
            // nothing when no trace or pad is found.
            double trace = 1.0, pad = 1.0;
            // A trace starts in the middle of one cell and ends in the middle of the next, so a
            // point has to ask the neighbouring cells as well. Looking at its own cell alone would
            // cut traces off at the borders.
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                {
                    const int cx = ix + i, cy = iy + j;
                    const double h = hash (cx, cy, 41);
                    const double ax = cx + 0.5, ay = cy + 0.5;
                    // The hash picks the direction of the cell's trace: 35 in 100 go right, 30
                    // down, 15 diagonally, and the remaining 20 cells start none.
                    if (h < 0.35)
                        trace = std::min (trace, segment (gx, gy, ax, ay, ax + 1.0, ay));
                    else if (h < 0.65)
                        trace = std::min (trace, segment (gx, gy, ax, ay, ax, ay + 1.0));
                    else if (h < 0.8)
                        trace = std::min (trace, segment (gx, gy, ax, ay, ax + 1.0, ay + 1.0));
                    // Pads use a seed of their own, so whether a cell has one does not depend on
                    // its trace.
                    if (hash (cx, cy, 42) < 0.3)
                        pad = std::min (pad, std::hypot (gx - ax, gy - ay) - 0.16);
                }
            // Dividing by cells brings the distance back to frame units, which the line's half
            // width of 0.006 and the pixel-wide softness are given in.
            colour = mix (colour, p.main, fill (trace / cells - 0.006));
            colour = mix (colour, p.accent, fill (pad / cells));
            // Painting the background over a pad 0.006 smaller leaves a ring of the accent round a
            // hole.
            colour = mix (colour, p.background, fill (pad / cells + 0.006));
            const double chip = box (x, y, 0.5, 0.5, 0.16, 0.16, 0.01);
            for (int pin = 0; pin < 6; ++pin)
            {
                const double along = 0.37 + pin * 0.052;
                // Each pin is a bar right through the chip: it reaches 0.2 from the centre and the
                // chip 0.16, so 0.04 shows at either side. The chip has to be painted after the
                // pins to hide their middles.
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
                // A bell-shaped rise of 0.16 above the dune's base height, centred on peakX and
                // wider for the nearer dunes.
                const double top = height - 0.16 * std::exp (-std::pow ((x - peakX) / (0.22 + 0.05 * dune), 2.0));
                // The line between the lit and the shaded side starts at the peak and moves right
                // by 0.4 for each unit below the ridge, so it slants down the face instead of
                // falling straight.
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
            // The rings go from the longest petals to the shortest, so each inner ring lies on top
            // of the one outside it.
            for (const auto& ring : rings)
            {
                // The absolute cosine at half the petal count gives one lobe per petal, 1 along
                // its middle and 0 between two. It also joins up where the angle jumps from pi to
                // -pi.
                const double petal = std::abs (std::cos (ring.petals * 0.5 * (a + ring.turn)));
                // A power below 1 makes the lobes fuller: at half strength the edge is still at
                // 0.66 of the petal's length.
                const double edge = ring.length * std::pow (petal, 0.6);
                const auto tint = shade (mix (p.main, white, 0.35 * (1.0 - r / ring.length)), ring.light);
                // Near the gap between two petals, where petal is below 0.2, the tint is darkened
                // by half so that neighbours stand apart.
                colour = mix (colour, mix (tint, shade (p.main, 0.5), petal < 0.2 ? 0.5 : 0.0), fill (r - edge, 1.5 * pixel));
            }
            const double heart = r - 0.07;
            colour = mix (colour, mix (p.accent, white, 0.5 * fbm (x * 60.0, y * 60.0, 2, 71)), fill (heart));
            return colour;
        }

        //==========================================================================================
        // The covers of single presets, each a picture of its sound

        /** (x, y) turned by `angle` about (cx, cy). */
        std::pair<double, double> turned (double x, double y, double cx, double cy, double angle)
        {
            // The result is relative to the centre, so (cx, cy) itself becomes (0, 0) and shapes
            // are then drawn along straight axes. With y downwards, a negative angle makes the
            // first axis climb to the right.
            const double c = std::cos (angle), s = std::sin (angle);
            return { (x - cx) * c + (y - cy) * s, -(x - cx) * s + (y - cy) * c };
        }

        // A snare drum from above: a tight head inside a chrome rim with its tension lugs, two
        // sticks across it.
        Rgb drumhead (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, shade (p.background, 0.55), y);
            colour = mix (colour, shade (p.background, 1.3), 0.3 * fbm (x * 3.0, y * 40.0, 3, 151));
            colour = mix (colour, black, 0.55 * fill (circle (x, y, 0.53, 0.55, 0.41), 0.05));
            for (int lug = 0; lug < 10; ++lug)
            {
                const double a = 2.0 * pi * lug / 10.0 + 0.3;
                // The lugs reach from 0.385 to 0.445 from the centre. The rim, painted next with a
                // radius of 0.39, covers their inner ends so that they seem to sit against it.
                colour = mix (colour, shade (p.accent, 0.55), fill (circle (x, y, 0.5 + 0.415 * std::cos (a), 0.5 + 0.415 * std::sin (a), 0.03)));
            }
            colour = mix (colour, mix (shade (p.accent, 0.7), white, 0.5 * (1.0 - y)), fill (circle (x, y, 0.5, 0.5, 0.39)));
            const auto head = mix (p.main, shade (p.main, 0.86), fbm (x * 12.0, y * 12.0, 3, 152));
            // The head is 0.04 smaller than the rim's disc, and what stays uncovered is the chrome
            // ring.
            colour = mix (colour, head, fill (circle (x, y, 0.5, 0.5, 0.35)));
            colour = mix (colour, shade (p.main, 0.8), fill (std::abs (circle (x, y, 0.5, 0.5, 0.1)) - 0.004));
            // Each stick is given as its two ends, x and y in turn. Shadow and stick are painted
            // together, so the second stick throws its shadow over the first.
            for (const auto& stick : { std::array<double, 4> { 0.06, 0.9, 0.8, 0.18 }, std::array<double, 4> { 0.2, 0.96, 0.92, 0.42 } })
            {
                const double d = segment (x, y, stick[0], stick[1], stick[2], stick[3]);
                colour = mix (colour, black, 0.4 * fill (d - 0.03, 0.03));
                colour = mix (colour, mix (mix (p.accent, white, 0.2), p.main, 0.4), fill (d - 0.016));
            }
            return colour;
        }

        // The corner of a wide room: two walls and a planked floor, and the rings of a sound
        // running out from a point and coming back from the walls.
        Rgb room (const Palette& p, double x, double y)
        {
            // The floor's edge is highest on screen in the corner, at y = 0.7, and drops along
            // both walls, to 0.815 at the left side of the frame and 0.765 at the right.
            const double corner = 0.64, floorAt = 0.7 + 0.18 * std::abs (x - corner);
            auto colour = x < corner ? mix (shade (p.main, 0.35), shade (p.main, 0.6), x / corner) : shade (p.main, 0.3);
            if (y > floorAt)
            {
                const double depth = (y - floorAt) / (1.0 - floorAt);
                colour = mix (shade (p.background, 1.2), p.background, depth);
                // Dividing by a width that grows with depth spreads the planks towards the viewer.
                // The added 100.5 keeps the input of std::fmod positive left of the corner.
                const double plank = std::abs (std::fmod ((x - corner) / (0.2 + depth) * 6.0 + 100.5, 1.0) - 0.5);
                colour = mix (colour, shade (p.background, 0.6), fill (plank - 0.03, 0.04));
            }
            colour = mix (colour, shade (p.main, 0.2), fill (std::abs (x - corner) - 0.003) * (y < floorAt ? 1.0 : 0.0));
            // Each source is x, y and strength. The second is the first mirrored in the corner,
            // 0.64 + (0.64 - 0.34) = 0.94, so its weaker rings look like the sound thrown back by
            // the wall.
            for (const auto& source : { std::array<double, 3> { 0.34, 0.56, 1.0 }, std::array<double, 3> { 0.94, 0.56, 0.45 } })
            {
                const double r = std::hypot (x - source[0], (y - source[1]) * 1.15);
                const double ring = 0.5 + 0.5 * std::cos (2.0 * pi * r * 11.0);
                // The high power narrows the cosine's broad waves to thin rings, and the
                // exponential lets them die away from the source.
                colour = add (colour, shade (p.accent, source[2] * 0.55 * std::pow (ring, 10.0) * std::exp (-r * 2.2)));
            }
            colour = mix (colour, mix (p.accent, white, 0.6), fill (circle (x, y, 0.34, 0.56, 0.025)));
            return colour;
        }

        // A blast at the foot of the frame: a glowing core and the thick rings of its pressure
        // wave rising through the dark.
        Rgb shockwave (const Palette& p, double x, double y)
        {
            // The centre lies below the frame, so the rings appear as arcs rising from the bottom
            // edge.
            const double dx = x - 0.5, dy = y - 1.08;
            const double r = std::hypot (dx, dy), a = std::atan2 (dy, dx);
            auto colour = mix (p.background, shade (p.main, 0.35), std::exp (-r * 1.8));
            for (int k = 0; k < 5; ++k)
            {
                // The rings are 0.17 apart and slightly wavy. The angle is multiplied by a whole
                // number so that the wave meets itself where the angle jumps from pi to -pi.
                const double radius = 0.3 + k * 0.17 + 0.012 * std::sin (a * 14.0 + k * 1.7);
                // Half the thickness, from 0.04 for the innermost ring down to 0.016 for the
                // outermost.
                const double d = std::abs (r - radius) - (0.04 - k * 0.006);
                colour = add (colour, shade (p.main, 0.35 * std::exp (-std::max (d, 0.0) / 0.03) * (1.0 - k * 0.16)));
                colour = mix (colour, mix (p.accent, p.main, k / 4.0), fill (d, 0.015) * (1.0 - k * 0.12));
            }
            colour = add (colour, shade (p.accent, std::exp (-r / 0.16)));
            return colour;
        }

        // A worn record seen close, its grooves catching the light, dust and a scratch on it.
        Rgb vinyl (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, shade (p.background, 0.8), fbm (x * 8.0, y * 8.0, 3, 171));
            const double cx = 0.7, cy = 0.72;
            const double r = std::hypot (x - cx, y - cy), a = std::atan2 (y - cy, x - cx);
            const double grooves = 0.5 + 0.5 * std::sin (r * 520.0);
            // The absolute cosine gives two opposite beams, and the high power makes them narrow,
            // the way light lies across a record.
            const double sheen = std::pow (std::abs (std::cos (a - 2.4)), 24.0);
            // The beams stop at a radius of 0.2, just outside the label, which is painted later
            // with a radius of 0.19.
            auto disc = add (shade (p.main, 0.16 + 0.06 * grooves), shade (p.accent, 0.35 * sheen * (r > 0.2 ? 1.0 : 0.0)));
            colour = mix (colour, black, 0.5 * fill (circle (x, y, cx + 0.02, cy + 0.03, 0.66), 0.05));
            colour = mix (colour, disc, fill (r - 0.66));
            colour = mix (colour, mix (p.accent, white, 0.25 * fbm (x * 30.0, y * 30.0, 2, 172)), fill (r - 0.19));
            colour = mix (colour, shade (p.accent, 0.6), fill (std::abs (r - 0.12) - 0.004));
            colour = mix (colour, p.background, fill (r - 0.018));
            for (int i = 0; i < 140; ++i)
            {
                const double d = circle (x, y, hash (i, 0, 173), hash (i, 1, 173), 0.0015 + 0.004 * hash (i, 2, 173));
                colour = mix (colour, mix (white, p.background, 0.3), 0.8 * fill (d));
            }
            // The scratch is part of a large circle centred outside the frame. The second term is
            // 0 for x between 0.1 and 0.5 and grows steeply beyond, which pushes the distance up
            // and so ends the scratch there.
            const double scratch = std::abs (circle (x, y, 1.2, -0.3, 1.05)) + 10.0 * std::max (0.0, std::abs (x - 0.3) - 0.2);
            colour = mix (colour, mix (white, p.accent, 0.4), 0.7 * fill (scratch - 0.002));
            return colour;
        }

        // A loudspeaker cabinet from the front: a tweeter above a big cone behind its ring.
        Rgb speaker (const Palette& p, double x, double y)
        {
            const double cloth = 0.5 + 0.5 * std::sin (x * 2.0 * pi * 70.0) * std::sin (y * 2.0 * pi * 70.0);
            auto colour = shade (p.background, 0.85 + 0.25 * cloth);
            // The smallest of the four distances to the frame's sides makes a darker border 0.04
            // wide.
            colour = mix (colour, shade (p.background, 0.5), fill (0.04 - std::min ({ x, y, 1.0 - x, 1.0 - y }), 0.02));
            // Paints one driver straight into colour as discs of falling size, each leaving a ring
            // of the one before: frame, groove, cone and cap. The sizes follow the radius, so the
            // same code serves for the tweeter and the big cone.
            const auto driver = [&] (double cx, double cy, double radius)
            {
                const double r = std::hypot (x - cx, y - cy);
                colour = mix (colour, black, 0.6 * fill (r - radius - 0.02, 0.03));
                // (cy - y) / radius goes from 1 at the top of the driver to -1 at its foot, which
                // lightens the upper half as if lit from above.
                colour = mix (colour, mix (p.accent, white, 0.35 * (cy - y) / radius + 0.2), fill (r - radius));
                colour = mix (colour, shade (p.main, 0.5), fill (r - radius * 0.86));
                colour = mix (colour, mix (shade (p.main, 0.45), p.main, 1.0 - r / (radius * 0.86)), fill (r - radius * 0.82));
                colour = mix (colour, shade (p.main, 0.8 + 0.4 * (cy - y) / radius), fill (r - radius * 0.3));
                colour = mix (colour, white, 0.35 * fill (circle (x, y, cx - radius * 0.12, cy - radius * 0.14, radius * 0.1), radius * 0.1));
            };
            driver (0.5, 0.21, 0.1);
            driver (0.5, 0.63, 0.31);
            return colour;
        }

        // Four heavy strings over a fretboard, the second one still ringing.
        Rgb bassStrings (const Palette& p, double x, double y)
        {
            auto colour = mix (shade (p.main, 1.15), shade (p.main, 0.7), std::abs (y - 0.5) * 2.0);
            // Inside this band, from y = 0.2 to 0.8, the fretboard replaces the body colour
            // altogether.
            if (std::abs (y - 0.5) < 0.3)
            {
                colour = mix (p.background, shade (p.background, 0.6), fbm (x * 2.0, y * 60.0, 3, 181));
                // The frets lie closer together towards the right, as on a real neck.
                for (const double fret : { 0.1, 0.31, 0.5, 0.67, 0.81, 0.93 })
                    colour = mix (colour, mix (p.accent, white, 0.4 * (0.5 - std::abs (y - 0.5))), fill (std::abs (x - fret) - 0.007));
                for (const double dot : { 0.405, 0.74 })
                    colour = mix (colour, mix (white, p.main, 0.3), fill (circle (x, y, dot, 0.5, 0.025)));
            }
            colour = mix (colour, black, 0.5 * fill (std::abs (std::abs (y - 0.5) - 0.3) - 0.004));
            const double lines[] = { 0.33, 0.445, 0.555, 0.67 };
            for (int i = 0; i < 4; ++i)
            {
                // Half the thickness of a string, from 0.014 for the top one down to 0.008.
                const double width = 0.014 - i * 0.002;
                // The ringing string spreads by up to 0.035 in the middle and not at all at the
                // sides of the frame. It is painted as a faint blur first, with the sharp string
                // over it.
                const double sway = i == 1 ? 0.035 * std::sin (pi * x) : 0.0;
                if (i == 1)
                    colour = mix (colour, mix (p.accent, white, 0.3), 0.35 * fill (std::abs (y - lines[i]) - sway - width, 0.01));
                const double d = std::abs (y - lines[i]) - width;
                colour = mix (colour, black, 0.4 * fill (d - 0.006, 0.01));
                colour = mix (colour, mix (p.accent, white, 0.5 - (y - lines[i]) / width * 0.4), fill (d));
            }
            return colour;
        }

        // Jaws in the dark: ragged teeth above and below a red glow down the throat.
        Rgb jaws (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, p.main, 0.9 * std::exp (-std::hypot (x - 0.5, (y - 0.52) * 2.2) / 0.22));
            // A triangle wave: 0 at whole numbers, 1 halfway between. The added 100 keeps the
            // input of std::fmod positive.
            const auto tooth = [] (double t) { return 1.0 - std::abs (std::fmod (t + 100.0, 1.0) - 0.5) * 2.0; };
            // Each tooth's length is scaled by a hash of its number. The argument of floor has to
            // match the one of tooth, so that the scale changes where the wave is 0; otherwise the
            // edge would jump in the middle of a tooth.
            const double top = 0.2 + 0.2 * tooth (x * 4.5 + 0.1) * (0.75 + 0.25 * hash ((int) std::floor (x * 4.5 + 0.1), 0, 191));
            // Shifted by half a tooth against the upper row (0.6 to its 0.1), so that the lower
            // points stand between the upper ones.
            const double bottom = 0.82 - 0.2 * tooth (x * 4.5 + 0.6) * (0.75 + 0.25 * hash ((int) std::floor (x * 4.5 + 0.6), 1, 191));
            const auto enamel = [&] (double edge, double depth) { return mix (shade (p.accent, 0.55), p.accent, std::clamp (depth / edge, 0.0, 1.0)); };
            colour = mix (colour, enamel (0.4, top - y), fill (y - top, 1.5 * pixel));
            colour = mix (colour, enamel (0.4, y - bottom), fill (bottom - y, 1.5 * pixel));
            // The gums are painted last, over the roots of the teeth.
            colour = mix (colour, shade (p.main, 0.35), fill (y - 0.12, 1.5 * pixel));
            colour = mix (colour, shade (p.main, 0.35), fill (0.9 - y, 1.5 * pixel));
            return colour;
        }

        // A keyboard running off at a slant, one key lit.
        Rgb keys (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, shade (p.background, 0.5), y);
            // From here u runs along the keyboard and v across it, from the back of the keys to
            // their front.
            const auto [u, v] = turned (x, y, 0.5, 0.55, -0.32);
            colour = mix (colour, black, 0.45 * fill (std::abs (v - 0.02) - 0.29, 0.06));
            // Outside the keyboard's band the background with its shadow is the finished colour.
            if (std::abs (v) > 0.26)
                return colour;
            const double keyWidth = 0.1;
            // The offset of 3.0 keeps k positive over the frame: u = 0 is the start of key 30, and
            // the lit key 33 lies between u = 0.3 and 0.4.
            const double k = (u + 3.0) / keyWidth;
            const int key = (int) std::floor (k);
            const double within = k - key;
            const auto ivory = key == 33 ? mix (p.main, p.accent, 0.6) : mix (p.main, shade (p.main, 0.78), (v + 0.26) * 1.6);
            colour = mix (ivory, shade (p.main, 0.4), fill (std::min (within, 1.0 - within) * keyWidth - 0.004));
            colour = mix (colour, shade (p.main, 0.6), fill (0.235 - v, 0.01));
            // The place within an octave, 0 standing for C. Adding 7 before the second remainder
            // keeps it in 0..6 for a negative key too, where % alone would give a negative result.
            const int note = ((key % 7) + 7) % 7;
            // A black key lies across the border of two white ones. A point knows just the white
            // key it is on, so it looks at both borders of that key, and each white key paints its
            // own half.
            for (const int side : { 0, 1 })
            {
                // The white key to the left of the border. There is no black key after 2 (E to F)
                // or 6 (B to C), and -1 is that same gap before C, seen from the other side.
                const int left = note - 1 + side;
                const bool hasBlack = left >= 0 && left != 2 && left != 6;
                // The signed distance from the border, in frame units again. At within = 0.9 on
                // the right side it is -0.01, inside the black key's half width of 0.028.
                const double edge = (side == 0 ? within : within - 1.0) * keyWidth;
                const double blackKey = std::max (std::abs (edge) - 0.028, v - 0.03);
                if (hasBlack)
                {
                    colour = mix (colour, black, 0.35 * fill (blackKey - 0.008, 0.015));
                    colour = mix (colour, mix (shade (p.background, 0.3), shade (p.background, 0.9), (v + 0.26) * 1.5), fill (blackKey));
                }
            }
            return colour;
        }

        // Warm clouds drifting across an evening sky.
        Rgb clouds (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, p.main, std::pow (y, 1.3));
            colour = add (colour, shade (p.accent, 0.45 * std::exp (-circle (x, y, 0.24, 0.86, 0.0) / 0.22)));
            for (int layer = 0; layer < 3; ++layer)
            {
                const double density = fbm (x * (2.2 + layer) + layer * 3.1, y * (4.0 + layer * 2.0), 5, 161 + layer);
                // Keeps each layer of clouds near its own height, at y = 0.25, 0.5 and 0.75, and
                // fades it out above and below.
                const double band = std::exp (-std::pow ((y - (0.25 + layer * 0.25)) / 0.14, 2.0));
                // In the middle of a band clouds begin at a density of 0.15 and are full at 0.32.
                // Where band has dropped to a half they need 0.6 and 0.94, so the layer thins out
                // into separate wisps.
                const double cloud = smoothstep (0.45, 0.62, density * band + 0.3 * band);
                const auto tint = mix (mix (white, p.accent, 0.5 + 0.2 * layer), shade (p.main, 0.7), (density - 0.5) * 2.0);
                colour = mix (colour, tint, cloud * 0.9);
            }
            return colour;
        }

        // A square wave in neon over a field of lit cells, like a meter that only knows on and off.
        Rgb pulses (const Palette& p, double x, double y)
        {
            auto colour = p.background;
            const int cx = (int) std::floor (x * 10.0), cy = (int) std::floor (y * 10.0);
            // The larger of the two distances from the cell's middle gives square cells, and
            // filling up to 0.38 leaves a dark gap between them.
            const double inCell = std::max (std::abs (std::fmod (x * 10.0, 1.0) - 0.5), std::abs (std::fmod (y * 10.0, 1.0) - 0.5));
            const double lit = hash (cx, cy, 201) < 0.25 ? 0.7 : 0.18;
            colour = mix (colour, shade (p.main, lit), fill (inCell - 0.38, 0.05));
            // The place within the wave's period, of which two and a half fit across the frame.
            // The first 0.45 of it is high, which is the smaller y.
            const double phase = std::fmod (x * 2.5 + 0.15, 1.0);
            const double high = 0.28, low = 0.72;
            const double level = phase < 0.45 ? high : low;
            double d = std::abs (y - level);
            for (const double edge : { 0.45, 1.0 })
            {
                // Solves phase = edge for x within the point's own period. In the first one the
                // drop is at (0.45 - 0.15) / 2.5 = 0.12 and the rise at 0.34.
                const double ex = (edge - 0.15 + std::floor (x * 2.5 + 0.15)) / 2.5;
                // The upright strokes count just between the two levels, so they do not stick out
                // above or below the wave.
                if (y > high && y < low)
                    d = std::min (d, std::abs (x - ex));
            }
            colour = add (colour, shade (p.accent, 0.6 * std::exp (-d / 0.025)));
            colour = mix (colour, mix (p.accent, white, 0.5), fill (d - 0.008));
            return colour;
        }

        // Three glass bells of three sizes hanging from a bar, each with its clapper.
        Rgb bells (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, shade (p.background, 0.6), std::hypot (x - 0.5, y - 0.4));
            colour = mix (colour, shade (p.accent, 0.7), fill (box (x, y, 0.5, 0.12, 0.45, 0.012, 0.01)));
            // The middle of each bell and its size, to which all its other measures are scaled.
            const std::array<double, 3> bellsAt[] = { { 0.22, 0.42, 0.2 }, { 0.52, 0.5, 0.3 }, { 0.8, 0.38, 0.16 } };
            for (const auto& bell : bellsAt)
            {
                const double cx = bell[0], cy = bell[1], size = bell[2];
                const double u = (x - cx) / size, v = (y - cy) / size;
                colour = mix (colour, shade (p.accent, 0.6), fill (segment (x, y, cx, 0.12, cx, cy - size * 0.5) - 0.004));
                // The bell's half width, from 0.2 at the shoulder to about 0.45 at the rim. The
                // power above 2 makes it flare late.
                const double widthAt = 0.2 + 0.28 * std::pow (std::clamp (v + 0.5, 0.0, 1.0), 2.2);
                // The inner maximum cuts the flared shape off at the shoulder and the rim; the
                // minimum joins the round crown to it. Worked out in units of the bell, the
                // distance is multiplied by size so that fill gets frame units.
                const double body = std::min (std::max ({ std::abs (u) - widthAt, -0.5 - v, v - 0.45 }),
                                              circle (u, v, 0.0, -0.5, 0.2)) * size;
                colour = mix (colour, shade (p.accent, 0.8), fill (circle (x, y, cx, cy + size * 0.55, size * 0.07)));
                const double light = 0.5 + 0.5 * std::cos ((u + 0.25) * 5.0);
                // The glass covers to 92 in 100, so the end of the cord painted before it still
                // shines through the crown.
                colour = mix (colour, mix (shade (p.main, 0.55), mix (p.main, white, 0.6), light), 0.92 * fill (body));
                // A thin light line centred 0.004 inside the edge.
                colour = mix (colour, mix (p.main, white, 0.7), fill (std::abs (body + 0.004) - 0.002));
            }
            return colour;
        }

        // Organ pipes in a rank, the tallest in the middle, each with the mouth it speaks through.
        Rgb pipes (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, shade (p.background, 0.5), y);
            colour = mix (colour, shade (p.main, 0.35), fill (box (x, y, 0.5, 0.94, 0.5, 0.08)));
            for (int i = 0; i < 9; ++i)
            {
                const double cx = 0.1 + i * 0.1;
                // The middle pipe is 0.7 tall and the outermost 0.34; the odd ones lose a further
                // 0.02 so that the rank is not a plain slope. All of them stand at y = 0.88.
                const double height = 0.7 - 0.09 * std::abs (i - 4) - 0.02 * (i % 2);
                const double top = 0.88 - height;
                const double pipe = box (x, y, cx, (top + 0.88) * 0.5, 0.036, height * 0.5, 0.012);
                // Runs from -1 to 1 across the pipe. The cosine below peaks near 0.31, which puts
                // the shine a little right of the middle and makes the pipe look round.
                const double across = (x - cx) / 0.036;
                const auto metal = mix (shade (p.main, 0.55), mix (p.main, white, 0.55), 0.5 + 0.5 * std::cos (across * 1.6 - 0.5));
                colour = mix (colour, black, 0.4 * fill (pipe - 0.01, 0.02));
                colour = mix (colour, metal, fill (pipe));
                const double mouthY = 0.88 - height * 0.25;
                const double mouth = std::max (std::abs (x - cx) - 0.022, std::abs (y - mouthY) - 0.02);
                colour = mix (colour, shade (p.background, 0.4), fill (mouth));
                // The product of two coverages is their overlap: a band near the top, kept within
                // the pipe's width.
                colour = mix (colour, p.accent, fill (std::abs (y - top - 0.02) - 0.004) * fill (std::abs (x - cx) - 0.036));
            }
            return colour;
        }

        // A cut stone from above: its table in the middle, facets round it, each catching the
        // light its own way, and a glint.
        Rgb gem (const Palette& p, double x, double y)
        {
            auto colour = mix (mix (p.background, white, 0.15), p.background, std::hypot (x - 0.4, y - 0.3) * 1.4);
            const double dx = x - 0.5, dy = y - 0.52;
            const double a = std::atan2 (dy, dx), r = std::hypot (dx, dy);
            const int sides = 8;
            const double sector = 2.0 * pi / sides;
            // The angle from the middle of the nearest side of the octagon, between -sector / 2
            // and sector / 2. Adding pi makes the angle positive, as std::fmod needs here.
            const double local = std::fmod (a + pi + sector * 0.5, sector) - sector * 0.5;
            // A line of constant radial is an octagon, so comparing it with 0.4 gives the stone's
            // outline and with 0.2 the table.
            const double radial = r * std::cos (local);                 // distance across the octagon
            colour = mix (colour, black, 0.45 * fill (radial - 0.42, 0.05) * fill (r - 0.6));
            if (radial < 0.4)
            {
                // Two facets to a sector, each with its own brightness from the hash.
                const int facet = (int) std::floor ((a + pi) / sector * 2.0);
                const bool inTable = radial < 0.2;
                const double light = inTable ? 0.95 - 0.3 * (dy + 0.2) : 0.45 + 0.5 * hash (facet, inTable ? 1 : 0, 221);
                colour = mix (shade (p.main, light), mix (p.accent, white, 0.5), inTable ? 0.25 * (1.0 - r * 4.0) : 0.0);
                // In the table the crease is its rim; outside it is the nearer of that rim and the
                // line out through the middle of a side. Multiplying the angle by r turns it into
                // a length.
                const double crease = inTable ? std::abs (radial - 0.2) : std::min (std::abs (radial - 0.2), std::abs (local) * r);
                colour = mix (colour, mix (p.accent, white, 0.6), fill (crease - 0.002));
            }
            colour = mix (colour, mix (p.accent, white, 0.7), fill (std::abs (radial - 0.4) - 0.003) * fill (r - 0.5));
            // Each part is small along one axis and grows six times as fast across it; the smaller
            // of the two makes a four-pointed star.
            const double glint = std::min (std::abs (x - 0.36) * 6.0 + std::abs (y - 0.34), std::abs (y - 0.34) * 6.0 + std::abs (x - 0.36));
            colour = add (colour, shade (white, 0.8 * std::exp (-glint / 0.02)));
            return colour;
        }

        // A star so bright that its rays cross the frame, with the rings of a lens flare.
        Rgb starburst (const Palette& p, double x, double y)
        {
            const double cx = 0.36, cy = 0.38;
            const double r = std::hypot (x - cx, y - cy), a = std::atan2 (y - cy, x - cx);
            auto colour = mix (p.background, shade (p.main, 0.4), std::exp (-r * 2.5));
            // cos (a * 4) has eight peaks in a turn, which the power of 60 narrows to rays; the
            // second set has eighteen, thinner, weaker and shorter. Whole multiples of the angle
            // avoid a seam at pi.
            const double rays = std::pow (std::abs (std::cos (a * 4.0)), 60.0) * std::exp (-r * 2.0)
                              + 0.6 * std::pow (std::abs (std::cos (a * 9.0 + 0.3)), 90.0) * std::exp (-r * 4.0);
            colour = add (colour, shade (mix (p.accent, white, 0.3), rays));
            colour = add (colour, shade (mix (p.main, white, 0.5), std::exp (-r / 0.06)));
            for (const double t : { 0.62, 0.85, 1.2 })
            {
                // The rings lie on the line from the star through the middle of the frame, as lens
                // flares do: t = 0.5 would be the middle itself and t = 1 the star's mirror image
                // at (0.64, 0.62).
                const double fx = cx + (0.5 - cx) * 2.0 * t, fy = cy + (0.5 - cy) * 2.0 * t;
                const double ring = std::abs (circle (x, y, fx, fy, 0.05 * t + 0.02));
                colour = add (colour, shade (p.accent, 0.35 * std::exp (-ring / 0.012)));
                colour = add (colour, shade (p.main, 0.12 * fill (circle (x, y, fx, fy, 0.05 * t + 0.02), 0.02)));
            }
            return colour;
        }

        // Streams of air curling round a little whirl, thin lines on a pale sky.
        Rgb wind (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, mix (p.background, white, 0.4), 1.0 - y);
            const double r = std::hypot (x - 0.62, y - 0.44);
            // A value that stays the same along a stream, so that its contours are the lines. The
            // sine makes them wave and the logarithm bends them round the whirl at (0.62, 0.44);
            // the added 0.03 keeps the logarithm finite at its centre.
            const double stream = y + 0.06 * std::sin (2.0 * pi * (1.1 * x + 0.15)) - 0.05 * std::log (r + 0.03) + 0.03 * std::atan2 (y - 0.44, x - 0.62);
            const double lines = std::abs (std::fmod (stream * 9.0 + 100.0, 1.0) - 0.5);
            const double weight = 0.06 + 0.05 * std::sin (x * 7.0 + stream * 3.0);
            colour = mix (colour, mix (p.main, p.accent, std::clamp (y, 0.0, 1.0)), fill (0.5 - lines - (0.5 - weight), 0.04));
            colour = mix (colour, shade (p.accent, 0.7), 0.6 * fill (circle (x, y, 0.62, 0.44, 0.02)));
            return colour;
        }

        // A paper fan folded into pleats that catch the light one way and the other.
        Rgb fan (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, shade (p.background, 0.7), std::hypot (x - 0.5, y - 0.3));
            const double dx = x - 0.5, dy = y - 0.9;
            // With the arguments in this order 0 points straight up and positive angles lean
            // right, so the fan is symmetrical about 0.
            const double r = std::hypot (dx, dy), a = std::atan2 (dx, -dy);
            // In radians: the fan opens about 66 degrees to either side.
            const double spread = 1.15;
            if (std::abs (a) < spread && r < 0.78 && r > 0.12)
            {
                // Counts the pleats from the left, 0 to 14 over the whole spread; the middle of
                // the fan is 7.
                const double pleat = (a + spread) / (2.0 * spread) * 14.0;
                const double within = pleat - std::floor (pleat);
                const bool facing = ((int) std::floor (pleat)) % 2 == 0;
                // Even pleats face the light and brighten across their width, odd ones turn away
                // and darken, which gives the folds.
                const double light = facing ? 0.85 + 0.15 * within : 0.55 - 0.2 * within;
                colour = shade (mix (p.main, p.accent, 0.15 * (int) std::floor (pleat) / 14.0 + 0.3 * r), light);
                // Multiplying by r keeps the crease about equally wide from the handle to the rim,
                // though the pleats themselves widen.
                colour = mix (colour, shade (p.main, 0.4), fill (std::min (within, 1.0 - within) * r * 0.4 - 0.001, 0.002));
            }
            const double edge = std::max ({ std::abs (a) - spread, r - 0.78, 0.12 - r }) * std::max (r, 0.12);
            colour = mix (colour, black, 0.35 * fill (std::abs (edge) - 0.004, 0.01));
            colour = mix (colour, shade (p.accent, 0.6), fill (circle (x, y, 0.5, 0.9, 0.05)));
            return colour;
        }

        // A wooden flute lying across the frame, its finger holes in a row, a breath of air at its mouth.
        Rgb flute (const Palette& p, double x, double y)
        {
            auto colour = mix (p.background, mix (p.background, white, 0.3), x * (1.0 - y));
            colour = mix (colour, mix (p.main, p.background, 0.6), 0.3 * fbm (x * 5.0, y * 5.0, 4, 211));
            const auto [u, v] = turned (x, y, 0.5, 0.52, -0.62);
            const double body = box (u, v, 0.0, 0.0, 0.46, 0.055, 0.05);
            colour = mix (colour, black, 0.35 * fill (box (u, v + 0.03, 0.0, 0.0, 0.46, 0.055, 0.05) - 0.02, 0.04));
            const double grain = fbm ((u + 1.0) * 40.0, v * 4.0, 3, 212);
            // The limits are in falling order on purpose: the light grows as v goes down, towards
            // the upper side of the flute.
            const auto wood = mix (shade (p.main, 0.6 + 0.25 * grain), mix (p.main, white, 0.35), smoothstep (0.03, -0.04, v));
            colour = mix (colour, wood, fill (body));
            for (int ring : { -1, 1 })
                colour = mix (colour, p.accent, fill (std::abs (u - ring * 0.4) - 0.012) * fill (body));
            for (int hole = 0; hole < 6; ++hole)
                colour = mix (colour, shade (p.main, 0.2), fill (circle (u, v, 0.05 + hole * 0.055, -0.005, 0.017)));
            colour = mix (colour, shade (p.main, 0.15), fill (box (u, v, -0.3, -0.005, 0.026, 0.016, 0.014)));
            for (int wisp = 0; wisp < 3; ++wisp)
            {
                // The wisps lie at v = -0.12, -0.16 and -0.20, above the mouth hole at u = -0.3,
                // and the last factor fades them out to both sides of it.
                const double wy = -0.12 - wisp * 0.04;
                const double curve = std::abs (v - wy - 0.02 * std::sin ((u + 0.3) * 30.0 + wisp)) - 0.004;
                colour = mix (colour, mix (white, p.accent, 0.3), 0.6 * fill (curve) * fill (std::abs (u + 0.28) - 0.12, 0.05));
            }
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
            // The largest of three half planes is their overlap, a triangle. Their normals have
            // length 1 (0.866 and 0.5), so the value works as a distance. The flat side is on top
            // and the tip points down at ty = 0.22.
            const double triangle = std::max ({ -ty - 0.22, ty * 0.5 + tx * 0.866 - 0.11, ty * 0.5 - tx * 0.866 - 0.11 });
            // The accent covers to 85 in 100, so the disc shows through where the two overlap.
            colour = mix (colour, mix (colour, p.accent, 0.85), fill (triangle));
            const double c = std::cos (0.5), s = std::sin (0.5);
            const double bx = (x - 0.55) * c + (y - 0.3) * s, by = -(x - 0.55) * s + (y - 0.3) * c;
            colour = mix (colour, shade (p.accent, 0.25), fill (box (bx, by, 0.0, 0.0, 0.32, 0.025)));
            // The overlap of a disc and the half plane below y = 0.84, which leaves the lower half
            // of the disc.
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
                // The lowest bit of h picks left or right, and h < 2 the upper pair, which gives
                // the four corners of a square.
                const double hx = 0.5 + (h % 2 == 0 ? -0.08 : 0.08), hy = 0.5 + (h < 2 ? -0.08 : 0.08);
                colour = mix (colour, p.accent, fill (circle (x, y, hx, hy, 0.035)));
            }
            // The threads run between the centres of opposite holes, so they are painted after the
            // holes and seem to come out of them.
            const double thread = std::min (segment (x, y, 0.42, 0.42, 0.58, 0.58), segment (x, y, 0.58, 0.42, 0.42, 0.58));
            colour = mix (colour, mix (white, p.background, 0.3), fill (thread - 0.012));
            return colour;
        }

        // A dartboard: twenty sectors, the double and treble rings, the bull.
        Rgb darts (const Palette& p, double x, double y)
        {
            const double dx = x - 0.5, dy = y - 0.5;
            const double r = std::hypot (dx, dy);
            // The added pi / 20 is half a sector, so that a sector and not a border lies on the
            // axis. The quotient goes from 0.5 to 20.5, and the remainder folds the last half
            // sector back into sector 0, where the angle jumps.
            const int sector = (int) std::floor ((std::atan2 (dy, dx) + pi + pi / 20.0) / (2.0 * pi) * 20.0) % 20;
            const bool even = sector % 2 == 0;
            // A fixed green that does not follow the palette.
            const Rgb green { 0.1, 0.55, 0.25 };
            auto colour = mix (p.background, shade (p.background, 1.6), 0.3 * fbm (x * 8.0, y * 8.0, 3, 91));
            const auto face = even ? shade (p.background, 0.4) : p.main;
            const auto ring = even ? p.accent : green;
            colour = mix (colour, shade (p.background, 0.2), fill (r - 0.47));
            // The face is painted over the dark surround, then the double ring, the treble ring
            // and the two parts of the bull. Each covers what is below, so the order cannot be
            // changed.
            colour = mix (colour, face, fill (r - 0.4));
            colour = mix (colour, ring, fill (std::abs (r - 0.385) - 0.018));
            colour = mix (colour, ring, fill (std::abs (r - 0.24) - 0.018));
            colour = mix (colour, green, fill (r - 0.045));
            colour = mix (colour, p.accent, fill (r - 0.02));
            // Zero on the twenty borders between sectors; the same pi / 20 as above keeps the
            // wires on them. The factors in the next line leave out the bull and what lies beyond
            // the double ring.
            const double wire = std::abs (std::sin ((std::atan2 (dy, dx) + pi / 20.0) * 10.0)) * r;
            colour = mix (colour, mix (white, p.main, 0.5), 0.7 * fill (wire - 0.0015) * fill (r - 0.4) * (r > 0.045 ? 1.0 : 0.0));
            return colour;
        }

        // Polished marble: pale stone crossed by turbulent grey veins and a warmer seam.
        Rgb marble (const Palette& p, double x, double y)
        {
            const double turbulence = fbm (x * 3.0, y * 3.0, 5, 101);
            // Zero along the middle of a vein. The noise inside the sine shifts the stripes by up
            // to 4 half waves, which bends straight bands into veins.
            const double vein = std::abs (std::sin ((x * 2.5 + y * 1.5 + turbulence * 4.0) * pi));
            const double seam = std::abs (std::sin ((x * 1.2 - y * 0.8 + fbm (x * 2.0, y * 2.0, 5, 102) * 3.0) * pi));
            auto colour = mix (p.background, shade (p.background, 0.92), fbm (x * 16.0, y * 16.0, 3, 103));
            // The same vein is used twice: the power of 5 gives a broad pale haze, the power of 40
            // a thin strong core within it.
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
            // The part of the disc outside the second circle: negating a distance swaps inside and
            // outside, and the maximum is the overlap. The rest of the disc is never painted, so
            // sky and glow show there.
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
            // Adding a multiple of r to the angle winds the eight pairs of stripes into a spiral.
            // The whole number 8 lets them close at pi.
            const double swirl = std::sin (a * 8.0 + r * 18.0);
            // The narrow range round 0 gives the stripes a crisp edge with just a little blending.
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
            // Stretching y by 1.6 on both sides of the distance flattens the circle to a shadow
            // 0.3 wide and about 0.19 high to either side.
            colour = mix (colour, shade (p.background, 0.6), 0.6 * fill (circle (x, y * 1.6, 0.52, 0.86 * 1.6, 0.3), 0.05));
            // Dividing by 1.12 makes the fruit wider than it is tall, 0.336 to 0.3.
            const double fx = (x - 0.5) / 1.12, fy = y - 0.56;
            const double fruit = std::hypot (fx, fy) - 0.3;
            const double light = 1.0 - std::hypot (x - 0.38, y - 0.42) * 1.6;
            colour = mix (colour, mix (shade (p.main, 0.65), mix (p.main, white, 0.35), light), fill (fruit));
            const double dx = x - 0.5, dy = y - 0.3;
            const double a = std::atan2 (dy, dx), r = std::hypot (dx, dy);
            // Four lobes of length 0.13, turned by pi / 4 so that the leaves point along the
            // diagonals.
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
            // A smaller bar in a shade of the saucer, painted over the handle, looks like the
            // opening in it.
            colour = mix (colour, shade (p.main, 0.7), fill (box (x, y, 0.8, 0.5, 0.05, 0.012, 0.012)));
            // The cup reaches to x = 0.73 and the handle starts at 0.71, so painting the cup later
            // joins the two.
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
            // Two circles set 0.35 to the left and right of the ball's centre give the two curves
            // of the seam.
            const double seam = std::min (std::abs (circle (x, y, 0.2, 0.55, 0.28)), std::abs (circle (x, y, 0.9, 0.55, 0.28)));
            // The ball's coverage cuts the circles off, which would otherwise run on over the
            // court.
            colour = mix (colour, mix (p.accent, p.main, 0.2), fill (seam - 0.01) * fill (ball));
            return colour;
        }

        // Planed wood: growth rings bent round a knot, and fine grain.
        Rgb wood (const Palette& p, double x, double y)
        {
            const double warp = fbm (x * 1.5, y * 0.6, 4, 141);
            // Rises to 1 in the middle of the knot and fades within about 0.12 of it, narrower
            // across than along.
            const double knot = std::exp (-std::pow (std::hypot ((x - 0.64) * 1.6, y - 0.42) / 0.12, 2.0));
            const double u = x + 0.08 * std::sin (y * 3.0) + warp * 0.5;
            // The whole part numbers the ring and the fraction is the place within it. The knot
            // adds up to 2.5 rings, which makes the lines bend round it.
            const double rings = std::fmod (std::abs (u - 1.4) * 16.0 + knot * 2.5, 1.0);
            auto colour = mix (p.main, p.background, smoothstep (0.55, 0.95, rings));
            colour = mix (colour, p.accent, 0.35 * fill (0.01 - std::abs (rings - 0.97), 0.02));
            colour = mix (colour, shade (colour, 0.85), fbm (x * 3.0, y * 120.0, 2, 142));
            colour = mix (colour, p.accent, 0.8 * fill (std::hypot ((x - 0.64) * 1.6, y - 0.42) - 0.035, 0.02));
            return colour;
        }

        //==========================================================================================
        using Painter = Rgb (*) (const Palette&, double, double);

        // Gives the function that paints a drawing. A new Drawing needs a painter above and a case
        // here; a value without a case falls through to the waveform, so a forgotten one still
        // gives a picture, though the wrong one.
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
                case Drawing::drumhead:     return drumhead;
                case Drawing::room:         return room;
                case Drawing::shockwave:    return shockwave;
                case Drawing::vinyl:        return vinyl;
                case Drawing::speaker:      return speaker;
                case Drawing::bassStrings:  return bassStrings;
                case Drawing::jaws:         return jaws;
                case Drawing::keys:         return keys;
                case Drawing::clouds:       return clouds;
                case Drawing::pulses:       return pulses;
                case Drawing::bells:        return bells;
                case Drawing::pipes:        return pipes;
                case Drawing::gem:          return gem;
                case Drawing::starburst:    return starburst;
                case Drawing::wind:         return wind;
                case Drawing::fan:          return fan;
                case Drawing::flute:        return flute;
            }
            return waveform;
        }

        // Clamps before converting, as a sum of lights above 1.0 would otherwise wrap round in 8
        // bits: 1.01 would become nearly black. Rounding takes 0.5 to 128.
        juce::uint8 channel (double value)
        {
            return (juce::uint8) std::lround (std::clamp (value, 0.0, 1.0) * 255.0);
        }
    }

    // Paints the cover at coverSize by coverSize pixels and returns the PNG file's bytes. An empty
    // block means that the encoder failed, so callers have to check for it.
    juce::MemoryBlock drawCover (const FactoryCatalogue::Cover& cover)
    {
        const Palette palette { rgbOf (cover.backgroundArgb), rgbOf (cover.mainArgb), rgbOf (cover.accentArgb) };
        const auto paint = painterFor (cover.drawing);
        // The image is not cleared first, as the loops below set every pixel. The software type
        // keeps it in plain memory, whatever the platform's native image type is.
        juce::Image image (juce::Image::RGB, coverSize, coverSize, false, juce::SoftwareImageType());

        {
            // Four samples a pixel, on a rotated grid.
            constexpr double offsets[4][2] = { { 0.375, 0.125 }, { 0.875, 0.375 }, { 0.125, 0.625 }, { 0.625, 0.875 } };
            // Lives in a block of its own so that access to the pixels has ended before the
            // encoder reads the image.
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < coverSize; ++y)
                for (int x = 0; x < coverSize; ++x)
                {
                    Rgb sum { 0.0, 0.0, 0.0 };
                    // Each of the four samples has a row and a column of its own within the pixel,
                    // which smooths nearly upright and nearly level edges in four steps, not two.
                    // The samples stay below 1.0 in both directions.
                    for (const auto& offset : offsets)
                        sum = add (sum, paint (palette, (x + offset[0]) * pixel, (y + offset[1]) * pixel));
                    // The mean is taken before the clamp, so a sample brighter than 1.0 counts
                    // with its full strength along the edge of a light.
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
