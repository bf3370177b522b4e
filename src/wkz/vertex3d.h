// The 3D-model capture: watches the games' own 3D routines on both SH-2s,
// keeps each drawn quad's corners with a depth weight, and gives every
// PXU1 polygon or distorted sprite that matches one its geometry record
// (corners and 1/depth weights) in the frame packet.
#pragma once
#include <cstdint>
#include <memory>

namespace wkz {

class board;

class vertex3d {
 public:
  struct statistics {
    uint64_t events = 0;
    uint64_t commands = 0;
    uint64_t distorted = 0;
    uint64_t distorted_3d = 0;
    uint64_t captures = 0;
    uint64_t refusals = 0;
    uint64_t ambiguous = 0;
    uint64_t flat = 0;
    double max_dx = 0, max_dy = 0;
    double annotate_ms = 0;
  };

  virtual ~vertex3d() = default;
  virtual const statistics& stats() const = 0;
  // Removes every hook and gives the PXU1 its previous event sink back.
  virtual void detach() = 0;

  // Installs the capture on the board (null for the third set).
  static std::unique_ptr<vertex3d> attach(board& b);

  // The maps are emptied once they grow past this many entries.
  static constexpr size_t max_records = 1u << 16;
};

}  // namespace wkz
