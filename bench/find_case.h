#pragma once
// Benchmark cases of finding words over the text of a document's pages.
#include "bench_cases.h"

namespace bench {

// "find100": a keystroke in the find bar over 100 recognised pages of office
// text (about 350 words each), the pages prepared as the bar keeps them:
// from the query to the list of hits. "find100_cold": the same with every
// page prepared first, as the first search after the texts arrive.
Case findCase(bool cold);

} // namespace bench
