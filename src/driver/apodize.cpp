#include "driver/apodize.h"
