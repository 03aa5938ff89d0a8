// Fuzz target of the barrier params file reader.
#define KLSOL_FUZZ_READER "barrier_params"
#include "readback_file.h"
