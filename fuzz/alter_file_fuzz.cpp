// Fuzz target of the alter file reader.
#define KLSOL_FUZZ_READER "alter"
#include "readback_file.h"
