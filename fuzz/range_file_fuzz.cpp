// Fuzz target of the range file reader.
#define KLSOL_FUZZ_READER "range"
#include "readback_file.h"
