#include "zip/mhzip.h"
