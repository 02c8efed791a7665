#include "platform/wildcard.h"
