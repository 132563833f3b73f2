#include "driver/transform.h"
