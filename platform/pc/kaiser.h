// The Kaiser window's Bessel function, shared by the synthesizer's step table and the sound measurements.
#pragma once

namespace Audio {

// I0(x), the zeroth-order modified Bessel function of the first kind, by its power series.
inline double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; term > sum * 1e-17; ++k) {
        term *= q / (double(k) * k);
        sum += term;
    }
    return sum;
}

}  // namespace Audio
