// The data file "dings.dat": fixed 28-byte person records laid end to end,
// and the one handle through which every action reads and writes it.
// The header the rest of the program includes; the trades live apart.
#pragma once

#include "DataFile.h"
#include "PersonRecord.h"
