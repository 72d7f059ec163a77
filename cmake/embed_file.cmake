# cmake -DIN=<file> -DOUT=<file.inc> -P embed_file.cmake
# Writes the bytes of IN as the body of a C array initialiser
# ('\x7b','\x0a',...), so that a source can compile a shipped file in
# unchanged: `const char kText[] = {\n#include "x.inc"\n};`.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE "${OUT}.tmp" "${body}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
