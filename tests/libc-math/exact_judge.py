#!/usr/bin/env python3
"""Judges long double results against the exact value where the host library's own
result is too far from ours to tell which is right. Reads lines
"NAME ARGUMENT... RESULT", each value as the 20 hexadecimal digits of a long double
(4 of sign and exponent, 16 of significand), and prints for each the distance of RESULT
from the exact value in ulps of the long double format."""
import sys

import mpmath

mpmath.mp.prec = 320

FUNCTIONS = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "asin": mpmath.asin,
    "acos": mpmath.acos, "atan": mpmath.atan, "atan2": mpmath.atan2,
    "sinh": mpmath.sinh, "cosh": mpmath.cosh, "tanh": mpmath.tanh,
    "asinh": mpmath.asinh, "acosh": mpmath.acosh, "atanh": mpmath.atanh,
    "exp": mpmath.exp, "exp2": lambda x: mpmath.mpf(2) ** x,
    "exp10": lambda x: mpmath.mpf(10) ** x, "expm1": mpmath.expm1, "log": mpmath.log,
    "log2": lambda x: mpmath.log(x, 2), "log10": mpmath.log10, "log1p": mpmath.log1p,
    "cbrt": lambda x: mpmath.sign(x) * mpmath.cbrt(abs(x)), "pow": lambda x, y: mpmath.power(x, y),
    "hypot": lambda x, y: mpmath.sqrt(x * x + y * y),
    "erf": mpmath.erf, "erfc": mpmath.erfc,
    "lgamma": lambda x: mpmath.log(abs(mpmath.gamma(x))), "tgamma": mpmath.gamma,
}


def value(text):
    se = int(text[:4], 16)
    m = int(text[4:], 16)
    sign = -1 if se & 0x8000 else 1
    e = se & 0x7FFF
    if e == 0x7FFF:
        return mpmath.inf * sign if m << 1 == 0 else mpmath.nan
    return sign * mpmath.mpf(m) * mpmath.mpf(2) ** (max(e, 1) - 16383 - 63)


def ulps(result, exact):
    if mpmath.isnan(exact) or mpmath.isinf(exact) or mpmath.isinf(result):
        return "inf" if result != exact else "0"
    if exact == 0:
        return "0" if result == 0 else "inf"
    e = max(int(mpmath.floor(mpmath.log(abs(exact), 2))), -16382)
    return mpmath.nstr(abs(result - exact) / mpmath.mpf(2) ** (e - 63), 6)


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    arguments = [value(w) for w in words[1:-1]]
    print(ulps(value(words[-1]), FUNCTIONS[words[0]](*arguments)))
