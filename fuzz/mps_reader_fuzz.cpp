// Fuzz target of the MPS reader (free and fixed fields, entities, sets,
// quadratic and RECURSE sections).
#define KLSOL_FUZZ_EXTENSION ".mps"
#include "problem_file.h"
