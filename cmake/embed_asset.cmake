# cmake -DINPUT=file.br -DRAW=file -DOUTPUT=out.cpp -P embed_asset.cmake
file(READ ${INPUT} hex HEX)
file(SIZE ${RAW} raw_size)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from index.html by cmake/embed_asset.cmake. Do not edit.\n"
  "#include <cstddef>\n#include <cstdint>\n\n"
  "namespace varno::ui::generated {\n"
  "extern const std::uint8_t index_html_br[] = {\n${bytes}\n};\n"
  "extern const std::size_t index_html_br_size = ${size};\n"
  "extern const std::size_t index_html_size = ${raw_size};\n"
  "} // namespace varno::ui::generated\n")
