// Keeps parallel regions usable in a process forked from one that used them.
#pragma once

namespace tarvex {

// False in a process forked after this library first asked: GNU libgomp's
// thread pool does not survive fork(), and the first parallel region in such
// a child waits forever for threads that no longer exist. Regions pass this
// to their `if` clause, so a forked child solves on the calling thread alone,
// with the same results.
bool parallel_regions_allowed();

}  // namespace tarvex
