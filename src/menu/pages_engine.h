// The menu engine's page and row types, as the pages use them.
#pragma once
#include "menu/menu.h"
