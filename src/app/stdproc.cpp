#include "app/stdproc.h"
