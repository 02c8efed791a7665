#include "app/registryhandling.h"
