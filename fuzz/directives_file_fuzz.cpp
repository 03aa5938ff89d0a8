// Fuzz target of the directives file reader.
#define KLSOL_FUZZ_READER "directives"
#include "readback_file.h"
