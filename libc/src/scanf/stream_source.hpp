// What fscanf and scanf need from the stream layer: one line at a time.
#pragma once

#include <bits/scanf.h>

extern "C" {

extern FILE* stdin;
char* fgets(char* __restrict s, int n, FILE* __restrict stream);

}  // extern "C"
