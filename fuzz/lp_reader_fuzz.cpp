// Fuzz target of the LP-format reader.
#define KLSOL_FUZZ_EXTENSION ".lp"
#include "problem_file.h"
