# Writes the list of common passwords (one a line) into a C++ string, so that the one binary carries it.
file(READ ${LIST} text)
file(WRITE ${OUT}.tmp "// Generated from server/data/common-passwords.txt at build time.\n#include <string_view>\n\nnamespace keldra {\nstd::string_view common_passwords_text() {\n  static constexpr std::string_view text = R\"KELDRA_LIST(${text})KELDRA_LIST\";\n  return text;\n}\n}  // namespace keldra\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
