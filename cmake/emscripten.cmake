# Toolchain for the web preset: Emscripten as installed (Debian's emscripten package), found through em-config
# so that no install path is written here.
execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE _kebabia_em_root OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _kebabia_em_result)
if(NOT _kebabia_em_result EQUAL 0 OR NOT EXISTS "${_kebabia_em_root}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "Emscripten not found (em-config EMSCRIPTEN_ROOT failed); Debian: apt-get install emscripten")
endif()
include("${_kebabia_em_root}/cmake/Modules/Platform/Emscripten.cmake")

# em++ runs node scripts at link time that need acorn; a node other than Debian's own does not look where
# Debian's node-acorn puts it.
set(KEBABIA_NODE_MODULES /usr/share/nodejs CACHE PATH "Where the acorn module that em++ needs at link time lives")
if(EXISTS "${KEBABIA_NODE_MODULES}/acorn/package.json")
  set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=${KEBABIA_NODE_MODULES}")
endif()
