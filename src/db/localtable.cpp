#include "db/localtable.h"
