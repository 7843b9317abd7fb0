#pragma once

namespace murv::error_set {

// Character classes used when quoting texts in debug output. Printable means
// every character but controls, format characters, surrogates, private-use and
// unassigned code points, and separators other than the plain space.
bool is_printable(char32_t cp);
bool is_grapheme_extend(char32_t cp);

}  // namespace murv::error_set
