# The page is compressed with Brotli at build time and compiled in as a byte table, so the launcher
# serves it without touching the file system.
find_program(BROTLI_EXECUTABLE brotli REQUIRED)
set(VARNO_ASSET_SOURCE ${CMAKE_SOURCE_DIR}/src/ui/index.html)
set(VARNO_ASSET_BR ${VARNO_GENERATED_DIR}/index.html.br)
set(VARNO_ASSET_CPP ${VARNO_GENERATED_DIR}/assets_data.cpp)
add_custom_command(
  OUTPUT ${VARNO_ASSET_CPP}
  COMMAND ${BROTLI_EXECUTABLE} --best --force --output=${VARNO_ASSET_BR} ${VARNO_ASSET_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${VARNO_ASSET_BR} -DOUTPUT=${VARNO_ASSET_CPP}
          -DRAW=${VARNO_ASSET_SOURCE} -P ${CMAKE_SOURCE_DIR}/cmake/embed_asset.cmake
  DEPENDS ${VARNO_ASSET_SOURCE} ${CMAKE_SOURCE_DIR}/cmake/embed_asset.cmake
  COMMENT "Compressing index.html into the asset table")
set(VARNO_GENERATED_SOURCES ${VARNO_ASSET_CPP})
