// Fuzz target of the basis file reader.
#define KLSOL_FUZZ_READER "basis"
#include "readback_file.h"
