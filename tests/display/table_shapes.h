// Table shapes for the tests of the table writer and reader, chosen around the blocks of 64 KB in
// which the writer hands its text to the stream and the reader takes it in.
#pragma once

#include "blocks/blocks.h"

namespace display::shapes {

static_assert(blocks::kBlockSize == 65536, "the shapes below are chosen for blocks of 64 KB");

struct Shape {
    int width;
    int height;
};

// Rows longer than a block up to the stores' full width and height, and size lines of both
// parities of length: with ".db " they decide where in a block the entries fall.
inline constexpr Shape kLongRowsAndSizeLines[] = {
    {1, 1},    {2, 1},     {42, 8},    {42, 10},   {339, 10},  {339, 8},   {48, 806},  {48, 80},
    {341, 3},  {342, 3},   {343, 3},   {5461, 2},  {5462, 2},  {5463, 2},  {10922, 3}, {10923, 3},
    {19360, 2}, {38719, 1}, {38720, 1}, {1, 38720}, {220, 176},
};

// Between them, the ends of the 64 KB blocks of these tables fall on every place of a row's
// text that the sizes allow: in the first pixel "0xHH, 0xLL" of a row at each of its ten
// characters but three, in the following ", 0xHH, 0xLL" at nine of twelve, on either space of a
// row's end and on the "." and "d" of ".db ". The last three end one or two bytes past or short
// of a block's end.
inline constexpr Shape kBlockEnds[] = {
    {3, 11916}, {3, 8937}, {6, 834}, {7, 715}, {9, 565}, {12, 432}, {17, 310}, {57, 95}, {12, 1000},
    {5459, 1}, {10920, 1}, {1, 16383},
};

}  // namespace display::shapes
