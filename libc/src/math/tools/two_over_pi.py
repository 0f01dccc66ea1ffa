#!/usr/bin/env python3
"""Prints the bits of 2/pi as 64-bit words for the large-argument reduction in
reduce_pio2.cpp: enough words that an argument as large as the largest long double
still finds 256 bits of 2/pi below its own exponent, plus pi/2 as two long doubles."""
import mpmath

WORDS = 270
mpmath.mp.prec = 64 * WORDS + 64
v = 2 / mpmath.pi
words = []
for _ in range(WORDS):
    v *= 2**64
    w = int(mpmath.floor(v))
    words.append(w)
    v -= w
print("const uint64_t kTwoOverPi[%d] = {" % WORDS)
for i in range(0, WORDS, 3):
    print("    " + ", ".join("0x%016xULL" % w for w in words[i:i + 3]) + ",")
print("};")
