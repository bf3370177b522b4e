#include "cpu/common/cpu_device.h"
#include "cpu/common/tarv_bus32.h"
