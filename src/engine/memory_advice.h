#pragma once
// Large work buffers (the grid, the command stream) are filled once from
// start to end. Asking the system to back them with large pages where it can
// saves thousands of page faults per conversion; the contents and the
// results do not depend on it.

#include <cstddef>

namespace melotir {

// Advises large pages for the part of [data, data + bytes) that the system
// can give them to. Does nothing where that is not possible.
void AdviseLargePages(void* data, std::size_t bytes);

}  // namespace melotir
