// The sine and cosine that every build of the demo computes alike. The C
// libraries of Linux and of the WebAssembly build round some results apart in
// the last bit; the figure's tables and the sprites' scale and turn take
// theirs from here instead, the exact value rounded once, worked out in
// double-double arithmetic that every IEEE machine performs the same way.
#pragma once

// Rounded to the nearest double for |x| below 2^30 (the demo's arguments
// stay below 2^22), unless the exact value lies within a few units of 2^-100
// of it from a halfway point. Larger arguments are first reduced exactly
// modulo the double nearest 2π, which stands for a nearby angle. Not a
// number for infinities and NaN.
double ComputeSine(double x);
double ComputeCosine(double x);
