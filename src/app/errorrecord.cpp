#include "app/errorrecord.h"
