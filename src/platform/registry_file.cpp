#include "platform/registry_file.h"
