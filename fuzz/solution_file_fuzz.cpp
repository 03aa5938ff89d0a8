// Fuzz target of the solution file reader.
#define KLSOL_FUZZ_READER "solution"
#include "readback_file.h"
