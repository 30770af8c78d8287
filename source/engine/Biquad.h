#pragma once

/**
    One second-order filter section in direct form II: w = x + f0 w1 + f1 w2,
    y = f2 w + f3 w1 + f4 w2 (f0 and f1 are the negated feedback coefficients).
*/
struct Biquad
{
    float f[5] = {};
    float w1 = 0, w2 = 0;

    float process (float x) noexcept
    {
        const float w = x + f[0] * w1 + f[1] * w2;
        const float y = f[2] * w + f[3] * w1 + f[4] * w2;
        w2 = w1;
        w1 = w;
        return y;
    }

    void clearState() noexcept { w1 = w2 = 0; }
};
