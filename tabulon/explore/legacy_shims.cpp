// Kept so that old imports of this module keep working; it defines nothing.
#include "tbn/tbn.hpp"

TBN_MODULE(legacy_shims, m) { (void)m; }
