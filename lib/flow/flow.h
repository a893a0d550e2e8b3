#pragma once
// The flow layout in one include: fonts, blocks (text, spaces, stacks, tables) and rendering.

#include "lib/flow/block.h"
#include "lib/flow/document.h"
#include "lib/flow/fonts.h"
#include "lib/flow/geometry.h"
#include "lib/flow/space.h"
#include "lib/flow/stack.h"
#include "lib/flow/style.h"
#include "lib/flow/table.h"
#include "lib/flow/text.h"
