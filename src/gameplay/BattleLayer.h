// The engine's physics layers the battle is built on: the ground a touch
// lands on, and the cells a touch picks. Content puts its objects on these
// layers; the touch rays test them by mask.
#pragma once

namespace TarnGame {

enum class BattleLayer : int {
  PrepareCell = 10,
  BattleCell = 11,
  DestroyCell = 12,
  Ground = 13,
  BoxCell = 16,
};

constexpr int LayerBit(BattleLayer layer) { return 1 << static_cast<int>(layer); }

// The ground ray's mask (8192) and the cell ray's (72704).
constexpr int kGroundMask = LayerBit(BattleLayer::Ground);
constexpr int kCellMask = LayerBit(BattleLayer::PrepareCell) | LayerBit(BattleLayer::BattleCell) |
                          LayerBit(BattleLayer::DestroyCell) | LayerBit(BattleLayer::BoxCell);
static_assert(kGroundMask == 8192 && kCellMask == 72704);

}  // namespace TarnGame
