#pragma once

// Marks the interface of the library LiveWall; everything else in it is
// hidden. Its users must see the same default visibility (as Qt's import mark
// is on ELF), or their references would not bind to the library's symbols,
// so the mark is the same inside the library and outside.

#define LIVEWALL_EXPORT __attribute__((visibility("default")))
