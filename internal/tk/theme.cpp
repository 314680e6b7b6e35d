// The colour table that colour slots index, and the resolution of a slot to its RGB value.
#include "tk/theme.h"

#include <cstddef>
#include <utility>

namespace brivel::tk {
namespace {

struct Table {
    std::vector<Color> colors;
    uint64_t generation = 0;
};

Table& table() {
    static Table t;  // GUI thread only, like every window of the kit
    return t;
}

}  // namespace

Color Resolve(Color c) {
    if (!IsColorSlot(c)) return c;
    const auto& colors = table().colors;
    const size_t slot = c & 0xFFFF;
    return slot < colors.size() ? colors[slot] : 0;
}

void SetColorTable(std::vector<Color> colors) {
    table().colors = std::move(colors);
    ++table().generation;
}

uint64_t ColorTableGeneration() {
    return table().generation;
}

}  // namespace brivel::tk
