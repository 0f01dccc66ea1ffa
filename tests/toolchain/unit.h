/*
 * Joins the units: setjmp must fill unit_escape before unit_escape_with jumps.
 */
#include <setjmp.h>

extern jmp_buf unit_escape;
int unit_sum(int n);
void unit_escape_with(int value);
