// Fuzz target of the goal file reader.
#define KLSOL_FUZZ_READER "goal"
#include "readback_file.h"
