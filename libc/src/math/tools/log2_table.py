#!/usr/bin/env python3
"""Prints the tables of log2_pair in log.cpp and of the exponential in exp.cpp. For log2: for each of 128 intervals
[1 + j/128, 1 + (j+1)/128) of the significand, a reciprocal c with at most 10
significant bits (1 and 1/2 at the two ends, so that arguments near 1 keep their
relative accuracy) and -log2(c) as a long double pair."""
import mpmath

mpmath.mp.prec = 256


def ld_hex(v):
    """v rounded to a 64-bit significand, as a hexadecimal long double literal."""
    if v == 0:
        return "0.0L"
    sign = "-" if v < 0 else ""
    m, e = mpmath.frexp(abs(v))
    mi = int(mpmath.nint(m * 2**64))
    if mi == 2**64:
        mi //= 2
        e += 1
    return "%s0x%xp%dL" % (sign, mi, e - 64)


def ld_value(v):
    m, e = mpmath.frexp(abs(v))
    mi = int(mpmath.nint(m * 2**64))
    return mpmath.sign(v) * mpmath.mpf(mi) * mpmath.mpf(2)**(e - 64)


print("const LogEntry kLog2Table[128] = {")
for j in range(128):
    if j == 0:
        c = mpmath.mpf(1)
    elif j == 127:
        c = mpmath.mpf(1) / 2
    else:
        c = mpmath.nint(512 / (1 + (j + mpmath.mpf(0.5)) / 128)) / 512
    t = -mpmath.log(c, 2)
    hi = ld_value(t)
    lo = t - hi
    print("    {%s, %s, %s}," % (ld_hex(c) if c != 0 else "0", ld_hex(t), ld_hex(lo)))
print("};")

for name, v in [("kLn2Low", mpmath.log(2)), ("kLog2eLow", 1 / mpmath.log(2)),
                ("kLog2_10Low", mpmath.log(10, 2)), ("kPio2Low", mpmath.pi / 2)]:
    print(name, ld_hex(v), ld_hex(v - ld_value(v)))
# ln 2 with 48 significant bits, so that n * it is exact for |n| < 2^16.
l1 = mpmath.floor(mpmath.log(2) * 2**48) / 2**48
print("kLn2Part1", ld_hex(l1), "kLn2Part2", ld_hex(mpmath.log(2) - l1))

# The table of exp.cpp: 2^(j/64) as long double pairs, and ln2/64 in two parts, the first
# with 43 bits so that k times it is exact for |k| < 2^21.
print("constexpr Pair kExp2Table[64] = {  // 2^(j/64)")
for j in range(64):
    v = mpmath.mpf(2) ** (mpmath.mpf(j) / 64)
    hi = ld_value(v)
    print("    {%s, %s}," % (ld_hex(hi), ld_hex(v - hi)))
print("};")
c = mpmath.log(2) / 64
c1 = mpmath.floor(c * 2**(43 + 6)) / 2**(43 + 6)
print("kLn2By64Part1", ld_hex(c1), "kLn2By64Part2", ld_hex(ld_value(c - c1)),
      "k64ByLn2", ld_hex(64 / mpmath.log(2)))

# The table of inverse_trig.cpp: atan(j/8) as long double pairs.
print("constexpr Pair kAtanTable[9] = {  // atan(j/8)")
for j in range(9):
    v = mpmath.atan(mpmath.mpf(j) / 8)
    hi = ld_value(v)
    print("    {%s, %s}," % (ld_hex(hi), ld_hex(v - hi)))
print("};")
