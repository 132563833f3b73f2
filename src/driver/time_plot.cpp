#include "driver/time_plot.h"
