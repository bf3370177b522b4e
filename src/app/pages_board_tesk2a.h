// The menu pages' view of the first board.
#pragma once
#include <memory>

#include "menu/pages_context.h"

class tesk2a;

std::unique_ptr<pages_board> tesk2_pages_board(tesk2a& board);
