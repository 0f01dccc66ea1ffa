#!/usr/bin/env python3
"""Prints the tables of the double-precision exp, log and pow in double_exp_log.cpp:
2^(j/128) as a pair of doubles (Tang's exp), and for log 128 reciprocals c_j of 26
bits, one per interval of the significand in [sqrt(1/2), sqrt(2)), with -log(c_j) as a
pair whose high part is a multiple of 2^-42 (so that k ln2_hi + hi is exact). The
interval holding 1 gets c = 1, keeping arguments near 1 exact."""
import struct
import mpmath

mpmath.mp.prec = 200


def d(v):
    return float(mpmath.mpf(v))


def h(v):
    return float.hex(v)


print("const double kExpTable[256] = {  // 2^(j/128): hi, lo")
for j in range(128):
    v = mpmath.mpf(2) ** (mpmath.mpf(j) / 128)
    hi = d(v)
    lo = d(v - mpmath.mpf(hi))
    print("    %s, %s," % (h(hi), h(lo)))
print("};")

OFFSET = struct.unpack("<Q", struct.pack("<d", float.fromhex("0x1.6a09e667f3bcdp-1")))[0]


def m_of(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


print("const LogEntry kLogTable[128] = {  // c, -log(c) hi, lo")
for j in range(128):
    start = m_of(OFFSET + (j << 45))
    end = m_of(OFFSET + ((j + 1) << 45))
    if start <= 1.0 < end:
        c = mpmath.mpf(1)
    else:
        centre = (mpmath.mpf(start) + mpmath.mpf(end)) / 2
        cm, ce = mpmath.frexp(1 / centre)
        c = mpmath.nint(cm * 2**26) * mpmath.mpf(2) ** (ce - 26)
    t = -mpmath.log(c)
    hi = mpmath.nint(t * 2**42) / 2**42
    lo = t - hi
    print("    {%s, %s, %s}," % (h(d(c)), h(d(hi)), h(d(lo))))
print("};")
ln2_hi = mpmath.nint(mpmath.log(2) * 2**42) / 2**42
print("ln2_hi", h(d(ln2_hi)), "ln2_lo", h(d(mpmath.log(2) - ln2_hi)))
l1 = mpmath.nint(mpmath.log(2) / 128 * 2**(32 + 7)) / 2**(32 + 7)
rest = mpmath.log(2) / 128 - l1
l2 = d(rest)
print("ln2/128 parts", h(d(l1)), h(l2), h(d(rest - mpmath.mpf(l2))), "128/ln2", h(d(128 / mpmath.log(2))))
# pi/2 in three parts of 33, 33 and 53 bits.
p = mpmath.pi / 2
p1 = mpmath.floor(p * 2**32) / 2**32
p2 = mpmath.floor((p - p1) * 2**65) / 2**65
p3 = d(p - p1 - p2)
print("pio2", h(d(p1)), h(d(p2)), h(p3), "2/pi", h(d(2 / mpmath.pi)))
